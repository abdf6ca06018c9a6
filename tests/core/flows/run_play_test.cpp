/*
 * Drives the Play flow against a fake HTTP client and a fake platform. The tests cover which
 * manifest entries are fetched, kept or skipped, how the verify cache and the installed-files
 * record are kept, the free-space check, cancels at each stage, failure messages and log lines,
 * unsafe paths and links, the statuses the UI sees, and the pending data move that runs first.
 * `PlayTest` calls `run_play` directly on a `FakeJobContext`. `PlayJobTest` goes through
 * `LauncherCore`'s job queue. The `entry` and `manifest_of` helpers build manifest JSON, and
 * `statuses_during` gathers every status published while an action runs.
 */
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/os.hpp"
#include "core/flows/run_pending_move.hpp"
#include "core/flows/run_play.hpp"
#include "core/flows/select_host.hpp"
#include "core/launcher_core.hpp"
#include "files/file_digest.hpp"
#include "files/installed_files.hpp"
#include "files/partial_downloads.hpp"
#include "files/verify_cache.hpp"
#include "net/http_client.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_job_context.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/hostile_input.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

using test::FakeHttpClient;
using test::FakePlatform;
using test::LogCapture;
using test::read_text_file;
using test::TempDir;
using test::write_text_file;

// 2^30 bytes.
constexpr std::int64_t kGiB = std::int64_t{1} << 30;
const std::string kNode = "https://cdn.test";
const std::string kManifestUrl = kNode + "/launcher/pc/files.json";
const std::string kFiles = kNode + "/launcher/pc/files/";
// One node, a geo probe URL and an empty CA file path.
const CdnConfig kCdn{{kNode}, "https://geo.test/probe", ""};

// Backslashes are doubled for JSON: the C++ text sub\dir becomes sub\\dir in JSON and parses back
// to sub\dir. `extra` is appended raw inside the object, so it must begin with a comma.
std::string entry(const std::string& path, const std::string& md5, std::int64_t size = -1,
                  const std::string& extra = "") {
  std::string escaped;
  for (char ch : path) {
    if (ch == '\\') escaped += '\\';
    escaped += ch;
  }
  // The size is always written; -1 is the default for an unknown size.
  return R"({"path":")" + escaped + R"(","md5":")" + md5 + R"(","size":)" + std::to_string(size) +
         extra + "}";
}

// Retries after 1 ms instead of the launcher's half a second and more.
DownloadSettings quick_retries(int parallel = DownloadSettings::kDefaultParallel) {
  DownloadSettings settings;
  settings.parallel = parallel;
  settings.retry_delays_ms = {1, 1, 1};
  return settings;
}

std::string manifest_of(const std::vector<std::string>& entries) {
  std::string text = R"({"files":[)";
  // Entries are joined with commas. No entries gives {"files":[]}.
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? "," : "") + entries[i];
  return text + "]}";
}

// Every status the core publishes while action runs.
template <typename Context>
std::vector<CoreStatus> statuses_during(Context& core, const std::function<void()>& action) {
  std::vector<CoreStatus> seen;
  std::mutex seen_mutex;
  // The listener may fire on transfer threads, hence the lock.
  core.set_change_listener([&] {
    std::lock_guard<std::mutex> lock(seen_mutex);
    seen.push_back(core.snapshot());
  });
  action();
  // The listener captures `seen` and `seen_mutex` by reference, so it is removed before they go
  // out of scope.
  core.set_change_listener(nullptr);
  return seen;
}

class PlayTest : public ::testing::Test {
 protected:
  PlayTest()
      : platform(dir.file("game")), core(http, platform, kCdn) {
    std::filesystem::create_directories(test::fs_path(dir.file("game")));
    core.set_region("EU");
    core.set_download_settings(quick_retries());
    // A successful ping HEAD lets the single node be selected.
    http.set_head(kNode + "/launcher/ping.txt", true);
    http.set_chunk_size(64);
    server.name = "Main";
    server.address = "127.0.10.1";
  }

  std::string game(const std::string& rel) const { return dir.file("game/" + rel); }
  void put(const std::string& rel, const std::string& content) { write_text_file(game(rel), content); }
  void serve(const std::string& rel, const std::string& content) { http.set_download(kFiles + rel, content); }
  void play(bool restore = false) { run_play(core, "Nick", server, restore); }
  CoreStatus status() const { return core.snapshot(); }
  std::vector<std::string> downloads() const { return http.urls("DOWNLOAD"); }
  VerifyCache cache() const { return VerifyCache(game("z/verify_cache.bin")); }

  TempDir dir;
  FakeHttpClient http;
  FakePlatform platform;
  ServerEntry server;
  test::FakeJobContext core;
};

// Play as the window starts it: a job of the core, the operation its cancel reaches.
class PlayJobTest : public PlayTest {
 protected:
  // `LauncherCore` keeps its own region and download settings, apart from the fixture's `core`.
  PlayJobTest() {
    launcher.set_region("EU");
    launcher.set_download_settings(quick_retries());
  }
  // Queues the play, then posts a marker job. Waiting on the marker means the play job has ended,
  // relying on the queue running jobs in posting order.
  void play_job() {
    launcher.request_play("Nick", server, false);
    std::promise<void> done;
    launcher.post_job([&] { done.set_value(); });
    done.get_future().wait();
  }

  LauncherCore launcher{http, platform, kCdn};
};

