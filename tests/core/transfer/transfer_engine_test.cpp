// The transfer engine against the scripted HTTP client: resume, retries,
// failover, the byte meter, the throttle point and the per-file strategy.
#include "core/transfer/transfer_engine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/transfer/fetch_strategy.hpp"
#include "core/transfer/transfer_gate.hpp"
#include "core/transfer/partial_file.hpp"
#include "core/transfer/whole_file_fetch.hpp"
#include "files/file_digest.hpp"
#include "files/partial_downloads.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"
#include "tests/support/wait.hpp"

namespace zelvo::launcher {
namespace {

using test::FakeHttpClient;
using test::LogCapture;
using test::read_text_file;
using test::TempDir;
using test::write_text_file;

const std::string kNode = "https://cdn-eu.test";
const std::string kOtherNode = "https://cdn-ru.test";
const std::string kBase = kNode + "/launcher/pc/files";
const std::string kOtherBase = kOtherNode + "/launcher/pc/files";
const std::string kFiles = kBase + "/";
const std::string kOtherFiles = kOtherBase + "/";
const std::string kEtag = "\"e1\"";

std::string pattern(std::size_t size, char seed = 'a') {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i * 131) % 251);
  return s;
}

bool exists(const std::string& path) { return std::filesystem::exists(test::fs_path(path)); }

using Files = std::vector<std::pair<std::string, std::string>>;  // path, content

class TransferEngineTest : public ::testing::Test {
 protected:
  TransferEngineTest() : platform(dir.file("game")) {
    std::filesystem::create_directories(test::fs_path(dir.file("game")));
    settings.at_once = 4;
    settings.retry_delays_ms = {1, 1, 1};
    http.set_chunk_size(100);
  }

