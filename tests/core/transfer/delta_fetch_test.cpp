// A changed file rebuilt from its older version through the transfer engine
// and the libcurl client against a real HTTPS server on loopback: the chunk
// index, the ranges, and every way back to the whole file.
#include "core/transfer/delta_fetch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/transfer/transfer_engine.hpp"
#include "files/chunk_index.hpp"
#include "files/content_chunks.hpp"
#include "files/file_digest.hpp"
#include "files/partial_downloads.hpp"
#include "files/sha256.hpp"
#include "net/curl_http_client.hpp"
#include "tests/files/chunk_test_data.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"
#include "tests/support/tls_test_server.hpp"

namespace zelvo::launcher {
namespace {

using test::LogCapture;
using test::chunks_of;
using test::index_of;
using test::pseudo_random;
using test::read_text_file;
using test::TempDir;
using test::TlsTestServer;

constexpr std::size_t kMiB = 1 << 20;
// A chunk on each side of a change may be fetched with it.
constexpr std::int64_t kChunkSlack = 2 * 256 * 1024;

// Game-archive-like content: entries of mixed sizes.
std::string archive(std::size_t size, std::uint64_t seed) {
  std::string out;
  for (std::uint64_t n = 0; out.size() < size; ++n) {
    const std::size_t entry = 2000 + (seed * 7919 + n * 104729) % 300000;
    out += pseudo_random(std::min(entry, size - out.size()), seed * 1000 + n);
  }
  return out;
}

ChunkIndexRef ref_of(const std::string& index_bytes) {
  ChunkIndexRef ref;
  ref.path = ".chunks/" + md5_hex(index_bytes) + ".idx";
  ref.size = static_cast<std::int64_t>(index_bytes.size());
  EXPECT_TRUE(sha256_of(index_bytes.data(), index_bytes.size(), ref.sha256));
  return ref;
}

class DeltaFetchTest : public ::testing::Test {
 protected:
  DeltaFetchTest() : client(server.ca_file()) {
    std::filesystem::create_directories(test::fs_path(dir.file("game")));
    settings.retry_delays_ms = {};
    server.server().Get(
        R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
          std::lock_guard<std::mutex> lock(mutex);
          const auto it = served.find(req.matches[1]);
          if (it == served.end()) {
            res.status = 404;
            return;
          }
          const std::string& content = it->second;
          if (it->first == "archive.bin") {
            std::int64_t bytes = static_cast<std::int64_t>(content.size());
            if (ranges && req.ranges.size() == 1) {
              const auto [first, last] = req.ranges.front();
              bytes = (last < 0 ? static_cast<std::int64_t>(content.size()) - 1 : last) - first + 1;
              asked.emplace_back(first, bytes);
              if (wrong_ranges) {
                // A range, but not the one asked for.
                const std::string part = content.substr(static_cast<std::size_t>(first) + 1,
                                                        static_cast<std::size_t>(bytes));
                const_cast<httplib::Ranges&>(req.ranges).clear();
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(first + 1) + "-" +
                                                    std::to_string(first + bytes) + "/" +
                                                    std::to_string(content.size()));
                res.set_content(part, "application/octet-stream");
                return;
              }
              if (cut_ranges > 0) {
                // Half the range, then the connection drops.
                --cut_ranges;
                const std::string part = content.substr(static_cast<std::size_t>(first),
                                                        static_cast<std::size_t>(bytes));
                const_cast<httplib::Ranges&>(req.ranges).clear();
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                    std::to_string(first + bytes - 1) + "/" +
                                                    std::to_string(content.size()));
                res.set_content_provider(
                    part.size(), "application/octet-stream",
                    [part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                      if (offset > 0) return false;
                      return sink.write(part.data(), part.size() / 2);
                    });
                return;
              }
            }
            file_bytes += bytes;
            ++file_requests;
          }
          test::answer_file(req, res, content, "\"v2\"", ranges);
        });
    server.start();
  }

  std::string game(const std::string& rel) const { return dir.file("game/" + rel); }

  // Publishes next with index_bytes as its chunk index (a real one when empty)
  // and puts old in the game folder.
  TransferBatch publish(const std::string& old, const std::string& next,
                        std::string index_bytes = {}) {
    if (index_bytes.empty()) index_bytes = serialize_chunk_index(index_of(next));
    test::write_text_file(game("archive.bin"), old);
    TransferFile file{"archive.bin", md5_hex(next), static_cast<std::int64_t>(next.size()),
                      ref_of(index_bytes), ""};
    {
      std::lock_guard<std::mutex> lock(mutex);
      served["archive.bin"] = next;
      served[file.chunks.path] = index_bytes;
      file_bytes = 0;
      file_requests = 0;
    }
    TransferBatch b;
    b.folder = dir.file("game");
    b.files.push_back(file);
    b.planned_bytes = file.size;
    b.source.base = server.url("/files");
    b.make_parent_folder = [](const std::string& path) {
      std::filesystem::create_directories(test::fs_path(path).parent_path());
      return true;
    };
    b.progress = [this](const TransferProgress& p) {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(p);
      return !stop_when || !stop_when(p);
    };
    b.strategy = [this](const TransferFile&) -> FetchStrategy& { return delta; };
    seen.clear();
    return b;
  }

  TransferReport run(const TransferBatch& b) { return run_transfers(client, b, settings); }

  // Progress never went back, and ended with the planned total reached.
  void expect_steady_progress() {
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 1; i < seen.size(); ++i) {
      EXPECT_GE(seen[i].completed, seen[i - 1].completed);
      EXPECT_LE(seen[i].planned, seen[i - 1].planned);
      EXPECT_LE(seen[i].completed, seen[i].planned);
    }
  }

  TempDir dir;
  TlsTestServer server;
  CurlHttpClient client;
  TransferSettings settings;
  DeltaSettings delta_settings{DeltaLimits{0.70, 512}, 4, 2};
  DeltaFetch delta{dir.file("game"), delta_settings};
  std::mutex mutex;
  std::map<std::string, std::string> served;
  bool ranges = true;
  int cut_ranges = 0;  // range answers still to cut half way
  bool wrong_ranges = false;  // answer each range request with the range one byte later
  std::vector<std::pair<std::int64_t, std::int64_t>> asked;  // ranges: first byte, length
  std::int64_t file_bytes = 0;  // of archive.bin, as the server sent them
  int file_requests = 0;
  std::vector<TransferProgress> seen;
  std::function<bool(const TransferProgress&)> stop_when;
};

