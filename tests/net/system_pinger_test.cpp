// The system's own pinger against loopback: 127.0.0.1 answers where the
// system lets this user send ICMP echoes without privileges (on Linux,
// net.ipv4.ping_group_range; CTest also runs this in a network namespace of
// its own where that can be arranged). Where it does not, every server shows
// a dash and the test says why it skipped.
#include "net/pinger.hpp"
#include "net/server_pings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/log_capture.hpp"
#include "tests/support/wait.hpp"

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

// A list of 300 loopback servers through the paced pings, for real: every
// one answers, in slices, and the log says so in one line.
TEST(SystemPinger, AListIsPingedInPacedSlicesAndEveryLoopbackServerAnswers) {
  if (std::getenv("ZELVO_PING_MUST_ANSWER") == nullptr) {
    GTEST_SKIP() << "runs in a network namespace of its own (tests/support/in_network_namespace.sh)";
  }
  const std::unique_ptr<IPinger> pinger = make_system_pinger();
  test::LogCapture log;
  ServerPings pings(*pinger);
  std::vector<std::string> list;
  for (int i = 1; i <= 300; ++i) list.push_back("127.0." + std::to_string(i / 200 + 20) + "." + std::to_string(i % 200 + 1));
  std::atomic<int> slices{0};
  pings.set_listener([&slices] { ++slices; });
  pings.measure(list);
  ASSERT_TRUE(test::wait_until([&] { return log.has("ping: 300 server address(es) pinged, 300 answered"); }));
  std::map<std::string, int> results;
  ASSERT_TRUE(pings.take_results(results));
  EXPECT_EQ(results.size(), 300u);
  pings.set_listener({});
  EXPECT_EQ(slices.load(), 6) << "slices of " << ServerPings::kSliceSize;
}

}  // namespace
}  // namespace zelvo::launcher
