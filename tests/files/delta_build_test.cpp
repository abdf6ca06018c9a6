/*
 * Tests the delta update path: plan_delta compares a new file's chunk index with the chunks of the
 * local old file and splits the new file into runs, each either copied from the old file or
 * fetched. Each fetched run is written through a DeltaRangeWriter, which checks every chunk's
 * digest as bytes arrive. assemble_delta then copies the local runs into place and reads the whole
 * new file back to compute its MD5, which the caller must compare with the expected one. The
 * in-memory DeltaFiles here and DeltaFileSet on disk are the two stores the tests use. The tests
 * cover a range of version changes, caps on the number of ranges, lying servers and indexes,
 * resumed transfers, assembly that waits for ranges, and the on-disk file set.
 */
#include "files/delta_build.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "files/file_digest.hpp"
#include "tests/files/chunk_test_data.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

using test::chunks_of;
using test::index_of;
using test::pseudo_random;

constexpr std::size_t kMiB = 1 << 20;

// The old version and the new one being built, in memory.
class MemoryFiles : public DeltaFiles {
 public:
  explicit MemoryFiles(std::string old_version) : old_(std::move(old_version)) {}
  // The old version is never written, so reads from it take no lock. The new version is guarded
  // because a fetcher thread and assembly can touch it at once.
  bool read_local(std::int64_t offset, char* data, std::size_t size) override {
    return read(old_, offset, data, size);
  }
  bool read_new(std::int64_t offset, char* data, std::size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return read(new_, offset, data, size);
  }
  bool write_new(std::int64_t offset, const char* data, std::size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++writes_;
    if (fail_writes_) return false;
    // Writes may land out of order, so the new version grows to cover the end of each write, with
    // any gap left as zero bytes until another write fills it.
    const auto end = static_cast<std::size_t>(offset) + size;
    if (new_.size() < end) new_.resize(end);
    std::copy(data, data + size, new_.begin() + offset);
    return true;
  }
  std::string failure() const override { return "memory failure"; }

  const std::string& built() const { return new_; }
  void fail_writes() { fail_writes_ = true; }

 private:
  static bool read(const std::string& from, std::int64_t offset, char* data, std::size_t size) {
    // A read that would run past the end, or that starts before 0, fails instead of returning
    // short data.
    if (offset < 0 || static_cast<std::size_t>(offset) + size > from.size()) return false;
    std::copy(from.begin() + offset, from.begin() + offset + static_cast<std::ptrdiff_t>(size), data);
    return true;
  }

  std::string old_;
  std::string new_;
  std::mutex mutex_;
  int writes_ = 0;
  bool fail_writes_ = false;
};

// Serves each fetched run from the new version in uneven pieces, as a
// connection delivers them. False with the writer's failure.
bool fetch_runs(const ChunkIndex& index, const DeltaPlan& plan, const std::string& served,
                DeltaFiles& files, std::string& failure) {
  // piece follows 1000, 7001, 49008, 63053 and so on, and it carries on from one run to the next.
  // Writes therefore start and end at varied points inside chunks, so the writer must verify
  // chunks that arrive split across many calls.
  std::size_t piece = 1000;
  for (const DeltaRun& run : plan.runs) {
    if (!run.fetch) continue;
    DeltaRangeWriter writer(index, run, files);
    for (std::int64_t at = 0; at < run.length;) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(piece), run.length - at));
      if (!writer.write(served.data() + run.offset + at, n)) {
        failure = writer.failure();
        return false;
      }
      at += static_cast<std::int64_t>(n);
      piece = piece * 7 % 70001 + 1;
    }
    // Once the whole run has been written, every chunk in it must have been verified.
    EXPECT_TRUE(writer.complete());
  }
  return true;
}

// An archive of entries of mixed sizes, the way game archives look.
std::string archive(std::size_t size, std::uint64_t seed) {
  std::string out;
  std::uint64_t n = 0;
  while (out.size() < size) {
    // Entry sizes run from 2000 to 301999 bytes; for seed 1 the first two are 9919 and 114648. The
    // last entry is cut short so the archive ends exactly at size.
    const std::size_t entry = 2000 + (seed * 7919 + n * 104729) % 300000;
    out += pseudo_random(std::min(entry, size - out.size()), seed * 1000 + n);
    ++n;
  }
  return out;
}

