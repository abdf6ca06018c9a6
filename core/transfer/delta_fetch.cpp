/*
 * Gets a file by rebuilding it from the copy already on disk plus the changed byte ranges, and
 * falls back to a whole download whenever that path cannot be used. fetch downloads the manifest's
 * chunk index and checks its size and SHA-256. It takes the old copy's chunks from that copy's own
 * index or by reading the file, and plan_delta picks the runs to fetch. RangeFetcher threads fetch
 * those runs through the lane into a build file while assemble_delta puts the file together in
 * order and feeds the digest. A matching digest moves the build over the partial file; a failure
 * ends as a stop, a whole download, or a disk or write error.
 */
#include "core/transfer/delta_fetch.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/log.hpp"
#include "app/os.hpp"
#include "core/transfer/partial_file.hpp"
#include "files/chunk_index.hpp"
#include "files/content_chunks.hpp"
#include "files/partial_downloads.hpp"
#include "files/sha256.hpp"

namespace zelvo::launcher {
namespace {

// The chunk index into memory, no larger than the manifest says it is.
class IndexAttempt : public TransferAttempt {
 public:
  IndexAttempt(std::size_t limit, TransferLane& lane) : limit_(limit), lane_(lane) {}

  // Each request starts the index from empty, with no resume point.
  ResumeFrom prepare(const std::string&) override {
    bytes.clear();
    return {};
  }
  void abandon() override {}
  bool disk_full() const override { return false; }

  bool begin(const DownloadStart& start) override {
    bytes.clear();
    // A declared length over the limit is refused before any byte is stored; a negative (unknown)
    // length passes this check.
    if (start.length > static_cast<std::int64_t>(limit_)) {
      failure_ = "the index is announced with " + std::to_string(start.length) + " bytes, over " +
                 std::to_string(limit_);
      return false;
    }
    return true;
  }
  bool write(const char* data, std::size_t size) override {
    // The running total is checked again, because the body can be longer than the declared length.
    if (bytes.size() + size > limit_) {
      failure_ = "the index is larger than " + std::to_string(limit_) + " bytes";
      return false;
    }
    bytes.append(data, size);
    // Counted by the throttle, not towards the file.
    if (!lane_.received(0, size)) {
      // received returns false when the lane's transfers must stop, which ends the index request.
      failure_ = "download cancelled by user";
      return false;
    }
    return true;
  }
  std::string failure() const override { return failure_; }

  std::string bytes;

 private:
  const std::size_t limit_;
  TransferLane& lane_;
  std::string failure_;
};

// The build's files, noting a failed write of the new version (a full disk
// is named as such).
class BuildFiles : public DeltaFiles {
 public:
  explicit BuildFiles(DeltaFileSet& files) : files_(files) {}
  bool read_local(std::int64_t offset, char* data, std::size_t size) override {
    if (files_.read_local(offset, data, size)) return true;
    // Recorded so fetch can tell a failed read of the old copy, which leads to a whole download,
    // from other failures.
    local_failed.store(true);
    return false;
  }
  bool read_new(std::int64_t offset, char* data, std::size_t size) override {
    return files_.read_new(offset, data, size);
  }
  bool write_new(std::int64_t offset, const char* data, std::size_t size) override {
    if (files_.write_new(offset, data, size)) return true;
    // Checked right after the failing write, while the OS error still belongs to it.
    if (last_error_is_disk_full()) disk_full.store(true);
    write_failed.store(true);
    return false;
  }
  std::string failure() const override { return files_.failure(); }

  std::atomic<bool> local_failed{false};
  std::atomic<bool> write_failed{false};
  std::atomic<bool> disk_full{false};

 private:
  DeltaFileSet& files_;
};

// What the range requests of one build have in common.
struct RangeShared {
  const ChunkIndex& index;
  BuildFiles& files;
  TransferLane& lane;
  std::atomic<std::int64_t> fetched{0};   // bytes of chunks in place, also from an earlier run
  std::atomic<std::int64_t> received{0};  // bytes that came over the network in this run
};

// One fetched run: asks for what is not yet verified in place, checks each
// chunk as it arrives and refuses an answer that is not that range.
class RangeAttempt : public TransferAttempt {
 public:
  RangeAttempt(RangeShared& shared, const DeltaRun& run, std::int64_t verified)
      : shared_(shared), run_(run), verified_(verified) {}

