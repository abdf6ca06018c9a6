#include "net/server_pings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_pinger.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/wait.hpp"

namespace zelvo::launcher {
namespace {

using test::FakePinger;

TEST(ServerPings, MeasuresEachAddressOnceOnItsOwnThreadAndTellsWhenDone) {
  FakePinger pinger;
  pinger.set_round_trip("127.0.10.1", 42);
  std::atomic<int> told{0};
  std::map<std::string, int> results;
  {
    ServerPings pings(pinger);
    pings.set_listener([&told] { ++told; });
    EXPECT_FALSE(pings.take_results(results)) << "nothing measured yet";
    pings.measure({"127.0.10.2", "127.0.10.1", "127.0.10.2"});
    ASSERT_TRUE(test::wait_until([&] { return told.load() == 1; }));
    ASSERT_TRUE(pings.take_results(results));
    EXPECT_EQ(results, (std::map<std::string, int>{{"127.0.10.1", 42}, {"127.0.10.2", IPinger::kNoAnswer}}));
    EXPECT_FALSE(pings.take_results(results)) << "taken once";
    EXPECT_EQ(pinger.batches(), (std::vector<std::vector<std::string>>{{"127.0.10.2", "127.0.10.1"}}))
        << "each address once, in the order given";

    // A listener set to nothing is never called again.
    pings.set_listener({});
    pings.measure({"127.0.10.1"});
    ASSERT_TRUE(test::wait_until([&] { return pings.take_results(results); }));
  }
  EXPECT_EQ(told.load(), 1);
}

// A list that comes while a batch is under way is measured next, in place
// of any list that waited before it; the UI never waits for a ping.
TEST(ServerPings, ALaterListReplacesOneThatWaitsAndDestructionStopsABatch) {
  FakePinger pinger;
  pinger.hold();
  ServerPings pings(pinger);
  pings.measure({"127.1.1.1"});
  ASSERT_TRUE(pinger.wait_until_held());
  pings.measure({"127.2.2.2"});
  pings.measure({"127.3.3.3"});
  pinger.release();
  std::map<std::string, int> all;
  ASSERT_TRUE(test::wait_until([&] {
    std::map<std::string, int> some;
    if (pings.take_results(some)) all.insert(some.begin(), some.end());
    return all.count("127.3.3.3") > 0;
  }));
  EXPECT_EQ(pinger.batches(), (std::vector<std::vector<std::string>>{{"127.1.1.1"}, {"127.3.3.3"}}));

  // Closing while a batch waits for answers stops it.
  pinger.hold();
  auto held = std::make_unique<ServerPings>(pinger);
  held->measure({"127.4.4.4"});
  ASSERT_TRUE(pinger.wait_until_held());
  held.reset();
  EXPECT_TRUE(pinger.stopped_early());
}

// Each batch the pinger is asked for, with the time it was asked.
class TimedPinger : public IPinger {
 public:
  explicit TimedPinger(const IClock& clock) : clock_(clock) {}
  std::vector<int> round_trips(const std::vector<std::string>& addresses, int,
                               const std::atomic<bool>&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    batches_.push_back({clock_.now(), addresses});
    std::vector<int> times;
    // Every third server answers.
    for (std::size_t i = 0; i < addresses.size(); ++i) times.push_back(++echoes_ % 3 == 0 ? 7 : kNoAnswer);
    return times;
  }
  std::vector<std::pair<IClock::time_point, std::vector<std::string>>> batches() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return batches_;
  }

 private:
  const IClock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::pair<IClock::time_point, std::vector<std::string>>> batches_;
  std::size_t echoes_ = 0;
};

// Pings paced on a clock the test moves.
class PacedPingsTest : public ::testing::Test {
 protected:
  test::FakeClock clock;
  TimedPinger pinger{clock};
  test::LogCapture log;
  ServerPings pings{pinger, ServerPings::kTimeoutMs, &clock};
};

// A large (or hostile) list never turns into a burst of echoes: 2,000
// servers, some listed twice, each pinged once, in the list's order, never
// more than 200 echoes in any second of the clock the test moves.
TEST_F(PacedPingsTest, AListIsPingedOnceAndPacedWhateverItsSize) {
  using namespace std::chrono_literals;
  std::vector<std::string> list;
  for (int i = 0; i < 2000; ++i) list.push_back("127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
  std::vector<std::string> with_twins = list;
  with_twins.insert(with_twins.begin() + 100, list.begin(), list.begin() + 300);
  pings.measure(with_twins);

  std::map<std::string, int> results;
  const auto all_measured = [&] {
    std::map<std::string, int> some;
    if (pings.take_results(some)) results.insert(some.begin(), some.end());
    return results.size() == list.size();
  };
  // Time moves only while the pinging thread waits for it.
  while (!all_measured()) {
    ASSERT_TRUE(test::wait_until([&] { return clock.waiters() > 0 || all_measured(); }));
    clock.advance(50ms);
  }
  ASSERT_TRUE(test::wait_until([&] { return log.has("ping: 2000 server address(es) pinged, 666 answered"); }));

  const auto batches = pinger.batches();
  std::vector<std::string> pinged;
  for (const auto& batch : batches) pinged.insert(pinged.end(), batch.second.begin(), batch.second.end());
  EXPECT_EQ(pinged, list) << "each server once, in the list's order";
  for (const auto& [start, batch] : batches) {
    std::size_t in_second = 0;
    for (const auto& [when, other] : batches) {
      if (when >= start && when < start + 1s) in_second += other.size();
    }
    ASSERT_LE(in_second, ServerPings::kMaxEchoesPerSecond) << "in the second from " << (start - IClock::time_point{}) / 1ms << " ms";
  }
  // Paced, not stalled: 2,000 echoes at 200 a second.
  EXPECT_GE(clock.elapsed(), 9s);
  EXPECT_LE(clock.elapsed(), 12s);
  EXPECT_EQ(results.at("127.0.0.3"), 7);
  EXPECT_EQ(results.at("127.0.0.1"), IPinger::kNoAnswer);
}

// A new list (a refresh) drops what is left of the old one and goes on at
// the same pace: no burst at the switch.
TEST_F(PacedPingsTest, ANewListReplacesTheRestOfTheOldOneAtTheSamePace) {
  using namespace std::chrono_literals;
  std::vector<std::string> old_list;
  for (int i = 1; i <= 200; ++i) old_list.push_back("127.1.0." + std::to_string(i));
  pings.measure(old_list);
  ASSERT_TRUE(test::wait_until([&] { return clock.waiters() > 0; })) << "the first slice went out";
  pings.measure({"127.2.0.1", "127.2.0.2"});
  ASSERT_TRUE(test::wait_until([&] { return log.contains("ping: 50 of 200 server address(es) pinged"); }));
  EXPECT_EQ(pinger.batches().size(), 1u) << "the new list waits for its turn";
  clock.advance(250ms);  // a slice of 50 at 200 a second
  ASSERT_TRUE(test::wait_until([&] { return log.has("ping: 2 server address(es) pinged, 1 answered"); }));
  const auto batches = pinger.batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1].second, (std::vector<std::string>{"127.2.0.1", "127.2.0.2"}));
  EXPECT_EQ(batches[1].first - batches[0].first, 250ms);
}
}  // namespace
}  // namespace zelvo::launcher