struct VersionChange {
  const char* name;
  std::function<std::string(const std::string&)> make;
  bool delta;                  // a delta is planned
  std::int64_t max_fetch = 0;  // bytes fetched at most, when it is
};

// Each change of version rebuilds the exact new file from the old one plus
// the fetched runs, fetching no more than the chunks the change touched.
TEST(DeltaBuildTest, VersionChangesRebuildTheExactFile) {
  const std::string base = archive(8 * kMiB, 1);
  // One maximum-size chunk of 256 KiB on each side of a change may be refetched, because the
  // chunks cut around an edit differ from the old ones.
  const std::int64_t chunk_slack = 2 * 256 * 1024;  // a chunk on each side of a change
  const std::vector<VersionChange> changes = {
      {"unchanged", [](const std::string& b) { return b; }, true, 0},
      {"in-place edit",
       [](const std::string& b) { std::string v = b; v.replace(3 * kMiB, 10000, pseudo_random(10000, 77)); return v; },
       true, 10000 + chunk_slack},
      {"three in-place edits",
       [](const std::string& b) {
         std::string v = b;
         for (std::size_t at : {kMiB / 2, 4 * kMiB, 7 * kMiB}) v.replace(at, 5000, pseudo_random(5000, at));
         return v;
       },
       true, 3 * (5000 + chunk_slack)},
      {"insertion at the front",
       [](const std::string& b) { return pseudo_random(kMiB, 78) + b; }, true, kMiB + chunk_slack},
      {"insertion in the middle",
       [](const std::string& b) { std::string v = b; v.insert(5 * kMiB + 3, pseudo_random(3000, 79)); return v; },
       true, 3000 + chunk_slack},
      {"deletion",
       [](const std::string& b) { std::string v = b; v.erase(2 * kMiB, 100000); return v; }, true, chunk_slack},
      {"entry grown, shifting all that follows",
       [](const std::string& b) { std::string v = b; v.insert(kMiB + 12345, pseudo_random(40000, 80)); return v; },
       true, 40000 + chunk_slack},
      {"truncation", [](const std::string& b) { return b.substr(0, 5 * kMiB + 17); }, true, chunk_slack / 2},
      {"growth at the end", [](const std::string& b) { return b + pseudo_random(2 * kMiB, 81); }, true,
       2 * kMiB + chunk_slack / 2},
      {"nothing in common", [](const std::string& b) { return pseudo_random(b.size(), 82); }, false},
      {"most of it replaced",
       [](const std::string& b) { std::string v = b; v.replace(kMiB, 7 * kMiB, pseudo_random(7 * kMiB, 83)); return v; },
       false},
  };
  const std::vector<Chunk> local = chunks_of(base);
  for (const VersionChange& change : changes) {
    SCOPED_TRACE(change.name);
    const std::string next = change.make(base);
    const ChunkIndex index = index_of(next);
    const DeltaPlan plan = plan_delta(index, local);
    // Whether a delta is used is part of each case; when it is not, why_whole gives the reason,
    // which the failure message prints.
    ASSERT_EQ(plan.use_delta, change.delta) << plan.why_whole;
    // The runs tile the new file; fetched runs are never adjacent.
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < plan.runs.size(); ++i) {
      EXPECT_EQ(plan.runs[i].offset, offset);
      if (i > 0) {
        // Two fetched runs are never adjacent, because neighbouring fetched runs become one run.
        EXPECT_FALSE(plan.runs[i].fetch && plan.runs[i - 1].fetch);
      }
      offset += plan.runs[i].length;
    }
    EXPECT_EQ(offset, static_cast<std::int64_t>(next.size()));
    // Every byte of the new file is counted once, either as fetched or as copied from the old
    // file.
    EXPECT_EQ(plan.fetch_bytes + plan.local_bytes, static_cast<std::int64_t>(next.size()));
    if (!change.delta) {
      EXPECT_FALSE(plan.why_whole.empty());
      continue;
    }
    // The fetch bound is checked only for changes that plan a delta.
    EXPECT_LE(plan.fetch_bytes, change.max_fetch);

    MemoryFiles files(base);
    std::string failure;
    ASSERT_TRUE(fetch_runs(index, plan, next, files, failure)) << failure;
    std::string md5;
    ASSERT_TRUE(assemble_delta(plan, files, md5, failure)) << failure;
    EXPECT_EQ(md5, md5_hex(next));
    EXPECT_TRUE(files.built() == next);
  }
}

