// A changed game file brought up to date over HTTPS with the launcher's own
// parts (its HTTP client, chunker, delta planner and builder), the way a
// delta Play does it, or fetched whole as Play fetches it today; prints what
// it fetched and how long it took. Run by scripts/bench-delta.
//
//   delta_bench delta|whole CA_FILE MANIFEST_URL FILES_BASE ENTRY_PATH OLD_FILE OUT_FILE [STREAMS]
//
// delta: fetches the entry's chunk index, chunks OLD_FILE, fetches the
// missing runs (STREAMS at a time, default 8) and meanwhile assembles
// OUT_FILE from both. whole: fetches the file into OUT_FILE. Either way the result is
// checked against the manifest's MD5 and flushed to disk before it replaces
// OUT_FILE, as Play does.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/os.hpp"
#include "app/url.hpp"
#include "files/chunk_index.hpp"
#include "files/delta_build.hpp"
#include "files/file_digest.hpp"
#include "files/manifest.hpp"
#include "files/md5.hpp"
#include "net/curl_http_client.hpp"

using namespace zelvo::launcher;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int fail(const std::string& what) {
  std::fprintf(stderr, "delta_bench: %s\n", what.c_str());
  return 1;
}

struct MemorySink : DownloadSink {
  bool begin(const DownloadStart&) override { return true; }
  bool write(const char* data, std::size_t size) override {
    bytes.append(data, size);
    return true;
  }
  std::string failure() const override { return {}; }
  std::string bytes;
};

// The whole file into a .part file with its digest, as Play fetches it.
struct WholeSink : DownloadSink {
  bool begin(const DownloadStart&) override { return file.open_resume(path, 0); }
  bool write(const char* data, std::size_t size) override {
    received += static_cast<std::int64_t>(size);
    return file.write(data, size) && md5.update(data, size);
  }
  std::string failure() const override { return "cannot write " + path; }
  std::string path;
  File file;
  Md5 md5;
  std::int64_t received = 0;
};

// One fetched run of a delta: only a range answer of that run is taken.
struct RunSink : DownloadSink {
  RunSink(const ChunkIndex& index, const DeltaRun& run, DeltaFiles& files) : writer(index, run, files), run(run) {}
  bool begin(const DownloadStart& start) override {
    if (start.status == 206 && start.offset == run.offset) return true;
    reason = "the server did not answer the range";
    return false;
  }
  bool write(const char* data, std::size_t size) override {
    received += static_cast<std::int64_t>(size);
    if (writer.write(data, size)) return true;
    reason = writer.failure();
    return false;
  }
  std::string failure() const override { return reason; }
  DeltaRangeWriter writer;
  const DeltaRun& run;
  std::int64_t received = 0;
  std::string reason;
};

int whole(CurlHttpClient& client, const std::string& url, const ManifestEntry& entry,
          const std::string& out) {
  const Clock::time_point started = Clock::now();
  WholeSink sink;
  sink.path = out + ".part";
  const FetchResult result = client.fetch(url, {}, sink);
  if (!result.ok) return fail(result.error);
  if (sink.md5.finish_hex() != entry.md5) return fail("the whole file does not match its digest");
  std::string error;
  if (!sink.file.sync() || !sink.file.close() || !replace_file(sink.path, out, error))
    return fail("cannot flush " + sink.path + " " + error);
  std::printf("mode=whole seconds=%.3f fetched=%lld file=%lld\n", since(started),
              static_cast<long long>(sink.received), static_cast<long long>(entry.size));
  return 0;
}

