// The transfer engine on servers that multiplex: how many transfers it runs
// at once, and what a failure, a dead node or a cancel does to them. The
// scripted client plays the server; a wrapper says whether it multiplexes
// and counts the fetches in flight. The clock stands still, so no window of
// throughput ever ends and the count moves only where a test makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/transfer/transfer_engine.hpp"
#include "files/file_digest.hpp"
#include "files/partial_downloads.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

using test::FakeHttpClient;
using test::LogCapture;
using test::read_text_file;
using test::TempDir;

const std::string kNode = "https://cdn-eu.test";
const std::string kOtherNode = "https://cdn-ru.test";
const std::string kBase = kNode + "/files";
const std::string kOtherBase = kOtherNode + "/files";

// Long enough for any machine; only a broken engine ever waits this long.
constexpr auto kPatience = std::chrono::seconds(20);

// The scripted client as a server that offers streams (or not), with the
// fetches in flight counted. A fetch can be held at its start until a
// number of fetches are in flight, or until the test lets it go.
class StreamingClient : public IHttpClient {
 public:
  explicit StreamingClient(FakeHttpClient& fake) : fake_(fake) {}

  // Fetches of URLs under prefix may run as this many streams.
  void offer_streams(const std::string& prefix, int streams) {
    std::lock_guard<std::mutex> lock(mutex_);
    offered_[prefix] = streams;
  }
  // The fetches that start from now on are held until count are in flight
  // at once (then every held one goes on, and no later one waits).
  void hold_until_in_flight(std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_count_ = count;
  }
  // Held fetches of URLs other than free_url wait until release().
  void hold_all_but(const std::string& free_url) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_url_ = free_url;
    gated_ = true;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    gated_ = false;
    released_ = true;
    changed_.notify_all();
  }
  // A fetch as a hook sees it: how many were in flight with it when it
  // started. Hooks run outside the client's lock, so they may run in
  // another order than the fetches started.
  struct Start {
    std::string url;
    std::size_t in_flight = 0;
  };
  using Hook = std::function<void(const Start& start)>;
  // Runs when a fetch starts, before any hold.
  void on_start(Hook hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_start_ = std::move(hook);
  }
  // Runs when a fetch goes on after its holds.
  void on_go(Hook hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_go_ = std::move(hook);
  }

  std::size_t most_in_flight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return most_;
  }
  int fetch_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fetches_;
  }

  FetchResult fetch(const std::string& url, const ResumeFrom& resume, DownloadSink& sink) override {
    Hook start;
    Hook go;
    Start now{url};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      now.in_flight = ++in_flight_;
      ++fetches_;
      most_ = std::max(most_, in_flight_);
      start = on_start_;
      go = on_go_;
      changed_.notify_all();
    }
    if (start) start(now);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (hold_count_ > 0) {
        changed_.wait_for(lock, kPatience, [this] { return in_flight_ >= hold_count_; });
        hold_count_ = 0;
      }
      if (gated_ && url != free_url_) changed_.wait_for(lock, kPatience, [this] { return released_; });
    }
    if (go) go(now);
    const FetchResult result = fake_.fetch(url, resume, sink);
    std::lock_guard<std::mutex> lock(mutex_);
    --in_flight_;
    return result;
  }
  int multiplexed_streams(const std::string& url) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [prefix, streams] : offered_) {
      if (url.rfind(prefix, 0) == 0) return streams;
    }
    return 1;
  }
  bool get(const std::string& url, std::string& body, int timeout_seconds) override {
    return fake_.get(url, body, timeout_seconds);
  }
  bool head(const std::string& url, int timeout_ms) override { return fake_.head(url, timeout_ms); }
  bool download(const std::string& url, const std::string& path,
                const ProgressFn& progress) override {
    return fake_.download(url, path, progress);
  }
  std::string last_error() const override { return fake_.last_error(); }
  void cancel() override { fake_.cancel(); }
  void reset_cancel() override { fake_.reset_cancel(); }

 private:
  FakeHttpClient& fake_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> offered_;
  std::size_t in_flight_ = 0;
  std::size_t most_ = 0;
  int fetches_ = 0;
  std::size_t hold_count_ = 0;
  std::string free_url_;
  bool gated_ = false;
  bool released_ = false;
  Hook on_start_;
  Hook on_go_;
};