TEST(DeltaBuildTest, RangesAreCappedByJoiningTheClosestFetchedRuns) {
  const std::string base = archive(8 * kMiB, 2);
  std::string next = base;
  // A 100-byte edit every 600000 bytes from offset 100000 gives 14 separate edits, each far from
  // the others, so the uncapped plan needs many ranges.
  for (std::size_t at = 100000; at + 20000 < next.size(); at += 600000) next.replace(at, 100, pseudo_random(100, at));
  const ChunkIndex index = index_of(next);
  const DeltaPlan free_plan = plan_delta(index, chunks_of(base));
  ASSERT_TRUE(free_plan.use_delta);
  ASSERT_GT(free_plan.ranges, 4u);
  // With the range count capped at 4, fetched runs are joined, which can only add bytes that would
  // have been copied, so the capped plan fetches at least as much.
  const DeltaPlan capped = plan_delta(index, chunks_of(base), DeltaLimits{1.0, 4});
  EXPECT_EQ(capped.ranges, 4u);
  EXPECT_GE(capped.fetch_bytes, free_plan.fetch_bytes);
  MemoryFiles files(base);
  std::string failure;
  std::string md5;
  ASSERT_TRUE(fetch_runs(index, capped, next, files, failure)) << failure;
  ASSERT_TRUE(assemble_delta(capped, files, md5, failure)) << failure;
  EXPECT_EQ(md5, md5_hex(next));
}

// Whatever the index or the server says, a wrong file never comes out with
// the right digest: a fetched chunk is checked as it arrives, and the whole
// file's MD5 catches an index that maps local bytes wrongly.
TEST(DeltaBuildTest, LiesNeverYieldAWrongFileUnnoticed) {
  const std::string base = archive(4 * kMiB, 3);
  std::string next = base;
  next.replace(2 * kMiB, 3000, pseudo_random(3000, 90));
  const ChunkIndex honest = index_of(next);
  const std::vector<Chunk> local = chunks_of(base);

  {
    SCOPED_TRACE("the server sends other bytes than the index names");
    const DeltaPlan plan = plan_delta(honest, local);
    std::string served = next;
    for (const DeltaRun& run : plan.runs)
      if (run.fetch) served[run.offset + run.length - 1] ^= 1;
    MemoryFiles files(base);
    std::string failure;
    EXPECT_FALSE(fetch_runs(honest, plan, served, files, failure));
    EXPECT_NE(failure.find("does not match its digest"), std::string::npos) << failure;
  }
  {
    SCOPED_TRACE("the server sends more than the run");
    const DeltaPlan plan = plan_delta(honest, local);
    const DeltaRun* run = nullptr;
    for (const DeltaRun& r : plan.runs)
      if (r.fetch) run = &r;
    ASSERT_NE(run, nullptr);
    MemoryFiles files(base);
    DeltaRangeWriter writer(honest, *run, files);
    EXPECT_TRUE(writer.write(next.data() + run->offset, static_cast<std::size_t>(run->length)));
    // After exactly the run's length, even one more byte is refused.
    EXPECT_FALSE(writer.write("x", 1));
    EXPECT_NE(writer.failure().find("more bytes"), std::string::npos);
  }
  {
    SCOPED_TRACE("an index that names a local chunk for the wrong place");
    ChunkIndex lying = honest;
    // Swapping chunks 1 and 2 and fixing chunk 2's offset keeps the index tiling the file, so the
    // planner accepts it. The old bytes it maps no longer match the file, so only the MD5 can
    // catch this.
    std::swap(lying.chunks[1].digest, lying.chunks[2].digest);
    std::swap(lying.chunks[1].length, lying.chunks[2].length);
    lying.chunks[2].offset = lying.chunks[1].offset + lying.chunks[1].length;
    const DeltaPlan plan = plan_delta(lying, local);
    ASSERT_TRUE(plan.use_delta);
    MemoryFiles files(base);
    std::string failure;
    std::string md5;
    ASSERT_TRUE(fetch_runs(lying, plan, next, files, failure)) << failure;
    ASSERT_TRUE(assemble_delta(plan, files, md5, failure));
    // Assembly itself succeeds here; the mismatch shows only in the MD5 it returns, so the caller
    // must compare it.
    EXPECT_NE(md5, md5_hex(next));
  }
  {
    SCOPED_TRACE("the new file cannot be written");
    const DeltaPlan plan = plan_delta(honest, local);
    MemoryFiles files(base);
    files.fail_writes();
    std::string failure;
    std::string md5;
    EXPECT_FALSE(assemble_delta(plan, files, md5, failure));
    // The store's own failure text is passed through unchanged as the assembly failure.
    EXPECT_EQ(failure, "memory failure");
  }
  {
    SCOPED_TRACE("stopped");
    const DeltaPlan plan = plan_delta(honest, local);
    MemoryFiles files(base);
    std::string failure;
    std::string md5;
    // A stop callback that returns true ends the assembly with a failure.
    EXPECT_FALSE(assemble_delta(plan, files, md5, failure, [] { return true; }));
  }
}

