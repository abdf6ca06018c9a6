#include "ui/qt/frame_loop.hpp"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "ui/model/launcher_vm.hpp"
#include "ui/qt/launcher_model.hpp"
#include "ui/qt/queued_relay.hpp"

namespace zelvo::launcher {

namespace {

std::int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int frame_interval_ms(const QWidget& window) {
  const QScreen* screen = window.screen();
  const double rate = screen ? screen->refreshRate() : 0.0;
  if (rate < 1.0) return 16;
  return std::clamp(static_cast<int>(std::lround(1000.0 / rate)), 4, 50);
}

// Events of the window itself (its controls get the input; the model asks
// for the frames that input needs).
bool is_window_event(QEvent::Type type) {
  switch (type) {
    case QEvent::Show:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::WindowActivate:
    case QEvent::Close:
      return true;
    default:
      return false;
  }
}

}  // namespace

FrameLoop::FrameLoop(LauncherModel& model, QWidget& window, Clock clock)
    : model_(model),
      vm_(model.vm()),
      window_(window),
      clock_(clock ? std::move(clock) : Clock(steady_now_ns)) {
  soon_.setSingleShot(true);
  soon_.setTimerType(Qt::PreciseTimer);
  connect(&soon_, &QTimer::timeout, this, &FrameLoop::frame);
  display_rate_.setTimerType(Qt::PreciseTimer);
  connect(&display_rate_, &QTimer::timeout, this, &FrameLoop::frame);
  idle_.setSingleShot(true);
  idle_.setInterval(kIdleWaitMs);
  connect(&idle_, &QTimer::timeout, this, &FrameLoop::frame);

  connect(&model_, &LauncherModel::frame_wanted, this, &FrameLoop::request_frame);
  window_.installEventFilter(this);
  relay_ = std::make_shared<QueuedRelay>(this, [this] { request_frame(); });
}

FrameLoop::~FrameLoop() { relay_->detach(); }

void FrameLoop::run() {
  if (finished_) return;
  request_frame();
  loop_.exec();
}

void FrameLoop::request_frame() {
  if (finished_ || soon_.isActive()) return;
  // The frame-rate timer brings the next frame anyway.
  if (display_rate_.isActive()) return;
  const qint64 interval = frame_interval_ms(window_);
  const qint64 since = since_frame_.isValid() ? since_frame_.elapsed() : interval;
  soon_.start(static_cast<int>(std::clamp<qint64>(interval - since, 0, interval)));
}

std::function<void()> FrameLoop::waker() const {
  return [relay = relay_] { relay->post(); };
}

bool FrameLoop::animating() const { return vm_.log_status_frames > 0 || vm_.show_logs; }

void FrameLoop::frame() {
  if (finished_) return;
  if (vm_.quit_requested) {
    finish();
    return;
  }
  // A handler waiting in a modal dialog runs a nested event loop; the frame
  // comes when the handler returns (it asks for one), as after any event.
  if (model_.in_event()) return;
  // The widgets repaint on their own whatever this changed.
  const std::int64_t now_ns = clock_();
  sync_frame(vm_, now_ns);
  model_.publish();
  since_frame_.start();
  ++frames_run_;
  if (close_requested_) {
    finish();
    return;
  }
  if (vm_.quit_requested) {
    request_frame();
    return;
  }
  if (animating()) {
    idle_.stop();
    if (!display_rate_.isActive()) display_rate_.start(frame_interval_ms(window_));
  } else {
    display_rate_.stop();
    // The progress overlay changes by itself only with the splash phrase.
    const bool progress_overlay = vm_.overlay_visible && !vm_.is_error;
    const std::int64_t into_slot = (now_ns % kSplashPeriodNs + kSplashPeriodNs) % kSplashPeriodNs;
    const std::int64_t to_next_phrase_ms = (kSplashPeriodNs - into_slot) / 1'000'000 + 1;
    idle_.start(progress_overlay ? static_cast<int>(std::min<std::int64_t>(to_next_phrase_ms, kIdleWaitMs))
                                 : kIdleWaitMs);
  }
}

void FrameLoop::finish() {
  finished_ = true;
  soon_.stop();
  display_rate_.stop();
  idle_.stop();
  loop_.quit();
}

bool FrameLoop::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close) close_requested_ = true;
  if (is_window_event(event->type())) request_frame();
  return QObject::eventFilter(watched, event);
}

}  // namespace zelvo::launcher
