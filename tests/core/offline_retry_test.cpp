/*
 * Checks how LauncherCore recovers when no CDN node answers, using a fake network, a fake clock
 * and a fake platform. The fixture hands all three to the core. Helpers switch both nodes' ping
 * answers together, drain the core's job queue, and poll `next_retry` until the planned attempt
 * sits at an expected offset from the fake clock. The tests cover how the pauses grow, coming back
 * online, manual retry, region reselection, a Play that loses the CDN, and an attempt still queued
 * after the status became Closing.
 */
#include "core/offline_retry.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/launcher_core.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"
#include "tests/support/wait.hpp"

namespace zelvo::launcher {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
using test::FakeHttpClient;
using test::FakePlatform;
using test::Gate;
using test::LogCapture;

constexpr const char* kRu = "https://cdn-ru.test";
constexpr const char* kEu = "https://cdn-eu.test";
// The one-entry server list that `online.php` returns once nodes are up; the recovery test expects
// exactly one entry from it.
constexpr const char* kServers =
    R"({"servers": [{"name": "Zelvo RP", "address": "127.0.10.1", "port": 7777}]})";

// A core on a fake network and a fake clock, started while no node answers.
class OfflineRetryTest : public ::testing::Test {
 protected:
  OfflineRetryTest() {
    CdnConfig cdn;
    cdn.nodes = {kRu, kEu};
    cdn.geo_probe = "https://geo.test/probe";
    core_ = std::make_unique<LauncherCore>(http_, platform_, cdn, &clock_);
  }
  // The reset in the destructor body stops the core while the clock, HTTP client and platform it
  // was given are still alive.
  ~OfflineRetryTest() override { core_.reset(); }

  // Both nodes' ping HEADs answer alike, so "up" means either node could be chosen. Only RU gets a
  // server list, and going down leaves an earlier list answer in place.
  void set_nodes_up(bool up) {
    http_.set_head(std::string(kRu) + "/launcher/ping.txt", up);
    http_.set_head(std::string(kEu) + "/launcher/ping.txt", up);
    if (up) http_.set_get(std::string(kRu) + "/launcher/online.php", kServers);
  }

  // Returns once every job posted before has finished.
  void wait_for_worker() {
    // The gate is shared so the job's captured copy keeps it alive, however long the job waits in
    // the queue.
    auto done = std::make_shared<Gate>();
    core_->post_job([done] { done->open(); });
    done->wait();
  }

  // Waits (real time, bounded) until the core plans its next retry for
  // `in` after the fake clock's current time, or plans none, and no attempt
  // runs. An attempt the timer is about to queue plans none either: where one
  // is due, wait for its effect first.
  ::testing::AssertionResult next_retry_in(std::optional<std::chrono::steady_clock::duration> in) {
    // Read once, so the expected time is fixed to the fake clock at the call, not to when polling
    // succeeds.
    const IClock::time_point now = clock_.now();
    const auto planned = [&] {
      const std::optional<IClock::time_point> next = core_->next_retry();
      // A planned retry must match to the exact tick; with `in` empty, any planned retry counts as
      // a mismatch.
      return in ? next.has_value() && *next == now + *in : !next.has_value();
    };
    // Requiring `retrying` to be false keeps an attempt that is still running from passing as
    // "nothing planned".
    if (!test::wait_until([&] { return planned() && !core_->snapshot().retrying; })) {
      return ::testing::AssertionFailure()
             << "next retry not planned as expected; retrying=" << core_->snapshot().retrying;
    }
    // Lets jobs the last attempt queued finish, so the later assertions see their effects.
    wait_for_worker();
    return ::testing::AssertionSuccess();
  }

  long pings() const {
    long n = 0;
    // Each matching HEAD adds 1 through the bool conversion; other HEAD URLs add 0.
    for (const std::string& url : http_.urls("HEAD")) n += url.find("/ping.txt") != std::string::npos;
    return n;
  }