struct VersionChange {
  const char* name;
  std::function<std::string(const std::string&)> make;
  std::int64_t max_fetch;  // bytes of the file fetched at most; -1: the whole file
};

// Every change of version ends with the exact new file; a delta fetches only
// around the change and counts only that in its progress, and a version with
// nothing in common is fetched whole.
TEST_F(DeltaFetchTest, VersionChangesRebuildTheExactFile) {
  const std::string base = archive(6 * kMiB, 1);
  const std::vector<VersionChange> changes = {
      {"in-place edit",
       [](std::string v) {
         v.replace(3 * kMiB, 10000, pseudo_random(10000, 77));
         return v;
       },
       10000 + kChunkSlack},
      {"insertion at the front",
       [](const std::string& v) { return pseudo_random(kMiB / 2, 78) + v; },
       kMiB / 2 + kChunkSlack},
      {"deletion",
       [](std::string v) {
         v.erase(2 * kMiB, 100000);
         return v;
       },
       kChunkSlack},
      {"truncation", [](const std::string& v) { return v.substr(0, 4 * kMiB + 17); }, kChunkSlack},
      {"growth", [](const std::string& v) { return v + pseudo_random(kMiB, 81); },
       kMiB + kChunkSlack},
      {"nothing in common", [](const std::string& v) { return pseudo_random(v.size(), 82); }, -1},
  };
  for (const VersionChange& change : changes) {
    SCOPED_TRACE(change.name);
    const std::string next = change.make(base);
    LogCapture log;
    const TransferReport report = run(publish(base, next));
    ASSERT_EQ(report.files[0].outcome, TransferOutcome::Done) << report.files[0].reason;
    EXPECT_TRUE(read_text_file(game("archive.bin")) == next);
    EXPECT_FALSE(test::path_exists(delta_build_path(dir.file("game"), "archive.bin")));
    expect_steady_progress();
    const std::int64_t size = static_cast<std::int64_t>(next.size());
    std::lock_guard<std::mutex> lock(mutex);
    if (change.max_fetch < 0) {
      EXPECT_TRUE(log.contains("archive.bin: fetching the whole file: nothing in common"));
      EXPECT_EQ(file_bytes, size);
      EXPECT_EQ(seen.back().planned, size);
      continue;
    }
    EXPECT_TRUE(log.contains("archive.bin: rebuilt from the local copy")) << change.name;
    EXPECT_GT(file_bytes, 0);
    EXPECT_LE(file_bytes, change.max_fetch);
    // Only what travels is planned, and it is all counted at the end.
    EXPECT_EQ(seen.back().planned, file_bytes);
  }
}

