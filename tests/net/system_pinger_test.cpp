// The system's own pinger against loopback: 127.0.0.1 answers where the
// system lets this user send ICMP echoes without privileges (on Linux,
// net.ipv4.ping_group_range; CTest also runs this in a network namespace of
// its own where that can be arranged). Where it does not, every server shows
// a dash and the test says why it skipped.
#include "net/pinger.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/log_capture.hpp"

namespace zelvo::launcher {
namespace {

TEST(SystemPinger, LoopbackAnswersAndTheRestShowNoAnswer) {
  const std::unique_ptr<IPinger> pinger = make_system_pinger();
  std::atomic<bool> stop{false};
  test::LogCapture log;
  const std::vector<int> times =
      pinger->round_trips({"127.0.0.1", "127.0.10.2", "no-such-host.invalid", "", "127.0.0.1"}, 1000, stop);
  ASSERT_EQ(times.size(), 5u);
  const bool own_namespace = std::getenv("ZELVO_PING_MUST_ANSWER") != nullptr;
  EXPECT_EQ(times[2], IPinger::kNoAnswer) << "a name that does not resolve";
  EXPECT_EQ(times[3], IPinger::kNoAnswer) << "no address";
  if (times[0] == IPinger::kNoAnswer) {
    EXPECT_EQ(times[4], IPinger::kNoAnswer);
    // In the namespace that tests/support/in_network_namespace.sh makes, loopback answers.
    ASSERT_FALSE(own_namespace) << "127.0.0.1 did not answer";
    GTEST_SKIP() << "this system lets this user send no ICMP echo without privileges (on Linux: "
                    "net.ipv4.ping_group_range); every server shows a dash";
  }
  EXPECT_GE(times[0], 1);
  EXPECT_LT(times[0], 1000);
  EXPECT_GE(times[1], 1) << "all of 127.0.0.0/8 is loopback";
  EXPECT_EQ(times[4], times[0]) << "one echo for an address listed twice";
  EXPECT_FALSE(log.contains("ping: ")) << "nothing to report";
}

TEST(SystemPinger, ASetStopFlagReturnsAtOnceWithNoAnswers) {
  const std::unique_ptr<IPinger> pinger = make_system_pinger();
  std::atomic<bool> stop{true};
  const std::vector<int> times = pinger->round_trips({"127.0.0.1", "127.0.10.2"}, 60000, stop);
  EXPECT_EQ(times, (std::vector<int>{IPinger::kNoAnswer, IPinger::kNoAnswer}));
}

}  // namespace
}  // namespace zelvo::launcher