  FakeClock clock_;
  FakeHttpClient http_;
  FakePlatform platform_;
  std::unique_ptr<LauncherCore> core_;
};

TEST_F(OfflineRetryTest, PausesGrowToThirtySecondsWithOneLogLinePerAttempt) {
  set_nodes_up(false);
  core_->start();
  wait_for_worker();
  ASSERT_EQ(core_->snapshot().phase, CorePhase::Error);
  ASSERT_TRUE(next_retry_in(5s));

  // Captures only the retries' lines, not the start-up failure logged before this point.
  LogCapture log;
  // Pauses double from 5 s and stop growing at 30 s; the loop runs four attempts, one per gap.
  const std::vector<std::chrono::seconds> pauses = {5s, 10s, 20s, 30s, 30s};
  for (std::size_t i = 0; i + 1 < pauses.size(); ++i) {
    SCOPED_TRACE(i);
    const long before = pings();
    // Trace for i=0: advance 4.999 s and the retry is still 1 ms away; the next 1 ms fires attempt
    // 1, which plans 10 s ahead.
    clock_.advance(pauses[i] - 1ms);
    ASSERT_TRUE(next_retry_in(1ms)) << "not yet due";
    clock_.advance(1ms);
    ASSERT_TRUE(next_retry_in(pauses[i + 1]));
    EXPECT_EQ(pings() - before, 2) << "each node pinged once";
  }
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "host: retry 1: no CDN node answered, next in 10 s",
                             "host: retry 2: no CDN node answered, next in 20 s",
                             "host: retry 3: no CDN node answered, next in 30 s",
                             "host: retry 4: no CDN node answered, next in 30 s",
                         }));
  // The shown failure stays as it was: still offline, nothing to dismiss again.
  const CoreStatus s = core_->snapshot();
  // Failed retries leave the status that the start-up failure set untouched.
  EXPECT_EQ(s.phase, CorePhase::Error);
  EXPECT_EQ(s.message, "CDN недоступны. Проверь интернет или попробуй позже.");
  EXPECT_EQ(s.hint, "проверьте интернет-соединение");
}

TEST_F(OfflineRetryTest, WhenANodeAnswersTheHostServersAndUpdateCheckComeBack) {
  set_nodes_up(false);
  core_->start();
  wait_for_worker();
  ASSERT_TRUE(next_retry_in(5s));
  std::vector<ServerEntry> servers;
  ASSERT_FALSE(core_->take_servers(servers));

  set_nodes_up(true);
  LogCapture log;
  clock_.advance(5s);
  // Polled on the host because an attempt still on its way to the queue would look like "none
  // planned" to `next_retry_in`.
  ASSERT_TRUE(test::wait_until([this] { return !core_->current_host().empty(); }));
  ASSERT_TRUE(next_retry_in(std::nullopt));
  EXPECT_EQ(core_->current_host(), kRu);
  ASSERT_TRUE(core_->take_servers(servers));
  ASSERT_EQ(servers.size(), 1u);
  const CoreStatus s = core_->snapshot();
  EXPECT_EQ(s.phase, CorePhase::Idle);
  EXPECT_EQ(s.host, kRu);
  EXPECT_EQ(s.hint, "");
  EXPECT_FALSE(s.retrying);
  EXPECT_TRUE(log.has("host: retry 1: a CDN node answers"));
  EXPECT_TRUE(log.has("host: using https://cdn-ru.test (RU)"));
  EXPECT_TRUE(log.contains("update: GET https://cdn-ru.test/launcher/update.json"));

  // Online again: nothing more is planned, however long the clock runs.
  const long before = pings();
  // Ten minutes of fake time with no new pings shows that no timer is left over.
  clock_.advance(10min);
  wait_for_worker();
  EXPECT_EQ(pings(), before);
}

TEST_F(OfflineRetryTest, RetryNowTriesAtOnceAndTheScheduleGoesOn) {
  set_nodes_up(false);
  core_->start();
  wait_for_worker();
  ASSERT_TRUE(next_retry_in(5s));

  const long before = pings();
  // A manual attempt at t=0 counts as the next step: it pings both nodes, and the following pause
  // is 10 s from now, not 5 s.
  core_->request_retry();
  ASSERT_TRUE(next_retry_in(10s));
  EXPECT_EQ(pings() - before, 2);

  set_nodes_up(true);
  core_->request_retry();
  ASSERT_TRUE(next_retry_in(std::nullopt));
  EXPECT_EQ(core_->current_host(), kRu);
}

// With a host but no server list (both resources failed), «Повторить» loads
// the list again; nothing retries that by itself.
TEST_F(OfflineRetryTest, RetryNowLoadsAFailedServerListOnTheSelectedHost) {
  // Only RU's ping answers and no server list is served, so a host is chosen but the list fails.
  http_.set_head(std::string(kRu) + "/launcher/ping.txt", true);
  core_->start();
  wait_for_worker();
  ASSERT_EQ(core_->snapshot().message, "Не удалось загрузить список серверов.");
  EXPECT_EQ(core_->snapshot().hint, "проверьте интернет и доступность CDN");
  // A failed list plans no automatic retry.
  ASSERT_TRUE(next_retry_in(std::nullopt));

  http_.set_get(std::string(kRu) + "/launcher/online.php", kServers);
  const long before = pings();
  // With a host already chosen, the manual retry only reloads the list, so the ping count stays
  // the same.
  core_->request_retry();
  ASSERT_TRUE(next_retry_in(std::nullopt));
  std::vector<ServerEntry> servers;
  EXPECT_TRUE(core_->take_servers(servers));
  EXPECT_EQ(pings(), before) << "the selected host is kept";
  EXPECT_EQ(core_->snapshot().message, "Готово");
}