std::string content_of(int i) {
  return std::string(200 + static_cast<std::size_t>(i), static_cast<char>('a' + i % 26));
}

class TransferStreamsTest : public ::testing::Test {
 protected:
  TransferStreamsTest() : client(http), platform(dir.file("game")) {
    std::filesystem::create_directories(test::fs_path(dir.file("game")));
    settings.at_once = 2;
    settings.first_streams = 8;
    settings.retry_delays_ms = {1, 1, 1};
    settings.clock = &clock;
    http.set_chunk_size(64);
  }

  // count files, served by both nodes.
  TransferBatch batch(int count) {
    TransferBatch b;
    b.folder = dir.file("game");
    for (int i = 0; i < count; ++i) {
      const std::string path = "f" + std::to_string(i) + ".bin";
      const std::string content = content_of(i);
      FakeHttpClient::Download answer;
      answer.content = content;
      answer.etag = "\"e\"";
      http.set_download(kBase + "/" + path, answer);
      http.set_download(kOtherBase + "/" + path, answer);
      b.files.push_back(
          TransferFile{path, md5_hex(content), static_cast<std::int64_t>(content.size()), {}, ""});
      b.planned_bytes += static_cast<std::int64_t>(content.size());
    }
    b.source = TransferSource{kBase, {kOtherBase}, {kOtherNode}};
    b.make_parent_folder = [this](const std::string& file) {
      return platform.ensure_parent_dir(file);
    };
    return b;
  }
  void expect_all_in_place(const TransferBatch& b, const TransferReport& report) {
    ASSERT_EQ(report.first_failure, SIZE_MAX);
    for (std::size_t i = 0; i < b.files.size(); ++i) {
      EXPECT_EQ(report.files[i].outcome, TransferOutcome::Done) << b.files[i].path;
      EXPECT_EQ(read_text_file(dir.file("game/" + b.files[i].path)),
                content_of(static_cast<int>(i)));
    }
  }

  TempDir dir;
  FakeHttpClient http;
  StreamingClient client;
  test::FakePlatform platform;
  test::FakeClock clock;
  TransferSettings settings;
};

