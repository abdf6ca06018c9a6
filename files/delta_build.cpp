/*
 * Plans and carries out building a new version of a file from the chunks of the old one, plus
 * fetched byte ranges for the rest. plan_delta matches the index's chunks to local chunks by
 * digest and length, groups them into runs, merges fetched runs to respect the range limit, and
 * decides whether a delta is worth doing. DeltaFileSet holds the old file and two handles on the
 * new one, and keeps the text of the last failure. DeltaRangeWriter writes a fetched run into the
 * new file and checks each chunk's SHA-256 as it completes, while verified_prefix measures how
 * much of a run already on disk checks out. assemble_delta walks the runs in file order, copying
 * local runs from the old file and reading fetched runs back from the new one, while a second
 * thread feeds every byte to a digest.
 */
#include "files/delta_build.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "app/os.hpp"
#include "files/md5.hpp"

namespace zelvo::launcher {

namespace {

// Eight 1 MiB buffers circulate between the copier and the digest thread, so the copier can run at
// most 8 MiB ahead.
constexpr std::size_t kCopyBytes = 1 << 20;
constexpr std::size_t kCopyBuffers = 8;
// The disk is told to start writing after this many bytes of the new file.
constexpr std::int64_t kWritebackBytes = std::int64_t{8} << 20;

// Joins the fetched runs separated by the shortest local runs until at most
// max_ranges remain.
void cap_ranges(std::vector<DeltaRun>& runs, std::size_t max_ranges) {
  std::size_t ranges = 0;
  for (const DeltaRun& run : runs) ranges += run.fetch ? 1 : 0;
  // A max_ranges of 0 leaves the runs unchanged.
  if (ranges <= max_ranges || max_ranges == 0) return;
  // Local runs with a fetched run on both sides, shortest first.
  std::vector<std::pair<std::int64_t, std::size_t>> gaps;
  for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
    if (!runs[i].fetch && runs[i - 1].fetch && runs[i + 1].fetch) gaps.emplace_back(runs[i].length, i);
  }
  std::sort(gaps.begin(), gaps.end());
  // Each marked gap removes one range, because it merges the fetched runs on either side. With
  // runs F10 L2 F5 L100 F3 and max_ranges 2 there are 3 ranges and gaps of 2 and 100; the 2-byte
  // run becomes a fetch, ranges drops to 2, and the join below gives F17 L100 F3.
  for (std::size_t g = 0; g < gaps.size() && ranges > max_ranges; ++g, --ranges) {
    runs[gaps[g].second].fetch = true;
  }
  // A merged run keeps the offset and first_chunk of its first run and adds up length and
  // chunk_count. Local runs are copied over unchanged.
  std::vector<DeltaRun> joined;
  for (const DeltaRun& run : runs) {
    if (!joined.empty() && joined.back().fetch && run.fetch) {
      joined.back().length += run.length;
      joined.back().chunk_count += run.chunk_count;
    } else {
      joined.push_back(run);
    }
  }
  runs = std::move(joined);
}

}  // namespace

DeltaPlan plan_delta(const ChunkIndex& index, const std::vector<Chunk>& local,
                     const DeltaLimits& limits) {
  DeltaPlan plan;
  // The first place of each chunk in the old file.
  std::map<Sha256Digest, const Chunk*> have;
  // emplace keeps the first entry for a digest, so a repeated chunk maps to its earliest place in
  // the old file.
  for (const Chunk& chunk : local) have.emplace(chunk.digest, &chunk);

  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    const Chunk& chunk = index.chunks[i];
    const auto found = have.find(chunk.digest);
    // A chunk whose digest matches but whose length differs is still fetched.
    const bool fetch = found == have.end() || found->second->length != chunk.length;
    const std::int64_t local_offset = fetch ? 0 : found->second->offset;
    if (!plan.runs.empty()) {
      DeltaRun& last = plan.runs.back();
      // A fetched chunk joins a fetched run. A local chunk joins a local run only when it directly
      // follows that run's bytes in the old file, so a single read can copy both. For example, old
      // chunks at 0 (10 bytes) and at 10 make one local run of 20 bytes at local offset 0.
      const bool joins = fetch ? last.fetch
                               : !last.fetch && last.local_offset + last.length == local_offset;
      if (joins) {
        last.length += chunk.length;
        ++last.chunk_count;
        continue;
      }
    }
    // Each new run starts with the single chunk i, and its offset is where its bytes go in the new
    // file.
    plan.runs.push_back(DeltaRun{fetch, chunk.offset, chunk.length, local_offset, i, 1});
  }
  cap_ranges(plan.runs, limits.max_ranges);
  // Totals are taken after capping, so local runs that were turned into fetches count as fetched
  // bytes.
  for (const DeltaRun& run : plan.runs) {
    (run.fetch ? plan.fetch_bytes : plan.local_bytes) += run.length;
    plan.ranges += run.fetch ? 1 : 0;
  }

  // A local_bytes of 0 means no chunk matched at all. With a max_fetch_share of 0.5, a 100 MB file
  // whose delta would fetch 60 MB is fetched whole instead.
  if (plan.local_bytes == 0) {
    plan.why_whole = "nothing in common with the local file";
  } else if (static_cast<double>(plan.fetch_bytes) >
             limits.max_fetch_share * static_cast<double>(index.file_size)) {
    plan.why_whole = "the delta would fetch " + std::to_string(plan.fetch_bytes) + " of " +
                     std::to_string(index.file_size) + " bytes";
  } else {
    plan.use_delta = true;
  }
  return plan;
}

