/*
 * These tests drive LauncherCore, which runs posted jobs on a worker thread and publishes a status
 * snapshot that other threads read. The fixture builds the core over a FakeHttpClient, which
 * answers only the URLs a test registers, and a FakePlatform. A Gate can hold the worker inside a
 * job, so that later posts stay queued while a test calls request_play, cancel, set_ready and the
 * like. Most tests block the worker, post or request work, open the gate, and then call
 * wait_for_worker before reading the snapshot. The snapshot shows phase, message, progress,
 * detail, hint, busy, paused and servers_changed.
 */
#include "core/launcher_core.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/status_report.hpp"
#include "files/file_digest.hpp"
#include "files/partial_downloads.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"
#include "tests/support/wait.hpp"

namespace zelvo::launcher {
namespace {

using test::FakeHttpClient;
using test::FakePlatform;
using test::Gate;
using test::LogCapture;

// Nodes answer only what a test registers on the fake; the rest fails at once.
constexpr const char* kNodeA = "https://node-a.test";
// Of the two nodes in test_cdn, only node A can be made to answer, by registering this ping URL
// for HEAD. Node B is always refused by the fake.
constexpr const char* kPingA = "https://node-a.test/launcher/ping.txt";
constexpr const char* kGeoProbe = "https://geo.test/probe";
CdnConfig test_cdn() { return CdnConfig{{kNodeA, "https://node-b.test"}, kGeoProbe, ""}; }

// Counts exact matches only, so a URL carrying an extra query string is not counted.
long count_of(const std::vector<std::string>& urls, const std::string& url) {
  return std::count(urls.begin(), urls.end(), url);
}

ServerEntry test_server() {
  ServerEntry s;
  s.id = "1";
  s.name = "Main";
  s.address = "127.0.0.1";
  return s;
}

class LauncherCoreTest : public ::testing::Test {
 protected:
  // client_ and platform_ are declared before core_, so both exist before the core that keeps
  // references to them is built.
  LauncherCoreTest() : core_(std::make_unique<LauncherCore>(client_, platform_, test_cdn())) {}
  ~LauncherCoreTest() override {
    // The gate opens first: a job held by block_worker would otherwise never return, and resetting
    // the core waits for the worker.
    gate_.open();
    core_.reset();
  }

  // Holds the worker in a job until gate_ opens, so queued jobs wait.
  void block_worker() {
    core_->post_job([this] { gate_.wait(); });
    // wait_entered returns only once the worker is inside the blocking job, so anything posted
    // afterwards is certain to be queued behind it.
    gate_.wait_entered();
  }

  // Returns once every job posted before has finished.
  void wait_for_worker() {
    // The Gate is shared because the worker's copy of the job may still be inside open() when
    // wait() returns here. A gate on this stack frame could then be touched after it was
    // destroyed.
    auto done = std::make_shared<Gate>();
    core_->post_job([done] { done->open(); });
    done->wait();
  }

  LauncherCore& core() { return *core_; }

