#include "tests/support/fake_clock.hpp"

#include <algorithm>

namespace zelvo::launcher::test {

IClock::time_point FakeClock::now() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return now_;
}

void FakeClock::wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           time_point deadline) {
  const std::pair<std::condition_variable*, std::mutex*> waiter{&cv, lock.mutex()};
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (now_ >= deadline) return;
    waiters_.push_back(waiter);
  }
  // The caller's mutex is held from the check above until wait() releases
  // it, and advance() takes that mutex before notifying: no wake-up is lost.
  cv.wait(lock);
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
  if (it != waiters_.end()) waiters_.erase(it);
}

void FakeClock::advance(std::chrono::steady_clock::duration by) {
  std::vector<std::pair<std::condition_variable*, std::mutex*>> waiters;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    now_ += by;
    // Each is woken now; one whose deadline is still ahead waits anew.
    waiters.swap(waiters_);
  }
  for (const auto& [cv, mutex] : waiters) {
    { std::lock_guard<std::mutex> hold(*mutex); }
    cv->notify_all();
  }
}

std::size_t FakeClock::waiters() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return waiters_.size();
}

std::chrono::steady_clock::duration FakeClock::elapsed() const {
  return now() - time_point{};
}

}  // namespace zelvo::launcher::test
