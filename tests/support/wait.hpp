#pragma once

#include <chrono>
#include <functional>

namespace zelvo::launcher::test {

// How long a test waits for something that has to happen: long enough for a
// sanitizer build on a machine busy with other work, so reaching it only
// ever means "never happened", not "happened slowly".
inline constexpr std::chrono::seconds kEventDeadline{60};

// Checks done() every poll until it holds (true) or the deadline has passed
// (false). A done() that asks a server should poll less often.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds deadline = kEventDeadline,
                std::chrono::milliseconds poll = std::chrono::milliseconds(5));

}  // namespace zelvo::launcher::test