  FakeHttpClient client_;
  FakePlatform platform_;
  Gate gate_;
  std::unique_ptr<LauncherCore> core_;
};

TEST_F(LauncherCoreTest, JobsRunInPostingOrder) {
  std::vector<int> order;  // written by the worker only, read after it finished
  block_worker();
  // The five jobs are queued behind the blocked worker, so they all run in one burst once the gate
  // opens.
  for (int i = 1; i <= 5; ++i) core().post_job([&order, i] { order.push_back(i); });
  gate_.open();
  wait_for_worker();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

// Closing must not wait for work nobody will see: the running job meets a
// cancelled client and the queued ones are dropped.
TEST_F(LauncherCoreTest, DestructionCancelsTheClientAndDropsQueuedJobs) {
  std::vector<int> order;  // written by the worker only, read after the join
  // The first job holds the worker until the destructor has cancelled the
  // client (after it marked the core as stopping), so the others are queued.
  Gate started;
  core().post_job([this, &order, &started] {
    started.open();
    // This job stays running until the destructor has cancelled the client. Jobs 1 to 5, posted
    // behind it, are therefore still queued when destruction begins, and they must be dropped.
    EXPECT_TRUE(test::wait_until([this] { return client_.cancelled(); }));
    order.push_back(0);
  });
  for (int i = 1; i <= 5; ++i) core().post_job([&order, i] { order.push_back(i); });
  started.wait();
  // Resetting the core joins the worker, which is why order can be read on the next line without a
  // lock.
  core_.reset();
  EXPECT_EQ(order, std::vector<int>{0});
  EXPECT_FALSE(client_.cancelled()) << "the client may serve another core";
}

TEST_F(LauncherCoreTest, StartUpSelectsAHostThenLoadsServersAndChecksForAnUpdate) {
  // Only node A's ping answers, so host selection settles on node A. No GET is registered, so both
  // server-list requests fail.
  client_.set_head(kPingA, true);
  core().start();
  wait_for_worker();
  // The update check runs although both server-list resources failed.
  const std::vector<std::string> gets = client_.urls("GET");
  ASSERT_FALSE(gets.empty());
  // online.php first and update.json last fixes the order of start-up: the server list is loaded
  // before the update check.
  EXPECT_EQ(gets.front(), "https://node-a.test/launcher/online.php");
  EXPECT_EQ(gets.back(), "https://node-a.test/launcher/update.json");
  EXPECT_EQ(core().current_host(), kNodeA);
  EXPECT_EQ(core().snapshot().host, kNodeA);
}

TEST_F(LauncherCoreTest, StartUpStopsWhenNoNodeAnswers) {
  core().start();
  wait_for_worker();
  // With no ping answered, start-up ends at host selection: no GET is made and the current host
  // stays empty.
  EXPECT_TRUE(client_.urls("GET").empty());
  EXPECT_EQ(core().snapshot().phase, CorePhase::Error);
  EXPECT_EQ(core().current_host(), "");
}

TEST_F(LauncherCoreTest, RefreshProbesOnlyWithoutAHostAndReselectProbesAgain) {
  client_.set_head(kPingA, true);
  // The second refresh finds a host already chosen and skips the probe. The result is one HEAD to
  // the ping and two server-list loads.
  core().request_refresh();
  core().request_refresh();
  wait_for_worker();
  EXPECT_EQ(count_of(client_.urls("HEAD"), kPingA), 1);
  EXPECT_EQ(count_of(client_.urls("GET"), "https://node-a.test/launcher/online.php"), 2);

  // A reselect always probes again, which brings the counts to two HEADs and three list loads.
  core().request_reselect_host();
  wait_for_worker();
  EXPECT_EQ(count_of(client_.urls("HEAD"), kPingA), 2);
  EXPECT_EQ(count_of(client_.urls("GET"), "https://node-a.test/launcher/online.php"), 3);
}

TEST_F(LauncherCoreTest, OnlyAutoAndEmptyRegionsProbeTheGeoResource) {
  struct Case {
    std::string region;
    bool probes_geo;
  };
  // The match is exact and case-sensitive: "Auto" is treated as a named region and does not probe
  // the geo resource.
  const std::vector<Case> cases = {{"auto", true}, {"", true}, {"EU", false}, {"Auto", false}};
  for (const Case& c : cases) {
    // Counts are taken as differences, because the HEAD log keeps growing across the cases.
    const long before = count_of(client_.urls("HEAD"), kGeoProbe);
    core().set_region(c.region);
    core().request_reselect_host();
    wait_for_worker();
    EXPECT_EQ(count_of(client_.urls("HEAD"), kGeoProbe) - before, c.probes_geo ? 1 : 0)
        << "'" << c.region << "'";
  }
}

TEST_F(LauncherCoreTest, AThrowingJobIsLoggedAndTheWorkerGoesOn) {
  LogCapture log;
  core().post_job([] { throw std::runtime_error("boom"); });
  // wait_for_worker returning at all shows that the worker survived the exception and ran a later
  // job.
  wait_for_worker();
  EXPECT_TRUE(log.has("core: job failed: boom"));
}

TEST_F(LauncherCoreTest, BusyFollowsThePhase) {
  struct Case {
    CorePhase phase;
    bool busy;
  };
  // busy is true exactly for the phases in which work is under way. Idle, Closing and Error are
  // the three that leave it false.
  const std::vector<Case> cases = {
      {CorePhase::Idle, false},          {CorePhase::Connecting, true},
      {CorePhase::LoadingServers, true}, {CorePhase::MovingFiles, true},
      {CorePhase::Checking, true},       {CorePhase::Downloading, true},
      {CorePhase::Finishing, true},      {CorePhase::Closing, false},
      {CorePhase::Error, false},
  };
  for (const Case& c : cases) {
    core().set_status(c.phase, "m", 0.25f, "d");
    const CoreStatus s = core().snapshot();
    EXPECT_EQ(s.phase, c.phase);
    EXPECT_EQ(s.busy, c.busy) << static_cast<int>(c.phase);
    EXPECT_EQ(s.message, "m");
    EXPECT_FLOAT_EQ(s.progress, 0.25f);
    EXPECT_EQ(s.detail, "d");
  }
}

TEST_F(LauncherCoreTest, FailKeepsTheTransferDetail) {
  core().set_status(CorePhase::Downloading, "Загружаем файлы...", 0.4f, "40%  ·  x");
  core().fail("Не удалось загрузить файл");
  const CoreStatus s = core().snapshot();
  EXPECT_EQ(s.phase, CorePhase::Error);
  EXPECT_EQ(s.message, "Не удалось загрузить файл");
  // fail resets progress to 0 and clears busy, but the detail of the transfer that was running
  // stays visible.
  EXPECT_FLOAT_EQ(s.progress, 0.0f);
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(s.detail, "40%  ·  x");
}

// The window shows the first hint of the advice logged with a failure; advice
// that no failure followed, or a later status, leaves nothing behind.
TEST_F(LauncherCoreTest, FailShowsTheFirstHintLoggedBeforeIt) {
  log_hints("play", kDiskHints);
  // The hint shown is the first of the hints logged before this fail. With the disk hints, that is
  // the advice to free space on the game's disk.
  core().fail("Недостаточно места на диске.");
  EXPECT_EQ(core().snapshot().hint, "освободите место на диске с игрой");

  // Any later status clears the shown hint.
  core().set_status(CorePhase::Checking, "Проверяем файлы...", 0.1f, "");
  EXPECT_EQ(core().snapshot().hint, "");

  log_hints("play", kDownloadHints);
  // These hints were logged, but a status change came before the next fail. That makes them advice
  // from an earlier failure, so the fail that follows shows no hint.
  core().set_status(CorePhase::Downloading, "Загружаем файлы...", 0.2f, "");
  core().fail("Не удалось подготовить каталог для: a.bin");
  EXPECT_EQ(core().snapshot().hint, "") << "advice of an earlier, recovered failure";

  log_hints("launch fail", kLaunchHints);
  core().fail_with_detail("ENOENT", "Не удалось запустить игру.");
  EXPECT_EQ(core().snapshot().hint, kLaunchHints.front());
  // A second fail with no newly logged hints shows none: the launch hint is not carried over.
  core().fail("Список CDN-узлов пуст.");
  EXPECT_EQ(core().snapshot().hint, "") << "each hint is shown with one failure";
}

TEST_F(LauncherCoreTest, ErrorDetailLineComesBeforeTheErrorLineAndOnlyWhenGiven) {
  {
    LogCapture log;
    core().fail_with_detail("EACCES: permission denied", "Не удалось запустить игру");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ERROR detail: EACCES: permission denied",
                                                     "ERROR: Не удалось запустить игру"}));
  }
  {
    LogCapture log;
    // An empty detail produces no detail line at all, not an empty one.
    core().fail_with_detail("", "Не удалось запустить игру");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ERROR: Не удалось запустить игру"}));
  }
}