// Streams where the server multiplexes, as many as asked first and never
// above the cap; lanes where it does not, or where the caller keeps to them.
TEST_F(TransferStreamsTest, RunsStreamsWhereTheServerMultiplexesAndLanesElsewhere) {
  struct Case {
    const char* name;
    int offered;  // by the server
    std::size_t first_streams;
    std::size_t most_streams;
    std::size_t in_flight;  // the most at once
  };
  const Case cases[] = {
      {"HTTP/2: the first count of streams", kMaxStreams, 8, kMaxStreams, 8},
      {"HTTP/1.1: the lanes", 1, 8, kMaxStreams, 2},
      {"asked for more than the cap", kMaxStreams, 100, 100, kMaxStreams},
      {"a server that takes fewer", 4, 8, kMaxStreams, 4},
      {"the caller keeps to lanes", kMaxStreams, 8, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http.reset_cancel();
    std::filesystem::remove_all(test::fs_path(dir.file("game")));
    std::filesystem::create_directories(test::fs_path(dir.file("game")));
    StreamingClient counted(http);
    counted.offer_streams(kNode, c.offered);
    counted.hold_until_in_flight(c.in_flight);
    settings.first_streams = c.first_streams;
    settings.most_streams = c.most_streams;
    const TransferBatch b = batch(60);
    const TransferReport report = run_transfers(counted, b, settings);
    expect_all_in_place(b, report);
    EXPECT_EQ(counted.most_in_flight(), c.in_flight);
  }
}

// The client learns that the server multiplexes from its first answer: the
// lanes the batch started with become streams from then on.
TEST_F(TransferStreamsTest, LanesBecomeStreamsOnceTheServerIsKnownToMultiplex) {
  std::atomic<bool> first_answer{false};
  client.on_go([this, &first_answer](const StreamingClient::Start&) {
    if (!first_answer.exchange(true)) {
      client.offer_streams(kNode, kMaxStreams);
      client.hold_until_in_flight(8);
    }
  });
  LogCapture log;
  const TransferBatch b = batch(60);
  const TransferReport report = run_transfers(client, b, settings);
  expect_all_in_place(b, report);
  EXPECT_EQ(client.most_in_flight(), 8u);
  EXPECT_TRUE(log.has("play: " + kBase + " multiplexes, up to 32 transfers as streams"));
}

// A failure worth a retry halves the streams; the failed file is retried on
// its stream and no file is lost. The others wait until the retry began, so
// every file taken after the failure sees the smaller count.
TEST_F(TransferStreamsTest, AFailureWorthARetryHalvesTheStreams) {
  client.offer_streams(kNode, kMaxStreams);
  TransferBatch b = batch(60);
  FakeHttpClient::Download cut;
  cut.content = content_of(0);
  cut.etag = "\"e\"";
  cut.error = "stream reset";
  cut.cut_at = 50;
  cut.failures = 1;
  http.set_download(kBase + "/f0.bin", cut);
  client.hold_all_but(kBase + "/f0.bin");
  std::mutex mutex;
  int f0_fetches = 0;
  std::vector<StreamingClient::Start> starts;
  client.on_start([&](const StreamingClient::Start& start) {
    std::lock_guard<std::mutex> lock(mutex);
    if (start.url == kBase + "/f0.bin" && ++f0_fetches == 2) client.release();
    starts.push_back(start);
  });
  LogCapture log;
  const TransferReport report = run_transfers(client, b, settings);
  expect_all_in_place(b, report);
  EXPECT_TRUE(log.has("play: 4 transfers at once, was 8"));
  EXPECT_TRUE(log.has("play: retry 1 of 3 for f0.bin in 1 ms after: stream reset"));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(f0_fetches, 2);
  // Files are taken in list order, so only the first eight can have been
  // taken before the failure; a thread may still reach the client with one
  // of them after the retry. Every later file waits for the streams held
  // when the failure came to drain below the halved count.
  std::vector<std::size_t> later_files;  // in flight at the start of each
  for (const StreamingClient::Start& start : starts) {
    const std::string name = start.url.substr(kBase.size() + 2);
    if (std::stoi(name) >= 8) later_files.push_back(start.in_flight);
  }
  ASSERT_FALSE(later_files.empty());
  EXPECT_LE(*std::max_element(later_files.begin(), later_files.end()), 4u);
}

// A node that dies under its streams hands every file to the next node;
// that one does not multiplex, so the lanes take over there.
TEST_F(TransferStreamsTest, StreamsOfADeadNodeMoveToTheNext) {
  client.offer_streams(kNode, kMaxStreams);
  http.set_down_prefix(kBase + "/");
  std::vector<std::string> switched;
  TransferBatch b = batch(40);
  b.node_switched = [&switched](const std::string& host) { switched.push_back(host); };
  LogCapture log;
  const TransferReport report = run_transfers(client, b, settings);
  expect_all_in_place(b, report);
  EXPECT_EQ(switched, std::vector<std::string>{kOtherNode});
  EXPECT_TRUE(log.has("play: node " + kBase + " stopped answering, continuing from " + kOtherBase));
  EXPECT_FALSE(log.has(kOtherBase + " multiplexes"));
  // Each file reached the next node once.
  const std::vector<FakeHttpClient::Call> calls = http.calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const FakeHttpClient::Call& call) {
                            return call.url.rfind(kOtherBase + "/", 0) == 0;
                          }),
            40);
}

// A cancel reaches every stream at once: the streams in flight stop and no
// new file starts.
TEST_F(TransferStreamsTest, ACancelStopsEveryStream) {
  client.offer_streams(kNode, kMaxStreams);
  client.hold_until_in_flight(8);
  std::atomic<bool> cancelled{false};
  std::once_flag once;
  // The first stream to go on cancels; the others go on only after it did.
  client.on_go([&](const StreamingClient::Start&) {
    std::call_once(once, [&] {
      cancelled.store(true);
      client.cancel();
    });
  });
  TransferBatch b = batch(60);
  b.stop = [&cancelled] { return cancelled.load(); };
  const TransferReport report = run_transfers(client, b, settings);
  EXPECT_EQ(report.first_failure, SIZE_MAX);
  EXPECT_EQ(client.fetch_count(), 8);
  for (std::size_t i = 0; i < b.files.size(); ++i) {
    EXPECT_TRUE(report.files[i].outcome == TransferOutcome::Stopped ||
                report.files[i].outcome == TransferOutcome::NotStarted)
        << b.files[i].path;
    EXPECT_FALSE(std::filesystem::exists(test::fs_path(dir.file("game/" + b.files[i].path))));
  }
}

}  // namespace
}  // namespace zelvo::launcher