struct DeltaFileSet::Impl {
  std::string local_path;
  std::string new_path;
  File local;
  File new_write;
  File new_read;
  std::string failure;
  std::atomic<std::int64_t> unsent{0};  // written since the disk was last told to start
};

DeltaFileSet::DeltaFileSet() : impl_(std::make_unique<Impl>()) {}

DeltaFileSet::~DeltaFileSet() = default;

std::string DeltaFileSet::failure() const { return impl_->failure; }

bool DeltaFileSet::open(const std::string& local_path, const std::string& new_path, bool keep_new,
                        std::int64_t new_size) {
  Impl& d = *impl_;
  d.local_path = local_path;
  d.new_path = new_path;
  // Both are files of the game folder: no link is followed, nothing but a
  // plain file is read.
  if (!d.local.open_plain(local_path)) {
    d.failure = "cannot open " + local_path + ": " + last_os_error_text();
    return false;
  }
  std::int64_t keep = 0;
  std::int64_t mtime = 0;
  // keep is the present length of the new file, but only when keep_new asks for it; otherwise, or
  // when the stat fails, it is 0.
  if (!keep_new || !file_stat(new_path, keep, mtime)) keep = 0;
  // At most new_size bytes left over from an earlier attempt are passed to open_resume.
  keep = std::min(keep, new_size);
  // There are two handles on the new file, one for writing and one for reading back, which
  // assemble_delta uses for fetched runs.
  if (!d.new_write.open_resume(new_path, keep) || !d.new_read.open_plain(new_path)) {
    d.failure = "cannot create file " + new_path + ": " + last_os_error_text();
    return false;
  }
  return true;
}

bool DeltaFileSet::read_local(std::int64_t offset, char* data, std::size_t size) {
  Impl& d = *impl_;
  if (d.local.read_at(offset, data, size)) return true;
  d.failure = "cannot read " + d.local_path + " at byte " + std::to_string(offset) + ": " +
              last_os_error_text();
  return false;
}

bool DeltaFileSet::read_new(std::int64_t offset, char* data, std::size_t size) {
  Impl& d = *impl_;
  if (d.new_read.read_at(offset, data, size)) return true;
  d.failure = "cannot read " + d.new_path + " at byte " + std::to_string(offset) + ": " +
              last_os_error_text();
  return false;
}

bool DeltaFileSet::write_new(std::int64_t offset, const char* data, std::size_t size) {
  Impl& d = *impl_;
  if (d.new_write.write_at(offset, data, size)) {
    // Written back as it goes, so the flush at the end finds little left.
    const auto bytes = static_cast<std::int64_t>(size);
    // fetch_add returns the total before this write, so adding bytes gives the new total. Eight 1
    // MiB writes reach 8 MiB, which starts writeback and resets the count.
    if (d.unsent.fetch_add(bytes) + bytes >= kWritebackBytes) {
      d.unsent.store(0);
      d.new_write.start_writeback();
    }
    return true;
  }
  d.failure = "cannot write to " + d.new_path + " at byte " + std::to_string(offset) + ": " +
              last_os_error_text();
  return false;
}