TEST_F(PlayTest, DecidesPerFileWhatToFetch) {
  const std::string good = "good content";
  put("same.dat", good);
  put("modified.dat", "user changed this");
  put("protected.dat", "user changed this too");
  put("none.dat", "anything at all");
  put("empty_md5.dat", "whatever");
  // `same.dat` matches and is skipped. `missing.dat` is fetched. `modified.dat` differs with
  // restore off and is kept. `protected.dat` ("locked") is fetched. Entries with "NONE" or an
  // empty digest are never read. The nested backslash path is fetched as spelled.
  http.set_get(kManifestUrl,
               manifest_of({entry("same.dat", md5_hex(good), 12),
                            entry("missing.dat", md5_hex("fresh"), 5),
                            entry("modified.dat", md5_hex("original"), 8),
                            entry("protected.dat", md5_hex("original"), 8, R"(,"locked":true)"),
                            entry("none.dat", "NONE"),
                            entry("empty_md5.dat", ""),
                            entry("sub\\dir\\nested.dat", md5_hex("nested"))}));
  serve("missing.dat", "fresh");
  serve("protected.dat", "original");
  serve("sub\\dir\\nested.dat", "nested");

  LogCapture log;
  play(/*restore=*/false);

  // Fetched side by side, so in no fixed order.
  EXPECT_THAT(downloads(), ::testing::UnorderedElementsAre(kFiles + "missing.dat", kFiles + "protected.dat",
                                                           kFiles + "sub\\dir\\nested.dat"));
  EXPECT_EQ(read_text_file(game("missing.dat")), "fresh");
  EXPECT_EQ(read_text_file(game("protected.dat")), "original");
  EXPECT_EQ(read_text_file(game("sub/dir/nested.dat")), "nested");
  EXPECT_EQ(read_text_file(game("modified.dat")), "user changed this");
  EXPECT_EQ(read_text_file(game("none.dat")), "anything at all");
  EXPECT_TRUE(log.has("play: skip modified file modified.dat (md5 differs, restore off)"));
  // 5 + 8 bytes; the nested entry has no size and adds 0, giving 13.
  EXPECT_TRUE(log.has("play: 3 file(s) need download, 13 byte(s) total"));
  EXPECT_TRUE(log.has("play: download " + kFiles + "missing.dat -> " + game("missing.dat")));
  EXPECT_TRUE(log.has("play: download phase complete"));
  EXPECT_EQ(platform.downloaded_files(),
            (std::vector<std::string>{game("missing.dat"), game("protected.dat"), game("sub/dir/nested.dat")}));
  EXPECT_EQ(status().phase, CorePhase::Closing);
  EXPECT_EQ(status().message, "Приятной игры!");
  ASSERT_EQ(platform.launches().size(), 1u);
  EXPECT_EQ(platform.launches()[0].nickname, "Nick");
  EXPECT_EQ(platform.launches()[0].server.address, "127.0.10.1");

  // The cache holds every checked or fetched file with a digest; files
  // without one ("NONE", "") are never read for it.
  const VerifyCache after = cache();
  std::vector<std::string> keys;
  for (const auto& [path, record] : after.records()) keys.push_back(path);
  // The keys come out in sorted order. `modified.dat` is recorded although it was kept; `none.dat`
  // and `empty_md5.dat` are not.
  EXPECT_EQ(keys, (std::vector<std::string>{"missing.dat", "modified.dat", "protected.dat", "same.dat",
                                            "sub\\dir\\nested.dat"}));
  // The partial-downloads folder is gone once every transfer has completed.
  EXPECT_FALSE(std::filesystem::exists(test::fs_path(game(kPartialDownloadsFolder))));

  // With restore on, the modified file is fetched too; the rest is current.
  serve("modified.dat", "original");
  http.set_get(kManifestUrl, manifest_of({entry("same.dat", md5_hex(good), 12),
                                          entry("modified.dat", md5_hex("original"), 8),
                                          entry("none.dat", "NONE")}));
  play(/*restore=*/true);
  // Only `modified.dat` is added to the three earlier downloads.
  EXPECT_EQ(downloads().size(), 4u);
  EXPECT_EQ(downloads().back(), kFiles + "modified.dat");
  EXPECT_EQ(read_text_file(game("none.dat")), "anything at all");
  EXPECT_EQ(read_text_file(game("modified.dat")), "original");
}

TEST_F(PlayTest, UnchangedInstallationReadsNothingAndKeepsTheCacheFile) {
  put("a.dat", "aaa");
  put("b.dat", "bbb");
  // Older than the cache will be, so no file counts as changed in its tick.
  test::set_mtime(game("a.dat"), 1600000000);
  test::set_mtime(game("b.dat"), 1600000000);
  http.set_get(kManifestUrl, manifest_of({entry("a.dat", md5_hex("aaa"), 3), entry("b.dat", md5_hex("bbb"), 3)}));
  play();
  // The cache file's identity is taken to show that the second run does not rewrite it.
  const std::uint64_t first = test::file_identity(game("z/verify_cache.bin"));
  ASSERT_NE(first, 0u);

  LogCapture log;
  play(/*restore=*/true);
  EXPECT_TRUE(log.has("play: 0 file(s) need download, 0 byte(s) total"));
  // With nothing to download, free space is not checked at all.
  EXPECT_FALSE(log.contains("disk space"));
  EXPECT_TRUE(downloads().empty());
  EXPECT_EQ(test::file_identity(game("z/verify_cache.bin")), first);
  EXPECT_EQ(platform.launches().size(), 2u);
}

// A protected file changed at the same size with its time put back (touch
// -r), or replaced within the same second by another file of that size (a
// download of another run, a player's copy), is found and restored: the
// verify cache keeps the whole stamp, not size and whole seconds.
TEST_F(PlayTest, SameSizeChangesAreFoundWhateverTheirTime) {
  const std::string good = "MZ the real game";
  const std::string planted = "MZ a planted one";
  // Both are 16 bytes, so size cannot reveal the change.
  ASSERT_EQ(good.size(), planted.size());
  const std::int64_t when = 1700000000;
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"changed in place, time put back",
       [&] {
         put("gta_sa.exe", planted);
         test::set_mtime(game("gta_sa.exe"), when);
       }},
      {"replaced within the same second",
       [&] {
         put("other.exe", planted);
         test::set_mtime(game("other.exe"), when);
         std::filesystem::rename(test::fs_path(game("other.exe")), test::fs_path(game("gta_sa.exe")));
       }},
  };
  http.set_get(kManifestUrl, manifest_of({entry("gta_sa.exe", md5_hex(good), 16, R"(,"protected":true)")}));
  serve("gta_sa.exe", good);
  // Each case first installs and records the good file at the fixed time, then changes it, then
  // expects exactly one 16-byte download that brings back the good content.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("gta_sa.exe", good);
    test::set_mtime(game("gta_sa.exe"), when);
    play();
    ASSERT_EQ(status().phase, CorePhase::Closing) << status().message;
    const std::size_t fetched = downloads().size();

    c.change();
    LogCapture log;
    play();
    EXPECT_EQ(status().phase, CorePhase::Closing) << status().message;
    EXPECT_TRUE(log.has("play: 1 file(s) need download, 16 byte(s) total"));
    EXPECT_EQ(downloads().size(), fetched + 1);
    EXPECT_EQ(read_text_file(game("gta_sa.exe")), good);
  }
}

