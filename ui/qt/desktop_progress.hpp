#pragma once

#include <QObject>
#include <QString>

#include "ui/qt/taskbar_progress.hpp"

class QSystemTrayIcon;
class QWidget;

namespace zelvo::launcher {

class LauncherModel;

// What the desktop shows of a download beside the window: its progress on
// the task bar button, and a note when it finished while the player was in
// another window (a tray message where the desktop has a tray, else the
// window asks for attention).
class DesktopProgress : public QObject {
  Q_OBJECT
 public:
  DesktopProgress(LauncherModel& model, QWidget* window);

 private:
  void tell(const QString& note);

  QWidget* window_;
  TaskbarProgress taskbar_;
  QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace zelvo::launcher
