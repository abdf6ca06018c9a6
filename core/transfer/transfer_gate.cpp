/*
 * Implements the gate's pause and token bucket behind one mutex and condition variable. pass()
 * charges a read once, then waits on changed_ while paused or while tokens_ is negative, rereading
 * stopped() after each wake. set_limit(), resume() and wake() notify every waiter, so each one
 * recomputes its deadline or leaves. Tokens refill lazily from the clock on each pass() or limit
 * change, never beyond burst_for(rate_).
 */
#include "core/transfer/transfer_gate.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace zelvo::launcher {
namespace {

constexpr std::int64_t kLeastBurst = 16 * 1024;

}  // namespace

TransferGate::TransferGate(std::function<bool()> stopped, IClock* clock)
    : stopped_(std::move(stopped)), clock_(clock != nullptr ? *clock : steady_clock_) {}

std::int64_t TransferGate::burst_for(std::int64_t bytes_per_second) {
  // For example, 1,048,576 B/s gives 131,072 bytes, while 65,536 B/s gives 8,192, which is raised
  // to 16,384.
  return std::max(kLeastBurst, bytes_per_second / 8);
}

void TransferGate::refill_locked(IClock::time_point now) {
  // A clock that has not moved or has stepped back adds nothing and leaves refilled_ where it was.
  if (now <= refilled_) return;
  const double seconds = std::chrono::duration<double>(now - refilled_).count();
  tokens_ = std::min(static_cast<double>(burst_for(rate_)),
                     tokens_ + seconds * static_cast<double>(rate_));
  refilled_ = now;
}

bool TransferGate::pass(std::size_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The read is charged only once, so a waiter woken by a rate change or early wake does not pay
  // again.
  bool charged = false;
  while (!stopped()) {
    if (paused_) {
      ++waiting_;
      changed_.wait(lock);
      --waiting_;
      continue;
    }
    // Once the limit is removed, a read that was charged and waiting is let through.
    if (rate_ <= 0) return true;
    refill_locked(clock_.now());
    if (!charged) {
      tokens_ -= static_cast<double>(bytes);
      charged = true;
    }
    if (tokens_ >= 0.0) return true;
    // Until the debt is paid off at the current rate (a change wakes us).
    const auto debt = std::chrono::duration<double>(-tokens_ / static_cast<double>(rate_));
    ++waiting_;
    // For example, tokens_ of -32,768 at 65,536 B/s waits until 0.5 s after refilled_.
    clock_.wait_until(changed_, lock,
                      refilled_ + std::chrono::ceil<std::chrono::nanoseconds>(debt));
    --waiting_;
  }
  return false;
}

void TransferGate::pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = true;
}

void TransferGate::resume() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
  }
  changed_.notify_all();
}

bool TransferGate::paused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paused_;
}

void TransferGate::set_limit(std::int64_t bytes_per_second) {
  const std::int64_t rate = std::max<std::int64_t>(0, bytes_per_second);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (rate == rate_) return;
    const IClock::time_point now = clock_.now();
    if (rate_ > 0) {
      // What was earned at the old rate, within the new bucket.
      refill_locked(now);
      tokens_ = std::min(tokens_, static_cast<double>(burst_for(rate)));
    } else {
      // Coming from no limit, the bucket starts full.
      tokens_ = static_cast<double>(burst_for(rate));
    }
    refilled_ = now;
    rate_ = rate;
  }
  changed_.notify_all();
}

std::int64_t TransferGate::limit() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rate_;
}

void TransferGate::wake() {
  // Taken so that a pass() between its test of stopped() and its wait
  // cannot miss the notification.
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed_.notify_all();
}

std::size_t TransferGate::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

}  // namespace zelvo::launcher