// Set ready shows a full bar; Play shows its status at once, even behind
// other jobs. Each case replaces a status that had a detail and a part bar.
TEST_F(LauncherCoreTest, SetReadyAndPlayReplaceTheShownStatus) {
  const struct {
    const char* name;
    std::function<void()> act;
    CorePhase phase;
    const char* message;
    float progress;
    bool busy;
  } cases[] = {
      {"set ready", [this] { core().set_ready("Готово"); }, CorePhase::Idle, "Готово", 1.0f, false},
      {"play behind a blocked worker",
       [this] {
         block_worker();
         // request_play sets its status on the calling thread right away, even though the worker
         // is blocked and the Play itself is only queued. That status has a zero bar and no
         // detail.
         core().request_play("Nick", test_server(), false);
       },
       CorePhase::Checking, "Готовим запуск...", 0.0f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a Connecting status with a part bar and a detail, so the test can show
    // that both are replaced.
    core().set_status(CorePhase::Connecting, "Подключаемся...", 0.3f, "https://node-a.test");
    c.act();
    const CoreStatus s = core().snapshot();
    EXPECT_EQ(s.phase, c.phase);
    EXPECT_EQ(s.message, c.message);
    EXPECT_FLOAT_EQ(s.progress, c.progress);
    EXPECT_EQ(s.detail, "");
    EXPECT_EQ(s.busy, c.busy);
  }
}

TEST_F(LauncherCoreTest, WhileAnOperationRunsOnlySetReadyIsIgnored) {
  block_worker();
  core().request_play("Nick", test_server(), false);

  // While a Play is queued, set_ready is ignored. The set_status and fail calls below still take
  // effect.
  core().set_ready("Готово");
  EXPECT_EQ(core().snapshot().message, "Готовим запуск...");

  core().set_status(CorePhase::LoadingServers, "Загружаем список серверов...", 0.0f, "");
  EXPECT_EQ(core().snapshot().message, "Загружаем список серверов...");

  core().fail("Сервер недоступен");
  EXPECT_EQ(core().snapshot().phase, CorePhase::Error);

  // A second Play (or an update) while one is queued changes nothing.
  core().request_play("Other", test_server(), true);
  core().request_self_update();
  EXPECT_EQ(core().snapshot().message, "Сервер недоступен");

  gate_.open();
  wait_for_worker();
  // Once the queue has drained and no operation is pending, set_ready is accepted again and shows
  // a full bar.
  core().set_ready("Готово");
  const CoreStatus s = core().snapshot();
  EXPECT_EQ(s.phase, CorePhase::Idle);
  EXPECT_EQ(s.message, "Готово");
  EXPECT_FLOAT_EQ(s.progress, 1.0f);
}

TEST_F(LauncherCoreTest, NoOperationStartsAfterTheWorkWasHandedOver) {
  client_.set_head(kPingA, true);
  // An empty file list means there is nothing to check or download, so the Play goes straight to
  // the launch and ends in Closing.
  client_.set_get("https://node-a.test/launcher/pc/files.json", "[]");
  core().set_region("ru");
  core().request_play("Nick", test_server(), false);
  wait_for_worker();
  ASSERT_EQ(core().snapshot().phase, CorePhase::Closing);
  ASSERT_EQ(platform_.launches().size(), 1u);

  // A click that reaches the core before the window closes.
  core().request_play("Nick", test_server(), false);
  core().request_self_update();
  wait_for_worker();
  EXPECT_EQ(core().snapshot().message, "Приятной игры!");
  EXPECT_EQ(platform_.launches().size(), 1u);
}

TEST_F(LauncherCoreTest, CancelFlagIsClearedOnlyByAnAcceptedOperation) {
  block_worker();
  // cancel sets the flag, but with no Play or update running it cuts no transfers, so cancel_count
  // stays 0.
  core().cancel();
  EXPECT_TRUE(core().is_cancelled());
  EXPECT_EQ(client_.cancel_count(), 0) << "no Play or update runs: transfers go on";

  // Refresh, reselect and start-up are not Play or update operations, so they leave the flag set.
  core().request_refresh();
  core().request_reselect_host();
  core().start();
  EXPECT_TRUE(core().is_cancelled());

  // This Play is accepted and clears the flag.
  core().request_play("Nick", test_server(), false);
  EXPECT_FALSE(core().is_cancelled());

  core().cancel();
  // Ignored requests leave the flag set. Only an accepted Play or update clears it.
  core().request_play("Nick", test_server(), false);  // ignored: one is queued
  core().request_self_update();                       // ignored as well
  EXPECT_TRUE(core().is_cancelled());

  gate_.open();
  wait_for_worker();
  // The queued Play finishing does not clear the flag on its own. The accepted self-update
  // afterwards does.
  EXPECT_TRUE(core().is_cancelled());
  core().request_self_update();
  EXPECT_FALSE(core().is_cancelled());
}

// Cancel is for the Play (or update) the user started: the start-up work ahead
// of it in the queue keeps its transfers, the Play's own are cut at once, and
// a cut manifest request never leads to an unchecked game start.
TEST_F(LauncherCoreTest, CancelCutsThePlayTransfersButNotTheWorkAheadOfThem) {
  const std::string manifest = "https://node-a.test/launcher/pc/files.json";
  client_.set_head(kPingA, true);
  client_.set_get("https://node-a.test/launcher/online.php", R"([{"address": "127.2.3.4"}])");
  // The manifest request never answers by itself, so only a cancel can end the second Play.
  client_.set_get_stalled(manifest);
  core().set_region("ru");
  Gate list_requested;
  Gate list_answers;
  Gate manifest_requested;
  // The hook holds start-up inside the server-list request until list_answers opens. This keeps
  // the Play and the cancel queued behind that request.
  client_.set_hook([&](const FakeHttpClient::Call& call) {
    if (call.url == "https://node-a.test/launcher/online.php") {
      list_requested.open();
      list_answers.wait();
    }
    // The manifest URL is compared with its time query stripped, so the gate opens whatever query
    // the request carries.
    if (FakeHttpClient::strip_time_query(call.url) == manifest) manifest_requested.open();
  });

  core().start();
  list_requested.wait();
  core().request_play("Nick", test_server(), false);
  // The cancel comes while start-up's list request is still in flight. The list still arrives, and
  // the Play sees the cancel before it makes any request.
  core().cancel();
  list_answers.open();
  wait_for_worker();
  std::vector<ServerEntry> servers;
  EXPECT_TRUE(core().take_servers(servers));
  EXPECT_EQ(servers.size(), 1u);
  EXPECT_EQ(count_of(client_.urls("GET"), manifest), 0) << "the Play was cancelled at its start";
  EXPECT_EQ(core().snapshot().message, "Отменено");

  LogCapture log;
  core().request_play("Nick", test_server(), false);
  manifest_requested.wait();
  // The cancel lands during the stalled manifest request. The Play must then go back to Idle with
  // no launch, rather than start an unchecked game.
  core().cancel();
  wait_for_worker();
  const CoreStatus s = core().snapshot();
  EXPECT_EQ(s.phase, CorePhase::Idle);
  EXPECT_EQ(s.message, "Отменено");
  EXPECT_TRUE(platform_.launches().empty());
  EXPECT_TRUE(log.has("play: cancelled during the manifest request"));
  EXPECT_FALSE(log.contains("never cancelled"));
}

// A Play's transfers pass the core's gate: paused, the Play waits on its
// partial download and says so; a cancel still ends it; the next Play is not
// paused and brings the exact file.
TEST_F(LauncherCoreTest, PausedPlayWaitsAndCancelStillEndsIt) {
  test::TempDir dir;
  const std::string game = dir.file("game");
  std::filesystem::create_directories(test::fs_path(game));
  platform_.set_game_dir(game);
  // 50000 bytes cycling through 23 letters. With 1000-byte chunks the download takes 50 steps, so
  // the pause lands partway through it.
  std::string content(50000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);
  client_.set_head(kPingA, true);
  client_.set_get("https://node-a.test/launcher/pc/files.json",
                  R"({"files": [{"path": "big.bin", "md5": ")" + md5_hex(content) +
                      R"(", "size": 50000}]})");
  client_.set_download("https://node-a.test/launcher/pc/files/big.bin", content);
  client_.set_chunk_size(1000);
  core().set_region("ru");
  std::atomic<bool> asked{false};
  core().set_change_listener([&] {
    const CoreStatus s = core().snapshot();
    // exchange makes sure the pause is asked for only once, on the first change that shows
    // download progress.
    if (s.phase == CorePhase::Downloading && s.progress > 0.0f && !asked.exchange(true)) {
      core().pause_transfers();
    }
  });

  LogCapture log;
  core().request_play("Nick", test_server(), false);
  // The snapshot's paused flag turns true once the worker is actually waiting at the gate.
  ASSERT_TRUE(test::wait_until([&] { return core().snapshot().paused; }));
  EXPECT_TRUE(log.has("core: transfers paused"));
  EXPECT_EQ(core().snapshot().phase, CorePhase::Downloading);
  // A cancel still ends a paused Play: the final file is absent and the partial download is left
  // in place.
  core().cancel();
  wait_for_worker();
  core().set_change_listener(nullptr);
  CoreStatus s = core().snapshot();
  EXPECT_EQ(s.message, "Отменено");
  EXPECT_FALSE(s.paused) << "the pause ended with its Play";
  EXPECT_FALSE(std::filesystem::exists(test::fs_path(game + "/big.bin")));
  EXPECT_TRUE(std::filesystem::exists(test::fs_path(partial_path(game, "big.bin"))));
  EXPECT_TRUE(platform_.launches().empty());

  // The new Play starts unpaused and must finish with the file matching the listed digest byte for
  // byte.
  core().request_play("Nick", test_server(), false);
  wait_for_worker();
  s = core().snapshot();
  EXPECT_EQ(s.phase, CorePhase::Closing) << s.message;
  EXPECT_TRUE(test::read_text_file(game + "/big.bin") == content);
}

