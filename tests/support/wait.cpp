/*
 * Polls a condition until it holds or a deadline on the steady clock passes.
 */
#include "tests/support/wait.hpp"

#include <thread>

namespace zelvo::launcher::test {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline,
                std::chrono::milliseconds poll) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    // Checks once more after the deadline, so an event at the very last moment still counts.
    if (std::chrono::steady_clock::now() >= until) return done();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace zelvo::launcher::test
