// The gate every transfer's bytes pass: the pause that holds them, the cancel
// that ends the hold, and the token bucket that paces them all together, on a
// clock the test moves.
#include "core/transfer/transfer_gate.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_clock.hpp"
#include "tests/support/wait.hpp"

namespace zelvo::launcher {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kKiB = 1024;

bool ready(std::future<bool>& f) {
  return test::wait_until([&f] { return f.wait_for(0s) == std::future_status::ready; });
}

TEST(TransferGateTest, BurstIsAnEighthOfASecondAtLeast16KiB) {
  struct Case {
    std::int64_t rate;
    std::int64_t burst;
  };
  const std::vector<Case> cases = {
      {1, 16 * kKiB}, {128 * kKiB, 16 * kKiB}, {129 * kKiB, 16 * kKiB + 128},
      {1024 * kKiB, 128 * kKiB}, {10240 * kKiB, 1280 * kKiB},
  };
  for (const Case& c : cases) EXPECT_EQ(TransferGate::burst_for(c.rate), c.burst) << c.rate;
}

// A full bucket lets its burst through at once; after it, bytes wait until
// the rate has paid for them, whichever transfer brings them.
TEST(TransferGateTest, PacesEveryTransferThroughOneBucket) {
  test::FakeClock clock;
  TransferGate gate({}, &clock);
  EXPECT_TRUE(gate.pass(10 * 1024 * kKiB));  // no limit: nothing waits
  gate.set_limit(1024 * kKiB);                // 1 MiB/s: a bucket of 128 KiB
  EXPECT_TRUE(gate.pass(64 * kKiB));
  EXPECT_TRUE(gate.pass(64 * kKiB));

  // Two transfers of 32 KiB each: 1/16 s for both together.
  auto first = std::async(std::launch::async, [&] { return gate.pass(32 * kKiB); });
  auto second = std::async(std::launch::async, [&] { return gate.pass(32 * kKiB); });
  ASSERT_TRUE(test::wait_until([&] { return gate.waiting() == 2; }));
  clock.advance(60ms);
  EXPECT_NE(first.wait_for(0s), std::future_status::ready);
  EXPECT_NE(second.wait_for(0s), std::future_status::ready);
  clock.advance(3ms);
  ASSERT_TRUE(ready(first));
  ASSERT_TRUE(ready(second));
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
}

// A new limit reaches the transfers already waiting under the old one.
TEST(TransferGateTest, LimitChangesReachWaitingTransfers) {
  test::FakeClock clock;
  TransferGate gate({}, &clock);
  gate.set_limit(16 * kKiB);
  EXPECT_TRUE(gate.pass(16 * kKiB));
  auto raised = std::async(std::launch::async, [&] { return gate.pass(160 * kKiB); });  // 10 s
  ASSERT_TRUE(test::wait_until([&] { return gate.waiting() == 1; }));
  gate.set_limit(1600 * kKiB);  // now 0.1 s
  clock.advance(101ms);
  ASSERT_TRUE(ready(raised));
  EXPECT_TRUE(raised.get());

  auto lifted = std::async(std::launch::async, [&] { return gate.pass(1024 * 1024 * kKiB); });
  ASSERT_TRUE(test::wait_until([&] { return gate.waiting() == 1; }));
  gate.set_limit(0);
  ASSERT_TRUE(ready(lifted));
  EXPECT_TRUE(lifted.get());
}

// Paused, every transfer is held until resume; a cancel ends the hold with
// false, as it ends a wait for the bucket.
TEST(TransferGateTest, PauseHoldsUntilResumeAndCancelEndsTheHold) {
  test::FakeClock clock;
  std::atomic<bool> cancelled{false};
  TransferGate gate([&] { return cancelled.load(); }, &clock);
  gate.pause();
  EXPECT_TRUE(gate.paused());
  std::atomic<int> passed{0};
  std::vector<std::future<bool>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::async(std::launch::async, [&] {
      const bool ok = gate.pass(100);
      if (ok) ++passed;
      return ok;
    }));
  }
  ASSERT_TRUE(test::wait_until([&] { return gate.waiting() == 3; }));
  EXPECT_EQ(passed.load(), 0);
  gate.resume();
  for (auto& f : held) {
    ASSERT_TRUE(ready(f));
    EXPECT_TRUE(f.get());
  }
  EXPECT_EQ(gate.waiting(), 0u);

  gate.pause();
  auto stopped = std::async(std::launch::async, [&] { return gate.pass(100); });
  ASSERT_TRUE(test::wait_until([&] { return gate.waiting() == 1; }));
  cancelled = true;
  gate.wake();
  ASSERT_TRUE(ready(stopped));
  EXPECT_FALSE(stopped.get());

  gate.resume();
  gate.set_limit(16 * kKiB);
  EXPECT_FALSE(gate.pass(1)) << "a cancelled gate lets nothing through";
}

}  // namespace
}  // namespace zelvo::launcher
