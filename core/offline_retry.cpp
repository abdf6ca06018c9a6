/*
 * Keeps the timetable of automatic host attempts and turns each due moment into one queued job. A
 * thread started in the constructor sleeps on wake_ until due_ passes, then clears due_ and calls
 * queue_. selection_done, retry_now and attempt_failed set or clear due_ under mutex_ and wake the
 * thread. queued_ stays set from queue_attempt until the job calls begin_attempt, so nothing is
 * queued twice meanwhile. After stop, no due time is set and begin_attempt yields empty.
 */
#include "core/offline_retry.hpp"

#include <algorithm>
#include <utility>

namespace zelvo::launcher {

OfflineRetry::OfflineRetry(IClock& clock, Queue queue) : clock_(clock), queue_(std::move(queue)) {
  timer_ = std::thread([this] { timer_loop(); });
}

OfflineRetry::~OfflineRetry() { stop(); }

void OfflineRetry::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    due_.reset();
  }
  wake_.notify_all();
  if (timer_.joinable()) timer_.join();
}

void OfflineRetry::selection_done(bool host_selected) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    failures_ = 0;
    if (host_selected) {
      due_.reset();
    } else {
      due_ = clock_.now() + kPauses[0];
    }
  }
  wake_.notify_all();
}

void OfflineRetry::retry_now() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) return;
  due_.reset();
  queue_attempt(lock);
}

std::optional<IClock::time_point> OfflineRetry::next_attempt() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return due_;
}

void OfflineRetry::timer_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (!due_) {
      wake_.wait(lock);
    } else if (clock_.now() < *due_) {
      clock_.wait_until(wake_, lock, *due_);
    } else {
      due_.reset();
      queue_attempt(lock);
    }
  }
}

void OfflineRetry::queue_attempt(std::unique_lock<std::mutex>& lock) {
  if (queued_) return;
  queued_ = true;
  // The mutex is released around queue_ so the callback can call back into this object without
  // blocking on mutex_; it is taken again before the caller's loop reads the fields.
  lock.unlock();
  queue_();
  lock.lock();
}

std::optional<int> OfflineRetry::begin_attempt() {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_ = false;
  if (stopping_) return std::nullopt;
  return ++attempts_;
}

std::chrono::seconds OfflineRetry::attempt_failed() {
  std::chrono::seconds pause{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const int last = static_cast<int>(std::size(kPauses)) - 1;
    pause = kPauses[std::min(++failures_, last)];
    if (!stopping_) due_ = clock_.now() + pause;
  }
  wake_.notify_all();
  return pause;
}

}  // namespace zelvo::launcher
