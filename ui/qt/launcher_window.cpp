#include "ui/qt/launcher_window.hpp"

#include <QColor>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <atomic>

#include "app/log.hpp"
#include "ui/qt/launcher_model.hpp"

namespace zelvo::launcher {

namespace {

// The document is the QML module Zelvo.Launcher compiled into the binary;
// its resources lie under the module's path.
constexpr const char* kModuleImportPath = "qrc:/";
constexpr const char* kDocument = "qrc:/Zelvo/Launcher/Main.qml";
constexpr const char* kTitle = "Zelvo Launcher";

QIcon application_icon() {
  QIcon icon;
  for (int size : {16, 32, 48, 256}) {
    icon.addFile(QStringLiteral(":/zelvo/resources/icon-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace

LauncherWindow::LauncherWindow(LauncherModel& model, QObject* parent)
    : QObject(parent), model_(model) {}

LauncherWindow::~LauncherWindow() { shutdown(); }

bool LauncherWindow::open(QScreen* screen) {
  engine_ = std::make_unique<QQmlEngine>();
  engine_->addImportPath(QString::fromLatin1(kModuleImportPath));
  QQmlComponent component(engine_.get(), QUrl(QString::fromLatin1(kDocument)));
  if (component.isError()) {
    for (const QQmlError& error : component.errors()) {
      log_printf("window: document error: %s", error.toString().toUtf8().constData());
    }
    return false;
  }
  QObject* created = component.createWithInitialProperties(
      {{QStringLiteral("launcher"), QVariant::fromValue<QObject*>(&model_)}});
  auto* item = qobject_cast<QQuickItem*>(created);
  if (!item) {
    delete created;
    for (const QQmlError& error : component.errors()) {
      log_printf("window: document error: %s", error.toString().toUtf8().constData());
    }
    log_printf("window: the document could not be created");
    return false;
  }
  root_.reset(item);

  window_ = std::make_unique<QQuickWindow>();
  window_->setTitle(kTitle);
  window_->setIcon(application_icon());
  window_->setColor(root_->property("background").value<QColor>());
  root_->setParentItem(window_->contentItem());
  root_->setTransformOrigin(QQuickItem::TopLeft);
  connect(window_.get(), &QQuickWindow::widthChanged, this, &LauncherWindow::fit_document);
  connect(window_.get(), &QQuickWindow::heightChanged, this, &LauncherWindow::fit_document);
  // Marks the start-up time in the log; the render thread may send it.
  connect(
      window_.get(), &QQuickWindow::frameSwapped, this,
      [this] {
        if (!first_frame_shown_.exchange(true)) log_printf("window: first frame shown");
      },
      Qt::DirectConnection);

  // Sizes are device-independent pixels, as the screen's geometry is.
  const QSize minimum = minimum_size();
  QSize size(kWidth, kHeight);
  QRect area;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    window_->setScreen(screen);
    area = screen->availableGeometry();
    size = size.boundedTo(area.size());
  }
  window_->setMinimumSize(minimum.boundedTo(size));
  window_->resize(size);
  fit_document();
  if (area.isValid()) {
    window_->setPosition(area.x() + std::max(0, (area.width() - size.width()) / 2),
                         area.y() + std::max(0, (area.height() - size.height()) / 2));
  }
  log_printf("window: %dx%d at scale %.2f, minimum %dx%d", size.width(), size.height(),
             window_->devicePixelRatio(), window_->minimumWidth(), window_->minimumHeight());
  return true;
}

QObject* LauncherWindow::theme() const {
  return root_ ? root_->property("theme").value<QObject*>() : nullptr;
}

QSize LauncherWindow::minimum_size() const {
  if (!root_) return {};
  return {root_->property("minimumWidth").toInt(), root_->property("minimumHeight").toInt()};
}

void LauncherWindow::fit_document() {
  if (!window_ || !root_) return;
  const QSize minimum = minimum_size();
  const double width = window_->width();
  const double height = window_->height();
  double scale = 1.0;
  if (minimum.width() > 0 && minimum.height() > 0) {
    scale = std::min({1.0, width / minimum.width(), height / minimum.height()});
  }
  root_->setScale(scale);
  root_->setSize(QSizeF(width / scale, height / scale));
}

void LauncherWindow::show() {
  if (!window_) return;
  window_->show();
  window_->raise();
  window_->requestActivate();
}

void LauncherWindow::bring_to_front() {
  if (!window_) return;
  log_printf("window: another start asked for the window");
  if (window_->windowStates() & Qt::WindowMinimized) {
    window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
  }
  window_->show();
  window_->raise();
  window_->requestActivate();
}

void LauncherWindow::shutdown() {
  root_.reset();
  engine_.reset();
  window_.reset();
}

}  // namespace zelvo::launcher