// finish syncs before closing, while close below does not. Both paths close every handle.
bool DeltaFileSet::finish() {
  Impl& d = *impl_;
  d.local.close();
  d.new_read.close();
  if (d.new_write.sync() && d.new_write.close()) return true;
  d.failure = "cannot write to " + d.new_path + ": " + last_os_error_text();
  d.new_write.close();
  return false;
}

bool DeltaFileSet::close() {
  Impl& d = *impl_;
  d.local.close();
  d.new_read.close();
  if (d.new_write.close()) return true;
  d.failure = "cannot write to " + d.new_path + ": " + last_os_error_text();
  return false;
}

DeltaRangeWriter::DeltaRangeWriter(const ChunkIndex& index, const DeltaRun& run, DeltaFiles& files,
                                   std::int64_t first_byte)
    : index_(index), run_(run), files_(files) {
  // Starts at the chunk that holds first_byte; a byte inside a chunk is no
  // place to continue, so the whole chunk comes again.
  chunk_ = run.first_chunk;
  const std::size_t end = run.first_chunk + run.chunk_count;
  // Skips chunks that end at or before run.offset + first_byte. For a run at 1000 with chunks of
  // 300 and 400 and a first_byte of 350, the first chunk ends at 1300 and is skipped, so writing
  // resumes at position 300 with chunk_end_ at 700.
  while (chunk_ < end && index.chunks[chunk_].offset + index.chunks[chunk_].length <= run.offset + first_byte) {
    ++chunk_;
  }
  // When first_byte lies past every chunk, position_ sits at the end of the run and no more bytes
  // are expected.
  position_ = chunk_ < end ? index.chunks[chunk_].offset - run.offset : run.length;
  verified_ = position_;
  chunk_end_ = chunk_ < end ? position_ + index.chunks[chunk_].length : run.length;
}

// The bytes given are taken to continue at position_. Each byte is written and hashed, and a chunk
// is checked the moment its last byte arrives.
bool DeltaRangeWriter::write(const char* data, std::size_t size) {
  while (size > 0) {
    if (position_ >= run_.length) {
      failure_ = "more bytes than the " + std::to_string(run_.length) + " asked for at byte " +
                 std::to_string(run_.offset);
      return false;
    }
    // A piece never crosses a chunk boundary, so each SHA-256 covers exactly one chunk.
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), chunk_end_ - position_));
    if (!files_.write_new(run_.offset + position_, data, take)) {
      failure_ = files_.failure();
      return false;
    }
    if (!sha_.update(data, take)) {
      failure_ = "SHA-256 failed";
      return false;
    }
    position_ += static_cast<std::int64_t>(take);
    data += take;
    size -= take;
    if (position_ < chunk_end_) continue;
    Sha256Digest digest{};
    if (!sha_.finish(digest)) {
      failure_ = "SHA-256 failed";
      return false;
    }
    const Chunk& chunk = index_.chunks[chunk_];
    if (digest != chunk.digest) {
      failure_ = "chunk at byte " + std::to_string(chunk.offset) + " does not match its digest";
      // What follows is written again from the last verified chunk.
      position_ = verified_;
      return false;
    }
    // Only a chunk whose digest matched moves verified_, the point a retry may resume from.
    verified_ = position_;
    ++chunk_;
    // After the run's last chunk, chunk_end_ stays at the end of the run, so any further byte
    // trips the check at the top.
    if (chunk_ < run_.first_chunk + run_.chunk_count) chunk_end_ += index_.chunks[chunk_].length;
  }
  return true;
}

std::int64_t verified_prefix(const ChunkIndex& index, const DeltaRun& run, DeltaFiles& files) {
  // Reads the run's chunks back from the new file in order and stops at the first one that cannot
  // be read or does not match, returning the length of the good prefix. A run whose first chunk is
  // bad gives 0.
  std::vector<char> buffer;
  std::int64_t good = 0;
  for (std::size_t i = run.first_chunk; i < run.first_chunk + run.chunk_count; ++i) {
    const Chunk& chunk = index.chunks[i];
    // The buffer holds one chunk, which is at most max_size bytes for a parsed index.
    buffer.resize(chunk.length);
    Sha256Digest digest{};
    if (!files.read_new(chunk.offset, buffer.data(), buffer.size()) ||
        !sha256_of(buffer.data(), buffer.size(), digest) || digest != chunk.digest)
      break;
    good += chunk.length;
  }
  return good;
}