  std::string game(const std::string& rel) const { return dir.file("game/" + rel); }
  std::string part(const std::string& rel) const { return partial_path(dir.file("game"), rel); }
  // Served by both nodes with the same ETag.
  void serve(const std::string& rel, const std::string& content,
             FakeHttpClient::Download response = {}) {
    response.content = content;
    if (response.etag.empty()) response.etag = kEtag;
    http.set_download(kFiles + rel, response);
    http.set_download(kOtherFiles + rel, response);
  }
  void serve(const Files& files) {
    for (const auto& [path, content] : files) serve(path, content);
  }
  // What an earlier run left of rel: the first bytes of content and their record.
  void leave_part(const std::string& rel, const std::string& bytes, const std::string& content,
                  const std::string& recorded_md5 = "") {
    write_text_file(part(rel), bytes);
    ASSERT_TRUE(save_part_info(
        partial_info_path(dir.file("game"), rel),
        PartInfo{kFiles + rel, recorded_md5.empty() ? md5_hex(content) : recorded_md5,
                 static_cast<std::int64_t>(content.size()), kEtag, ""}));
  }
  TransferBatch batch(const Files& files) {
    TransferBatch b;
    b.folder = dir.file("game");
    for (const auto& [path, content] : files) {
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
  TransferReport run(const TransferBatch& b) { return run_transfers(http, b, settings); }
  std::vector<FakeHttpClient::Call> fetches() const {
    std::vector<FakeHttpClient::Call> out;
    for (const FakeHttpClient::Call& c : http.calls()) {
      if (c.method == "DOWNLOAD") out.push_back(c);
    }
    return out;
  }

  TempDir dir;
  FakeHttpClient http;
  test::FakePlatform platform;
  TransferSettings settings;
};

// What an earlier run left decides whether the file continues or starts anew;
// either way only the verified whole file replaces anything.
TEST_F(TransferEngineTest, ContinuesWhatAnEarlierRunLeftWhenItIsStillTheSameFile) {
  const std::string content = pattern(1000);
  struct Case {
    const char* name;
    std::string part;  // "" for none
    std::string recorded_md5;
    std::string server_etag;
    bool server_ranges;
    std::vector<std::int64_t> asked;  // the offset of each request, in order
    std::string log_line;
  };
  std::string damaged = content.substr(0, 400);
  damaged[10] ^= 0x55;
  const std::vector<Case> cases = {
      {"killed at 400 bytes",
       content.substr(0, 400),
       md5_hex(content),
       kEtag,
       true,
       {400},
       "play: continuing big.bin from byte 400"},
      {"server that ignores ranges",
       content.substr(0, 400),
       md5_hex(content),
       kEtag,
       false,
       {400},
       "play: big.bin: the server sent the whole file, starting it again"},
      {"file changed on the server",
       content.substr(0, 400),
       md5_hex(content),
       "\"e2\"",
       true,
       {400},
       "play: big.bin: the server sent the whole file, starting it again"},
      {"manifest digest changed",
       content.substr(0, 400),
       md5_hex("the old file"),
       kEtag,
       true,
       {0},
       ""},
      {"part larger than the file",
       content + "tail",
       md5_hex(content),
       kEtag,
       true,
       {0},
       "play: big.bin: the partial download is larger than the file, starting it again"},
      {"damaged bytes on disk",
       damaged,
       md5_hex(content),
       kEtag,
       true,
       {400, 0},
       "play: big.bin did not match its digest after continuing, fetching it again"},
      {"part already whole",
       content,
       md5_hex(content),
       kEtag,
       true,
       {},
       "play: continuing big.bin from byte 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    FakeHttpClient client;
    client.set_chunk_size(100);
    FakeHttpClient::Download response;
    response.content = content;
    response.etag = c.server_etag;
    response.ranges = c.server_ranges;
    client.set_download(kFiles + "big.bin", response);
    const std::string local_file = fresh.file("game/big.bin");
    write_text_file(local_file, "previous");
    write_text_file(partial_path(fresh.file("game"), "big.bin"), c.part);
    ASSERT_TRUE(save_part_info(partial_info_path(fresh.file("game"), "big.bin"),
                               PartInfo{kFiles + "big.bin", c.recorded_md5, 1000, kEtag, ""}));
    TransferBatch b = batch({{"big.bin", content}});
    b.folder = fresh.file("game");

    LogCapture log;
    const TransferReport report = run_transfers(client, b, settings);
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].outcome, TransferOutcome::Done) << report.files[0].reason;
    EXPECT_EQ(report.files[0].digest, md5_hex(content));
    std::vector<std::int64_t> asked;
    for (const FakeHttpClient::Call& call : client.calls()) {
      if (call.method != "DOWNLOAD") continue;
      asked.push_back(call.resume.offset);
      if (call.resume.offset > 0) {
        EXPECT_EQ(call.resume.validator, kEtag);
      }
    }
    EXPECT_EQ(asked, c.asked);
    if (!c.log_line.empty()) {
      EXPECT_TRUE(log.has(c.log_line));
    }
    EXPECT_TRUE(read_text_file(local_file) == content);
    EXPECT_FALSE(exists(partial_path(fresh.file("game"), "big.bin")));
    EXPECT_FALSE(exists(partial_info_path(fresh.file("game"), "big.bin")));
  }
}

// A resume answered with another range than asked is not asked again: the
// file starts over from its first byte.
TEST_F(TransferEngineTest, AResumeAnsweredWithAnotherRangeStartsTheFileAgain) {
  const std::string content = pattern(1000);
  leave_part("w.bin", content.substr(0, 400), content);
  FakeHttpClient::Download wrong;
  wrong.error = "download answered a range from byte 0 instead of 400";
  wrong.failure = FetchFailure::WrongRange;
  wrong.cut_at = 0;
  wrong.failures = 1;
  serve("w.bin", content, wrong);
  LogCapture log;
  const TransferReport report = run(batch({{"w.bin", content}}));
  EXPECT_EQ(report.files[0].outcome, TransferOutcome::Done) << report.files[0].reason;
  ASSERT_EQ(fetches().size(), 2u);
  EXPECT_EQ(fetches()[0].resume.offset, 400);
  EXPECT_EQ(fetches()[1].resume.offset, 0);
  EXPECT_TRUE(log.has("play: w.bin: the server answered another range than the one from byte 400, "
                      "starting it again"));
  EXPECT_TRUE(read_text_file(game("w.bin")) == content);
}

// A cut transfer is retried from where it stopped; so is one the user
// stopped, by the next batch.
TEST_F(TransferEngineTest, CutOrStoppedTransfersContinueWhereTheyStopped) {
  const std::string content = pattern(1000);
  FakeHttpClient::Download cut;
  cut.error = "connection reset";
  cut.cut_at = 300;
  cut.failures = 1;
  serve("cut.bin", content, cut);
  LogCapture log;
  TransferReport report = run(batch({{"cut.bin", content}}));
  EXPECT_EQ(report.files[0].outcome, TransferOutcome::Done) << report.files[0].reason;
  ASSERT_EQ(fetches().size(), 2u);
  EXPECT_EQ(fetches()[1].resume.offset, 300);
  EXPECT_EQ(fetches()[1].resume.validator, kEtag);
  EXPECT_TRUE(log.has("play: retry 1 of 3 for cut.bin in 1 ms after: connection reset"));
  EXPECT_TRUE(read_text_file(game("cut.bin")) == content);

  // Stopped at 40 % by the progress callback alone: the next batch asks for
  // the rest only.
  const std::string second = pattern(1000, 'q');
  serve("stop.bin", second);
  TransferBatch b = batch({{"stop.bin", second}});
  b.progress = [](const TransferProgress& p) { return p.completed < 400; };
  report = run(b);
  EXPECT_EQ(report.files[0].outcome, TransferOutcome::Stopped);
  EXPECT_EQ(report.first_failure, SIZE_MAX);
  EXPECT_EQ(report.last_started, "stop.bin");
  const std::int64_t kept = static_cast<std::int64_t>(read_text_file(part("stop.bin")).size());
  EXPECT_GE(kept, 400);
  EXPECT_LT(kept, 1000);
  EXPECT_FALSE(exists(game("stop.bin")));
  b.progress = nullptr;
  report = run(b);
  EXPECT_EQ(report.files[0].outcome, TransferOutcome::Done);
  EXPECT_EQ(fetches().back().resume.offset, kept);
  EXPECT_TRUE(read_text_file(game("stop.bin")) == second);
}

// A launcher killed in the middle of a large file leaves a partial download
// the next run continues: its record is on disk while the bytes arrive.
TEST_F(TransferEngineTest, ALargeTransferRecordsItsBytesOnTheWay) {
  const std::string content = pattern(3 << 20);
  serve("big.img", content);
  http.set_chunk_size(64 << 10);
  TransferBatch b = batch({{"big.img", content}});
  bool recorded = false;
  b.progress = [&](const TransferProgress& p) {
    if (p.completed < (2 << 20)) return true;
    recorded = exists(partial_info_path(dir.file("game"), "big.img"));
    return false;
  };
  ASSERT_EQ(run(b).files[0].outcome, TransferOutcome::Stopped);
  EXPECT_TRUE(recorded);
  b.progress = nullptr;
  EXPECT_EQ(run(b).files[0].outcome, TransferOutcome::Done);
  EXPECT_GE(fetches().back().resume.offset, 2 << 20);
  EXPECT_TRUE(read_text_file(game("big.img")) == content);
}

// One file that cannot be had stops the others; what they fetched stays, and
// the client the engine cancelled to stop them is usable again.
TEST_F(TransferEngineTest, OneFailingFileStopsTheOthersAndKeepsWhatTheyFetched) {
  Files files;
  for (int i = 0; i < 8; ++i)
    files.emplace_back("f" + std::to_string(i) + ".bin", pattern(5000, static_cast<char>('a' + i)));
  serve(files);
  http.set_download(kFiles + "f5.bin",
                    FakeHttpClient::Download{"", true, "download failed: 404", "", true, -1,
                                             FetchFailure::Status});
  const TransferReport report = run(batch(files));
  ASSERT_EQ(report.first_failure, 5u);
  EXPECT_EQ(report.files[5].outcome, TransferOutcome::NetworkFailed);
  EXPECT_EQ(report.files[5].reason, "download failed: 404");
  EXPECT_EQ(report.files[5].url, kFiles + "f5.bin");
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i == 5) continue;
    const auto& [path, content] = files[i];
    // Either in place whole, or its bytes wait in its partial download.
    if (report.files[i].outcome == TransferOutcome::Done) {
      EXPECT_TRUE(read_text_file(game(path)) == content) << path;
    } else if (exists(part(path))) {
      EXPECT_EQ(content.rfind(read_text_file(part(path)), 0), 0u) << path;
    }
  }
  EXPECT_FALSE(http.cancelled());
}