  ResumeFrom prepare(const std::string&) override {
    // Each try gets a new writer that continues after the verified prefix, and asks only for the
    // rest: a run of 1000 bytes with 300 verified asks for 700 from offset + 300.
    writer_.emplace(shared_.index, run_, shared_.files, verified_);
    asked_ = run_.length - verified_;
    return ResumeFrom{run_.offset + verified_, "", asked_};
  }
  void abandon() override {
    // Keeps what the writer verified, so the next prepare resumes after it instead of at the run's
    // start.
    if (writer_) verified_ = writer_->verified_bytes();
  }
  bool disk_full() const override { return shared_.files.disk_full.load(); }

  bool begin(const DownloadStart& start) override {
    // Only a 206 at exactly the asked offset, and of the asked length when one is given, is
    // accepted. Anything else, such as a 200 with the whole file, marks the range as ignored,
    // which fetch turns into a whole download.
    if (start.status != 206 || start.offset != run_.offset + verified_ ||
        (start.length >= 0 && start.length != asked_)) {
      ignored_range = true;
      failure_ =
          "the server did not answer the range request (HTTP " + std::to_string(start.status) + ")";
      return false;
    }
    return true;
  }
  bool write(const char* data, std::size_t size) override {
    const std::int64_t before = writer_->verified_bytes();
    if (!writer_->write(data, size)) {
      failure_ = writer_->failure();
      // A writer failure that is not a failed disk write means a chunk did not verify.
      bad_chunk = !shared_.files.write_failed.load();
      return false;
    }
    shared_.received += static_cast<std::int64_t>(size);
    // fetched grows only by newly verified bytes, so it can trail received by the part of a chunk
    // not yet checked.
    const std::int64_t held = shared_.fetched += writer_->verified_bytes() - before;
    if (!shared_.lane.received(held, size)) {
      failure_ = "download cancelled by user";
      return false;
    }
    return true;
  }
  std::string failure() const override { return failure_; }
  // Complete when the run was verified before this attempt, or when the writer holds all of it.
  bool complete() const { return verified_ == run_.length || (writer_ && writer_->complete()); }

  bool ignored_range = false;
  bool bad_chunk = false;

 private:
  RangeShared& shared_;
  const DeltaRun& run_;
  std::int64_t verified_;
  std::int64_t asked_ = 0;
  std::optional<DeltaRangeWriter> writer_;
  std::string failure_;
};

// The fetched runs of a plan, several at once, in file order; the assembler
// waits for each.
class RangeFetcher {
 public:
  RangeFetcher(const DeltaPlan& plan, const std::string& path, RangeShared& shared,
               std::vector<std::int64_t> verified)
      : plan_(plan),
        path_(path),
        shared_(shared),
        verified_(std::move(verified)),
        state_(plan.runs.size(), kPending) {
    for (std::size_t r = 0; r < plan.runs.size(); ++r) {
      if (plan.runs[r].fetch) runs_.push_back(r);
    }
  }

  void start(std::size_t at_once) {
    // At least one thread and no more than the runs to fetch; with none, one thread starts and
    // returns at once.
    const std::size_t threads =
        std::clamp<std::size_t>(at_once, 1, std::max<std::size_t>(runs_.size(), 1));
    for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
  }
  // Stops handing out runs and waits for those under way.
  void finish() {
    stop_.store(true);
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }
  // Waits until run r is in place: false when it never will be.
  bool wait(std::size_t r) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A failure of any run wakes every waiter, so the assembler never waits for a run that will
    // not come.
    arrived_.wait(lock, [&] { return state_[r] != kPending || failed_; });
    return state_[r] == kDone;
  }

  // Of the first run that failed; outcome Done when none did.
  TransferResult failure;
  bool ignored_range = false;
  bool bad_chunk = false;

 private:
  static constexpr int kPending = 0;
  static constexpr int kDone = 1;
  static constexpr int kFailed = -1;

