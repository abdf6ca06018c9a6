#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zelvo::launcher {

// Steady time and timed waits for the timers of the core and of the pings,
// so that tests can drive them with a clock they advance by hand.
class IClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~IClock() = default;
  virtual time_point now() const = 0;
  // Waits on cv (lock held, released while waiting) until it is notified or
  // this clock reaches deadline; may return early, like any condition wait.
  virtual void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          time_point deadline) = 0;
};

class SteadyClock : public IClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  time_point deadline) override {
    cv.wait_until(lock, deadline);
  }
};

}  // namespace zelvo::launcher