TEST_F(PlayTest, FreeSpaceCheck) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> sizes;
    std::int64_t free;
    bool refused;
    std::vector<std::string> lines;
    std::string message = "";
  };
  // The required space is planned bytes plus a 512 MiB (536870912-byte) headroom. In the first
  // case 10 GiB plus headroom is ~10.5 ГБ against 10.3 ГБ free, so the run is refused.
  const std::int64_t ten = 10 * kGiB;
  const std::int64_t ten_point_three = ten + 3 * kGiB / 10;
  // Free exactly equal to planned plus headroom passes, and one byte less is refused. Free space
  // -1 means unknown and skips the check. Sizes of -1 and 0 plan nothing. Two sizes of 2^62 sum to
  // 2^63, past the `int64` range, and are refused rather than wrapping.
  const std::vector<Case> cases = {
      {"10 GiB planned, 10.3 GiB free", {6 * kGiB, 4 * kGiB}, ten_point_three, true,
       {"play: disk space check: need 10737418240 byte(s) (+headroom), free " + std::to_string(ten_point_three) + " byte(s)",
        "play: not enough disk space at %GAME%: need ~10.5 ГБ, free 10.3 ГБ",
        "play hint: освободите место на диске с игрой",
        "play hint: или укажите папку на другом диске в настройках лаунчера",
        "ERROR: Недостаточно места на диске. Нужно ~10.5 ГБ: 10.0 ГБ на файлы игры и 512 МБ в запас, свободно 10.3 ГБ. Освободите место или выберите другой диск в настройках."},
       "Недостаточно места на диске. Нужно ~10.5 ГБ: 10.0 ГБ на файлы игры и 512 МБ в запас, свободно 10.3 ГБ. Освободите место или выберите другой диск в настройках."},
      {"exactly free minus the headroom", {ten}, ten + 536870912, false, {}},
      {"one byte short", {ten}, ten + 536870911, true, {}},
      {"free space unknown", {ten}, -1, false, {"play: disk space unknown for %GAME%, skipping pre-check"}},
      {"no sizes", {-1, 0}, 0, false, {}},
      {"sizes that would overflow", {std::int64_t{1} << 62, std::int64_t{1} << 62}, std::int64_t{1} << 62, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir game_dir;
    FakePlatform os(game_dir.path());
    FakeHttpClient client;
    test::FakeJobContext local(client, os, kCdn);
    local.set_region("EU");
    client.set_head(kNode + "/launcher/ping.txt", true);
    os.set_free_disk_space(c.free);
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const std::string name = "f" + std::to_string(i);
      // "NONE" means no file is read, and all are absent, so each one is downloaded.
      entries.push_back(entry(name, "NONE", c.sizes[i]));
      client.set_download(kFiles + name, "x");
    }
    client.set_get(kManifestUrl, manifest_of(entries));

    LogCapture log;
    run_play(local, "Nick", server, false);
    const CoreStatus st = local.snapshot();
    if (c.refused) {
      EXPECT_EQ(st.phase, CorePhase::Error);
      EXPECT_TRUE(client.urls("DOWNLOAD").empty());
      EXPECT_TRUE(os.launches().empty());
    } else {
      EXPECT_EQ(st.phase, CorePhase::Closing);
      EXPECT_EQ(client.urls("DOWNLOAD").size(), c.sizes.size());
    }
    // Only a positive planned total queries free space. `sizes[0]` stands for the case because
    // each case's sizes are either all positive or none.
    const bool sized = c.sizes[0] > 0;
    EXPECT_EQ(os.disk_space_queries(), sized ? std::vector<std::string>{game_dir.path()} : std::vector<std::string>{});
    if (!c.lines.empty()) {
      std::vector<std::string> wanted;
      for (std::string line : c.lines) {
        const std::size_t at = line.find("%GAME%");
        // "%GAME%" is 6 characters long, replaced by this case's temporary game folder.
        if (at != std::string::npos) line.replace(at, 6, game_dir.path());
        wanted.push_back(line);
      }
      const std::vector<std::string> all = log.lines();
      const int first = log.index_of(wanted[0]);
      ASSERT_GE(first, 0) << wanted[0];
      // The wanted lines must appear consecutively from the first one.
      for (std::size_t i = 0; i < wanted.size(); ++i) EXPECT_EQ(all.at(first + i), wanted[i]);
    }
    if (!c.message.empty()) {
      EXPECT_EQ(st.message, c.message);
    }
  }
}

// With restore off, a file the launcher installed (or found as published)
// and nobody changed since is an older version when the manifest moves on:
// it is updated. Only the file the player changed is kept.
TEST_F(PlayTest, OutdatedFilesAreUpdatedAndOnlyThePlayersChangesKept) {
  // An installation from before the launcher kept its record: its files are
  // taken as published when they match.
  put("found.dat", "found 1");
  // `found.dat` is present and matches, so it is taken as published. The other three are
  // downloaded and recorded as installed.
  http.set_get(kManifestUrl, manifest_of({entry("found.dat", md5_hex("found 1")), entry("installed.dat", md5_hex("installed 1")),
                                          entry("edited.dat", md5_hex("edited 1")), entry("dropped.dat", md5_hex("dropped"))}));
  serve("installed.dat", "installed 1");
  serve("edited.dat", "edited 1");
  serve("dropped.dat", "dropped");
  play();
  ASSERT_EQ(status().phase, CorePhase::Closing) << status().message;
  put("edited.dat", "the player's own edit");

  // The second manifest moves every remaining file to version 2 and drops `dropped.dat`.
  http.set_get(kManifestUrl, manifest_of({entry("found.dat", md5_hex("found 2")), entry("installed.dat", md5_hex("installed 2")),
                                          entry("edited.dat", md5_hex("edited 2"))}));
  serve("found.dat", "found 2");
  serve("installed.dat", "installed 2");
  serve("edited.dat", "edited 2");
  const std::size_t before = downloads().size();
  LogCapture log;
  play(/*restore=*/false);
  ASSERT_EQ(status().phase, CorePhase::Closing) << status().message;
  const std::vector<std::string> all = downloads();
  // Only the downloads after `before` belong to the second run.
  EXPECT_THAT(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              ::testing::UnorderedElementsAre(kFiles + "found.dat", kFiles + "installed.dat"));
  EXPECT_EQ(read_text_file(game("found.dat")), "found 2");
  EXPECT_EQ(read_text_file(game("installed.dat")), "installed 2");
  EXPECT_EQ(read_text_file(game("edited.dat")), "the player's own edit");
  for (const char* path : {"found.dat", "installed.dat"}) {
    EXPECT_TRUE(log.has(std::string("play: update outdated file ") + path +
                        " (as the launcher installed it, not changed since)"));
  }
  EXPECT_TRUE(log.has("play: skip modified file edited.dat (md5 differs, restore off)"));
  // The record now holds version 2, keeps the player's file at version 1
  // and forgets what is no longer listed.
  EXPECT_EQ(InstalledFiles(game("z/installed_files.json")).digests(),
            (std::map<std::string, std::string>{{"edited.dat", md5_hex("edited 1")},
                                                {"found.dat", md5_hex("found 2")},
                                                {"installed.dat", md5_hex("installed 2")}}));
}