TEST_F(LauncherCoreTest, TakeServersOncePerStoredListAlsoAnEmptyOne) {
  std::vector<ServerEntry> out;
  // Nothing has been stored yet, so nothing is taken.
  EXPECT_FALSE(core().take_servers(out));

  core().store_servers({test_server(), test_server()});
  EXPECT_TRUE(core().snapshot().servers_changed);
  EXPECT_TRUE(core().take_servers(out));
  EXPECT_EQ(out.size(), 2u);
  EXPECT_FALSE(core().snapshot().servers_changed);
  // A second take of the same stored list returns false and leaves out as it was.
  EXPECT_FALSE(core().take_servers(out));
  EXPECT_EQ(out.size(), 2u);  // untouched

  // An empty list is still a stored list: it is taken once and empties out.
  core().store_servers({});
  EXPECT_TRUE(core().take_servers(out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(core().take_servers(out));
}

TEST_F(LauncherCoreTest, ListenerRunsWithoutLocksOnEveryChange) {
  std::mutex seen_mutex;
  std::vector<std::string> seen;
  // Calling back into the core would deadlock if a core lock were held.
  core().set_change_listener([&] {
    const CoreStatus s = core().snapshot();
    const std::string host = core().current_host();
    std::lock_guard<std::mutex> lock(seen_mutex);
    seen.push_back(s.message + (s.servers_changed ? " +servers" : ""));
  });

  // Running these four calls in one job fixes their order, so the first four entries seen are
  // known in advance.
  core().post_job([&] {
    core().set_status(CorePhase::Connecting, "Подключаемся...", 0.0f, "");
    core().store_servers({test_server()});
    core().set_ready("Готово");
    core().fail("Ошибка");
  });
  wait_for_worker();
  core().request_play("Nick", test_server(), false);
  wait_for_worker();

  core().set_change_listener(nullptr);
  core().set_status(CorePhase::Idle, "after", 0.0f, "");

  std::lock_guard<std::mutex> lock(seen_mutex);
  // At least five entries are expected: the four from the job and the status from request_play.
  // Any entries after those come from the Play's own progress.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[0], "Подключаемся...");
  EXPECT_EQ(seen[1], "Подключаемся... +servers");
  EXPECT_EQ(seen[2], "Готово +servers");
  EXPECT_EQ(seen[3], "Ошибка +servers");
  EXPECT_EQ(seen[4], "Готовим запуск... +servers");
  // Once the listener is cleared, later changes are no longer reported.
  EXPECT_NE(seen.back(), "after");
}

}  // namespace
}  // namespace zelvo::launcher