// A build cut short continues from the last whole chunk of each fetched run
// the new file already holds.
TEST(DeltaBuildTest, CutTransfersContinueFromTheLastVerifiedChunk) {
  const std::string base = archive(6 * kMiB, 4);
  // Inserting 1 MiB of fresh bytes at the front makes the first run a fetched one that spans
  // several chunks.
  const std::string next = pseudo_random(kMiB, 91) + base;
  const ChunkIndex index = index_of(next);
  const DeltaPlan plan = plan_delta(index, chunks_of(base));
  ASSERT_TRUE(plan.use_delta);
  const DeltaRun& run = plan.runs.front();
  ASSERT_TRUE(run.fetch);
  ASSERT_GE(run.chunk_count, 3u);

  MemoryFiles files(base);
  // Writing stops 100 bytes into chunk 2, so only chunks 0 and 1 are whole and verified; the
  // partial chunk must not count.
  const std::int64_t cut = index.chunks[2].offset + 100;  // two whole chunks and a bit
  {
    DeltaRangeWriter writer(index, run, files);
    ASSERT_TRUE(writer.write(next.data() + run.offset, static_cast<std::size_t>(cut - run.offset)));
    EXPECT_EQ(writer.verified_bytes(), index.chunks[2].offset - run.offset);
  }
  // verified_prefix finds the same two-chunk prefix by reading the new file, without the writer
  // that wrote it, so it works after a restart.
  const std::int64_t held = verified_prefix(index, run, files);
  EXPECT_EQ(held, index.chunks[2].offset - run.offset);
  // The new writer starts at held, so only the rest of the run is sent and the verified chunks are
  // not fetched again.
  DeltaRangeWriter rest(index, run, files, held);
  ASSERT_TRUE(rest.write(next.data() + run.offset + held, static_cast<std::size_t>(run.length - held)));
  EXPECT_TRUE(rest.complete());
  std::string failure;
  std::string md5;
  for (const DeltaRun& other : plan.runs) {
    if (!other.fetch || &other == &run) continue;
    DeltaRangeWriter writer(index, other, files);
    ASSERT_TRUE(writer.write(next.data() + other.offset, static_cast<std::size_t>(other.length)));
  }
  ASSERT_TRUE(assemble_delta(plan, files, md5, failure)) << failure;
  EXPECT_EQ(md5, md5_hex(next));
}