// The node that dies mid-batch hands over to the other one, which serves the
// rest; each file continues from its partial download there.
TEST_F(TransferEngineTest, NodeThatDiesHandsOverToTheOther) {
  Files files;
  for (int i = 0; i < 6; ++i)
    files.emplace_back("f" + std::to_string(i) + ".bin", pattern(3000, static_cast<char>('a' + i)));
  serve(files);
  FakeHttpClient::Download dying;
  dying.error = "connection reset";
  dying.cut_at = 1000;
  serve("f2.bin", files[2].second, dying);
  http.set_download(kOtherFiles + "f2.bin",
                    FakeHttpClient::Download{files[2].second, true, "", kEtag});
  // The node goes on the retry after the cut.
  std::atomic<int> f2_calls{0};
  http.set_hook([this, &f2_calls](const FakeHttpClient::Call& call) {
    if (call.url == kFiles + "f2.bin" && ++f2_calls == 2) {
      http.set_down_prefix(kNode + "/launcher/pc/files/");
    }
  });
  std::vector<std::string> switched;
  TransferBatch b = batch(files);
  b.node_switched = [&switched](const std::string& host) { switched.push_back(host); };
  LogCapture log;
  const TransferReport report = run(b);
  EXPECT_EQ(report.first_failure, SIZE_MAX);
  EXPECT_TRUE(log.has("play: node " + kBase + " stopped answering, continuing from " + kOtherBase));
  EXPECT_EQ(switched, std::vector<std::string>{kOtherNode});
  for (const auto& [path, content] : files)
    EXPECT_TRUE(read_text_file(game(path)) == content) << path;
  bool resumed_there = false;
  for (const FakeHttpClient::Call& call : fetches()) {
    if (call.url == kOtherFiles + "f2.bin" && call.resume.offset == 1000) resumed_there = true;
  }
  EXPECT_TRUE(resumed_there);
}

