// The transfer engine through the libcurl client against a real HTTPS server
// on loopback: Range and If-Range, connections reused by the transfers, and
// Debian's nginx over HTTP/2 with the transfers as streams of one connection.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/transfer/transfer_engine.hpp"
#include "core/transfer/transfer_gate.hpp"
#include "files/file_digest.hpp"
#include "files/partial_downloads.hpp"
#include "net/curl_http_client.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/nginx_test_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"
#include "tests/support/tls_test_server.hpp"
#include "tests/support/wait.hpp"

namespace zelvo::launcher {
namespace {

using test::LogCapture;
using test::pattern;
using test::read_text_file;
using test::TempDir;
using test::TlsTestServer;

class TransferHttpsTest : public ::testing::Test {
 protected:
  TransferHttpsTest() : client(server.ca_file()) {
    std::filesystem::create_directories(test::fs_path(dir.file("game")));
    settings.retry_delays_ms = {};
    httplib::Server& s = server.server();
    // The first answer is cut after a third; later ones are a static file's.
    s.Get("/files/resume.bin", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ranges_asked.push_back(req.get_header_value("Range") + " " +
                               req.get_header_value("If-Range"));
        if (ranges_asked.size() > 1) {
          test::answer_file(req, res, resumable, "\"r1\"");
          return;
        }
      }
      res.set_header("ETag", "\"r1\"");
      res.set_content_provider(resumable.size(), "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 return sink.write(resumable.data(), resumable.size() / 3);
                               });
    });
    s.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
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
  TransferBatch batch(const std::vector<std::pair<std::string, std::string>>& wanted) {
    TransferBatch b;
    b.folder = dir.file("game");
    for (const auto& [path, content] : wanted) {
      b.files.push_back(
          TransferFile{path, md5_hex(content), static_cast<std::int64_t>(content.size()), {}, ""});
      b.planned_bytes += static_cast<std::int64_t>(content.size());
    }
    b.source.base = server.url("/files");
    b.make_parent_folder = [](const std::string& file) {
      std::filesystem::create_directories(test::fs_path(file).parent_path());
      return true;
    };
    return b;
  }

  TempDir dir;
  TlsTestServer server;
  CurlHttpClient client;
  TransferSettings settings;
  std::mutex mutex;
  std::map<std::string, std::string> files;
  const std::string resumable = pattern(900000, 'r');
  std::vector<std::string> ranges_asked;
};

// A cut transfer goes on where it stopped the next time, with Range and If-Range.
TEST_F(TransferHttpsTest, CutTransferContinuesInTheNextBatch) {
  const TransferBatch b = batch({{"resume.bin", resumable}});
  TransferReport report = run_transfers(client, b, settings);
  EXPECT_EQ(report.first_failure, 0u);
  EXPECT_EQ(report.files[0].outcome, TransferOutcome::NetworkFailed);
  EXPECT_EQ(std::filesystem::file_size(test::fs_path(partial_path(dir.file("game"), "resume.bin"))),
            300000u);

  LogCapture log;
  report = run_transfers(client, b, settings);
  EXPECT_EQ(report.files[0].outcome, TransferOutcome::Done) << report.files[0].reason;
  EXPECT_TRUE(read_text_file(game("resume.bin")) == resumable);
  EXPECT_TRUE(log.has("play: continuing resume.bin from byte 300000"));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(ranges_asked, (std::vector<std::string>{" ", "bytes=300000- \"r1\""}));
}

// A transfer cut on the way says so from its failure until bytes come again,
// so that no speed measured before the cut is shown while it waits to retry.
TEST_F(TransferHttpsTest, ACutTransferReportsRetryingUntilBytesComeAgain) {
  settings.retry_delays_ms = {1};
  TransferBatch b = batch({{"resume.bin", resumable}});
  struct Event {
    bool retrying;
    std::int64_t completed;
  };
  std::vector<Event> events;
  b.progress = [&events](const TransferProgress& p) {
    events.push_back({p.retrying, p.completed});
    return true;
  };
  const TransferReport report = run_transfers(client, b, settings);
  ASSERT_EQ(report.files[0].outcome, TransferOutcome::Done) << report.files[0].reason;
  EXPECT_TRUE(read_text_file(game("resume.bin")) == resumable);

  // The flag's runs, with the bytes held when each began.
  std::vector<Event> runs;
  for (const Event& e : events) {
    if (runs.empty() || runs.back().retrying != e.retrying) runs.push_back(e);
  }
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_FALSE(runs[0].retrying);
  EXPECT_TRUE(runs[1].retrying);
  EXPECT_EQ(runs[1].completed, 300000) << "the cut came after a third";
  EXPECT_FALSE(runs[2].retrying);
  EXPECT_GT(runs[2].completed, runs[1].completed) << "cleared by bytes that arrived";
}

