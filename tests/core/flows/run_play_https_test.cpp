// The Play run against a real HTTPS server on loopback through the libcurl
// client (the transfer engine's own resume and connection tests are in
// tests/core/transfer).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/flows/run_play.hpp"
#include "core/flows/run_repair.hpp"
#include "files/chunk_index.hpp"
#include "files/file_digest.hpp"
#include "files/sha256.hpp"
#include "files/partial_downloads.hpp"
#include "files/verify_cache.hpp"
#include "app/os.hpp"
#include "net/curl_http_client.hpp"
#include "tests/support/fake_job_context.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/patient_curl_client.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"
#include "tests/files/chunk_test_data.hpp"
#include "tests/support/tls_test_server.hpp"

namespace zelvo::launcher {
namespace {

using test::FakePlatform;
using test::LogCapture;
using test::pattern;
using test::read_text_file;
using test::TempDir;
using test::TlsTestServer;
using test::write_text_file;

// Runs a TLS server on loopback with handlers for the ping, the manifest, three misbehaving files
// and a catch-all that serves the `files` map. The members are initialized in declaration order
// (dir, server, client, platform, core), which the initializer list relies on: the client needs
// the server's CA file and the core needs the client and platform.
class PlayHttpsTest : public ::testing::Test {
 protected:
  PlayHttpsTest()
      : client(server.ca_file()),
        platform(dir.file("game")),
        core(client, platform, CdnConfig{{server.base_url()}, server.url("/geo"), server.ca_file()}) {
    std::filesystem::create_directories(dir.file("game"));
    core.set_region("EU");
    DownloadSettings quick;
    // Retrying after 1 ms keeps the failure cases from waiting between attempts.
    quick.retry_delays_ms = {1, 1, 1};
    core.set_download_settings(quick);
    httplib::Server& s = server.server();
    // Answering the ping lets probing the single node succeed.
    s.Get("/launcher/ping.txt", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    // Test code writes the manifest while server threads read it, hence the mutex. An empty
    // manifest answers 404, which the Play treats as no manifest.
    s.Get("/launcher/pc/files.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      if (manifest.empty()) {
        res.status = 404;
        return;
      }
      res.set_content(manifest, "application/json");
    });
    // Sends the first part, asks the launcher to cancel, then keeps sending.
    s.Get("/launcher/pc/files/cancel.bin", [this](const httplib::Request&, httplib::Response& res) {
      // 1 MiB is announced. The first call, at offset 0, sends 16 KiB; every later call cancels
      // the core first. Returning false ends the response.
      res.set_content_provider(1 << 20, "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) {
                                   core.cancel();
                                   // When the server is being stopped, the provider gives up
                                   // within 20 ms so that `stop()` is not held up by this handler.
                                   if (server.wait_for_stop(std::chrono::milliseconds(20))) return false;
                                 }
                                 const std::string piece = pattern(16384, 'c');
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    // Announces more than it sends, then drops the connection.
    s.Get("/launcher/pc/files/cut.bin", [](const httplib::Request&, httplib::Response& res) {
      // 100000 bytes are announced but only 1000 are sent. The next call (offset > 0) returns
      // false and drops the connection, so the client sees a short body.
      res.set_content_provider(100000, "application/octet-stream",
                               [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 const std::string piece = pattern(1000, 'x');
                                 sink.write(piece.data(), piece.size());
                                 return true;
                               });
    });
    // The first answer stops after a third and drops the connection; later
    // ones are a static file's, ranges included.
    const auto flaky_answer = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        // The post-increment means only the very first request sees 0 and takes the short path.
        if (flaky_answers++ > 0) {
          test::answer_file(req, res, flaky, "\"f1\"");
          return;
        }
      }
      res.set_header("ETag", "\"f1\"");
      res.set_content_provider(flaky.size(), "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 return sink.write(flaky.data(), flaky.size() / 3);
                               });
    };
    // This handler is registered ahead of the catch-all pattern below, which would also match this
    // path.
    s.Get("/launcher/pc/files/flaky.bin", flaky_answer);
    // Every Range header is recorded in arrival order before the lookup by the captured path.
    // Unknown paths answer 404.
    s.Get(R"(/launcher/pc/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      if (req.has_header("Range")) ranges.push_back(req.get_header_value("Range"));
      const auto it = files.find(req.matches[1]);
      if (it == files.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    server.start();
  }

  std::string game(const std::string& rel) const { return dir.file("game/" + rel); }
  void set_manifest(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    manifest = text;
  }
  void serve(const std::string& rel, const std::string& content) {
    std::lock_guard<std::mutex> lock(mutex);
    files[rel] = content;
  }
  std::vector<std::string> file_requests() const {
    std::vector<std::string> out;
    for (const std::string& r : server.requests()) {
      // "GET /launcher/pc/files/" is 23 characters long, so only file fetches are kept (not the
      // manifest or the ping), each reduced to its relative path.
      if (r.rfind("GET /launcher/pc/files/", 0) == 0) out.push_back(r.substr(23));
    }
    return out;
  }
  // Each run uses the same nickname and a loopback game-server address.
  void play(bool restore) {
    ServerEntry entry;
    entry.address = "127.0.10.1";
    run_play(core, "Nick", entry, restore);
  }

  TempDir dir;
  TlsTestServer server;
  test::PatientCurlClient client;
  FakePlatform platform;
  test::FakeJobContext core;
  std::mutex mutex;
  std::string manifest;
  std::map<std::string, std::string> files;
  std::vector<std::string> ranges;  // asked for, in arrival order
  // 600000 bytes, so the first flaky answer stops at 200000.
  const std::string flaky = pattern(600000, 'f');
  int flaky_answers = 0;
};

// The manifest mixes object entries with an array entry ([path, md5, size]). The array entry's
// backslash path is requested as spelled but written with a slash.
TEST_F(PlayHttpsTest, FetchesWhatIsMissingOrProtectedAndStartsTheGame) {
  const std::string big = pattern(300000, 'a');
  const std::string small = "settings v2";
  write_text_file(game("models/player.dff"), "edited by the user");
  write_text_file(game("data/main.scm"), "edited too");
  write_text_file(game("readme.txt"), "whatever the user wrote");
  // `gta3.img` and `settings.cfg` are missing. `player.dff` differs but is not protected, so it is
  // kept. `main.scm` differs and is protected, so it is restored. `readme.txt` has "NONE" and is
  // never checked. The total of 300011 is 300000 + 11, since `main.scm` has no size.
  set_manifest(R"({"files":[)"
               R"({"path":"models/gta3.img","md5":")" + md5_hex(big) + R"(","size":300000},)"
               R"(["data\\settings.cfg",")" + md5_hex(small) + R"(",11],)"
               R"({"path":"models/player.dff","md5":")" + md5_hex("original model") + R"("},)"
               R"({"path":"data/main.scm","md5":")" + md5_hex("original script") + R"(","protected":true},)"
               R"({"path":"readme.txt","md5":"NONE"}]})");
  serve("models/gta3.img", big);
  serve("data\\settings.cfg", small);
  serve("data/main.scm", "original script");

  LogCapture log;
  play(/*restore=*/false);

  EXPECT_EQ(core.snapshot().phase, CorePhase::Closing) << core.snapshot().message;
  EXPECT_THAT(file_requests(),
              ::testing::UnorderedElementsAre("models/gta3.img", "data\\settings.cfg", "data/main.scm"));
  EXPECT_EQ(read_text_file(game("models/gta3.img")), big);
  EXPECT_EQ(read_text_file(game("data/settings.cfg")), small);
  EXPECT_EQ(read_text_file(game("data/main.scm")), "original script");
  EXPECT_EQ(read_text_file(game("models/player.dff")), "edited by the user");
  EXPECT_EQ(read_text_file(game("readme.txt")), "whatever the user wrote");
  EXPECT_TRUE(log.has("play: 3 file(s) need download, 300011 byte(s) total"));
  EXPECT_EQ(platform.launches().size(), 1u);
  // Four records: the three fetched files plus `player.dff`, which was read for its digest;
  // `readme.txt` has none.
  EXPECT_EQ(VerifyCache(game("z/verify_cache.bin")).records().size(), 4u);

  // A second run finds everything in place and fetches nothing.
  play(/*restore=*/false);
  // The count stays at the first run's three requests.
  EXPECT_EQ(file_requests().size(), 3u);
  EXPECT_EQ(platform.launches().size(), 2u);
}

// No manifest is set, so the server answers 404.
TEST_F(PlayHttpsTest, ManifestNotFoundStartsTheGameUnchecked) {
  LogCapture log;
  play(false);
  EXPECT_TRUE(log.has("play: manifest unavailable, skipping verification"));
  EXPECT_EQ(core.snapshot().phase, CorePhase::Closing);
  EXPECT_EQ(platform.launches().size(), 1u);
  EXPECT_TRUE(file_requests().empty());
}

TEST_F(PlayHttpsTest, BrokenTransfersLeaveThePreviousFile) {
  struct Case {
    const char* name;
    std::string path;
    std::string md5;
    CorePhase phase;
    std::string message;
    std::string log_line;
  };
  // `cut.bin` gets a short body, `wrong.bin` a body with another digest, and `cancel.bin` a cancel
  // halfway through.
  const std::vector<Case> cases = {
      {"connection dropped", "cut.bin", md5_hex("anything"), CorePhase::Error,
       "Нет связи с CDN: не удалось скачать cut.bin. Загруженная часть сохранена: когда связь "
       "вернётся, нажмите «Играть», и загрузка продолжится.",
       "play: url=" + server.url("/launcher/pc/files/cut.bin")},
      {"wrong content", "wrong.bin", md5_hex("the right content"), CorePhase::Error,
       "Скачанный файл повреждён: wrong.bin", "play: expected md5=" + md5_hex("the right content") + " got=" + md5_hex("wrong")},
      {"cancelled mid-transfer", "cancel.bin", md5_hex("anything"), CorePhase::Idle, "Отменено",
       "play: cancelled during download of cancel.bin"},  // last: the cancel flag stays set
  };
  serve("wrong.bin", "wrong");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text_file(game(c.path), "previous");
    // A bare-array manifest with "locked":true, so the file holding "previous" must be replaced
    // and a download is forced.
    set_manifest(R"([{"path":")" + c.path + R"(","md5":")" + c.md5 + R"(","locked":true}])");
    LogCapture log;
    play(false);
    const CoreStatus st = core.snapshot();
    EXPECT_EQ(st.phase, c.phase);
    EXPECT_EQ(st.message, c.message);
    EXPECT_TRUE(log.has(c.log_line));
    EXPECT_EQ(read_text_file(game(c.path)), "previous");
    // A cut or cancelled transfer keeps its bytes for the next run; damaged bytes go.
    EXPECT_EQ(std::filesystem::exists(partial_path(dir.file("game"), c.path)),
              c.phase == CorePhase::Idle || c.path == "cut.bin");
    EXPECT_TRUE(platform.launches().empty());
  }
  // The cancelling handler reaches into the core, which goes before the server.
  server.stop();
}

// While a cut transfer waits to retry, the overlay says the CDN is not
// answering instead of the speed measured before; with the bytes the speed
// comes back.
TEST_F(PlayHttpsTest, ACutTransferShowsNoSpeedUntilItGoesOn) {
  // Recording the Downloading details in order shows what the overlay showed before, during and
  // after the retry.
  set_manifest(R"({"files":[{"path":"flaky.bin","md5":")" + md5_hex(flaky) +
               R"(","size":600000}]})");
  std::mutex seen_mutex;
  std::vector<std::string> details;  // of the Downloading statuses, in order
  core.set_change_listener([&] {
    const CoreStatus s = core.snapshot();
    std::lock_guard<std::mutex> lock(seen_mutex);
    if (s.phase == CorePhase::Downloading) details.push_back(s.detail);
  });
  play(false);
  core.set_change_listener(nullptr);
  EXPECT_EQ(core.snapshot().phase, CorePhase::Closing) << core.snapshot().message;
  EXPECT_EQ(read_text_file(game("flaky.bin")), flaky);

  // The kinds of detail in runs: S a speed, R the CDN not answering.
  std::string runs;
  for (const std::string& detail : details) {
    // Any detail that is neither the exact retry text nor one containing a speed becomes '?',
    // which breaks the expected "SRS".
    const char kind = detail == "Нет связи с CDN, повторяем…" ? 'R'
                      : detail.find("МБ/с") != std::string::npos ? 'S'
                                                                 : '?';
    // Only a change of kind is appended, so "SSSRRS" becomes "SRS".
    if (runs.empty() || runs.back() != kind) runs += kind;
  }
  EXPECT_EQ(runs, "SRS");
}

