// The Play's download phase against the scripted HTTP client: the messages
// and the record of incomplete downloads around the transfer engine (whose
// resume, retries and failover tests/core/transfer has), partial downloads
// of older launchers, the free-space check and the check's hashing threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/flows/run_play.hpp"
#include "files/file_digest.hpp"
#include "files/partial_downloads.hpp"
#include "files/verify_cache.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_job_context.hpp"
#include "tests/support/fake_platform.hpp"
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
using ::testing::UnorderedElementsAreArray;

const std::string kNode = "https://cdn-eu.test";
const std::string kOtherNode = "https://cdn-ru.test";
const std::string kManifestUrl = kNode + "/launcher/pc/files.json";
const std::string kOtherManifestUrl = kOtherNode + "/launcher/pc/files.json";
const std::string kFiles = kNode + "/launcher/pc/files/";
const std::string kOtherFiles = kOtherNode + "/launcher/pc/files/";
const std::string kEtag = "\"e1\"";

std::string pattern(std::size_t size, char seed = 'a') {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i * 131) % 251);
  return s;
}

std::string entry_json(const std::string& path, const std::string& content) {
  return R"({"path":")" + path + R"(","md5":")" + md5_hex(content) + R"(","size":)" +
         std::to_string(content.size()) + "}";
}

bool exists(const std::string& path) { return std::filesystem::exists(test::fs_path(path)); }

class DownloadsTest : public ::testing::Test {
 protected:
  DownloadsTest()
      : platform(dir.file("game")),
        core(http, platform, CdnConfig{{kNode, kOtherNode}, "https://geo.test/probe", ""}) {
    core.set_host(kNode);
    std::filesystem::create_directories(test::fs_path(dir.file("game")));
    core.set_region("EU");
    settings.retry_delays_ms = {1, 1, 1};
    core.set_download_settings(settings);
    http.set_head(kNode + "/launcher/ping.txt", true);
    http.set_head(kOtherNode + "/launcher/ping.txt", true);
    http.set_chunk_size(100);
    server.address = "127.0.10.1";
  }

  std::string game(const std::string& rel) const { return dir.file("game/" + rel); }
  std::string part(const std::string& rel) const { return partial_path(dir.file("game"), rel); }
  // Files of the manifest, served by both nodes with the same ETag.
  void publish(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string manifest = R"({"files":[)";
    for (std::size_t i = 0; i < files.size(); ++i) {
      manifest += (i ? "," : "") + entry_json(files[i].first, files[i].second);
      serve(files[i].first, files[i].second);
    }
    http.set_get(kManifestUrl, manifest + "]}");
    http.set_get(kOtherManifestUrl, manifest + "]}");
  }
  void serve(const std::string& rel, const std::string& content, FakeHttpClient::Download response = {}) {
    response.content = content;
    if (response.etag.empty()) response.etag = kEtag;
    http.set_download(kFiles + rel, response);
    http.set_download(kOtherFiles + rel, response);
  }
  // What an earlier run left of rel: the first bytes of content and their record.
  void leave_part(const std::string& rel, const std::string& bytes, const std::string& content,
                  const std::string& etag = kEtag) {
    write_text_file(part(rel), bytes);
    ASSERT_TRUE(save_part_info(partial_info_path(dir.file("game"), rel),
                               PartInfo{kFiles + rel, md5_hex(content),
                                        static_cast<std::int64_t>(content.size()), etag, ""}));
  }
  void play() { run_play(core, "Nick", server, false); }
  // As the window starts it: an operation the cancel reaches.
  void play_as_job() {
    core.begin_operation();
    play();
    core.end_operation();
  }
  std::vector<FakeHttpClient::Call> fetches() const {
    std::vector<FakeHttpClient::Call> out;
    for (const FakeHttpClient::Call& c : http.calls()) {
      if (c.method == "DOWNLOAD") out.push_back(c);
    }
    return out;
  }
  DownloadState state() const {
    DownloadState s;
    s.legacy_parts = {"(no record)"};
    load_download_state(game(kDownloadStateFile), s);
    return s;
  }

  TempDir dir;
  FakeHttpClient http;
  FakePlatform platform;
  DownloadSettings settings;
  ServerEntry server;
  test::FakeJobContext core;
};

