#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/clock.hpp"

namespace zelvo::launcher {

class LauncherCore;

// Brings the launcher back by itself after it started (or changed region)
// without reaching any CDN node: while no host is selected it tries again
// after 5, 10 and 20 seconds, then every 30 seconds. An attempt first pings
// the nodes without a word in the log; only when one answers does it select
// the host and load the server list (and check for an update) the usual way,
// so a long time offline costs one log line per attempt. retry_now() is the
// window's «Повторить»: an attempt at once, also to load a server list that
// failed on a selected host.
//
// The pauses run on a timer thread of its own; attempts are jobs of the core,
// so they never overlap the core's other network work.
class OfflineRetry {
 public:
  static constexpr std::chrono::seconds kPauses[] = {std::chrono::seconds(5),
                                                     std::chrono::seconds(10),
                                                     std::chrono::seconds(20),
                                                     std::chrono::seconds(30)};

  OfflineRetry(LauncherCore& core, IClock& clock);
  // Calls stop().
  ~OfflineRetry();
  OfflineRetry(const OfflineRetry&) = delete;
  OfflineRetry& operator=(const OfflineRetry&) = delete;

  // A job that selects the host (start-up, region change, refresh) ended:
  // without a host the pauses start over from the first, with one they end.
  void selection_done(bool host_selected);
  // An attempt as soon as the worker is free, unless one is already waiting.
  void retry_now();
  // When the next automatic attempt is due; empty while none is planned.
  std::optional<IClock::time_point> next_attempt() const;
  // Ends the timer; no attempt starts afterwards. Call before the core's
  // worker stops.
  void stop();

 private:
  void timer_loop();
  // Queues an attempt unless one is queued; the caller holds lock.
  void queue_attempt(std::unique_lock<std::mutex>& lock);
  // The attempt, on the core's worker.
  void attempt();
  bool some_node_answers();
  // After a failed attempt: the next one after the next pause, returned.
  std::chrono::seconds plan_next();

  LauncherCore& core_;
  IClock& clock_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<IClock::time_point> due_;
  int failures_ = 0;  // failed attempts since the last selection, picks the pause
  int attempts_ = 0;  // numbers the attempts in the log
  bool queued_ = false;
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace zelvo::launcher
