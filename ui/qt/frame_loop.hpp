#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace zelvo::launcher {

class LauncherModel;
struct LauncherVM;
class QueuedRelay;

// The launcher's main loop on Qt's event loop. One frame is sync_frame and
// the model's publish(); the window then repaints whatever that changed.
// Frames run after every event or edit that changed the model (the model
// asks for one), after the window is shown, resized or asked to close, and
// whenever another thread calls the waker, but never more than one per
// display refresh, however often the worker reports: requests in between
// are served by the next frame. Frames
// also run at the display rate while the frame-counted timers run (log
// status, logs view), at the next splash phrase while the progress overlay
// shows, and otherwise at least every 10 seconds. The loop ends before the
// first frame that finds quit_requested, or after the frame in which the
// window was asked to close.
class FrameLoop : public QObject {
  Q_OBJECT
 public:
  using Clock = std::function<std::int64_t()>;
  static constexpr int kIdleWaitMs = 10000;

  // clock: monotonic nanoseconds for the splash phrase (tests inject one).
  FrameLoop(LauncherModel& model, QWidget& window, Clock clock = {});
  ~FrameLoop() override;

  // Runs frames until the loop ends.
  void run();
  // One iteration now.
  void frame();
  // Asks for a frame as soon as the current event is handled (UI thread).
  void request_frame();
  // Thread-safe: wakes the loop for a frame; usable after the loop is gone.
  std::function<void()> waker() const;
  // Whether frames currently run at the display rate.
  bool animating() const;
  bool finished() const { return finished_; }
  // Frames run so far: how often the model was synchronised with the core.
  long frames_run() const { return frames_run_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void finish();

  LauncherModel& model_;
  LauncherVM& vm_;
  QWidget& window_;
  Clock clock_;
  QEventLoop loop_;
  QTimer soon_;
  QTimer display_rate_;
  QTimer idle_;
  QElapsedTimer since_frame_;
  long frames_run_ = 0;
  bool close_requested_ = false;
  bool finished_ = false;
  std::shared_ptr<QueuedRelay> relay_;
};

}  // namespace zelvo::launcher