// One file that cannot be had stops the others; what they fetched stays.
TEST_F(DownloadsTest, ParallelTransfersWithOneFailing) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 8; ++i) files.emplace_back("f" + std::to_string(i) + ".bin", pattern(5000, static_cast<char>('a' + i)));
  publish(files);
  http.set_download(kFiles + "f5.bin", FakeHttpClient::Download{"", true, "download failed: 404", "", true, -1,
                                                                 FetchFailure::Status});
  LogCapture log;
  play();
  EXPECT_EQ(core.snapshot().phase, CorePhase::Error);
  EXPECT_EQ(core.snapshot().message, "Не удалось скачать: f5.bin");
  EXPECT_TRUE(log.has("play: reason: download failed: 404"));
  EXPECT_TRUE(platform.launches().empty());
  for (const auto& [path, content] : files) {
    if (path == "f5.bin") continue;
    // Either in place whole, or its bytes wait in its partial download.
    if (exists(game(path))) {
      EXPECT_TRUE(read_text_file(game(path)) == content) << path;
    } else if (exists(part(path))) {
      EXPECT_EQ(content.rfind(read_text_file(part(path)), 0), 0u) << path;
    }
  }
  EXPECT_FALSE(state().complete);
  // The stopped transfers did not leave the client cancelled.
  EXPECT_FALSE(http.cancelled());
}

TEST_F(DownloadsTest, CancelStopsEveryParallelTransfer) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 6; ++i) files.emplace_back("f" + std::to_string(i) + ".bin", pattern(20000, static_cast<char>('a' + i)));
  publish(files);
  core.set_change_listener([this] {
    const CoreStatus s = core.snapshot();
    if (s.phase == CorePhase::Downloading && s.progress >= 0.2f) core.cancel();
  });
  LogCapture log;
  play_as_job();
  core.set_change_listener(nullptr);
  EXPECT_EQ(core.snapshot().phase, CorePhase::Idle);
  EXPECT_EQ(core.snapshot().message, "Отменено");
  EXPECT_TRUE(log.contains("play: cancelled during download of f"));
  EXPECT_TRUE(platform.launches().empty());
  EXPECT_FALSE(exists(game("z/verify_cache.bin")) && VerifyCache(game("z/verify_cache.bin")).records().size() > 0);
  // The transfers that had begun keep their bytes for the next Play.
  int kept = 0;
  for (const auto& [path, content] : files) kept += exists(part(path)) ? 1 : 0;
  EXPECT_GT(kept, 0);
}

// Each status of the download names a file of the plan, and the bar never
// moves back while several transfers report out of step.
TEST_F(DownloadsTest, DownloadStatusNamesTheFileAndNeverMovesBack) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 6; ++i) {
    files.emplace_back("d/f" + std::to_string(i) + ".bin", pattern(3000 + 500 * i, 'c'));
  }
  publish(files);
  std::vector<CoreStatus> seen;
  core.set_change_listener([&] {
    const CoreStatus s = core.snapshot();
    if (s.phase == CorePhase::Downloading) seen.push_back(s);
  });
  play();
  core.set_change_listener(nullptr);
  ASSERT_EQ(core.snapshot().phase, CorePhase::Closing) << core.snapshot().message;
  EXPECT_EQ(core.snapshot().file, "");
  std::set<std::string> named;
  float before = 0.0f;
  for (const CoreStatus& s : seen) {
    EXPECT_GE(s.progress, before) << s.detail;
    before = s.progress;
    if (!s.file.empty()) named.insert(s.file);
  }
  std::set<std::string> planned;
  for (const auto& [path, content] : files) planned.insert(path);
  EXPECT_EQ(named, planned);
}

// When the transfers move on to the other node, it becomes the launcher's node.
TEST_F(DownloadsTest, TheNodeTheTransfersMovedToBecomesTheLaunchersNode) {
  publish({{"a.bin", pattern(500)}});
  http.set_hook([this](const FakeHttpClient::Call& call) {
    if (call.method == "DOWNLOAD") http.set_down_prefix(kFiles);
  });
  play();
  EXPECT_EQ(core.snapshot().phase, CorePhase::Closing) << core.snapshot().message;
  EXPECT_EQ(core.current_host(), kOtherNode);
  EXPECT_TRUE(read_text_file(game("a.bin")) == pattern(500));
}

