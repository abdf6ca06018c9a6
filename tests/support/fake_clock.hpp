#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "app/clock.hpp"

namespace zelvo::launcher::test {

// A clock that stands still until the test advances it. A wait ends only
// when the waiting code is notified or advance() reaches its deadline.
class FakeClock : public IClock {
 public:
  time_point now() const override;
  void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  time_point deadline) override;
  // Moves the time on and wakes every waiter.
  void advance(std::chrono::steady_clock::duration by);
  // Time passed since the clock was made.
  std::chrono::steady_clock::duration elapsed() const;
  // How many threads wait for this clock and have not been woken by advance().
  std::size_t waiters() const;

 private:
  mutable std::mutex mutex_;
  time_point now_{};
  // The waiters' condition and the mutex they hold, to wake them safely.
  std::vector<std::pair<std::condition_variable*, std::mutex*>> waiters_;
};

}  // namespace zelvo::launcher::test