// The meter never goes back, also when a file it credited with bytes from
// disk starts again from zero, and it ends at what the files hold.
TEST_F(TransferEngineTest, TheMeterNeverGoesBack) {
  const std::string big = pattern(1000);
  const std::string small = pattern(300, 'k');
  FakeHttpClient::Download no_ranges;
  no_ranges.ranges = false;
  serve("big.bin", big, no_ranges);
  serve("small.bin", small);
  leave_part("big.bin", big.substr(0, 400), big);
  settings.at_once = 1;
  std::vector<TransferProgress> seen;
  TransferBatch b = batch({{"big.bin", big}, {"small.bin", small}});
  b.progress = [&seen](const TransferProgress& p) {
    seen.push_back(p);
    return true;
  };
  const TransferReport report = run(b);
  EXPECT_EQ(report.first_failure, SIZE_MAX);
  ASSERT_FALSE(seen.empty());
  std::vector<std::string> started;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      EXPECT_GE(seen[i].completed, seen[i - 1].completed);
      EXPECT_GE(seen[i].file_fraction, seen[i - 1].file_fraction);
    }
    EXPECT_LE(seen[i].completed, b.planned_bytes);
    EXPECT_EQ(seen[i].planned, b.planned_bytes);
    if (seen[i].started != nullptr) {
      started.push_back(seen[i].started->path);
      EXPECT_EQ(seen[i].url, kFiles + seen[i].started->path);
      EXPECT_EQ(seen[i].local, game(seen[i].started->path));
    }
  }
  EXPECT_EQ(started, (std::vector<std::string>{"big.bin", "small.bin"}));
  EXPECT_EQ(seen.front().completed, 400);  // credited from disk at its start
  EXPECT_EQ(seen.back().completed, b.planned_bytes);
  EXPECT_EQ(seen.back().from_disk, 400);
  EXPECT_FLOAT_EQ(seen.back().file_fraction, 0.5f);  // small.bin ends with its last bytes
}

// Every received byte passes the throttle; one that holds them holds the
// transfer, and it goes on when the throttle lets it.
TEST_F(TransferEngineTest, EveryByteWaitsAtTheThrottle) {
  class HoldingThrottle : public TransferThrottle {
   public:
    bool pass(std::size_t bytes) override {
      if (calls.fetch_add(1) == 0) held.get_future().wait();
      passed += bytes;
      return true;
    }
    std::atomic<int> calls{0};
    std::atomic<std::size_t> passed{0};
    std::promise<void> held;
  };
  const Files files = {{"a.bin", pattern(700)}, {"b.bin", pattern(500, 'b')}};
  serve(files);
  settings.at_once = 1;
  HoldingThrottle throttle;
  std::atomic<int> events{0};
  TransferBatch b = batch(files);
  b.throttle = &throttle;
  b.progress = [&events](const TransferProgress&) {
    ++events;
    return true;
  };
  auto done = std::async(std::launch::async, [&] { return run(b); });
  ASSERT_TRUE(test::wait_until([&] { return throttle.calls.load() == 1; }));
  // Held with its first 100 bytes, which count only once they pass: the
  // start, nothing more.
  EXPECT_EQ(events.load(), 1);
  EXPECT_EQ(fetches().size(), 1u);
  throttle.held.set_value();
  const TransferReport report = done.get();
  EXPECT_EQ(report.first_failure, SIZE_MAX);
  EXPECT_EQ(throttle.passed.load(), 1200u);
  for (const auto& [path, content] : files)
    EXPECT_TRUE(read_text_file(game(path)) == content) << path;
}

