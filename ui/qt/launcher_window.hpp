#pragma once

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <map>
#include <vector>

#include "ui/qt/theme.hpp"

class QScreen;
class QStackedWidget;

namespace zelvo::launcher {

class LauncherModel;
class Sidebar;

// The window "Zelvo Launcher": the sidebar and the pages (play, settings,
// logs; one shows, chosen by the model's "page"), and above them, as layers
// over the whole window, the progress/error overlay and the dialogs. An open
// layer takes the keyboard (the layers below it are disabled, so neither the
// mouse nor Tab reaches them) and gives it back when it closes.
//
// The window opens at 980 x 640 device-independent pixels, or smaller to fit
// the screen's available area with its frame (the title bar stays on the
// screen), and cannot be made smaller than 800 x 520; on a screen with less
// room than that, its widgets are built at a smaller scale, so that the whole
// window is shown scaled down.
class LauncherWindow : public QWidget {
  Q_OBJECT
 public:
  explicit LauncherWindow(LauncherModel& model, QWidget* parent = nullptr);
  ~LauncherWindow() override;

  // Sizes and places the window on the screen (the primary one when null)
  // and builds its widgets; show() displays it. False (logged) without a
  // screen.
  bool open(QScreen* screen = nullptr);
  // Brings the window to the front, restored when minimised.
  void bring_to_front();

  // The scale the widgets are built at (1 unless the screen is too small).
  double scale() const { return theme_.scale; }
  const Theme& theme() const { return theme_; }
  // The smallest size at which the window is laid out at scale 1.
  static QSize minimum_layout_size() { return {Theme::minimum_width, Theme::minimum_height}; }
  // The page shown ("play", "settings", "logs").
  QString page() const { return page_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The frame's margins where the system knows them before the window shows.
  QMargins known_frame_margins();
  // When the window manager has framed the window: a frame that leaves the
  // screen's available area (a title bar above it) is moved and shrunk into it.
  void keep_frame_on_screen();
  void build();
  void show_page(const QString& page);
  // Enables the topmost shown layer only and moves the keyboard into it (or
  // back to where it was before the layer above closed).
  void update_layers();

  LauncherModel& model_;
  Theme theme_;
  QWidget* content_ = nullptr;
  Sidebar* sidebar_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  std::map<QString, QWidget*> page_widgets_;
  QString page_;
  // Bottom to top: the sidebar and pages, the overlay, the dialogs.
  std::vector<QWidget*> layers_;
  // The open layers in the order they opened, with the focus to give back.
  std::vector<std::pair<QWidget*, QPointer<QWidget>>> open_layers_;
  bool first_frame_logged_ = false;
  bool frame_checked_ = false;
};

// The scale at which the window's widgets are built for a window size.
double window_scale_for(const QSize& size);
// Where a window of the launcher's size lies in a screen's available area
// with a frame of these margins: the size (no larger than 980 x 640, less
// where the frame leaves less room) and the frame's top-left corner, centred.
QRect window_placement(const QRect& area, const QMargins& frame);
// The frame assumed on X11 before the window manager tells its own: a title bar.
QMargins typical_frame_margins();

}  // namespace zelvo::launcher
