#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "app/clock.hpp"
#include "core/transfer/transfer_types.hpp"

namespace zelvo::launcher {

// The one point the received bytes of every transfer pass (the Play's files
// and the launcher's own update): pause() holds them until resume(), and a
// limit paces all of them together through one token bucket. A held
// transfer simply stops reading; what it fetched stays in its partial
// download. Every call is safe from any thread.
class TransferGate final : public TransferThrottle {
 public:
  // stopped: the user's cancel, read in every wait (wake() after it changed);
  // once it holds, pass() returns false at once. clock: null for the steady one.
  explicit TransferGate(std::function<bool()> stopped = {}, IClock* clock = nullptr);

  // Waits while paused or while the bucket is in debt; false once stopped.
  bool pass(std::size_t bytes) override;

  void pause();
  void resume();
  bool paused() const;
  // Bytes per second for all transfers together; 0 (or less): no limit. A
  // change reaches the transfers waiting now.
  void set_limit(std::int64_t bytes_per_second);
  std::int64_t limit() const;
  // Makes every wait read stopped() again.
  void wake();
  // Transfers waiting in pass() right now (paused, or paying off the bucket).
  std::size_t waiting() const;

  // The bucket holds 1/8 s of the rate, at least 16 KiB: a few reads may
  // come at once without the average going over the limit.
  static std::int64_t burst_for(std::int64_t bytes_per_second);

 private:
  bool stopped() const { return stopped_ && stopped_(); }
  // Adds the tokens earned since the last refill. The caller holds mutex_.
  void refill_locked(IClock::time_point now);

  const std::function<bool()> stopped_;
  SteadyClock steady_clock_;
  IClock& clock_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  std::int64_t rate_ = 0;
  // May go below zero: a read larger than the bucket is paid off by waiting.
  double tokens_ = 0.0;
  IClock::time_point refilled_{};
  std::size_t waiting_ = 0;
};

}  // namespace zelvo::launcher