bool assemble_delta(const DeltaPlan& plan, DeltaFiles& files, std::string& md5_hex,
                    std::string& failure, const StopFn& stop, const FetchedWait& fetched) {
  Md5 md5;
  const DigestFeed feed = [&md5](const char* data, std::size_t size) {
    return md5.update(data, size);
  };
  if (!assemble_delta(plan, files, feed, failure, stop, fetched)) return false;
  md5_hex = md5.finish_hex();
  // An empty string from finish_hex is taken to mean the MD5 failed.
  if (md5_hex.empty()) {
    failure = "MD5 failed";
    return false;
  }
  return true;
}

bool assemble_delta(const DeltaPlan& plan, DeltaFiles& files, const DigestFeed& feed,
                    std::string& failure, const StopFn& stop, const FetchedWait& fetched) {
  // The digest runs beside the copying: buffers go to it in file order and
  // come back empty.
  std::mutex mutex;
  // full carries filled buffers to the digest thread in file order, and empty carries them back;
  // mutex guards both.
  std::condition_variable changed;
  std::deque<std::vector<char>> full;
  std::deque<std::vector<char>> empty;
  for (std::size_t i = 0; i < kCopyBuffers; ++i) empty.emplace_back(kCopyBytes);
  bool closing = false;
  bool digest_ok = true;
  std::thread digest([&] {
    for (;;) {
      std::vector<char> buffer;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // The thread wakes on new data or on closing. It returns only once closing is set and
        // every full buffer has been fed, so no byte is left out of the digest.
        changed.wait(lock, [&] { return closing || !full.empty(); });
        if (full.empty()) return;
        buffer = std::move(full.front());
        full.pop_front();
      }
      // After one failure, feed is no longer called, but buffers still return to empty so the
      // copier never waits forever.
      const bool ok = digest_ok && feed(buffer.data(), buffer.size());
      {
        std::lock_guard<std::mutex> lock(mutex);
        digest_ok = digest_ok && ok;
        empty.push_back(std::move(buffer));
      }
      changed.notify_all();
    }
  });
  const auto copy = [&]() -> bool {
    for (std::size_t r = 0; r < plan.runs.size(); ++r) {
      const DeltaRun& run = plan.runs[r];
      // fetched(r) is asked before run r is read back, so the run's bytes must be in the new file
      // once it returns true; false ends the assembly.
      if (run.fetch && fetched && !fetched(r)) {
        failure = "a fetched part never came";
        return false;
      }
      for (std::int64_t done = 0; done < run.length;) {
        if (stop && stop()) {
          failure = "stopped";
          return false;
        }
        std::vector<char> buffer;
        {
          std::unique_lock<std::mutex> lock(mutex);
          // Blocks while every buffer is with the digest thread.
          changed.wait(lock, [&] { return !empty.empty(); });
          buffer = std::move(empty.front());
          empty.pop_front();
        }
        // The last piece of a run is shorter: a 2.5 MiB run goes as pieces of 1, 1 and 0.5 MiB.
        buffer.resize(static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kCopyBytes), run.length - done)));
        // Fetched runs are already in the new file, so they are only read back for the digest.
        // Local runs are read from the old file and written into place.
        const bool ok = run.fetch ? files.read_new(run.offset + done, buffer.data(), buffer.size())
                                  : files.read_local(run.local_offset + done, buffer.data(), buffer.size()) &&
                                        files.write_new(run.offset + done, buffer.data(), buffer.size());
        if (!ok) {
          failure = files.failure();
          std::lock_guard<std::mutex> lock(mutex);
          // The buffer goes back to empty so the queues keep every buffer, but its bytes are not
          // digested.
          empty.push_back(std::move(buffer));
          return false;
        }
        done += static_cast<std::int64_t>(buffer.size());
        {
          std::lock_guard<std::mutex> lock(mutex);
          full.push_back(std::move(buffer));
        }
        changed.notify_all();
      }
    }
    return true;
  };
  // copy runs on this thread. closing is set after success and after failure alike, so the digest
  // thread always ends and join returns.
  const bool copied = copy();
  {
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
  }
  changed.notify_all();
  digest.join();
  // A copy failure is reported ahead of a digest failure.
  if (!copied) return false;
  if (!digest_ok) {
    failure = "the digest of the new file failed";
    return false;
  }
  return true;
}

}  // namespace zelvo::launcher