// The old file's parts are copied while the fetched runs are still on
// their way; the digest waits for each in turn, and one that never comes
// ends the assembly.
TEST(DeltaBuildTest, AssemblyRunsWhileRangesArrive) {
  const std::string base = archive(6 * kMiB, 6);
  std::string next = pseudo_random(300000, 93) + base;
  next.replace(4 * kMiB, 2000, pseudo_random(2000, 94));
  const ChunkIndex index = index_of(next);
  const DeltaPlan plan = plan_delta(index, chunks_of(base));
  ASSERT_TRUE(plan.use_delta);
  ASSERT_GE(plan.ranges, 2u);

  std::size_t last_fetched = 0;
  for (std::size_t r = 0; r < plan.runs.size(); ++r) {
    if (plan.runs[r].fetch) last_fetched = r;
  }
  for (const bool last_fails : {false, true}) {
    SCOPED_TRACE(last_fails ? "the last range fails" : "every range comes");
    MemoryFiles files(base);
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<int> state(plan.runs.size(), 0);  // 1 in place, -1 never
    std::thread fetcher([&] {
      // Runs are delivered from last to first, so assembly, which works front to back, has to wait
      // for its fetched runs. The failing case marks the last fetched run -1 without writing it.
      for (std::size_t r = plan.runs.size(); r-- > 0;) {
        const DeltaRun& run = plan.runs[r];
        if (!run.fetch) continue;
        const bool fails = last_fails && r == last_fetched;
        if (!fails) {
          DeltaRangeWriter writer(index, run, files);
          EXPECT_TRUE(writer.write(next.data() + run.offset, static_cast<std::size_t>(run.length)));
        }
        {
          std::lock_guard<std::mutex> lock(mutex);
          state[r] = fails ? -1 : 1;
        }
        arrived.notify_all();
      }
    });
    std::string md5;
    std::string failure;
    // The callback receives a run's index and blocks until that run has arrived or been given up.
    // It returns false for a run that never comes, which makes assemble_delta fail.
    const bool ok = assemble_delta(plan, files, md5, failure, {}, [&](std::size_t r) {
      std::unique_lock<std::mutex> lock(mutex);
      arrived.wait(lock, [&] { return state[r] != 0; });
      return state[r] == 1;
    });
    // Join only after assembly returns, since the fetcher never waits on assembly.
    fetcher.join();
    EXPECT_EQ(ok, !last_fails) << failure;
    if (ok) {
      EXPECT_EQ(md5, md5_hex(next));
      EXPECT_TRUE(files.built() == next);
    }
  }
}

TEST(DeltaBuildTest, FileSetBuildsOnDisk) {
  test::TempDir dir;
  const std::string base = archive(3 * kMiB, 5);
  std::string next = base;
  next.replace(kMiB, 4000, pseudo_random(4000, 92));
  test::write_text_file(dir.file("old.bin"), base);
  // Leftovers of an earlier, longer attempt go.
  test::write_text_file(dir.file("new.part"), std::string(4 * kMiB, 'z'));
  const ChunkIndex index = index_of(next);
  const DeltaPlan plan = plan_delta(index, chunks_of(base));
  ASSERT_TRUE(plan.use_delta);
  DeltaFileSet files;
  // new.part holds 4 MiB of leftovers, which is more than the new file. The exact comparison after
  // finish shows that the leftover tail beyond index.file_size is gone.
  ASSERT_TRUE(files.open(dir.file("old.bin"), dir.file("new.part"), true, index.file_size)) << files.failure();
  std::string failure;
  ASSERT_TRUE(fetch_runs(index, plan, next, files, failure)) << failure;
  std::string md5;
  ASSERT_TRUE(assemble_delta(plan, files, md5, failure)) << failure;
  ASSERT_TRUE(files.finish()) << files.failure();
  EXPECT_EQ(md5, md5_hex(next));
  EXPECT_TRUE(test::read_text_file(dir.file("new.part")) == next);

  DeltaFileSet missing;
  EXPECT_FALSE(missing.open(dir.file("absent"), dir.file("x.part"), false, 10));
  EXPECT_NE(missing.failure().find("cannot open"), std::string::npos);

  // The old version is a file of the game folder: a link there is no old
  // version to build from (where the system lets the test make one).
  std::error_code ec;
  std::filesystem::create_symlink(test::fs_path(dir.file("old.bin")), test::fs_path(dir.file("link.bin")), ec);
  if (!ec) {
    DeltaFileSet linked;
    // A symbolic link in place of the old file is refused with the same cannot-open failure as a
    // missing file.
    EXPECT_FALSE(linked.open(dir.file("link.bin"), dir.file("y.part"), false, 10));
    EXPECT_NE(linked.failure().find("cannot open"), std::string::npos);
  }
}

}  // namespace
}  // namespace zelvo::launcher