// A Play that lost the CDN keeps what came and says how to go on; when no
// node answers its ping either, the launcher is offline: the host goes.
TEST_F(DownloadsTest, LostCdnKeepsThePartAndGoesOfflineWhenNoNodeAnswers) {
  struct Case {
    const char* name;
    bool nodes_answer;
    std::string host_after;
  };
  const std::vector<Case> cases = {
      {"a node still answers", true, kOtherNode},  // the transfers moved on to it
      {"no node answers", false, ""},
  };
  const std::string content = pattern(5000);
  publish({{"a.bin", content}});
  FakeHttpClient::Download cut;
  cut.error = "connection reset";
  cut.cut_at = 2000;
  serve("a.bin", content, cut);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.set_host(kNode);
    http.set_head(kNode + "/launcher/ping.txt", c.nodes_answer);
    http.set_head(kOtherNode + "/launcher/ping.txt", c.nodes_answer);
    LogCapture log;
    play();
    const CoreStatus s = core.snapshot();
    EXPECT_EQ(s.phase, CorePhase::Error);
    EXPECT_EQ(s.message,
              "Нет связи с CDN: не удалось скачать a.bin. Загруженная часть сохранена: когда "
              "связь вернётся, нажмите «Играть», и загрузка продолжится.");
    EXPECT_EQ(core.current_host(), c.host_after);
    EXPECT_EQ(s.host, c.host_after) << "the sidebar's host";
    EXPECT_EQ(log.has("play: no CDN node answers, offline until one does"), !c.nodes_answer);
    EXPECT_EQ(std::filesystem::file_size(test::fs_path(part("a.bin"))), 2000u);
  }
}

// Unchecked start is for an installation whose last Play completed; one whose
// downloads were cut is refused while the CDN cannot tell what is missing.
TEST_F(DownloadsTest, IncompleteInstallationIsNotStartedUnchecked) {
  publish({{"a.bin", pattern(500)}, {"b.bin", pattern(500, 'b')}});
  http.set_download_failure(kFiles + "b.bin", "HTTP 404");
  http.set_download_failure(kOtherFiles + "b.bin", "HTTP 404");
  play();
  EXPECT_EQ(core.snapshot().phase, CorePhase::Error);
  EXPECT_FALSE(state().complete);

  http.set_get_failure(kManifestUrl, "HTTP 503");
  http.set_get_failure(kOtherManifestUrl, "HTTP 503");
  LogCapture log;
  play();
  EXPECT_EQ(core.snapshot().phase, CorePhase::Error);
  EXPECT_EQ(core.snapshot().message,
            "Файлы игры загружены не полностью, а сервер обновлений недоступен. "
            "Проверьте подключение к интернету и нажмите «Играть» снова.");
  EXPECT_TRUE(log.has("play: manifest unavailable and the last downloads did not complete, not starting the game"));
  EXPECT_TRUE(platform.launches().empty());

  // Once a Play completes, an unreachable CDN starts the game unchecked again.
  publish({{"a.bin", pattern(500)}, {"b.bin", pattern(500, 'b')}});
  play();
  EXPECT_EQ(core.snapshot().phase, CorePhase::Closing);
  EXPECT_TRUE(state().complete);
  http.set_get_failure(kManifestUrl, "HTTP 503");
  http.set_get_failure(kOtherManifestUrl, "HTTP 503");
  play();
  EXPECT_EQ(core.snapshot().phase, CorePhase::Closing);
  EXPECT_EQ(platform.launches().size(), 2u);
}

// What an older launcher left beside the files: its partial downloads, named
// in z/download_state.json and proved by their records, are continued, or
// removed after a successful Play; a game's own "X.part" and a player's file
// that merely ends in .part stay. Partial downloads of ours that no entry
// wants any more go too.
TEST_F(DownloadsTest, PartialDownloadsOfAnOlderLauncherAndLeftovers) {
  const std::string big = pattern(1000);
  const auto leave_beside = [this](const std::string& rel, const std::string& bytes, const std::string& content) {
    write_text_file(game(rel + ".part"), bytes);
    ASSERT_TRUE(save_part_info(game(rel + ".part.json"),
                               PartInfo{kFiles + rel, md5_hex(content), static_cast<std::int64_t>(content.size()),
                                        kEtag, ""}));
  };
  leave_beside("big.bin", big.substr(0, 400), big);
  leave_beside("dropped.bin", "old bytes", "the dropped file");
  // A game that ships model.dff.part: an older launcher took it for its own.
  leave_beside("model.dff", "the game's part", "the model");
  write_text_file(game("notes.part"), "the player's own");
  leave_part("gone.bin", "old bytes", "the gone file");
  ASSERT_TRUE(save_download_state(game(kDownloadStateFile),
                                  DownloadState{false, {"big.bin", "dropped.bin", "model.dff", "../outside"}}));
  write_text_file(game("model.dff"), "the model");
  publish({{"big.bin", big}, {"model.dff", "the model"}, {"model.dff.part", "the game's part"}});

  LogCapture log;
  play();
  EXPECT_EQ(core.snapshot().phase, CorePhase::Closing) << core.snapshot().message;
  EXPECT_TRUE(log.has("play: took over the partial download of big.bin an older launcher left"));
  ASSERT_EQ(fetches().size(), 1u);
  EXPECT_EQ(fetches()[0].resume.offset, 400);
  EXPECT_TRUE(read_text_file(game("big.bin")) == big);
  for (const char* gone : {"big.bin.part", "big.bin.part.json", "dropped.bin.part", "dropped.bin.part.json"}) {
    EXPECT_FALSE(exists(game(gone))) << gone;
  }
  EXPECT_EQ(read_text_file(game("model.dff.part")), "the game's part");
  EXPECT_TRUE(exists(game("model.dff.part.json")));
  EXPECT_EQ(read_text_file(game("notes.part")), "the player's own");
  EXPECT_FALSE(exists(game(kPartialDownloadsFolder)));
  EXPECT_EQ(state(), DownloadState{});
}