int delta(CurlHttpClient& client, const std::string& base, const ManifestEntry& entry,
          const std::string& old_file, const std::string& out, int streams) {
  const Clock::time_point started = Clock::now();
  if (!entry.chunks.present()) return fail(entry.path + " names no chunk index");
  MemorySink index_bytes;
  const FetchResult got = client.fetch(join_url(base, entry.chunks.path), {}, index_bytes);
  if (!got.ok) return fail(got.error);
  Sha256Digest digest{};
  ChunkIndex index;
  std::string reason;
  if (!sha256_of(index_bytes.bytes.data(), index_bytes.bytes.size(), digest) || digest != entry.chunks.sha256 ||
      !parse_chunk_index(index_bytes.bytes, index, reason) || index.file_md5_hex() != entry.md5)
    return fail("unusable chunk index: " + reason);

  const Clock::time_point chunking = Clock::now();
  std::vector<Chunk> local;
  if (!chunk_file(old_file, index.params, local)) return fail("cannot read " + old_file);
  const double chunk_seconds = since(chunking);
  const DeltaPlan plan = plan_delta(index, local);
  if (!plan.use_delta) return fail("no delta: " + plan.why_whole);

  // The ranges are fetched STREAMS at a time while the old file's parts are
  // copied and the whole is digested in order.
  const Clock::time_point building = Clock::now();
  DeltaFileSet files;
  const std::string part = out + ".part";
  if (!files.open(old_file, part, false, index.file_size)) return fail(files.failure());
  std::vector<std::size_t> runs;
  for (std::size_t r = 0; r < plan.runs.size(); ++r)
    if (plan.runs[r].fetch) runs.push_back(r);
  std::atomic<std::size_t> next{0};
  std::atomic<long long> fetched{0};
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<int> state(plan.runs.size(), 0);  // 1 in place, -1 failed
  std::string failure;
  double fetch_seconds = 0;
  std::vector<std::thread> threads;
  const std::string url = join_url(base, entry.path);
  for (int s = 0; s < streams; ++s) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < runs.size(); i = next++) {
        const DeltaRun& run = plan.runs[runs[i]];
        RunSink sink(index, run, files);
        const FetchResult result = client.fetch(url, ResumeFrom{run.offset, "", run.length}, sink);
        fetched += sink.received;
        const bool ok = result.ok && sink.writer.complete();
        {
          std::lock_guard<std::mutex> lock(mutex);
          state[runs[i]] = ok ? 1 : -1;
          if (!ok && failure.empty()) failure = result.ok ? "a range came short" : result.error;
          if (i + 1 == runs.size()) fetch_seconds = since(building);
        }
        arrived.notify_all();
      }
    });
  }
  std::string md5;
  const bool assembled = assemble_delta(plan, files, md5, reason, {}, [&](std::size_t r) {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait(lock, [&] { return state[r] != 0; });
    return state[r] == 1;
  });
  for (std::thread& t : threads) t.join();
  if (!failure.empty()) return fail(failure);
  if (!assembled) return fail(reason);
  const double assemble_seconds = since(building);
  if (md5 != entry.md5) return fail("the rebuilt file does not match its digest");
  const Clock::time_point flushing = Clock::now();
  if (!files.finish() || !replace_file(part, out, reason)) return fail("cannot flush " + part + " " + reason);
  const double flush_seconds = since(flushing);
  std::printf(
      "mode=delta seconds=%.3f fetched=%lld index=%lld ranges=%zu file=%lld chunk_seconds=%.3f "
      "fetch_seconds=%.3f assemble_seconds=%.3f flush_seconds=%.3f\n",
      since(started), fetched.load(), static_cast<long long>(index_bytes.bytes.size()), plan.ranges,
      static_cast<long long>(index.file_size), chunk_seconds, fetch_seconds, assemble_seconds, flush_seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: delta_bench delta|whole CA_FILE MANIFEST_URL FILES_BASE ENTRY_PATH OLD_FILE OUT_FILE [STREAMS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  CurlHttpClient client(argv[2]);
  std::string text;
  if (!client.get(argv[3], text, 15)) return fail(client.last_error());
  const FileManifest manifest = FileManifest::parse(text);
  const ManifestEntry* entry = nullptr;
  for (const ManifestEntry& e : manifest.files)
    if (e.path == argv[5]) entry = &e;
  if (entry == nullptr) return fail(std::string("no entry ") + argv[5]);
  const int streams = argc > 8 ? std::atoi(argv[8]) : 8;
  if (mode == "whole") return whole(client, join_url(argv[4], entry->path), *entry, argv[7]);
  return delta(client, argv[4], *entry, argv[6], argv[7], streams);
}