// Under a bandwidth limit the progress moves with the bytes the gate lets
// through, in small steps, every second at least, however large the batches
// the transfer brings (here 4 MiB at once, at 1 MiB/s).
TEST_F(TransferEngineTest, UnderALimitTheProgressMovesEverySecond) {
  using namespace std::chrono_literals;
  const Files files = {{"big.bin", pattern(4 << 20)}};
  serve(files);
  http.set_chunk_size(4 << 20);
  test::FakeClock clock;
  TransferGate gate({}, &clock);
  gate.set_limit(1 << 20);
  struct Seen {
    IClock::time_point when;
    std::int64_t completed;
  };
  std::mutex seen_mutex;
  std::vector<Seen> seen;
  TransferBatch b = batch(files);
  b.throttle = &gate;
  b.progress = [&](const TransferProgress& p) {
    std::lock_guard<std::mutex> lock(seen_mutex);
    seen.push_back({clock.now(), p.completed});
    return true;
  };
  auto done = std::async(std::launch::async, [&] { return run(b); });
  // Time moves only while the transfer waits at the gate.
  while (done.wait_for(0s) != std::future_status::ready) {
    ASSERT_TRUE(test::wait_until(
        [&] { return clock.waiters() > 0 || done.wait_for(0s) == std::future_status::ready; }));
    if (clock.waiters() > 0) clock.advance(50ms);
  }
  EXPECT_EQ(done.get().first_failure, SIZE_MAX);
  EXPECT_TRUE(read_text_file(game("big.bin")) == files[0].second);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().completed, 4 << 20);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_LE(seen[i].completed - seen[i - 1].completed, static_cast<std::int64_t>(kThrottleStep));
    EXPECT_LT(seen[i].when - seen[i - 1].when, 1s);
  }
  // Paid at the limit: 4 MiB less the bucket's first 128 KiB.
  EXPECT_GE(clock.elapsed(), 3800ms);
  EXPECT_LE(clock.elapsed(), 4s);
}

// A file may come another way than the whole file in one request (a delta
// from local chunks, say): the engine uses the strategy the batch picks for
// it, and still checks the digest and puts the file in place.
TEST_F(TransferEngineTest, EachFileComesThroughTheStrategyItsBatchPicks) {
  // Fills the partial download from memory through the engine's meter.
  class FromMemory : public FetchStrategy {
   public:
    explicit FromMemory(std::string bytes) : bytes_(std::move(bytes)) {}
    TransferResult fetch(PartialFile& file, TransferLane& lane) override {
      TransferResult result;
      file.restart();
      if (!file.file.open_resume(file.part, 0) || !file.file.write(bytes_.data(), bytes_.size())) {
        result.outcome = TransferOutcome::WriteFailed;
        return result;
      }
      file.content.update(bytes_.data(), bytes_.size());
      file.bytes = static_cast<std::int64_t>(bytes_.size());
      result.outcome = lane.received(file.bytes, bytes_.size()) ? TransferOutcome::Done
                                                                : TransferOutcome::Stopped;
      return result;
    }

   private:
    std::string bytes_;
  };
  const Files files = {{"local.bin", pattern(800)}, {"net.bin", pattern(500, 'n')}};
  serve(files);
  FromMemory right(files[0].second);
  WholeFileFetch whole_file;
  TransferBatch b = batch(files);
  b.strategy = [&](const TransferFile& file) -> FetchStrategy& {
    return file.path == "local.bin" ? static_cast<FetchStrategy&>(right) : whole_file;
  };
  TransferReport report = run(b);
  EXPECT_EQ(report.first_failure, SIZE_MAX);
  EXPECT_EQ(report.files[0].digest, md5_hex(files[0].second));
  for (const auto& [path, content] : files)
    EXPECT_TRUE(read_text_file(game(path)) == content) << path;
  EXPECT_EQ(http.urls("DOWNLOAD"), std::vector<std::string>{kFiles + "net.bin"});

  // Bytes that are not the file never replace it.
  write_text_file(game("local.bin"), "previous");
  FromMemory wrong("not the file");
  b = batch({{"local.bin", files[0].second}});
  b.strategy = [&](const TransferFile&) -> FetchStrategy& { return wrong; };
  report = run(b);
  EXPECT_EQ(report.first_failure, 0u);
  EXPECT_EQ(report.files[0].outcome, TransferOutcome::Corrupt);
  EXPECT_EQ(report.files[0].digest, md5_hex("not the file"));
  EXPECT_EQ(read_text_file(game("local.bin")), "previous");
}

}  // namespace
}  // namespace zelvo::launcher