TEST_F(OfflineRetryTest, ARegionChangeStartsThePausesOverOrEndsThem) {
  set_nodes_up(false);
  core_->start();
  wait_for_worker();
  clock_.advance(5s);
  ASSERT_TRUE(next_retry_in(10s));

  // After one timed failure the next pause is 10 s; a failed reselection resets it to 5 s.
  core_->request_reselect_host();
  ASSERT_TRUE(next_retry_in(5s)) << "a failed reselection starts over";

  set_nodes_up(true);
  core_->request_reselect_host();
  ASSERT_TRUE(next_retry_in(std::nullopt));
  EXPECT_EQ(core_->current_host(), kRu);
}

// A Play that loses the CDN while no node answers any more leaves the
// launcher offline, as a start-up without a node does: no host, and the
// retries bring it back once a node answers.
TEST_F(OfflineRetryTest, APlayThatLostTheCdnLeavesTheLauncherOfflineUntilANodeAnswers) {
  test::TempDir dir;
  platform_.set_game_dir(dir.file("game"));
  std::filesystem::create_directories(test::fs_path(dir.file("game")));
  set_nodes_up(true);
  core_->set_region("ru");
  DownloadSettings quick;
  // A 1 ms download retry delay keeps the failed download's own retries short.
  quick.retry_delays_ms = {1};
  core_->set_download_settings(quick);
  core_->start();
  wait_for_worker();
  ASSERT_EQ(core_->current_host(), kRu);
  ASSERT_TRUE(next_retry_in(std::nullopt));

  http_.set_get(std::string(kRu) + "/launcher/pc/files.json",
                R"({"files":[{"path":"a.bin","md5":"0123456789abcdef0123456789abcdef",)"
                R"("size":5}]})");
  http_.set_hook([this](const FakeHttpClient::Call& call) {
    if (call.method != "DOWNLOAD") return;
    set_nodes_up(false);
    http_.set_down_prefix("https://cdn-");
  });
  ServerEntry server;
  server.address = "127.0.10.1";
  core_->request_play("Nick", server, false);
  // The failed Play starts the same 5 s schedule as a start-up with no node.
  ASSERT_TRUE(next_retry_in(5s));
  const CoreStatus s = core_->snapshot();
  EXPECT_EQ(s.phase, CorePhase::Error);
  // `rfind` at position 0 checks that the message begins with this text.
  EXPECT_EQ(s.message.rfind("Нет связи с CDN: не удалось скачать a.bin.", 0), 0u) << s.message;
  EXPECT_EQ(s.host, "");
  EXPECT_EQ(core_->current_host(), "");

  http_.set_hook(nullptr);
  http_.set_down_prefix("");
  set_nodes_up(true);
  // One 5 s pause after the network is restored brings back the host.
  clock_.advance(5s);
  ASSERT_TRUE(test::wait_until([this] { return !core_->current_host().empty(); }));
  ASSERT_TRUE(next_retry_in(std::nullopt));
  EXPECT_EQ(core_->snapshot().host, kRu);
}

// A queued attempt must not replace Closing: the window would never close.
TEST_F(OfflineRetryTest, NoAttemptAfterTheWorkWasHandedOver) {
  set_nodes_up(false);
  core_->start();
  wait_for_worker();
  Gate gate;
  core_->post_job([&gate] { gate.wait(); });
  // Waiting until the worker is inside the blocking job makes sure the retry request queues behind
  // it.
  gate.wait_entered();
  core_->request_retry();
  // Set while the retry is still queued, so the attempt would only run after the hand-over.
  core_->set_status(CorePhase::Closing, "Приятной игры!", 1.0f, "");
  const long before = pings();
  gate.open();
  wait_for_worker();
  EXPECT_EQ(pings(), before);
  EXPECT_EQ(core_->snapshot().phase, CorePhase::Closing);
  EXPECT_FALSE(core_->snapshot().retrying);
}

}  // namespace
}  // namespace zelvo::launcher