// Many files over several connections at once, each reused for the next file.
TEST_F(TransferHttpsTest, ManyFilesTravelOverAFewReusedConnections) {
  std::vector<std::pair<std::string, std::string>> wanted;
  for (int i = 0; i < 40; ++i) {
    const std::string path = "many/" + std::to_string(i) + ".bin";
    const std::string content =
        pattern(20000 + static_cast<std::size_t>(i), static_cast<char>('a' + i % 20));
    wanted.emplace_back(path, content);
    std::lock_guard<std::mutex> lock(mutex);
    files[path] = content;
  }
  settings.at_once = 4;
  const TransferReport report = run_transfers(client, batch(wanted), settings);
  EXPECT_EQ(report.first_failure, SIZE_MAX);
  for (const auto& [path, content] : wanted)
    EXPECT_TRUE(read_text_file(game(path)) == content) << path;
  EXPECT_EQ(server.requests().size(), 40u);
  // One per transfer at once.
  EXPECT_LE(server.connections(), settings.at_once);
}

// Counts what the gate lets through, and when it has held every transfer.
class CountingGate : public TransferThrottle {
 public:
  explicit CountingGate(TransferGate& gate) : gate_(gate) {}
  bool pass(std::size_t bytes) override {
    if (!gate_.pass(bytes)) return false;
    passed += static_cast<std::int64_t>(bytes);
    return true;
  }
  std::atomic<std::int64_t> passed{0};

 private:
  TransferGate& gate_;
};

// Two transfers at once share one limit: what they passed never exceeds the
// bucket plus the rate times the time the test counted (a slow machine only
// lowers the ratio).
TEST_F(TransferHttpsTest, OneLimitPacesEveryTransferTogether) {
  constexpr std::int64_t kRate = 1024 * 1024;
  std::vector<std::pair<std::string, std::string>> wanted;
  for (const char* path : {"paced/a.bin", "paced/b.bin"}) {
    wanted.emplace_back(path, pattern(512 * 1024, path[6]));
    std::lock_guard<std::mutex> lock(mutex);
    files[path] = wanted.back().second;
  }
  TransferGate gate;
  CountingGate counting(gate);
  TransferBatch b = batch(wanted);
  b.throttle = &counting;
  settings.at_once = 2;
  const auto start = std::chrono::steady_clock::now();
  gate.set_limit(kRate);
  const TransferReport report = run_transfers(client, b, settings);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(report.first_failure, SIZE_MAX) << report.files[report.first_failure].reason;
  for (const auto& [path, content] : wanted) EXPECT_TRUE(read_text_file(game(path)) == content);
  const double bound = static_cast<double>(TransferGate::burst_for(kRate)) + kRate * seconds;
  const double ratio = static_cast<double>(counting.passed.load()) / bound;
  std::printf("limited transfers: %lld bytes in %.2f s, %.2f of the bound\n",
              static_cast<long long>(counting.passed.load()), seconds, ratio);
  EXPECT_EQ(counting.passed.load(), 1024 * 1024);
  EXPECT_LE(ratio, 1.0);
}

