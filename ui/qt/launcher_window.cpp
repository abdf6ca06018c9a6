#include "ui/qt/launcher_window.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMoveEvent>
#include <QShowEvent>
#include <QWindow>
#include <QResizeEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/log.hpp"
#include "ui/qt/desktop_progress.hpp"
#include "ui/qt/dialogs/android_prompt.hpp"
#include "ui/qt/dialogs/install_folder_dialog.hpp"
#include "ui/qt/dialogs/server_settings_dialog.hpp"
#include "ui/qt/launcher_model.hpp"
#include "ui/qt/overlay.hpp"
#include "ui/qt/sidebar.hpp"
#include "ui/qt/views/logs_view.hpp"
#include "ui/qt/views/play_view.hpp"
#include "ui/qt/views/settings_view.hpp"

namespace zelvo::launcher {

namespace {

constexpr const char* kTitle = "Zelvo Launcher";

QIcon application_icon() {
  QIcon icon;
  for (int size : {16, 32, 48, 256}) {
    icon.addFile(QStringLiteral(":/zelvo/resources/icon-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

// The layers lie on each other, each over the whole window.
class LayerStack : public QWidget {
 public:
  explicit LayerStack(QWidget* parent) : QWidget(parent) {}

 protected:
  void resizeEvent(QResizeEvent*) override {
    for (QObject* child : children()) {
      if (auto* layer = qobject_cast<QWidget*>(child)) layer->setGeometry(rect());
    }
  }
};

// What the keyboard goes to when a layer opens.
QWidget* initial_focus_of(QWidget* layer) {
  if (auto* overlay = qobject_cast<Overlay*>(layer)) return overlay->initial_focus();
  if (auto* card = qobject_cast<ModalCard*>(layer)) return card->initial_focus();
  return layer;
}

}  // namespace

QRect window_placement(const QRect& area, const QMargins& frame) {
  const QSize room(std::max(1, area.width() - frame.left() - frame.right()),
                   std::max(1, area.height() - frame.top() - frame.bottom()));
  const QSize size = QSize(Theme::window_width, Theme::window_height).boundedTo(room);
  const int frame_width = size.width() + frame.left() + frame.right();
  const int frame_height = size.height() + frame.top() + frame.bottom();
  return {QPoint(area.x() + std::max(0, (area.width() - frame_width) / 2),
                 area.y() + std::max(0, (area.height() - frame_height) / 2)),
          size};
}

QMargins typical_frame_margins() { return {4, 32, 4, 4}; }

double window_scale_for(const QSize& size) {
  const double scale = std::min({1.0, double(size.width()) / Theme::minimum_width,
                                 double(size.height()) / Theme::minimum_height});
  // Steps of a hundredth, so that a resize by a pixel does not rebuild.
  return std::floor(scale * 100.0) / 100.0;
}

LauncherWindow::LauncherWindow(LauncherModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("launcher"));
  setWindowTitle(QString::fromLatin1(kTitle));
  setWindowIcon(application_icon());
  setAttribute(Qt::WA_StyledBackground);
  // Nothing has the keyboard until the user reaches for it: the window
  // itself takes the focus that Qt would give its first control.
  setFocusPolicy(Qt::ClickFocus);
  new DesktopProgress(model_, this);
}

LauncherWindow::~LauncherWindow() = default;

bool LauncherWindow::open(QScreen* screen) {
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) {
    log_printf("window: no screen to show the window on");
    return false;
  }
  // Sizes are device-independent pixels, as the screen's geometry is. The
  // frame (title bar and borders) fits on the screen too: its size where the
  // system knows it before the window shows (Windows), else a typical one,
  // mended once the window manager has framed the window.
  setScreen(screen);
  const QRect area = screen->availableGeometry();
  QMargins frame = known_frame_margins();
  if (frame.isNull() && QGuiApplication::platformName() == QLatin1String("xcb")) frame = typical_frame_margins();
  const QRect placed = window_placement(area, frame);
  setMinimumSize(minimum_layout_size().boundedTo(placed.size()));
  theme_.scale = window_scale_for(placed.size());
  setFocus(Qt::OtherFocusReason);
  build();
  resize(placed.size());
  // A window's position is that of its frame.
  move(placed.topLeft());
  log_printf("window: %dx%d at scale %.2f (device pixel ratio %.2f), minimum %dx%d", placed.width(), placed.height(),
             theme_.scale, screen->devicePixelRatio(), minimumWidth(), minimumHeight());
  return true;
}

void LauncherWindow::build() {
  QString focused;
  if (QWidget* focus = QApplication::focusWidget(); focus && content_ && content_->isAncestorOf(focus)) {
    focused = focus->objectName();
  }
  delete content_;
  layers_.clear();
  open_layers_.clear();
  page_widgets_.clear();
  qApp->setStyleSheet(theme_.style_sheet());

  content_ = new LayerStack(this);
  content_->setObjectName(QStringLiteral("app"));
  content_->setGeometry(rect());

  auto* base = new QWidget(content_);
  base->setObjectName(QStringLiteral("base"));
  auto* row = new QHBoxLayout(base);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sidebar_ = new Sidebar(model_, theme_, base);
  row->addWidget(sidebar_);
  pages_ = new QStackedWidget(base);
  pages_->setObjectName(QStringLiteral("main"));
  row->addWidget(pages_, 1);
  page_widgets_[QStringLiteral("play")] = new PlayView(model_, theme_, pages_);
  page_widgets_[QStringLiteral("settings")] = new SettingsView(model_, theme_, pages_);
  page_widgets_[QStringLiteral("logs")] = new LogsView(model_, theme_, pages_);
  for (const auto& [name, page] : page_widgets_) pages_->addWidget(page);
  layers_.push_back(base);

  // Later ones lie on top when several are open.
  auto* overlay = new Overlay(model_, theme_, content_);
  model_.bind(overlay, "overlay_visible", [overlay](const QVariant& v) { overlay->setVisible(v.toBool()); });
  layers_.push_back(overlay);
  layers_.push_back(new InstallFolderDialog(model_, theme_, content_));
  layers_.push_back(new AndroidPrompt(
      model_, theme_,
      {"permmask", "need_install_perm", QStringLiteral("Нужно разрешение"),
       QStringLiteral("Для установки обновлений надо выдать разрешение на установку из неизвестных источников."),
       QStringLiteral("Выдать"), QStringLiteral("Позже"), "perm-grant", "perm-later", false},
      &LauncherModel::grant_install, &LauncherModel::dismiss_install_perm, content_));
  layers_.push_back(new AndroidPrompt(
      model_, theme_,
      {"batterymask", "need_battery_opt", QStringLiteral("Стабильное подключение"),
       QStringLiteral("Для стабильного подключения к серверам отключите энергосбережение для <span style=\"color: "
                      "%1\">ZelvoLauncher</span>.<br><br>Это займёт пару секунд в настройках Android.")
           .arg(QLatin1String(Theme::accent)),
       QStringLiteral("Отключить"), QStringLiteral("Не хочу"), "battery-grant", "battery-later", true},
      &LauncherModel::grant_battery_opt, &LauncherModel::dismiss_battery_opt, content_));
  layers_.push_back(new AndroidPrompt(
      model_, theme_,
      {"batterywarnmask", "need_battery_opt_warn", QStringLiteral("Соединение может обрываться"),
       QStringLiteral("Если оставить энергосбережение включённым, при сворачивании игры сервер будет разрывать "
                      "соединение с вами — это особенность работы этого режима на Android."),
       QStringLiteral("Отключить"), QStringLiteral("Понял(а)"), "batterywarn-grant", "batterywarn-ok", true},
      &LauncherModel::grant_battery_opt, &LauncherModel::dismiss_battery_opt_warn, content_));
  layers_.push_back(new ServerSettingsDialog(model_, theme_, content_));
  for (QWidget* layer : layers_) layer->setGeometry(content_->rect());

  page_.clear();
  model_.bind(content_, "page", [this](const QVariant& page) { show_page(page.toString()); });
  for (const char* shown : {"overlay_visible", "need_install_dir", "need_install_perm", "need_battery_opt",
                            "need_battery_opt_warn", "show_server_settings"}) {
    model_.bind(content_, shown, [this](const QVariant&) { update_layers(); });
  }
  content_->show();
  if (!focused.isEmpty()) {
    if (QWidget* again = content_->findChild<QWidget*>(focused); again && again->isVisible() && again->isEnabled()) {
      again->setFocus(Qt::OtherFocusReason);
    }
  }
}

void LauncherWindow::show_page(const QString& page) {
  const auto it = page_widgets_.find(page);
  if (it == page_widgets_.end() || page == page_) return;
  // A control of the page that goes away keeps no keys: they would edit a
  // value the user no longer sees.
  QWidget* focus = QApplication::focusWidget();
  if (focus && pages_->currentWidget() && pages_->currentWidget()->isAncestorOf(focus)) {
    setFocus(Qt::OtherFocusReason);
  }
  page_ = page;
  pages_->setCurrentWidget(it->second);
}

void LauncherWindow::update_layers() {
  QWidget* top = layers_.front();
  for (QWidget* layer : layers_) {
    if (layer->isVisibleTo(content_)) top = layer;
  }
  // Layers that closed give the keyboard back to where it was before them.
  while (!open_layers_.empty() && !open_layers_.back().first->isVisibleTo(content_)) {
    QPointer<QWidget> back = open_layers_.back().second;
    open_layers_.pop_back();
    for (QWidget* layer : layers_) layer->setEnabled(layer == top);
    if (back && back->isVisible() && back->isEnabled()) {
      back->setFocus(Qt::OtherFocusReason);
    } else if (top == layers_.front()) {
      setFocus(Qt::OtherFocusReason);
    }
  }
  const bool opened = top != layers_.front() &&
                      (open_layers_.empty() || open_layers_.back().first != top);
  if (opened) {
    // Taken before the layers below are disabled, which moves the focus.
    QWidget* focus = QApplication::focusWidget();
    open_layers_.emplace_back(top, focus && isAncestorOf(focus) ? focus : nullptr);
  }
  for (QWidget* layer : layers_) layer->setEnabled(layer == top);
  if (opened) initial_focus_of(top)->setFocus(Qt::PopupFocusReason);
}

QMargins LauncherWindow::known_frame_margins() {
  // Windows knows the frame of a created window; X11 only once its window
  // manager framed it (none before it shows); windowless platforms have none.
  create();
  return windowHandle() ? windowHandle()->frameMargins() : QMargins();
}

void LauncherWindow::keep_frame_on_screen() {
  // Once, when the frame is first known: later the player moves the window
  // where they like (and a window manager that keeps it elsewhere has the
  // last word).
  if (frame_checked_ || !isVisible() || isMaximized() || isFullScreen() || !screen()) return;
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  if (frame.isNull()) return;
  frame_checked_ = true;
  const QRect area = screen()->availableGeometry();
  const QRect outer = frameGeometry();
  if (area.contains(outer)) return;
  const QRect placed = window_placement(area, frame);
  log_printf("window: the frame (%d,%d %dx%d) leaves the screen's %dx%d; placing it at %d,%d", outer.x(),
             outer.y(), outer.width(), outer.height(), area.width(), area.height(), placed.x(), placed.y());
  setMinimumSize(minimum_layout_size().boundedTo(placed.size()));
  resize(placed.size().boundedTo(size()));
  move(placed.topLeft());
}

void LauncherWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  keep_frame_on_screen();
}

void LauncherWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QTimer::singleShot(0, this, [this] { keep_frame_on_screen(); });
}

void LauncherWindow::bring_to_front() {
  log_printf("window: another start asked for the window");
  if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void LauncherWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const double scale = window_scale_for(event->size());
  if (content_ && std::abs(scale - theme_.scale) > 0.001) {
    theme_.scale = scale;
    build();
  }
  if (content_) content_->setGeometry(rect());
  keep_frame_on_screen();
}

void LauncherWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (first_frame_logged_) return;
  first_frame_logged_ = true;
  // Logged once this paint has reached the screen.
  QTimer::singleShot(0, this, [] { log_printf("window: first frame shown"); });
}

}  // namespace zelvo::launcher