  void work() {
    for (;;) {
      // The atomic counter hands out runs in file order, and each run goes to exactly one thread.
      const std::size_t i = next_++;
      if (i >= runs_.size() || stop_.load()) return;
      const std::size_t r = runs_[i];
      RangeAttempt attempt(shared_, plan_.runs[r], verified_[r]);
      TransferResult result;
      // A run already verified in an earlier build sends no request.
      if (attempt.complete()) {
        result.outcome = TransferOutcome::Done;
      } else {
        result = shared_.lane.request(path_, attempt);
      }
      // A request that ended Done but left the run incomplete still counts as failed.
      const bool ok = result.outcome == TransferOutcome::Done && attempt.complete();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        state_[r] = ok ? kDone : kFailed;
        // Only the first failure is kept; it also stops the other threads from taking new runs.
        if (!ok && !failed_) {
          failed_ = true;
          failure = std::move(result);
          if (failure.outcome == TransferOutcome::Done) {
            failure.outcome = TransferOutcome::NetworkFailed;
            failure.reason = "the server sent less than the range asked for";
          }
          ignored_range = attempt.ignored_range;
          bad_chunk = attempt.bad_chunk;
          stop_.store(true);
        }
      }
      // Notified after the lock is released, so woken waiters can take the mutex at once.
      arrived_.notify_all();
    }
  }

  const DeltaPlan& plan_;
  const std::string& path_;
  RangeShared& shared_;
  const std::vector<std::int64_t> verified_;
  std::vector<std::size_t> runs_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  std::mutex mutex_;  // state_, failed_ and the results above
  std::condition_variable arrived_;
  std::vector<int> state_;
  bool failed_ = false;
};

// Takes the chunks of the version on disk from its published index into
// local: the bytes fetched for it; 0 with local empty when there is none that
// fits (the file is then read), -1 when the transfers stop.
std::int64_t old_version_chunks(PartialFile& f, TransferLane& lane, const ChunkParams& params,
                                std::vector<Chunk>& local) {
  FileStamp stamp;
  {
    File file;
    // Without a readable plain file there is nothing to chunk, so the result is 0 with local
    // empty.
    if (!file.open_plain(f.local) || !file.stamp(stamp)) return 0;
  }
  IndexAttempt attempt(kMaxChunkIndexBytes, lane);
  // The old version's index is requested under a path derived from its MD5.
  const TransferResult got = lane.request(chunk_index_path(f.entry.local_md5), attempt);
  if (got.outcome == TransferOutcome::Stopped) return -1;
  const auto fetched = static_cast<std::int64_t>(attempt.bytes.size());
  ChunkIndex old;
  std::string reason;
  // The index is used only if it parses, has the MD5 and size of the file on disk, and was cut
  // with the new index's parameters; otherwise the caller reads the file.
  if (got.outcome != TransferOutcome::Done || !parse_chunk_index(attempt.bytes, old, reason) ||
      old.file_md5_hex() != f.entry.local_md5 || old.file_size != stamp.size ||
      !(old.params == params)) {
    log_printf("%s: %s: no usable index of the local copy (%s), reading it", lane.log_tag().c_str(),
               f.entry.path.c_str(),
               got.outcome != TransferOutcome::Done ? got.reason.c_str() : "another version");
    // The fetched bytes are returned even when the index is unused, so the final log counts them.
    return fetched;
  }
  log_printf("%s: %s: the local copy's chunks from its index", lane.log_tag().c_str(),
             f.entry.path.c_str());
  local = std::move(old.chunks);
  return fetched;
}

TransferResult stopped() {
  TransferResult result;
  result.outcome = TransferOutcome::Stopped;
  return result;
}

}  // namespace

DeltaFetch::DeltaFetch(std::string folder, DeltaSettings settings)
    : folder_(std::move(folder)), settings_(settings) {}