// Paused, a transfer reads nothing more: no byte is counted while it is held,
// however long other work goes on; resumed, it ends with the exact file. A
// cancel while paused ends the transfers and keeps their partial download.
TEST_F(TransferHttpsTest, PauseHoldsTransfersUntilResumeOrCancel) {
  const std::string content = pattern(4 * 1024 * 1024, 'p');
  {
    std::lock_guard<std::mutex> lock(mutex);
    files["held.bin"] = content;
    files["note.txt"] = "note";
  }
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "resumed");
    std::filesystem::remove(test::fs_path(game("held.bin")));
    std::atomic<bool> cancelled{false};
    TransferGate gate([&cancelled] { return cancelled.load(); });
    std::atomic<std::int64_t> counted{0};
    std::atomic<bool> paused_once{false};
    TransferBatch b = batch({{"held.bin", content}});
    b.throttle = &gate;
    b.stop = [&cancelled] { return cancelled.load(); };
    b.progress = [&](const TransferProgress& p) {
      counted = p.completed;
      if (p.completed > 0 && !paused_once.exchange(true)) gate.pause();
      return true;
    };
    settings.at_once = 1;
    auto done = std::async(std::launch::async, [&] { return run_transfers(client, b, settings); });
    ASSERT_TRUE(test::wait_until([&] { return gate.waiting() == 1; }));
    const std::int64_t held_at = counted.load();
    EXPECT_GT(held_at, 0);
    EXPECT_LT(held_at, static_cast<std::int64_t>(content.size()));
    // Other requests to the same server come and go meanwhile.
    CurlHttpClient other(server.ca_file());
    for (int i = 0; i < 5; ++i) {
      std::string body;
      EXPECT_TRUE(other.get(server.url("/files/note.txt"), body, 30));
    }
    EXPECT_EQ(counted.load(), held_at) << "bytes were counted while paused";
    EXPECT_EQ(gate.waiting(), 1u);
    if (cancel) {
      cancelled = true;
      gate.wake();
    } else {
      gate.resume();
    }
    const TransferReport report = done.get();
    if (cancel) {
      EXPECT_EQ(report.files[0].outcome, TransferOutcome::Stopped);
      EXPECT_FALSE(std::filesystem::exists(test::fs_path(game("held.bin"))));
      const std::string part = partial_path(dir.file("game"), "held.bin");
      EXPECT_TRUE(std::filesystem::exists(test::fs_path(part)));
    } else {
      ASSERT_EQ(report.first_failure, SIZE_MAX) << report.files[0].reason;
      EXPECT_TRUE(read_text_file(game("held.bin")) == content);
    }
  }
}

// Against nginx over HTTP/2: once the first answer shows that the server
// multiplexes, the files travel as streams of one connection, many at once.
// nginx paces every answer, so each file takes a while and the streams overlap.
TEST(TransferHttp2Test, ManyFilesTravelAsStreamsOfOneConnection) {
  TempDir dir;
  constexpr int kFiles = 48;
  std::vector<std::pair<std::string, std::string>> wanted;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = "d" + std::to_string(i % 3) + "/" + std::to_string(i) + ".bin";
    wanted.emplace_back(path, pattern(60000 + static_cast<std::size_t>(i) * 97,
                                      static_cast<char>('a' + i % 20)));
    test::write_text_file(dir.file("www/files/" + path), wanted.back().second);
  }
  test::NginxTestServer nginx(dir.file("www"), "    limit_rate 100k;");
  if (!nginx.available()) GTEST_SKIP() << nginx.why_not();
  CurlHttpClient client(nginx.ca_file());
  std::filesystem::create_directories(test::fs_path(dir.file("game")));

  TransferBatch b;
  b.folder = dir.file("game");
  for (const auto& [path, content] : wanted) {
    b.files.push_back(
        TransferFile{path, md5_hex(content), static_cast<std::int64_t>(content.size()), {}, ""});
    b.planned_bytes += static_cast<std::int64_t>(content.size());
  }
  b.source.base = nginx.url("/files");
  b.make_parent_folder = [](const std::string& file) {
    std::filesystem::create_directories(test::fs_path(file).parent_path());
    return true;
  };
  // Files started and not yet finished, at most, as the meter saw them.
  std::size_t started = 0;
  std::size_t most_on_the_way = 0;
  b.progress = [&](const TransferProgress& p) {
    if (p.started != nullptr) ++started;
    const auto finished = static_cast<std::size_t>(p.file_fraction * kFiles + 0.5f);
    most_on_the_way = std::max(most_on_the_way, started - finished);
    return true;
  };
  TransferSettings settings;
  settings.at_once = 1;
  settings.retry_delays_ms = {};
  LogCapture log;
  const TransferReport report = run_transfers(client, b, settings);
  ASSERT_EQ(report.first_failure, SIZE_MAX) << report.files[report.first_failure].reason;
  for (const auto& [path, content] : wanted) {
    EXPECT_TRUE(read_text_file(dir.file("game/" + path)) == content) << path;
  }
  EXPECT_TRUE(log.has("play: " + nginx.url("/files") + " multiplexes, up to 32 transfers as streams"));
  std::set<std::string> connections;
  for (const std::string& line : nginx.access_log(kFiles)) {
    EXPECT_NE(line.find(" HTTP/2.0 200 "), std::string::npos) << line;
    connections.insert(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(connections.size(), 1u);
  // One lane asked for; eight streams at first.
  EXPECT_GE(most_on_the_way, 4u);
}

}  // namespace
}  // namespace zelvo::launcher