// A manifest over the limits is no manifest, like one that cannot be fetched:
// nothing is checked or downloaded from it.
TEST_F(PlayTest, ManifestUnavailableOrOverTheLimitsStartsTheGameUnchecked) {
  const std::string file = entry("a.dat", "NONE");
  struct Case {
    std::string name;
    std::string body;  // empty: the request fails
    std::string refused;
  };
  // Nesting of 65 levels and of 80000 levels is refused. The over-size body carries a path of
  // `kMaxTextResourceBytes` characters.
  const std::vector<Case> cases = {
      {"unavailable", "", ""},
      {"65 levels", test::object_nested_to(65, R"("files": [)" + file + "]"),
       "play: refusing manifest: nested deeper than 64 levels"},
      {"80,000 levels", "[" + file + "," + test::nested_arrays(80000) + "]",
       "play: refusing manifest: nested deeper than 64 levels"},
      {"over 64 MiB", manifest_of({file, entry(std::string(kMaxTextResourceBytes, 'x'), "NONE")}),
       "play: refusing manifest: larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.body.empty()) {
      http.set_get_failure(kManifestUrl, "HTTP 404 Not Found");
    } else {
      http.set_get(kManifestUrl, c.body);
    }
    LogCapture log;
    const std::size_t launches = platform.launches().size();
    const std::vector<CoreStatus> seen = statuses_during(core, [&] { play(); });

    if (!c.refused.empty()) {
      // The refusal line comes directly before the "manifest unavailable" line.
      EXPECT_EQ(log.index_of(c.refused) + 1,
                log.index_of("play: manifest unavailable, skipping verification"));
    }
    EXPECT_EQ(log.index_of("play: manifest unavailable, skipping verification") + 1,
              log.index_of("play: launching game"));
    // No `z` folder is created, so no cache or record is written from a refused manifest.
    EXPECT_FALSE(std::filesystem::exists(test::fs_path(game("z"))));
    EXPECT_TRUE(downloads().empty());
    EXPECT_EQ(platform.launches().size(), launches + 1);
    bool skipped_shown = false;
    for (const CoreStatus& s : seen) {
      if (s.phase == CorePhase::Checking &&
          s.message == "Манифест обновления недоступен, пропускаем проверку.") {
        // The last matching Checking status decides, and it must show a full bar.
        skipped_shown = s.progress == 1.0f;
      }
    }
    EXPECT_TRUE(skipped_shown);
    EXPECT_EQ(status().phase, CorePhase::Closing);
  }
}

TEST_F(PlayTest, CancelDuringATransferKeepsThePreviousFile) {
  // One transfer at a time, so a.dat is complete before b.dat starts.
  core.set_download_settings(quick_retries(1));
  put("b.dat", "previous b");
  http.set_get(kManifestUrl, manifest_of({entry("a.dat", md5_hex("new a"), 5),
                                          entry("b.dat", md5_hex(std::string(1000, 'b')), 1000, R"(,"protected":true)")}));
  serve("a.dat", "new a");
  serve("b.dat", std::string(1000, 'b'));
  // The cancel is raised as soon as `b.dat`'s download call arrives, after `a.dat` has finished.
  http.set_hook([this](const FakeHttpClient::Call& call) {
    if (call.method == "DOWNLOAD" && call.url == kFiles + "b.dat") core.cancel();
  });

  LogCapture log;
  play();
  EXPECT_EQ(read_text_file(game("b.dat")), "previous b");
  // What arrived of b.dat waits in its partial download for the next run.
  EXPECT_TRUE(std::filesystem::exists(test::fs_path(partial_path(dir.file("game"), "b.dat"))));
  EXPECT_EQ(read_text_file(game("a.dat")), "new a");
  EXPECT_TRUE(log.has("play: cancelled during download of b.dat"));
  EXPECT_EQ(status().phase, CorePhase::Idle);
  EXPECT_EQ(status().message, "Отменено");
  // A cancel clears the detail.
  EXPECT_EQ(status().detail, "");
  EXPECT_TRUE(platform.launches().empty());
  // Completed before the cancel, but only stored when the whole phase finishes.
  EXPECT_EQ(cache().records().count("a.dat"), 0u);
}