TransferResult DeltaFetch::fetch(PartialFile& f, TransferLane& lane) {
  const TransferFile& entry = f.entry;
  const char* tag = lane.log_tag().c_str();
  const char* path = entry.path.c_str();
  const std::string build = delta_build_path(folder_, entry.path);
  // The whole-download fallback drops any build, restarts the partial file and raises the planned
  // total back to the full size before fetching.
  const auto whole = [&](const std::string& why) {
    log_printf("%s: %s: fetching the whole file: %s", tag, path, why.c_str());
    remove_entry(build);
    f.restart();
    // What a plan meant to save is not saved after all.
    if (!lane.expect(entry.size)) return stopped();
    return whole_.fetch(f, lane);
  };
  // A download of the whole file under way is continued as such.
  if (!entry.chunks.present() || f.bytes > 0 || entry.size <= 0) return whole_.fetch(f, lane);
  // Only a plain file on disk can serve as the old version.
  if (!inspect_entry(f.local).plain()) return whole_.fetch(f, lane);

  // The index: exactly the bytes the manifest vouches for.
  if (entry.chunks.size <= 0 ||
      entry.chunks.size > static_cast<std::int64_t>(kMaxChunkIndexBytes)) {
    return whole("the manifest gives the chunk index an impossible size");
  }
  // The limit is the manifest's exact size, so a longer answer fails inside IndexAttempt.
  IndexAttempt index_attempt(static_cast<std::size_t>(entry.chunks.size), lane);
  const TransferResult got = lane.request(entry.chunks.path, index_attempt);
  // A stop is passed on as it is; any other failed request means a whole download.
  if (got.outcome == TransferOutcome::Stopped) return got;
  if (got.outcome != TransferOutcome::Done) {
    return whole("the chunk index could not be had: " + got.url + ": " + got.reason);
  }
  const std::string& bytes = index_attempt.bytes;
  Sha256Digest digest{};
  ChunkIndex index;
  std::string reason;
  if (static_cast<std::int64_t>(bytes.size()) != entry.chunks.size ||
      !sha256_of(bytes.data(), bytes.size(), digest) || digest != entry.chunks.sha256) {
    return whole("the chunk index does not match the manifest's size and SHA-256");
  }
  if (!parse_chunk_index(bytes, index, reason)) return whole("unusable chunk index: " + reason);
  // The MD5 is compared only when the manifest gives one other than NONE, the same rule
  // ContentValidator::accepts applies.
  if (index.file_size != entry.size ||
      (!entry.md5.empty() && entry.md5 != "NONE" && index.file_md5_hex() != entry.md5)) {
    return whole("the chunk index is of another version of the file");
  }

  // The old version's chunks: from its own index when it is published and
  // cut the same way, else by reading it. A wrong one costs only time: every
  // byte of the result is checked against the new version's MD5.
  std::vector<Chunk> local;
  std::int64_t old_index_bytes = 0;
  // The old version's own index is tried only when the manifest names a local MD5 that differs
  // from the new one.
  if (!entry.local_md5.empty() && entry.local_md5 != entry.md5) {
    old_index_bytes = old_version_chunks(f, lane, index.params, local);
    if (old_index_bytes < 0) return stopped();
  }
  if (local.empty()) {
    // Reading the local copy polls the lane with zero bytes and stops once the lane reports stop.
    const StopFn stop = [&lane] { return !lane.received(0, 0); };
    if (!chunk_game_file(f.local, index.params, settings_.chunk_threads, local, stop)) {
      // A failed read is a stop when the lane says so, else a whole download.
      if (!lane.received(0, 0)) return stopped();
      return whole("cannot read the local copy " + f.local + ": " + last_os_error_text());
    }
  }
  const DeltaPlan plan = plan_delta(index, local, settings_.limits);
  // The old chunk list is freed before the build starts.
  local = {};
  if (!plan.use_delta) return whole(plan.why_whole);

  // A build cut earlier goes on from the chunks it holds; a file of another
  // kind in its place goes.
  const EntryInfo found = inspect_entry(build);
  // Any entry at the build path that is not a plain file is removed; a plain file is kept and
  // continued.
  if (found.kind != EntryKind::Missing && !found.plain()) remove_entry(build);
  DeltaFileSet set;
  if (!set.open(f.local, build, found.plain(), index.file_size)) {
    return whole("cannot start the delta build: " + set.failure());
  }
  BuildFiles files(set);
  RangeShared shared{index, files, lane};
  std::vector<std::int64_t> verified(plan.runs.size(), 0);
  if (found.plain()) {
    for (std::size_t r = 0; r < plan.runs.size(); ++r) {
      // For each fetched run, the prefix already correct in the earlier build is skipped; runs
      // taken from the old copy stay at 0.
      if (plan.runs[r].fetch) verified[r] = verified_prefix(index, plan.runs[r], files);
      shared.fetched += verified[r];
    }
    if (shared.fetched.load() > 0) {
      log_printf("%s: %s: continuing its delta build, %lld byte(s) already in place", tag, path,
                 static_cast<long long>(shared.fetched.load()));
    }
  }
  log_printf(
      "%s: %s: rebuilding from the local copy: %lld of %lld byte(s) to fetch in %zu range(s)", tag,
      path, static_cast<long long>(plan.fetch_bytes), static_cast<long long>(index.file_size),
      plan.ranges);
  // The planned total shrinks to the bytes to fetch, and the bytes already in place are reported
  // before any range starts.
  if (!lane.expect(plan.fetch_bytes) || !lane.received(shared.fetched.load(), 0)) return stopped();

  // The digest starts over, because assemble_delta feeds it every byte of the new file in order.
  f.content.restart();
  RangeFetcher fetcher(plan, entry.remote_path(), shared, verified);
  fetcher.start(settings_.ranges_at_once);
  std::string failure;
  const DigestFeed feed = [&f](const char* data, std::size_t size) {
    f.content.update(data, size);
    return true;
  };
  const bool assembled = assemble_delta(
      plan, files, feed, failure, [&] { return !lane.received(shared.fetched.load(), 0); },
      [&fetcher](std::size_t r) { return fetcher.wait(r); });
  // Stops handing out runs and joins the threads before the plan, shared counts and build files
  // they use go out of scope.
  fetcher.finish();

  if (!assembled) {
    const TransferResult& range = fetcher.failure;
    // A stop from a range request, or from the lane, ends the fetch as stopped before any other
    // failure is judged.
    if (range.outcome == TransferOutcome::Stopped || !lane.received(shared.fetched.load(), 0)) {
      return stopped();
    }
    // A range that was refused or answered wrongly, including HTTP 416, means the server cannot
    // serve a delta, so the whole file is fetched instead.
    if (fetcher.ignored_range || range.status == 416 || range.wrong_range) {
      set.close();
      return whole("the server does not answer range requests");
    }
    // A chunk that did not verify leads to a whole download, with the writer's reason logged.
    if (fetcher.bad_chunk) {
      set.close();
      return whole(range.reason);
    }
    // A failed write of the build is returned as disk full or write failed instead of starting a
    // whole download.
    if (files.write_failed.load() || range.outcome == TransferOutcome::DiskFull) {
      TransferResult result;
      result.outcome =
          files.disk_full.load() ? TransferOutcome::DiskFull : TransferOutcome::WriteFailed;
      result.reason = files.failure();
      return result;
    }
    if (files.local_failed.load()) {
      set.close();
      return whole("cannot read the local copy: " + files.failure());
    }
    // A request failure of another kind is returned as it is. NotStarted means no range failed, so
    // the assembler's own failure text is reported as a write failure.
    if (range.outcome != TransferOutcome::NotStarted) return range;
    TransferResult result;
    result.outcome = TransferOutcome::WriteFailed;
    result.reason = failure;
    return result;
  }

  // The old version may have changed while it was read.
  if (!f.content.accepts(f.content.finish())) {
    // The build is closed before the whole-download fallback removes it.
    set.close();
    return whole("the rebuilt file does not match its digest");
  }
  std::string error;
  // The partial file's info is removed before the build replaces the part file.
  remove_entry(f.info_path);
  // The build must close without error before it replaces the part file; either failure is
  // reported as disk full or a write failure, according to the OS error.
  if (!set.close() || !replace_file(build, f.part, error)) {
    TransferResult result;
    result.outcome =
        last_error_is_disk_full() ? TransferOutcome::DiskFull : TransferOutcome::WriteFailed;
    result.reason = "cannot finish the delta build " + build + ": " + set.failure() + error;
    return result;
  }
  // The part now holds the whole file, so its size is recorded as held.
  f.bytes = index.file_size;
  // Network bytes of the ranges plus both indexes; the rest of the file is logged as saved. For
  // example, a 10 000 000-byte file with 1 200 000 bytes of ranges and 30 000 of index logs 8 770
  // 000 saved.
  const std::int64_t came =
      shared.received.load() + static_cast<std::int64_t>(bytes.size()) + old_index_bytes;
  log_printf(
      "%s: %s: rebuilt from the local copy, fetched %lld byte(s) with the indexes, saved %lld "
      "byte(s)",
      tag, path, static_cast<long long>(came), static_cast<long long>(index.file_size - came));
  TransferResult done;
  done.outcome = TransferOutcome::Done;
  return done;
}

}  // namespace zelvo::launcher