struct HostileIndex {
  const char* name;
  // The index bytes published for next (old: the version in the game folder).
  std::function<std::string(const std::string& old, const std::string& next)> make;
  // The manifest names other index bytes than those served.
  bool manifest_names_other = false;
  const char* why;
};

std::string with_byte_changed(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
  return bytes;
}

// An index that lies never gives a wrong file: the engine falls back to the
// whole file and says why.
TEST_F(DeltaFetchTest, HostileIndexesFallBackToTheWholeFile) {
  const std::string old = archive(6 * kMiB, 2);
  std::string next = old;
  next.replace(kMiB, 20000, pseudo_random(20000, 90));
  next.replace(4 * kMiB, 20000, pseudo_random(20000, 91));
  const std::vector<HostileIndex> cases = {
      {"digest of the index differs from the manifest's",
       [](const std::string&, const std::string& n) { return serialize_chunk_index(index_of(n)); },
       true, "does not match the manifest's size and SHA-256"},
      {"chunk lengths run past the file",
       [](const std::string&, const std::string& n) {
         ChunkIndex index = index_of(n);
         index.chunks.back().length += 1;
         return serialize_chunk_index(index);
       },
       false, "unusable chunk index"},
      {"another format",
       [](const std::string&, const std::string& n) {
         return with_byte_changed(serialize_chunk_index(index_of(n)), 0);
       },
       false, "unusable chunk index"},
      {"the index of another version",
       [](const std::string& o, const std::string&) {
         return serialize_chunk_index(index_of(o + "x"));
       },
       false, "of another version"},
      {"a changed chunk's digest claims the old bytes",
       [](const std::string& o, const std::string& n) {
         // The old file's chunks with the new file's digest: nothing is
         // fetched, and what is assembled is the old file.
         return serialize_chunk_index(index_of(n, chunks_of(o)));
       },
       false, "the rebuilt file does not match its digest"},
      {"a fetched chunk's digest is wrong",
       [](const std::string&, const std::string& n) {
         ChunkIndex index = index_of(n);
         for (Chunk& chunk : index.chunks) {
           if (chunk.offset <= static_cast<std::int64_t>(kMiB) &&
               chunk.offset + chunk.length > static_cast<std::int64_t>(kMiB))
             chunk.digest[0] ^= 1;
         }
         return serialize_chunk_index(index);
       },
       false, "does not match its digest"},
  };
  for (const HostileIndex& hostile : cases) {
    SCOPED_TRACE(hostile.name);
    const std::string served_index = hostile.make(old, next);
    TransferBatch b = publish(old, next, served_index);
    if (hostile.manifest_names_other) {
      std::lock_guard<std::mutex> lock(mutex);
      served[b.files[0].chunks.path] = with_byte_changed(served_index, served_index.size() / 2);
    }
    LogCapture log;
    const TransferReport report = run(b);
    ASSERT_EQ(report.files[0].outcome, TransferOutcome::Done) << report.files[0].reason;
    EXPECT_TRUE(read_text_file(game("archive.bin")) == next);
    EXPECT_TRUE(log.contains("archive.bin: fetching the whole file")) << hostile.name;
    EXPECT_TRUE(log.contains(hostile.why)) << hostile.name;
  }
}

