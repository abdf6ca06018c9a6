#include "net/server_pings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fake_pinger.hpp"
#include "tests/support/wait.hpp"

namespace zelvo::launcher {
namespace {

using test::FakePinger;

TEST(ServerPings, MeasuresEachAddressOnceOnItsOwnThreadAndTellsWhenDone) {
  FakePinger pinger;
  pinger.set_round_trip("10.0.0.1", 42);
  std::atomic<int> told{0};
  std::map<std::string, int> results;
  {
    ServerPings pings(pinger);
    pings.set_listener([&told] { ++told; });
    EXPECT_FALSE(pings.take_results(results)) << "nothing measured yet";
    pings.measure({"10.0.0.2", "10.0.0.1", "10.0.0.2"});
    ASSERT_TRUE(test::wait_until([&] { return told.load() == 1; }));
    ASSERT_TRUE(pings.take_results(results));
    EXPECT_EQ(results, (std::map<std::string, int>{{"10.0.0.1", 42}, {"10.0.0.2", IPinger::kNoAnswer}}));
    EXPECT_FALSE(pings.take_results(results)) << "taken once";
    EXPECT_EQ(pinger.batches(), (std::vector<std::vector<std::string>>{{"10.0.0.1", "10.0.0.2"}}));

    // A listener set to nothing is never called again.
    pings.set_listener({});
    pings.measure({"10.0.0.1"});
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
  pings.measure({"1.1.1.1"});
  ASSERT_TRUE(pinger.wait_until_held());
  pings.measure({"2.2.2.2"});
  pings.measure({"3.3.3.3"});
  pinger.release();
  std::map<std::string, int> all;
  ASSERT_TRUE(test::wait_until([&] {
    std::map<std::string, int> some;
    if (pings.take_results(some)) all.insert(some.begin(), some.end());
    return all.count("3.3.3.3") > 0;
  }));
  EXPECT_EQ(pinger.batches(), (std::vector<std::vector<std::string>>{{"1.1.1.1"}, {"3.3.3.3"}}));

  // Closing while a batch waits for answers stops it.
  pinger.hold();
  auto held = std::make_unique<ServerPings>(pinger);
  held->measure({"4.4.4.4"});
  ASSERT_TRUE(pinger.wait_until_held());
  held.reset();
  EXPECT_TRUE(pinger.stopped_early());
}

TEST(ServerPings, ALongListIsCutAtItsLimit) {
  FakePinger pinger;
  ServerPings pings(pinger);
  std::vector<std::string> many;
  for (std::size_t i = 0; i < ServerPings::kMaxAddresses + 50; ++i) many.push_back("h" + std::to_string(100000 + i));
  pings.measure(many);
  ASSERT_TRUE(test::wait_until([&] { return !pinger.batches().empty(); }));
  EXPECT_EQ(pinger.batches().front().size(), ServerPings::kMaxAddresses);
}

}  // namespace
}  // namespace zelvo::launcher
