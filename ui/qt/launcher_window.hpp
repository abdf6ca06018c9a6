#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QScreen;

namespace zelvo::launcher {

class LauncherModel;

// The window "Zelvo Launcher" showing the launcher document, bound to the
// data model "launcher". The document and the icon are compiled in. The
// window opens at 980 x 640 device-independent pixels, or smaller to fit the
// screen's available area, and cannot be made smaller than the document's
// minimum size; on a screen with less room than that, the document is laid
// out at its minimum size and shown scaled down.
class LauncherWindow : public QObject {
  Q_OBJECT
 public:
  static constexpr int kWidth = 980;
  static constexpr int kHeight = 640;

  explicit LauncherWindow(LauncherModel& model, QObject* parent = nullptr);
  ~LauncherWindow() override;

  // Loads the document and creates the window, centred on the screen (the
  // primary one when null); show() displays it. False (with the reason
  // logged) on failure.
  bool open(QScreen* screen = nullptr);
  void show();
  // Brings the window to the front, restored when minimised.
  void bring_to_front();
  // Releases the document, the engine and the window.
  void shutdown();

  QQuickWindow* window() const { return window_.get(); }
  QQuickItem* root() const { return root_.get(); }
  // The document's smallest layout size, from its theme.
  QSize minimum_size() const;
  // The document's Theme singleton (colours and sizes), null before open().
  QObject* theme() const;

 private:
  // Lays the document out at the window's size, or at its minimum size
  // scaled down into a smaller window.
  void fit_document();

  LauncherModel& model_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickItem> root_;
  std::atomic<bool> first_frame_shown_{false};
};

}  // namespace zelvo::launcher