// The bytes already in partial downloads need no new space.
TEST_F(DownloadsTest, FreeSpaceCheckCountsWhatPartFilesHold) {
  const std::string content = pattern(4000);
  publish({{"big.bin", content}});
  leave_part("big.bin", content.substr(0, 3000), content);
  platform.set_free_disk_space(1000 + 536870912);
  LogCapture log;
  play();
  EXPECT_EQ(core.snapshot().phase, CorePhase::Closing) << core.snapshot().message;
  EXPECT_TRUE(log.has("play: 3000 byte(s) of them already in partial downloads"));
  EXPECT_TRUE(log.has("play: disk space check: need 1000 byte(s) (+headroom), free 536871912 byte(s)"));
}

// The check hashes on several threads and comes to the same plan, cache and
// log as with one.
TEST_F(DownloadsTest, CheckResultsAreTheSameWithOneOrSeveralThreads) {
  std::vector<std::pair<std::string, std::string>> files;
  std::string manifest = R"({"files":[)";
  for (int i = 0; i < 40; ++i) {
    const std::string path = "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin";
    const std::string content = pattern(2000 + static_cast<std::size_t>(i) * 37, static_cast<char>('a' + i % 20));
    files.emplace_back(path, content);
    manifest += (i ? "," : "") + entry_json(path, content);
    serve(path, content);
  }
  manifest += "," + entry_json("d0/f0.bin", files[0].second) + "]}";  // listed twice
  http.set_get(kManifestUrl, manifest);
  struct Run {
    std::vector<std::string> lines;
    std::vector<std::string> fetched;
    std::map<std::string, std::string> cache;
  };
  auto run = [&](int threads) {
    TempDir fresh;
    FakePlatform os(fresh.file("game"));
    test::FakeJobContext local(http, os, CdnConfig{{kNode}, "https://geo.test/probe", ""});
    local.set_host(kNode);
    local.set_region("EU");
    DownloadSettings s = settings;
    s.check_threads = threads;
    local.set_download_settings(s);
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string content = files[i].second;
      if (i % 3 == 0) content[5] ^= 1;  // damaged
      if (i % 7 != 1) write_text_file(fresh.file("game/" + files[i].first), content);  // else missing
    }
    const std::size_t calls_before = http.calls().size();
    LogCapture log;
    run_play(local, "Nick", server, /*restore=*/true);
    Run result;
    for (std::string line : log.lines()) {
      if (line.find("play: download ") == 0 || line.find("play: host=") == 0 || line.find("play: GET") == 0) continue;
      const std::size_t at = line.find(fresh.path());
      if (at != std::string::npos) line.replace(at, fresh.path().size(), "GAME");
      result.lines.push_back(line);
    }
    const std::vector<FakeHttpClient::Call> calls = http.calls();
    for (std::size_t i = calls_before; i < calls.size(); ++i) {
      if (calls[i].method == "DOWNLOAD") result.fetched.push_back(calls[i].url);
    }
    std::sort(result.fetched.begin(), result.fetched.end());
    const VerifyCache cache(fresh.file("game/z/verify_cache.bin"));
    for (const auto& [path, record] : cache.records()) result.cache[path] = record.md5;
    return result;
  };
  const Run one = run(1);
  const Run four = run(4);
  EXPECT_EQ(one.lines, four.lines);
  EXPECT_EQ(one.fetched, four.fetched);
  EXPECT_EQ(one.cache, four.cache);
  EXPECT_EQ(one.cache.size(), files.size());
  std::size_t wanted = 1;  // d0/f0.bin, damaged and listed twice
  for (std::size_t i = 0; i < files.size(); ++i) wanted += (i % 7 == 1 || i % 3 == 0) ? 1 : 0;
  EXPECT_EQ(one.fetched.size(), wanted);
}

}  // namespace
}  // namespace zelvo::launcher