// An index larger than the manifest says is cut off as soon as it passes
// that size; one that is missing is no index.
TEST_F(DeltaFetchTest, OversizeOrMissingIndexGivesTheWholeFile) {
  const std::string old = archive(5 * kMiB, 3);
  std::string next = old;
  next.replace(kMiB, 5000, pseudo_random(5000, 92));
  const std::string index = serialize_chunk_index(index_of(next));
  for (const bool missing : {false, true}) {
    TransferBatch b = publish(old, next, index);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (missing) {
        served.erase(b.files[0].chunks.path);
      } else {
        served[b.files[0].chunks.path] = index + std::string(64 * 1024, 'x');
      }
    }
    LogCapture log;
    const TransferReport report = run(b);
    ASSERT_EQ(report.files[0].outcome, TransferOutcome::Done) << report.files[0].reason;
    EXPECT_TRUE(read_text_file(game("archive.bin")) == next);
    EXPECT_TRUE(
        log.contains("archive.bin: fetching the whole file: the chunk index could not be had"));
  }
}

// A server that does not answer a range request with that range (the whole
// file instead, or another range) is asked once for the whole file, and
// nothing counts as saved.
TEST_F(DeltaFetchTest, RangesNotAnsweredAsAskedGiveTheWholeFileAndSaveNothing) {
  struct Case {
    const char* name;
    bool ranges;
    bool wrong_ranges;
  };
  const std::vector<Case> cases = {{"ranges ignored", false, false},
                                   {"another range", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old = archive(5 * kMiB, 4);
    std::string next = old;
    next.replace(2 * kMiB, 5000, pseudo_random(5000, 93));
    ranges = c.ranges;
    wrong_ranges = c.wrong_ranges;
    LogCapture log;
    const TransferReport report = run(publish(old, next));
    ASSERT_EQ(report.files[0].outcome, TransferOutcome::Done) << report.files[0].reason;
    EXPECT_TRUE(read_text_file(game("archive.bin")) == next);
    EXPECT_TRUE(log.contains(
        "archive.bin: fetching the whole file: the server does not answer range requests"));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen.back().planned, static_cast<std::int64_t>(next.size()));
    EXPECT_EQ(seen.back().completed, static_cast<std::int64_t>(next.size()));
  }
}

// A delta cancelled half way keeps the chunks it verified; the next run
// fetches only the rest and still ends with the exact file.
TEST_F(DeltaFetchTest, CancelledDeltaContinuesWhereItStopped) {
  const std::string old = archive(6 * kMiB, 5);
  std::string next = old;
  for (const std::size_t at : {kMiB / 2, 2 * kMiB, 3 * kMiB + 7, 5 * kMiB})
    next.replace(at, 60000, pseudo_random(60000, at));
  // One range at a time, stopped as soon as the first chunk is in place.
  delta_settings.ranges_at_once = 1;
  DeltaFetch one_at_a_time(dir.file("game"), delta_settings);
  TransferBatch b = publish(old, next);
  b.strategy = [&one_at_a_time](const TransferFile&) -> FetchStrategy& { return one_at_a_time; };
  stop_when = [](const TransferProgress& p) { return p.completed > 0; };
  TransferReport report = run(b);
  EXPECT_EQ(report.files[0].outcome, TransferOutcome::Stopped);
  EXPECT_TRUE(read_text_file(game("archive.bin")) == old);
  const std::string build = delta_build_path(dir.file("game"), "archive.bin");
  EXPECT_TRUE(test::path_exists(build));
  std::int64_t first_run = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    first_run = file_bytes;
    file_bytes = 0;
  }

  stop_when = nullptr;
  client.reset_cancel();
  LogCapture log;
  report = run(b);
  ASSERT_EQ(report.files[0].outcome, TransferOutcome::Done) << report.files[0].reason;
  EXPECT_TRUE(read_text_file(game("archive.bin")) == next);
  EXPECT_FALSE(test::path_exists(build));
  EXPECT_TRUE(log.contains("archive.bin: continuing its delta build"));
  // Whole chunks already in place are not asked for again.
  const DeltaPlan plan = plan_delta(index_of(next), chunks_of(old));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_GT(first_run, 0);
  EXPECT_LT(file_bytes, plan.fetch_bytes);
}