TEST_F(PlayTest, FailedOrDamagedTransferKeepsThePreviousFile) {
  struct Case {
    const char* name;
    bool transfer_fails;
    std::vector<std::string> lines;
    std::string message;
  };
  const std::string expected = md5_hex("the real thing");
  const std::vector<Case> cases = {
      {"digest mismatch", false,
       {"play: file=%LOCAL%", "play: expected md5=" + expected + " got=" + md5_hex("garbage"),
        "play hint: файл повреждён при загрузке — попробуйте снова"},
       "Скачанный файл повреждён: data/game.img"},
      {"transfer failure", true,
       {"play: url=" + kFiles + "data/game.img", "play: dest=%LOCAL%", "play: reason: connection reset",
        "play hint: проверьте интернет-соединение; отключите VPN/прокси, если CDN блокируется"},
       "Нет связи с CDN: не удалось скачать data/game.img. Загруженная часть сохранена: когда "
       "связь вернётся, нажмите «Играть», и загрузка продолжится."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("data/game.img", "previous");
    http.set_get(kManifestUrl, manifest_of({entry("data/game.img", expected, 14)}));
    if (c.transfer_fails) {
      // A transfer that delivers some bytes and then fails with "connection reset", so a partial
      // file exists afterwards.
      http.set_download(kFiles + "data/game.img", FakeHttpClient::Download{"partial", true, "connection reset"});
    } else {
      serve("data/game.img", "garbage");
    }
    LogCapture log;
    play(/*restore=*/true);
    EXPECT_EQ(read_text_file(game("data/game.img")), "previous");
    // A cut transfer keeps its bytes for the next run; damaged bytes go.
    EXPECT_EQ(std::filesystem::exists(test::fs_path(partial_path(dir.file("game"), "data/game.img"))),
              c.transfer_fails);
    EXPECT_EQ(status().phase, CorePhase::Error);
    EXPECT_EQ(status().message, c.message);
    EXPECT_TRUE(log.has("ERROR: " + c.message));
    EXPECT_TRUE(platform.launches().empty());
    std::vector<std::string> wanted;
    for (std::string line : c.lines) {
      // "%LOCAL%" is 7 characters long.
      if (const std::size_t at = line.find("%LOCAL%"); at != std::string::npos) line.replace(at, 7, game("data/game.img"));
      wanted.push_back(line);
    }
    const int first = log.index_of(wanted[0]);
    ASSERT_GE(first, 0) << wanted[0];
    const std::vector<std::string> all = log.lines();
    for (std::size_t i = 0; i < wanted.size(); ++i) EXPECT_EQ(all.at(first + i), wanted[i]);
  }
}

TEST_F(PlayTest, DuplicatePathsAreFetchedTwiceAndShareOneRecord) {
  // Both entries are fetched and count 3 + 3 = 6 bytes, but the cache is keyed by path, so one
  // record remains.
  http.set_get(kManifestUrl, manifest_of({entry("dup.dat", md5_hex("dup"), 3), entry("dup.dat", md5_hex("dup"), 3)}));
  serve("dup.dat", "dup");
  LogCapture log;
  play();
  EXPECT_EQ(downloads(), (std::vector<std::string>{kFiles + "dup.dat", kFiles + "dup.dat"}));
  EXPECT_TRUE(log.has("play: 2 file(s) need download, 6 byte(s) total"));
  EXPECT_EQ(cache().records().size(), 1u);
  EXPECT_EQ(status().phase, CorePhase::Closing);
}

TEST_F(PlayTest, UnsafePathsAreNeverTouched) {
  write_text_file(dir.file("outside.txt"), "keep me");
  // Parent references in either separator, an absolute path, a UNC path, a drive path and a
  // drive-relative path; 9 entries plus the 5 that name no file, 14 in all.
  const std::vector<std::string> unsafe = {
      "../outside.txt", "..\\outside.txt", "sub/../../outside.txt", "sub\\..\\..\\outside.txt",
      "..", dir.file("outside.txt"), "\\\\server\\share\\x", "C:\\Windows\\x.dll", "c:x.dll",
      // Entries that name no file.
      ".", "sub/", "sub\\", "sub/.", "sub\\."};
  std::vector<std::string> entries;
  for (const std::string& path : unsafe) {
    entries.push_back(entry(path, md5_hex("evil"), 4));
    serve(path, "evil");
  }
  // Dots that are part of a name are no parent reference, so these two are fetched, bringing the
  // manifest to 16 entries and 4 + 4 = 8 bytes.
  entries.push_back(entry("..data/ok.dat", md5_hex("fine"), 4));
  entries.push_back(entry("./dots..x/ok2.dat", md5_hex("fine"), 4));
  serve("..data/ok.dat", "fine");
  serve("./dots..x/ok2.dat", "fine");
  http.set_get(kManifestUrl, manifest_of(entries));

  LogCapture log;
  play(/*restore=*/true);
  for (const std::string& path : unsafe) EXPECT_TRUE(log.has("play: skip unsafe path " + path)) << path;
  EXPECT_THAT(downloads(), ::testing::UnorderedElementsAre(kFiles + "..data/ok.dat", kFiles + "./dots..x/ok2.dat"));
  EXPECT_EQ(read_text_file(dir.file("outside.txt")), "keep me");
  EXPECT_EQ(read_text_file(game("..data/ok.dat")), "fine");
  EXPECT_TRUE(log.has("play: manifest 16 file(s), base_url=" + kNode + "/launcher/pc/files"));
  // No partial file may be created from the ".." entry either.
  EXPECT_FALSE(std::filesystem::exists(test::fs_path(dir.file("game/..part"))));
  EXPECT_FALSE(std::filesystem::exists(test::fs_path(partial_path(dir.file("game"), ".."))));
  EXPECT_TRUE(log.has("play: 2 file(s) need download, 8 byte(s) total"));
  EXPECT_EQ(status().phase, CorePhase::Closing);
}

// A link inside the game folder may not carry writes out of it: entries
// below a linked folder that leads out are skipped, and with a z folder that
// leads out nothing is downloaded at all (the partial downloads, the verify
// cache and the download record live there).
TEST_F(PlayTest, LinksThatLeadOutOfTheGameFolderAreNotFollowed) {
  const std::string outside = dir.file("outside");
  std::filesystem::create_directories(test::fs_path(outside));
  std::filesystem::create_directories(test::fs_path(game("data")));
  std::error_code ec;
  // `symdir` leads out of the game folder, while `inner` points at `game/data` and stays inside.
  std::filesystem::create_directory_symlink(test::fs_path(outside), test::fs_path(game("symdir")), ec);
  if (ec) GTEST_SKIP() << "cannot create a folder link here: " << ec.message();
  // The error code from the first link is reused; only the first creation is checked.
  std::filesystem::create_directory_symlink(test::fs_path(game("data")), test::fs_path(game("inner")), ec);
  http.set_get(kManifestUrl, manifest_of({entry("symdir/new.bin", md5_hex("evil"), 4),
                                          entry("symdir/deeper/new.bin", md5_hex("evil"), 4),
                                          entry("inner/ok.bin", md5_hex("fine"), 4)}));
  serve("symdir/new.bin", "evil");
  serve("symdir/deeper/new.bin", "evil");
  serve("inner/ok.bin", "fine");

  LogCapture log;
  play();
  EXPECT_EQ(status().phase, CorePhase::Closing) << status().message;
  EXPECT_TRUE(log.has("play: skip unsafe path symdir/new.bin"));
  EXPECT_TRUE(log.has("play: skip unsafe path symdir/deeper/new.bin"));
  EXPECT_EQ(downloads(), (std::vector<std::string>{kFiles + "inner/ok.bin"}));
  // A link that stays inside is fine.
  EXPECT_EQ(read_text_file(game("data/ok.bin")), "fine");
  EXPECT_TRUE(std::filesystem::is_empty(test::fs_path(outside)));

  // `z` now leads out. Removing `ok.bin` leaves something to download, yet the run stops with an
  // error and the download count stays at 1.
  std::filesystem::remove_all(test::fs_path(game("z")));
  std::filesystem::create_directory_symlink(test::fs_path(outside), test::fs_path(game("z")), ec);
  std::filesystem::remove(test::fs_path(game("data/ok.bin")));
  LogCapture linked;
  play();
  EXPECT_EQ(status().phase, CorePhase::Error);
  EXPECT_EQ(status().message, "Папка «z» в папке игры ведёт за её пределы, и лаунчер не пишет туда. "
                              "Удалите эту ссылку и нажмите «Играть» снова.");
  EXPECT_TRUE(linked.has("play: " + game("z") +
                         " leads outside the game folder; its verify cache and download record are not used"));
  EXPECT_EQ(downloads().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(test::fs_path(outside)));
}

// A first Play into a folder that does not exist yet fetches everything.
TEST_F(PlayTest, FirstPlayIntoAFolderThatDoesNotExistYet) {
  platform.set_game_dir(dir.file("new/games/zelvo"));
  http.set_get(kManifestUrl, manifest_of({entry("gta_sa.exe", md5_hex("MZ"), 2), entry("data/a.bin", md5_hex("a"), 1)}));
  serve("gta_sa.exe", "MZ");
  serve("data/a.bin", "a");
  LogCapture log;
  play();
  EXPECT_EQ(status().phase, CorePhase::Closing) << status().message;
  EXPECT_FALSE(log.contains("skip unsafe path"));
  EXPECT_FALSE(log.contains("leads outside the game folder"));
  EXPECT_EQ(read_text_file(dir.file("new/games/zelvo/data/a.bin")), "a");
}

TEST_F(PlayJobTest, StatusSequenceSeenByTheUi) {
  // One transfer at a time, so the statuses come in a fixed order.
  launcher.set_download_settings(quick_retries(1));
  // The host is chosen before the run.
  ASSERT_TRUE(ensure_host(launcher));
  // The manifest's `base_url` takes the files from another host. `c.dat` is present with "NONE",
  // so it is checked but not fetched.
  http.set_get(kManifestUrl, R"({"base_url":"https://files.test/pc/","files":[)" + entry("a.dat", "NONE", 100) + "," +
                                 entry("b.dat", "NONE", 100) + "," + entry("c.dat", "NONE") + "]}");
  http.set_download("https://files.test/pc/a.dat", std::string(100, 'a'));
  http.set_download("https://files.test/pc/b.dat", std::string(100, 'b'));
  put("c.dat", "present");
  const std::vector<CoreStatus> seen = statuses_during(launcher, [&] { play_job(); });

  struct Step {
    CorePhase phase;
    std::string message;
    std::string detail;
    float progress;
  };
  std::vector<Step> steps;
  for (const CoreStatus& s : seen) {
    // Consecutive Downloading statuses with rising progress merge into one step holding the latest
    // value. A new file's first report does not rise past the last one, so it starts a new step.
    const bool transfer_update = !steps.empty() && steps.back().phase == CorePhase::Downloading &&
                                 s.phase == CorePhase::Downloading && s.progress > steps.back().progress;
    if (!transfer_update) steps.push_back({s.phase, s.message, s.detail, s.progress});
    else steps.back().progress = s.progress;
  }
  const std::vector<std::pair<CorePhase, std::string>> expected = {
      {CorePhase::Checking, "Готовим запуск..."},   {CorePhase::Checking, "Проверяем файлы игры..."},
      {CorePhase::Checking, "Проверяем файлы..."},  {CorePhase::Checking, "Проверяем файлы..."},
      {CorePhase::Checking, "Проверяем файлы..."},  {CorePhase::Downloading, "Загружаем файлы..."},
      {CorePhase::Downloading, "Загружаем файлы..."}, {CorePhase::Finishing, "Запускаем игру..."},
      {CorePhase::Closing, "Приятной игры!"}};
  ASSERT_EQ(steps.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(steps[i].phase, expected[i].first);
    EXPECT_EQ(steps[i].message, expected[i].second);
  }
  // Checking statuses are not merged, so `seen` and `steps` share indexes here. `seen[3]`, the
  // check of `b.dat`, shows one of three files done.
  EXPECT_EQ(steps[2].detail, "a.dat");
  EXPECT_EQ(steps[4].detail, "c.dat");
  EXPECT_FLOAT_EQ(seen[3].progress, 1.0f / 3.0f);
  // Each file starts at the bytes completed so far; the reporter never shows a full bar.
  EXPECT_EQ(steps[5].detail.rfind("0%  ·  0.0 / 0.0 МБ", 0), 0u) << steps[5].detail;
  EXPECT_FLOAT_EQ(steps[6].progress, 0.999f);
  for (const CoreStatus& s : seen) {
    if (s.phase == CorePhase::Downloading) {
      EXPECT_LE(s.progress, 0.999f);
    }
    // `busy` is set in every status except the final Closing one.
    EXPECT_EQ(s.busy, s.phase != CorePhase::Closing);
  }
  EXPECT_EQ(seen.back().phase, CorePhase::Closing);
}

TEST_F(PlayTest, ProgressByFileCountWithoutSizes) {
  // One transfer at a time, so the statuses come in a fixed order.
  core.set_download_settings(quick_retries(1));
  ASSERT_TRUE(ensure_host(core));
  http.set_get(kManifestUrl, manifest_of({entry("a", "NONE"), entry("b", "NONE")}));
  // No sizes: progress goes by file count, so the second file starts at 1/2 and no detail shows a
  // percentage.
  serve("a", "aaaa");
  serve("b", "bbbb");
  const std::vector<CoreStatus> seen = statuses_during(core, [&] { play(); });
  std::vector<float> starts;
  for (const CoreStatus& s : seen) {
    if (s.phase != CorePhase::Downloading) continue;
    EXPECT_EQ(s.detail.find('%'), std::string::npos) << s.detail;
    starts.push_back(s.progress);
  }
  ASSERT_FALSE(starts.empty());
  EXPECT_FLOAT_EQ(starts.front(), 0.0f);
  EXPECT_FLOAT_EQ(starts.back(), 0.5f);
  // With nothing sized, free space is never queried.
  EXPECT_TRUE(platform.disk_space_queries().empty());
}

// A cancel that comes while a large file is being read for its digest ends the
// run there, without reading the rest or judging the file by a cut digest.
TEST_F(PlayTest, CancelDuringADigestEndsTheCheckAtOnce) {
  put("before.dat", "before");
  put("large.dat", std::string(4 << 20, 'l'));
  // The last entry: a digest read to its end would go on to the download phase.
  http.set_get(kManifestUrl, manifest_of({entry("before.dat", md5_hex("before")),
                                          entry("large.dat", md5_hex("other"), 4 << 20)}));
  // The check's status for large.dat comes right before its digest is read.
  core.set_change_listener([this] {
    const CoreStatus s = core.snapshot();
    // The cancel arrives at `large.dat`'s check status, just before its 4 MiB is read.
    if (s.phase == CorePhase::Checking && s.detail == "large.dat") core.cancel();
  });
  LogCapture log;
  play(/*restore=*/true);
  core.set_change_listener(nullptr);

  // The cancel line is the last line logged.
  EXPECT_EQ(log.index_of("play: cancelled during file check") + 1, static_cast<int>(log.lines().size()));
  EXPECT_EQ(status().message, "Отменено");
  EXPECT_TRUE(downloads().empty());
  EXPECT_TRUE(platform.launches().empty());
  // No verify cache is written after a cancel during the check.
  EXPECT_FALSE(std::filesystem::exists(test::fs_path(game("z/verify_cache.bin"))));
}

// A signature is 88 characters: a .sig of megabytes is refused (the HTTP
// clients stop reading it past 1 KiB, announced or not: their own tests); the
// Play stops before any download, and nothing is recorded as accepted.
TEST(SignatureFile, AnOversizedSignatureStopsThePlayBeforeAnyDownload) {
  TempDir dir;
  FakeHttpClient http;
  FakePlatform platform(dir.file("game"));
  CdnConfig cdn{{kNode}, "https://geo.test/probe", ""};
  cdn.trust = {"kWvkQxojkMLht1SN23L/n9Arwqvnmjy6j4NH5krOAUY=", dir.file("signed_documents.json")};
  test::FakeJobContext core(http, platform, cdn);
  core.set_region("EU");
  http.set_head(kNode + "/launcher/ping.txt", true);
  http.set_get(kManifestUrl, manifest_of({entry("gta_sa.exe", md5_hex("MZ"), 2)}));
  http.set_download(kFiles + "gta_sa.exe", "MZ");
  // The signature answer is 8 MiB long.
  http.set_get(kManifestUrl + ".sig", std::string(8 << 20, 'A'));
  LogCapture log;
  ServerEntry server;
  server.address = "127.0.10.1";
  run_play(core, "Nick", server, false);
  EXPECT_EQ(core.snapshot().phase, CorePhase::Error);
  EXPECT_EQ(core.snapshot().message,
            "Не удалось проверить подлинность списка файлов игры. Ничего не загружено, игра не запущена.");
  EXPECT_TRUE(log.contains("the signature file is larger than 1024 bytes"));
  EXPECT_TRUE(http.urls("DOWNLOAD").empty());
  EXPECT_TRUE(platform.launches().empty());
  // The signed-documents file is never created, so nothing is recorded as accepted.
  EXPECT_FALSE(std::filesystem::exists(test::fs_path(dir.file("signed_documents.json"))));
}

// Cancel while the nodes are probed ends the Play as cancelled, not as a
// CDN that cannot be reached.
TEST_F(PlayJobTest, CancelDuringHostSelectionEndsAsCancelled) {
  // The ping fails, and the hook cancels at the first HEAD, so exactly one probe is made and no
  // GET follows.
  http.set_head(kNode + "/launcher/ping.txt", false);
  http.set_hook([this](const FakeHttpClient::Call& call) {
    if (call.method == "HEAD") launcher.cancel();
  });
  LogCapture log;
  play_job();
  EXPECT_EQ(launcher.snapshot().phase, CorePhase::Idle);
  EXPECT_EQ(launcher.snapshot().message, "Отменено");
  EXPECT_TRUE(log.has("host: cancelled"));
  EXPECT_FALSE(log.contains("ERROR:"));
  EXPECT_EQ(http.urls("HEAD").size(), 1u);
  EXPECT_TRUE(http.urls("GET").empty());

  // A later refresh is no cancelled operation: an unreachable CDN says so.
  http.set_hook(nullptr);
  launcher.request_refresh();
  std::promise<void> refreshed;
  launcher.post_job([&] { refreshed.set_value(); });
  refreshed.get_future().wait();
  EXPECT_EQ(launcher.snapshot().message, "CDN недоступны. Проверь интернет или попробуй позже.");
}

TEST_F(PlayTest, CancelledWhileQueuedFetchesNothing) {
  // Cancelled before the run starts, so no request of any kind is made.
  core.cancel();
  play();
  EXPECT_EQ(status().phase, CorePhase::Idle);
  EXPECT_EQ(status().message, "Отменено");
  EXPECT_TRUE(http.calls().empty());
}

// A folder that cannot be made is a matter of rights on the desktop; the adb
// advice is Android's.
TEST_F(PlayTest, FolderThatCannotBePrepared) {
  struct Case {
    const char* platform;
    const char* message;
  };
  const Case cases[] = {
      {"pc", "Не удалось подготовить каталог для: deep/x.dat. Нет прав на запись в папку игры — выберите другую "
             "папку в настройках."},
      {"android", "Не удалось подготовить каталог для: deep/x.dat (возможно, папка залита через adb — "
                  "перезапустите лаунчер)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform);
    platform.set_platform_name(c.platform);
    // The manifest and file URLs depend on the platform name.
    const std::string tag_folder = kNode + "/launcher/" + c.platform;
    http.set_get(tag_folder + "/files.json", manifest_of({entry("deep/x.dat", "NONE")}));
    http.set_download(tag_folder + "/files/deep/x.dat", "x");
    // Making the parent folder of `deep/x.dat` fails, so it is never downloaded.
    platform.set_ensure_parent_dir_fails(true);
    LogCapture log;
    play();
    EXPECT_TRUE(log.has("play: cannot prepare directory for " + game("deep/x.dat")));
    EXPECT_EQ(status().phase, CorePhase::Error);
    EXPECT_EQ(status().message, c.message);
    EXPECT_TRUE(downloads().empty());
  }
}

TEST_F(PlayTest, GameStartFailure) {
  // A bare empty array: a manifest with 0 files, so the run goes straight to the launch.
  http.set_get(kManifestUrl, "[]");
  platform.set_launch_result(false, "exec failed: No such file or directory");
  LogCapture log;
  play();
  const std::vector<std::string> all = log.lines();
  const int first = log.index_of("play: launching game");
  ASSERT_GE(first, 0);
  const std::vector<std::string> expected = {
      "play: launching game",
      "launch fail: reason: exec failed: No such file or directory",
      "launch fail: game_dir=" + dir.file("game"),
      "launch fail hint: дождитесь завершения загрузки файлов и нажмите «Играть» снова",
      "launch fail hint: включите «Восстановить повреждённые файлы» в настройках лаунчера",
      "launch fail hint: проверьте, что папка игры существует и доступна для записи",
      "launch fail hint: на PC: убедитесь, что gta_sa.exe не удалён антивирусом",
      "launch fail hint: на Android: переустановите игру, если APK повреждён",
      "ERROR detail: exec failed: No such file or directory",
      "ERROR: Не удалось запустить игру.",
  };
  ASSERT_GE(all.size(), first + expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(all[first + i], expected[i]);
  EXPECT_EQ(status().phase, CorePhase::Error);
  EXPECT_TRUE(log.has("play: manifest 0 file(s), base_url=" + kNode + "/launcher/pc/files"));
}

class MoveTest : public PlayTest {};

TEST_F(MoveTest, PendingMoveOutcomes) {
  struct Case {
    const char* name;
    int result;
    std::string error;
    bool continues;
    CorePhase phase;
    std::string message;
    std::string detail;
    std::vector<std::string> lines;
  };
  const std::string failed = "Не удалось перенести файлы игры. Проверьте свободное место и разрешения.";
  // Result 0 finishes and the Play goes on to fetch the manifest; 1 is a cancel; 2 and 5 both
  // fail, and only the second gives a reason.
  const std::vector<Case> cases = {
      {"finished", 0, "", true, CorePhase::Closing, "Приятной игры!", "",
       {"play: move finished, game dir is now " + dir.file("game")}},
      {"cancelled", 1, "", false, CorePhase::Idle, "Отменено",
       "Перенос не завершён — он продолжится при следующем запуске",
       {"play: move cancelled, /old/games still holds part of the cache"}},
      {"failed without a reason", 2, "", false, CorePhase::Error, failed, "",
       {"play: move failed: ", "play hint: проверьте свободное место на устройстве",
        "play hint: и разрешение на доступ к файлам", "ERROR: " + failed}},
      {"failed with a reason", 5, "No space left on device", false, CorePhase::Error, failed, "",
       {"play: move failed: No space left on device", "play hint: проверьте свободное место на устройстве",
        "play hint: и разрешение на доступ к файлам", "ERROR detail: No space left on device", "ERROR: " + failed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os(dir.file("game"));
    FakeHttpClient client;
    test::FakeJobContext local(client, os, kCdn);
    local.set_region("EU");
    client.set_head(kNode + "/launcher/ping.txt", true);
    client.set_get(kManifestUrl, "[]");
    // Three files totalling 1.5 GiB. The single script step reports 1 GiB of 1.5 GiB, which shows
    // as 67%.
    os.set_pending_move(DataMovePlan{3, 3 * kGiB / 2, "/old/games", "/new/games"});
    os.set_move_script({{kGiB, 3 * kGiB / 2, "gta3.img"}}, c.result, c.error);
    LogCapture log;
    const std::vector<CoreStatus> seen =
        statuses_during(local, [&] { run_play(local, "Nick", server, false); });

    EXPECT_TRUE(log.has("play: moving 3 file(s), 1.5 ГБ: /old/games -> /new/games"));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].phase, CorePhase::MovingFiles);
    EXPECT_EQ(seen[0].message, "Перемещаем файлы игры...");
    EXPECT_EQ(seen[0].detail, "Ничего не скачивается заново — файлы переезжают в новую папку");
    EXPECT_TRUE(seen[0].busy);
    EXPECT_EQ(seen[1].detail, "67%  ·  1.0 ГБ / 1.5 ГБ  ·  gta3.img");
    const CoreStatus st = local.snapshot();
    EXPECT_EQ(st.phase, c.phase);
    EXPECT_EQ(st.message, c.message);
    if (!c.detail.empty()) {
      EXPECT_EQ(st.detail, c.detail);
    }
    // Only a finished move goes on to the one manifest GET.
    EXPECT_EQ(client.urls("GET").size(), c.continues ? 1u : 0u);
    const std::vector<std::string> all = log.lines();
    const int first = log.index_of(c.lines[0]);
    ASSERT_GE(first, 0);
    ASSERT_GE(all.size(), first + c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(all[first + i], c.lines[i]);
  }
}

TEST_F(MoveTest, CancelStopsTheMoveAtItsNextProgressCall) {
  platform.set_pending_move(DataMovePlan{2, 100, "/a", "/b"});
  // The cancel is already set, so the move stops at its first progress call and returns false.
  platform.set_move_script({{10, 100, "x"}, {20, 100, "y"}}, 0);
  core.cancel();
  EXPECT_FALSE(run_pending_move(core));
  EXPECT_EQ(status().message, "Отменено");
  EXPECT_EQ(status().detail, "Перенос не завершён — он продолжится при следующем запуске");
}

TEST_F(MoveTest, NoPendingMoveLogsNothing) {
  LogCapture log;
  // No pending plan: returns true, logs nothing and never runs a move.
  EXPECT_TRUE(run_pending_move(core));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(platform.data_move_runs(), 0);
}

}  // namespace
}  // namespace zelvo::launcher
