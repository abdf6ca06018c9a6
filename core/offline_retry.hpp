#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/clock.hpp"

namespace zelvo::launcher {

// The schedule that brings the launcher back by itself after it started (or
// changed region) without reaching any CDN node: while no host is selected
// an attempt is due after 5, 10 and 20 seconds, then every 30 seconds.
// retry_now() is the window's «Повторить»: an attempt at once.
//
// It only keeps the time: the pauses run on a timer thread of its own, and a
// due attempt is handed to queue, which makes it a job of the core (so it
// never overlaps the core's other network work). What an attempt does is the
// reconnect flow's business; the job tells the schedule how it ended.
class OfflineRetry {
 public:
  static constexpr std::chrono::seconds kPauses[] = {std::chrono::seconds(5),
                                                     std::chrono::seconds(10),
                                                     std::chrono::seconds(20),
                                                     std::chrono::seconds(30)};
  using Queue = std::function<void()>;

  // queue is called (on the timer thread or in retry_now) once per attempt
  // that is due, never again until that attempt called begin_attempt().
  OfflineRetry(IClock& clock, Queue queue);
  // Calls stop().
  ~OfflineRetry();
  OfflineRetry(const OfflineRetry&) = delete;
  OfflineRetry& operator=(const OfflineRetry&) = delete;

  // A job that selects the host (start-up, region change, refresh, an
  // attempt) ended: without a host the pauses start over from the first,
  // with one they end.
  void selection_done(bool host_selected);
  // An attempt as soon as the worker is free, unless one is already waiting.
  void retry_now();
  // When the next automatic attempt is due; empty while none is planned.
  std::optional<IClock::time_point> next_attempt() const;
  // Ends the timer; no attempt starts afterwards. Call before the core's
  // worker stops.
  void stop();

  // The queued attempt starts: its number for the log, or empty when the
  // schedule has stopped (the attempt then does nothing).
  std::optional<int> begin_attempt();
  // The attempt reached no node: the next one after the next pause, returned.
  std::chrono::seconds attempt_failed();

 private:
  void timer_loop();
  // Queues an attempt unless one is queued; the caller holds lock.
  void queue_attempt(std::unique_lock<std::mutex>& lock);

  IClock& clock_;
  const Queue queue_;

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