struct OldIndex {
  const char* name;
  // The index served under the local copy's digest; nullopt: none.
  std::function<std::optional<std::string>(const std::string& old, const std::string& next)> make;
  const char* log_line;
};

// With the digest of the local copy known, its published index replaces
// reading it; a missing or lying one never gives a wrong file.
TEST_F(DeltaFetchTest, IndexOfTheLocalCopySparesReadingIt) {
  const std::string old = archive(6 * kMiB, 6);
  std::string next = old;
  next.replace(3 * kMiB, 30000, pseudo_random(30000, 94));
  const std::vector<OldIndex> cases = {
      {"published",
       [](const std::string& o, const std::string&) { return serialize_chunk_index(index_of(o)); },
       "archive.bin: the local copy's chunks from its index"},
      {"missing", [](const std::string&, const std::string&) { return std::nullopt; },
       "archive.bin: no usable index of the local copy"},
      {"of another file",
       [](const std::string&, const std::string& n) { return serialize_chunk_index(index_of(n)); },
       "archive.bin: no usable index of the local copy (another version)"},
      {"lying about the chunks",
       [](const std::string& o, const std::string& n) {
         // The old file's digest and size, the new file's chunks: the plan
         // copies what is not there.
         ChunkIndex index = index_of(o, chunks_of(n));
         return serialize_chunk_index(index);
       },
       "archive.bin: fetching the whole file: the rebuilt file does not match its digest"},
  };
  for (const OldIndex& c : cases) {
    SCOPED_TRACE(c.name);
    TransferBatch b = publish(old, next);
    b.files[0].local_md5 = md5_hex(old);
    {
      std::lock_guard<std::mutex> lock(mutex);
      const std::optional<std::string> served_old = c.make(old, next);
      if (served_old)
        served[chunk_index_path(md5_hex(old))] = *served_old;
      else
        served.erase(chunk_index_path(md5_hex(old)));
    }
    LogCapture log;
    const TransferReport report = run(b);
    ASSERT_EQ(report.files[0].outcome, TransferOutcome::Done) << report.files[0].reason;
    EXPECT_TRUE(read_text_file(game("archive.bin")) == next);
    EXPECT_TRUE(log.contains(c.log_line)) << c.name;
  }
}

// A range cut on the way is asked for again from its last whole chunk.
TEST_F(DeltaFetchTest, CutRangeIsRetriedFromItsLastVerifiedChunk) {
  const std::string old = archive(5 * kMiB, 7);
  std::string next = old;
  next.replace(2 * kMiB, 400000, pseudo_random(400000, 95));
  settings.retry_delays_ms = {1};
  cut_ranges = 1;
  LogCapture log;
  const TransferReport report = run(publish(old, next));
  ASSERT_EQ(report.files[0].outcome, TransferOutcome::Done) << report.files[0].reason;
  EXPECT_TRUE(read_text_file(game("archive.bin")) == next);
  EXPECT_TRUE(log.contains("play: retry 1 of 1 for archive.bin"));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(asked.size(), 2u);
  // The retry starts past the first chunks, at a chunk boundary, and ends where the run ends.
  const ChunkIndex index = index_of(next);
  EXPECT_GT(asked[1].first, asked[0].first);
  EXPECT_TRUE(std::any_of(index.chunks.begin(), index.chunks.end(),
                          [&](const Chunk& c) { return c.offset == asked[1].first; }));
  EXPECT_EQ(asked[1].first + asked[1].second, asked[0].first + asked[0].second);
}

}  // namespace
}  // namespace zelvo::launcher