// The repair reads every file, also those the verify cache vouches for (a
// disk that rots a file changes none of its stamp), and brings back every
// file that is missing or differs, the player's changes too; the rest stays.
TEST_F(PlayHttpsTest, RepairRestoresEveryFileThatDiffersAndLeavesTheRest) {
  const std::map<std::string, std::string> published = {
      {"data/good.img", pattern(4000, 'g')},
      {"data/rotten.img", pattern(4000, 'r')},
      {"models/player.dff", "original model"},
      {"missing.txt", "was never there"},
  };
  // The manifest is built in a fixed order. A comma goes before every entry except the one right
  // after '['.
  std::string manifest = R"({"files":[)";
  for (const char* path :
       {"data/good.img", "data/rotten.img", "models/player.dff", "missing.txt"}) {
    const std::string& content = published.at(path);
    manifest += std::string(manifest.back() == '[' ? "" : ",") + R"({"path":")" + path +
                R"(","md5":")" + md5_hex(content) + R"(","size":)" +
                std::to_string(content.size()) + "}";
    serve(path, content);
  }
  set_manifest(manifest + "]}");
  write_text_file(game("data/good.img"), published.at("data/good.img"));
  write_text_file(game("models/player.dff"), "edited by the player");
  // Rotted in place: its record still holds, with the digest of before.
  write_text_file(game("data/rotten.img"), pattern(4000, 'x'));
  // Put an hour back, like the other tests' files that are older than the cache, so that the stamp
  // is not taken as changed within the cache's tick.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(test::fs_path(game("data/rotten.img")), old);
  {
    VerifyCache cache(game("z/verify_cache.bin"));
    // Stores the published digest under the rotten file's current stamp, as a record made before
    // the file went bad would be.
    cache.store("data/rotten.img", inspect_entry(game("data/rotten.img")).stamp,
                md5_hex(published.at("data/rotten.img")));
    std::filesystem::create_directories(test::fs_path(game("z")));
    ASSERT_TRUE(cache.save());
  }
  // Confirms the premise: a stamp-based lookup alone returns the stale good digest.
  ASSERT_EQ(VerifyCache(game("z/verify_cache.bin"))
                .lookup("data/rotten.img", inspect_entry(game("data/rotten.img")).stamp, false),
            md5_hex(published.at("data/rotten.img")))
      << "the cache alone would take the rotten file for a good one";
  // Taken before the repair, to show afterwards that the good file was not rewritten.
  const auto good_stamp = inspect_entry(game("data/good.img")).stamp;

  LogCapture log;
  RepairReport report = run_repair(core);
  ASSERT_TRUE(report.finished) << core.snapshot().message;
  // `missing.txt` is counted as checked. The restored list is compared as a vector, in manifest
  // order.
  EXPECT_EQ(report.checked, 4u);
  EXPECT_EQ(report.restored,
            (std::vector<std::string>{"data/rotten.img", "models/player.dff", "missing.txt"}));
  EXPECT_EQ(repair_summary(report),
            "Проверено файлов: 4. Восстановлено: 3\n"
            "data/rotten.img, models/player.dff, missing.txt");
  for (const auto& [path, content] : published) {
    EXPECT_EQ(read_text_file(game(path)), content) << path;
  }
  EXPECT_THAT(file_requests(), ::testing::UnorderedElementsAre(
                                   "data/rotten.img", "models/player.dff", "missing.txt"));
  EXPECT_TRUE(inspect_entry(game("data/good.img")).stamp == good_stamp) << "left untouched";
  EXPECT_EQ(core.snapshot().phase, CorePhase::Idle);
  EXPECT_TRUE(platform.launches().empty()) << "a repair does not start the game";
  EXPECT_TRUE(log.has("repair: 4 file(s) checked, 3 restored"));

  // The second repair finds everything matching, and the request count stays at three.
  report = run_repair(core);
  ASSERT_TRUE(report.finished);
  EXPECT_EQ(repair_summary(report), "Проверено файлов: 4. Все файлы в порядке.");
  EXPECT_EQ(file_requests().size(), 3u);
}

