/*
 * Mirrors the model's download state onto the desktop. The constructor binds the percentage and
 * the pause flag to the task bar progress, and the finished note to tell(). tell() reaches out
 * only while the window is inactive, and it creates the tray icon on the first note and keeps it
 * for later ones.
 */
#include "ui/qt/desktop_progress.hpp"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/log.hpp"
#include "ui/qt/launcher_model.hpp"

namespace zelvo::launcher {

DesktopProgress::DesktopProgress(LauncherModel& model, QWidget* window)
    : QObject(window), window_(window), taskbar_(window) {
  // Both bindings share this handler, which reads both variables fresh from the model, so a change
  // in either one repaints the task bar with the current pair.
  const auto progress = [this, &model](const QVariant&) {
    taskbar_.show(model.value("download_percent")->value().toInt(),
                  model.value("paused")->value().toBool());
  };
  model.bind(this, "download_percent", progress);
  model.bind(this, "paused", progress);
  model.bind(this, "finished_note", [this](const QVariant& v) { tell(v.toString()); });
}

void DesktopProgress::tell(const QString& note) {
  // An empty note or an active window needs nothing from the desktop.
  if (note.isEmpty() || window_->isActiveWindow()) return;
  log_printf("window: the download finished while the window was inactive, telling the desktop");
  if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
    if (tray_ == nullptr) {
      tray_ = new QSystemTrayIcon(window_->windowIcon(), this);
      tray_->setToolTip(window_->windowTitle());
    }
    // The icon is shown before each message because a message needs a visible tray icon to appear.
    tray_->show();
    tray_->showMessage(window_->windowTitle(), note, QSystemTrayIcon::Information);
    return;
  }
  // Without a tray that shows messages, the window asks for attention instead.
  QApplication::alert(window_);
}

}  // namespace zelvo::launcher
