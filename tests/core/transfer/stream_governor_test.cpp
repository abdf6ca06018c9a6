// The stream count's law, fed measured windows and failures directly.
#include "core/transfer/stream_governor.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zelvo::launcher {
namespace {

// A window's throughput, or a failure ("fail").
struct Event {
  double rate;  // < 0: a failure
  // The limit() the governor must report right after this event is fed to it.
  std::size_t limit_after;
};
// Any negative rate sends the event to failed() instead of measured().
constexpr double kFail = -1.0;

struct Case {
  const char* name;
  std::size_t first;
  std::size_t most;
  std::vector<Event> events;
};

TEST(StreamGovernorTest, FollowsTheThroughputAndBacksOffOnFailures) {
  std::vector<Event> quiet_then_probe = {{100, 16}, {105, 16}};
  // With the 105 window above, kQuietWindows windows in all hold 16 with a steady rate before the
  // next one probes upward.
  for (int i = 1; i < StreamGovernor::kQuietWindows; ++i) quiet_then_probe.push_back({105, 16});
  quiet_then_probe.push_back({105, 32});  // probes one step up again
  quiet_then_probe.push_back({300, 32});  // and keeps it: it helped

  const std::vector<Case> cases = {
      {"doubles while each step pays, up to the cap", 8, 32, {{100, 16}, {200, 32}, {300, 32}}},
      {"a step that bought too little is kept", 8, 32, {{100, 16}, {105, 16}}},
      {"a step that clearly cost is given back", 8, 32, {{100, 16}, {90, 8}, {200, 8}}},
      {"a step that cost a little is kept", 8, 32, {{100, 16}, {95, 16}}},
      {"a quiet spell probes upward again", 8, 32, quiet_then_probe},
      {"a failure halves, once per window",
       8,
       32,
       {{100, 16}, {kFail, 8}, {kFail, 8}, {100, 8}, {kFail, 4}}},
      {"never below one", 2, 32, {{kFail, 1}, {1, 1}, {kFail, 1}}},
      {"a failure ends the probing", 8, 32, {{100, 16}, {kFail, 8}, {1000, 8}}},
      {"the first count is held to the cap", 64, 32, {{100, 32}, {200, 32}}},
      {"a cap of one is lanes' worth", 8, 1, {{100, 1}}},
  };
  for (const Case& c : cases) {
    StreamGovernor governor(c.first, c.most);
    // The starting count is clamped to the cap, so first 64 with most 32 starts at 32.
    EXPECT_EQ(governor.limit(), std::min(c.first, c.most)) << c.name;
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      // A negative rate stands for a failed window, so it never reaches measured().
      if (c.events[i].rate < 0) {
        governor.failed();
      } else {
        governor.measured(c.events[i].rate);
      }
      // The event index in the message shows which step of the sequence diverged from the expected
      // limit.
      EXPECT_EQ(governor.limit(), c.events[i].limit_after) << c.name << ", event " << i;
    }
  }
}

}  // namespace
}  // namespace zelvo::launcher
