/*
 * Arms a watch thread that waits on a condition variable for the allowed time. Unless disarm()
 * sets the flag first, the watcher logs the timeout and ends the process. disarm() sets the flag
 * under the mutex, wakes the watcher and joins it, and the destructor calls disarm().
 */
#include "app/exit_deadline.hpp"

#include <future>
#include <memory>
#include <utility>

#include "app/log.hpp"
#include "app/os.hpp"

namespace zelvo::launcher {

namespace {

// How long the last log line may wait for the log, which the stuck thread
// may hold.
constexpr auto kLogWait = std::chrono::milliseconds(200);

}  // namespace

ExitDeadline::~ExitDeadline() { disarm(); }

void ExitDeadline::arm(std::chrono::milliseconds wait, std::string what, int exit_code) {
  if (watch_.joinable()) return;
  watch_ = std::thread([this, wait, what = std::move(what), exit_code] {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (disarmed_signal_.wait_for(lock, wait, [this] { return disarmed_; })) return;
    }
    auto logged = std::make_shared<std::promise<void>>();
    std::future<void> done = logged->get_future();
    // The line is logged on a detached thread because the stuck thread may hold the log mutex. The
    // watcher waits at most kLogWait for it, then ends the process anyway.
    std::thread([logged, what, wait] {
      log_printf("shutdown: %s did not end within %lld ms; ending the process", what.c_str(),
                 static_cast<long long>(wait.count()));
      logged->set_value();
    }).detach();
    done.wait_for(kLogWait);
    end_process_now(exit_code);
  });
}

void ExitDeadline::disarm() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    disarmed_ = true;
  }
  disarmed_signal_.notify_all();
  if (watch_.joinable()) watch_.join();
}

}  // namespace zelvo::launcher