TEST(RepairSummary, NamesAFewRestoredFilesAndCountsTheRest) {
  struct Case {
    std::size_t restored;
    std::string text;
  };
  // At most five names are listed. With 7 restored, f0–f4 are named and the remaining 2 are
  // counted.
  const std::vector<Case> cases = {
      {0, "Проверено файлов: 12. Все файлы в порядке."},
      {1, "Проверено файлов: 12. Восстановлено: 1\nf0"},
      {5, "Проверено файлов: 12. Восстановлено: 5\nf0, f1, f2, f3, f4"},
      {7, "Проверено файлов: 12. Восстановлено: 7\nf0, f1, f2, f3, f4 и ещё 2"},
  };
  for (const Case& c : cases) {
    // Built as {finished, checked, restored}, with 12 files checked in every case.
    RepairReport report{true, 12, {}};
    for (std::size_t i = 0; i < c.restored; ++i) report.restored.push_back("f" + std::to_string(i));
    EXPECT_EQ(repair_summary(report), c.text) << c.restored;
  }
}

// A present file of an older version whose entry names a chunk index is
// brought up to date by its changed parts; the status says what that saves.
TEST_F(PlayHttpsTest, OlderVersionIsUpdatedByItsChangedPartsOnly) {
  // A 5 MiB pseudo-random file. The next version replaces 30000 bytes at 1 MiB, so only the chunks
  // around that region differ.
  const std::string old = test::pseudo_random(5 << 20, 11);
  std::string next = old;
  next.replace(1 << 20, 30000, test::pseudo_random(30000, 12));
  // The index describes the new version. Its SHA-256 and size go into the manifest entry so the
  // client can check the index it fetches.
  const std::string index_bytes = serialize_chunk_index(test::index_of(next));
  Sha256Digest digest{};
  ASSERT_TRUE(sha256_of(index_bytes.data(), index_bytes.size(), digest));
  const std::string index_path = chunk_index_path(md5_hex(next));
  write_text_file(game("models/gta3.img"), old);
  // "protected" makes the differing local copy count for replacement rather than being kept as a
  // player's change.
  set_manifest(R"({"files":[{"path":"models/gta3.img","md5":")" + md5_hex(next) + R"(","size":)" +
               std::to_string(next.size()) + R"(,"protected":true,"chunks":{"path":")" + index_path +
               R"(","size":)" + std::to_string(index_bytes.size()) + R"(,"sha256":")" + sha256_hex(digest) +
               R"("}}]})");
  serve("models/gta3.img", next);
  serve(index_path, index_bytes);
  std::set<std::string> messages;
  core.set_change_listener([&] {
    const CoreStatus status = core.snapshot();
    if (status.phase == CorePhase::Downloading) messages.insert(status.message);
  });

  LogCapture log;
  play(/*restore=*/false);

  EXPECT_EQ(core.snapshot().phase, CorePhase::Closing) << core.snapshot().message;
  EXPECT_TRUE(read_text_file(game("models/gta3.img")) == next);
  EXPECT_TRUE(log.contains("play: models/gta3.img: rebuilt from the local copy"));
  EXPECT_TRUE(log.contains("play: updating from the local copies saved"));
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
    return m.rfind("Загружаем только изменения файлов (экономия ", 0) == 0;
  }));
  // The lock is needed because server threads append to `ranges`. A non-empty list shows that
  // parts were requested as ranges.
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_FALSE(ranges.empty());
}

}  // namespace
}  // namespace zelvo::launcher
