#include "core/flows/play_downloads.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "app/os.hpp"
#include "core/job_context.hpp"
#include "core/status_report.hpp"
#include "files/file_digest.hpp"
#include "files/md5.hpp"
#include "files/partial_downloads.hpp"
#include "files/verify_cache.hpp"
#include "net/http_client.hpp"
#include "platform/platform.hpp"

namespace zelvo::launcher {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCancelled = "Отменено";
// A hash of an earlier partial download or a wait before a retry looks at
// the cancel flag this often.
constexpr auto kStopPoll = std::chrono::milliseconds(20);

bool content_unchecked(const std::string& md5) { return md5.empty() || md5 == "NONE"; }

// Bytes of a file that count towards the planned total.
std::int64_t capped_to_size(std::int64_t bytes, std::int64_t size) {
  return size > 0 ? std::min(bytes, size) : bytes;
}

enum class Outcome { Done, Stopped, NetworkFailed, Corrupt, DiskFull, WriteFailed, FolderFailed, ReplaceFailed };

struct FileResult {
  Outcome outcome = Outcome::Done;
  std::string digest;
  std::string url;     // of the last attempt
  std::string reason;  // English
};

// The partial download of entry_path and its record, whatever they are
// (a link or FIFO in their place goes too).
void remove_part(const std::string& game_dir, const std::string& entry_path) {
  remove_entry(partial_path(game_dir, entry_path));
  remove_entry(partial_info_path(game_dir, entry_path));
}

// The progress of all transfers together. Each lane credits the bytes it
// holds of its current file; a file that starts again from zero keeps its
// credit until it passes it, so the bar never goes back. The status is
// written under the meter's lock, so statuses reach the window in order.
class TransferMeter {
 public:
  TransferMeter(JobContext& core, std::int64_t planned, std::size_t files, std::size_t lanes)
      : core_(core), files_(files), credit_(lanes, 0) {
    counters_.planned = planned;
    counters_.speed.start(Clock::now());
  }

  // A lane starts a file with held bytes of it already on disk.
  void start(std::size_t lane, const ManifestEntry& entry, std::int64_t held, const std::string& url,
             const std::string& local) {
    std::lock_guard<std::mutex> lock(mutex_);
    last_started_ = entry.path;
    credit_[lane] = capped_to_size(held, entry.size);
    counters_.from_disk += credit_[lane];
    refresh_locked();
    log_printf("play: download %s -> %s", url.c_str(), local.c_str());
    const float progress = capped_share(counters_.completed, counters_.planned, counters_.file_fraction);
    core_.set_status(CorePhase::Downloading, "Загружаем файлы...", progress,
                     format_transfer_detail(counters_.completed, progress, counters_.planned,
                                            counters_.speed.bytes_per_second));
  }

  // The lane now holds held bytes of its file; false once the user cancelled.
  bool update(std::size_t lane, std::int64_t held, std::int64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    credit_[lane] = std::max(credit_[lane], capped_to_size(held, size));
    refresh_locked();
    return report_download_progress(core_, counters_, 0);
  }

  void finish(std::size_t lane, std::int64_t held, std::int64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_bytes_ += std::max(credit_[lane], capped_to_size(held, size));
    credit_[lane] = 0;
    ++finished_files_;
    refresh_locked();
  }

  std::string last_started() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_started_;
  }

 private:
  void refresh_locked() {
    std::int64_t held = finished_bytes_;
    for (const std::int64_t credit : credit_) held += credit;
    counters_.completed = held;
    counters_.file_fraction =
        files_ > 0 ? static_cast<float>(finished_files_) / static_cast<float>(files_) : 0.0f;
  }

  JobContext& core_;
  const std::size_t files_;
  mutable std::mutex mutex_;
  TransferCounters counters_;
  std::vector<std::int64_t> credit_;
  std::int64_t finished_bytes_ = 0;
  std::size_t finished_files_ = 0;
  std::string last_started_;
};

// One file on its way: its partial download, the digest of the bytes in it
// and the validator they came with.
struct FileTransfer {
  FileTransfer(const ManifestEntry& e, const std::string& game_dir)
      : entry(e),
        local(join_path(game_dir, e.path)),
        part(partial_path(game_dir, e.path)),
        info_path(partial_info_path(game_dir, e.path)),
        md5(std::make_unique<Md5>()) {}

  // Drops what the partial download held: the next bytes start the file anew.
  void restart() {
    md5 = std::make_unique<Md5>();
    bytes = 0;
    validator.clear();
    from_disk = false;
  }

  const ManifestEntry& entry;
  const std::string local;
  const std::string part;
  const std::string info_path;
  File file;
  std::unique_ptr<Md5> md5;
  std::int64_t bytes = 0;     // in the partial download, all of them in md5
  std::string validator;      // of the answer those bytes came from
  bool from_disk = false;     // some of them came from an earlier run
};

// Where the download phase currently fetches from; generation counts the
// switches to another node.
struct SourceView {
  std::string base;
  int generation = 0;
};

class Downloads;

// Writes a transfer's body into the partial download and its digest.
class PartSink : public DownloadSink {
 public:
  PartSink(Downloads& downloads, std::size_t lane, FileTransfer& file, std::string url, bool resuming)
      : downloads_(downloads), lane_(lane), f_(file), url_(std::move(url)), resuming_(resuming) {}

  bool begin(const DownloadStart& start) override;
  bool write(const char* data, std::size_t size) override;
  std::string failure() const override { return failure_; }
  bool disk_full() const { return disk_full_; }

 private:
  bool write_failed(const std::string& what);

  Downloads& downloads_;
  const std::size_t lane_;
  FileTransfer& f_;
  const std::string url_;
  const bool resuming_;
  std::string failure_;
  bool disk_full_ = false;
};

class Downloads {
 public:
  Downloads(JobContext& core, std::string game_dir, FileSource source,
            const std::vector<ManifestEntry>& files, std::int64_t planned, std::size_t lanes)
      : core_(core),
        os_(core.platform()),
        client_(core.client()),
        settings_(core.download_settings()),
        game_dir_(std::move(game_dir)),
        source_(std::move(source)),
        files_(files),
        results_(files.size()),
        started_(files.size(), 0),
        meter_(core, planned, files.size(), lanes) {}

  bool run(std::size_t lanes, VerifyCache& cache);

  // The user cancelled, or another file failed and the others are stopping.
  bool stopping() const { return stop_.load() || core_.is_cancelled(); }
  TransferMeter& meter() { return meter_; }

 private:
  void lane_loop(std::size_t lane);
  // Flushes and renames the verified files the lanes hand over, in turn.
  void commit_loop();
  FileResult fetch_file(std::size_t lane, std::size_t index);
  FileResult transfer(std::size_t lane, FileTransfer& f);
  FileResult commit(FileTransfer& f, std::string digest);
  // Picks up what an earlier run left in the partial download, hashing it once.
  bool continue_from_disk(FileTransfer& f);
  SourceView source() const;
  // After a node failed an attempt: true when the phase now fetches from
  // another node (this call switched, or another lane already did).
  bool switch_node(const SourceView& failed);
  // Waits, or less when the phase stops; false when it stopped.
  bool pause(std::chrono::milliseconds wait) const;
  void stop_others();
  bool report(const FileResult& result, const ManifestEntry& entry);

  JobContext& core_;
  IPlatform& os_;
  IHttpClient& client_;
  const DownloadSettings settings_;
  const std::string game_dir_;
  FileSource source_;
  const std::vector<ManifestEntry>& files_;

  // next_, started_, in_flight_, results_, first_failure_, source_ and generation_
  mutable std::mutex mutex_;
  std::condition_variable lane_free_;
  std::size_t next_ = 0;  // files before it have all started
  std::set<std::string> in_flight_;
  std::size_t first_failure_ = SIZE_MAX;
  int generation_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cancelled_client_{false};

  std::vector<FileResult> results_;
  std::vector<char> started_;
  TransferMeter meter_;

  struct CommitJob {
    std::size_t index = 0;
    std::unique_ptr<FileTransfer> file;
    std::string digest;
  };
  std::mutex commit_mutex_;  // commits_ and commit_closing_
  std::condition_variable commit_ready_;
  std::deque<CommitJob> commits_;
  bool commit_closing_ = false;
};

bool PartSink::begin(const DownloadStart& start) {
  if (start.offset == 0) {
    if (resuming_) {
      log_printf("play: %s: the server sent the whole file, starting it again", f_.entry.path.c_str());
    }
    f_.restart();
  }
  // A failed write may have left bytes past those hashed; they go.
  if (!f_.file.open_resume(f_.part, f_.bytes)) return write_failed("cannot create file " + f_.part);
  f_.validator = PartInfo{"", "", -1, start.etag, start.last_modified}.validator();
  save_part_info(f_.info_path,
                 PartInfo{url_, f_.entry.md5, f_.entry.size, start.etag, start.last_modified});
  return true;
}

bool PartSink::write(const char* data, std::size_t size) {
  if (!f_.file.write(data, size)) {
    return write_failed("cannot write to " + f_.part + " after " + std::to_string(f_.bytes) +
                        " byte(s)");
  }
  if (!f_.md5->update(data, size)) {
    failure_ = "digest failed for " + f_.part;
    return false;
  }
  f_.bytes += static_cast<std::int64_t>(size);
  if (downloads_.stopping() ||
      !downloads_.meter().update(lane_, f_.bytes, f_.entry.size)) {
    failure_ = "download cancelled by user";
    return false;
  }
  return true;
}

bool PartSink::write_failed(const std::string& what) {
  disk_full_ = last_error_is_disk_full();
  failure_ = what + ": " + last_os_error_text();
  f_.file.close();
  return false;
}

bool Downloads::continue_from_disk(FileTransfer& f) {
  const EntryInfo found = inspect_entry(f.part);
  const std::int64_t usable = resumable_bytes(game_dir_, f.entry);
  if (usable <= 0) {
    if (found.plain() && f.entry.size > 0 && found.stamp.size > f.entry.size) {
      log_printf("play: %s: the partial download is larger than the file, starting it again",
                 f.entry.path.c_str());
    }
    if (found.kind != EntryKind::Missing) remove_part(game_dir_, f.entry.path);
    return true;
  }
  PartInfo info;
  load_part_info(f.info_path, info);
  File file;
  if (!file.open_plain(f.part)) return true;
  std::vector<char> buffer(1 << 16);
  std::int64_t hashed = 0;
  Clock::time_point next_poll = Clock::now() + kStopPoll;
  while (hashed < usable) {
    if (Clock::now() >= next_poll) {
      if (stopping()) return false;
      next_poll = Clock::now() + kStopPoll;
    }
    const std::int64_t n = file.read(buffer.data(), buffer.size());
    if (n <= 0) break;
    const std::int64_t take = std::min(n, usable - hashed);
    f.md5->update(buffer.data(), static_cast<std::size_t>(take));
    hashed += take;
  }
  if (hashed != usable) {
    f.restart();
    return true;
  }
  f.bytes = hashed;
  f.validator = info.validator();
  f.from_disk = true;
  log_printf("play: continuing %s from byte %lld", f.entry.path.c_str(), static_cast<long long>(hashed));
  return true;
}

SourceView Downloads::source() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return SourceView{source_.base, generation_};
}

bool Downloads::switch_node(const SourceView& failed) {
  std::string host;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation_ != failed.generation) return true;
    if (source_.fallback_bases.empty()) return false;
    log_printf("play: node %s stopped answering, continuing from %s", source_.base.c_str(),
               source_.fallback_bases.front().c_str());
    source_.base = source_.fallback_bases.front();
    host = source_.fallback_hosts.front();
    source_.fallback_bases.erase(source_.fallback_bases.begin());
    source_.fallback_hosts.erase(source_.fallback_hosts.begin());
    ++generation_;
  }
  // Later requests of this launcher go there too.
  core_.set_host(host);
  return true;
}

bool Downloads::pause(std::chrono::milliseconds wait) const {
  const Clock::time_point until = Clock::now() + wait;
  while (Clock::now() < until) {
    if (stopping()) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(kStopPoll, until - Clock::now()));
  }
  return !stopping();
}

FileResult Downloads::transfer(std::size_t lane, FileTransfer& f) {
  std::size_t retries = 0;
  for (;;) {
    const SourceView from = source();
    FileResult result;
    result.url = join_url(from.base, f.entry.path);
    if (stopping()) {
      result.outcome = Outcome::Stopped;
      return result;
    }
    ResumeFrom resume;
    if (f.bytes > 0 && !f.validator.empty()) {
      resume = ResumeFrom{f.bytes, f.validator};
    } else {
      f.restart();
    }
    PartSink sink(*this, lane, f, result.url, resume.offset > 0);
    const FetchResult fetched = client_.fetch(result.url, resume, sink);
    if (fetched.ok) return result;
    f.file.close();
    result.reason = fetched.error;
    if (stopping()) {
      result.outcome = Outcome::Stopped;
      return result;
    }
    if (sink.disk_full() || fetched.failure == FetchFailure::Sink) {
      result.outcome = sink.disk_full() ? Outcome::DiskFull : Outcome::WriteFailed;
      return result;
    }
    if (fetched.status == 416 && resume.offset > 0) {
      log_printf("play: %s: the server has no bytes after %lld, starting it again",
                 f.entry.path.c_str(), static_cast<long long>(resume.offset));
      f.restart();
      continue;
    }
    result.outcome = Outcome::NetworkFailed;
    if (!fetched.retryable()) return result;
    // Another lane has moved on to the next node meanwhile: try there at once.
    if (source().generation != from.generation) {
      retries = 0;
      continue;
    }
    if (retries < settings_.retry_delays_ms.size()) {
      const int wait = settings_.retry_delays_ms[retries];
      ++retries;
      log_printf("play: retry %zu of %zu for %s in %d ms after: %s", retries,
                 settings_.retry_delays_ms.size(), f.entry.path.c_str(), wait, fetched.error.c_str());
      if (!pause(std::chrono::milliseconds(wait))) {
        result.outcome = Outcome::Stopped;
        return result;
      }
      continue;
    }
    if (!switch_node(from)) return result;
    retries = 0;
  }
}

FileResult Downloads::commit(FileTransfer& f, std::string digest) {
  FileResult result;
  result.digest = std::move(digest);
  // Flushed before the rename: after a crash the file is the old one or
  // the whole new one, never a renamed file whose blocks never reached the disk.
  if (!f.file.is_open()) f.file.open_resume(f.part, f.bytes);
  const bool flushed = f.file.is_open() && f.file.sync() && f.file.close();
  std::string error;
  if (!flushed) {
    error = last_os_error_text();
    f.file.close();
  } else if (move_file_over(f.part, f.local, error)) {
    remove_entry(f.info_path);
    return result;
  }
  result.outcome = last_error_is_disk_full() ? Outcome::DiskFull : Outcome::ReplaceFailed;
  result.reason = "cannot replace " + f.local + ": " + error;
  return result;
}

FileResult Downloads::fetch_file(std::size_t lane, std::size_t index) {
  const ManifestEntry& entry = files_[index];
  auto f = std::make_unique<FileTransfer>(entry, game_dir_);
  if (!os_.ensure_parent_dir(f->local) || !os_.ensure_parent_dir(f->part)) {
    return FileResult{Outcome::FolderFailed, "", "", ""};
  }
  if (!continue_from_disk(*f)) return FileResult{Outcome::Stopped, "", "", ""};
  meter_.start(lane, entry, f->bytes, join_url(source().base, entry.path), f->local);
  bool started_over = false;
  for (;;) {
    // A partial download of the whole size needs no transfer, only its digest.
    const bool whole = entry.size > 0 && f->bytes == entry.size && f->from_disk;
    FileResult result = whole ? FileResult{} : transfer(lane, *f);
    if (result.outcome != Outcome::Done) return result;
    std::string digest = f->md5->finish_hex();
    if (!content_unchecked(entry.md5) && digest != entry.md5) {
      // Bytes kept from an earlier run may be what is wrong: once more from zero.
      if (f->from_disk && !started_over) {
        log_printf("play: %s did not match its digest after continuing, fetching it again",
                   entry.path.c_str());
        f->file.close();
        remove_part(game_dir_, entry.path);
        f->restart();
        started_over = true;
        continue;
      }
      result.outcome = Outcome::Corrupt;
      result.digest = digest;
      return result;
    }
    meter_.finish(lane, f->bytes, entry.size);
    // The flush and rename wait on the disk; the lane goes on with the next file meanwhile.
    result.digest = digest;
    {
      std::lock_guard<std::mutex> lock(commit_mutex_);
      commits_.push_back(CommitJob{index, std::move(f), std::move(digest)});
    }
    commit_ready_.notify_one();
    return result;
  }
}

void Downloads::commit_loop() {
  for (;;) {
    CommitJob job;
    {
      std::unique_lock<std::mutex> lock(commit_mutex_);
      commit_ready_.wait(lock, [this] { return commit_closing_ || !commits_.empty(); });
      if (commits_.empty()) return;
      job = std::move(commits_.front());
      commits_.pop_front();
    }
    FileResult result = commit(*job.file, std::move(job.digest));
    job.file.reset();
    const bool failed = result.outcome != Outcome::Done;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      results_[job.index] = std::move(result);
      in_flight_.erase(partial_key(files_[job.index].path));
      if (failed && first_failure_ == SIZE_MAX) first_failure_ = job.index;
    }
    lane_free_.notify_all();
    if (failed) stop_others();
  }
}

void Downloads::stop_others() {
  if (stop_.exchange(true)) return;
  // Ends the transfers that wait for data; the flag only reaches those that receive.
  cancelled_client_.store(true);
  client_.cancel();
}

void Downloads::lane_loop(std::size_t lane) {
  for (;;) {
    std::size_t index = 0;
    {
      // A file listed twice is fetched twice, one after the other: two
      // transfers into one partial download would mix their bytes.
      std::unique_lock<std::mutex> lock(mutex_);
      const auto pick = [&] {
        for (std::size_t i = next_; i < files_.size(); ++i) {
          if (!started_[i] && !in_flight_.contains(partial_key(files_[i].path))) return i;
        }
        return files_.size();
      };
      for (;;) {
        if (stopping()) return;
        while (next_ < files_.size() && started_[next_]) ++next_;
        if (next_ >= files_.size()) return;
        index = pick();
        if (index < files_.size()) break;
        lane_free_.wait_for(lock, kStopPoll);
      }
      started_[index] = 1;
      in_flight_.insert(partial_key(files_[index].path));
    }
    FileResult result;
    try {
      result = fetch_file(lane, index);
    } catch (const std::exception& e) {
      result = FileResult{Outcome::WriteFailed, "", "", std::string("unexpected error: ") + e.what()};
    }
    const bool failed = result.outcome != Outcome::Done && result.outcome != Outcome::Stopped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A file handed to the committer is in flight until it is in place.
      if (result.outcome != Outcome::Done) {
        results_[index] = std::move(result);
        in_flight_.erase(partial_key(files_[index].path));
      }
      if (failed && first_failure_ == SIZE_MAX) first_failure_ = index;
    }
    lane_free_.notify_all();
    if (failed) stop_others();
  }
}

bool Downloads::report(const FileResult& result, const ManifestEntry& entry) {
  const std::string local = join_path(game_dir_, entry.path);
  switch (result.outcome) {
    case Outcome::Done:
    case Outcome::Stopped:
      return true;
    case Outcome::FolderFailed:
      log_printf("play: cannot prepare directory for %s", local.c_str());
      core_.fail("Не удалось подготовить каталог для: " + entry.path +
                 " (возможно, папка залита через adb — перезапустите лаунчер)");
      return false;
    case Outcome::Corrupt:
      log_md5_mismatch("play", local, entry.md5, result.digest);
      remove_part(game_dir_, entry.path);
      core_.fail("Скачанный файл повреждён: " + entry.path);
      return false;
    case Outcome::DiskFull:
      log_printf("play: disk full while writing %s: %s", local.c_str(), result.reason.c_str());
      log_hints("play", kDiskHints);
      core_.fail("Недостаточно места на диске: не удалось скачать " + entry.path +
                 ". Освободите место или выберите другой диск в настройках.");
      return false;
    case Outcome::ReplaceFailed:
      log_printf("play: %s", result.reason.c_str());
      core_.fail("Не удалось скачать: " + entry.path);
      return false;
    case Outcome::NetworkFailed:
    case Outcome::WriteFailed:
      log_download_failure("play", result.reason, result.url, local);
      core_.fail("Не удалось скачать: " + entry.path);
      return false;
  }
  return false;
}

bool Downloads::run(std::size_t lanes, VerifyCache& cache) {
  std::thread commits([this] { commit_loop(); });
  std::vector<std::thread> threads;
  threads.reserve(lanes);
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    threads.emplace_back([this, lane] { lane_loop(lane); });
  }
  for (std::thread& thread : threads) thread.join();
  {
    std::lock_guard<std::mutex> lock(commit_mutex_);
    commit_closing_ = true;
  }
  commit_ready_.notify_one();
  commits.join();
  if (cancelled_client_.load() && !core_.is_cancelled()) client_.reset_cancel();

  // In manifest order, as the files were planned.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (started_[i] && results_[i].outcome == Outcome::Done) {
      os_.after_download(join_path(game_dir_, files_[i].path));
    }
  }
  if (core_.is_cancelled()) {
    const std::string last = meter_.last_started();
    log_printf("play: cancelled %s", last.empty() ? "before download" : ("during download of " + last).c_str());
    core_.set_status(CorePhase::Idle, kCancelled, 0.0f, "");
    return false;
  }
  if (first_failure_ != SIZE_MAX) return report(results_[first_failure_], files_[first_failure_]);
  for (std::size_t i = 0; i < files_.size(); ++i) {
    cache.record_download(files_[i].path, join_path(game_dir_, files_[i].path), results_[i].digest);
  }
  return true;
}

}  // namespace

bool report_download_progress(JobContext& core, TransferCounters& counters,
                              std::int64_t current_received) {
  if (core.is_cancelled()) return false;
  const std::int64_t done = counters.completed + current_received;
  const double speed =
      counters.speed.sample(done - counters.from_disk, std::chrono::steady_clock::now());
  const float fraction = capped_share(done, counters.planned, counters.file_fraction);
  core.set_status(CorePhase::Downloading, "Загружаем файлы...", fraction,
                  format_transfer_detail(done, fraction, counters.planned, speed));
  return true;
}

std::int64_t resumable_bytes(const std::string& game_dir, const ManifestEntry& entry) {
  PartInfo info;
  if (!load_part_info(partial_info_path(game_dir, entry.path), info) || info.md5 != entry.md5 ||
      info.size != entry.size || info.validator().empty())
    return 0;
  const EntryInfo part = inspect_entry(partial_path(game_dir, entry.path));
  if (!part.plain() || (entry.size > 0 && part.stamp.size > entry.size)) return 0;
  return part.stamp.size;
}

bool download_files(JobContext& core, const std::string& game_dir, FileSource source,
                    const std::vector<ManifestEntry>& files, std::int64_t planned_bytes,
                    VerifyCache& cache) {
  if (files.empty()) return true;
  const DownloadSettings settings = core.download_settings();
  const std::size_t lanes = std::min<std::size_t>(
      static_cast<std::size_t>(std::clamp(settings.parallel, 1, DownloadSettings::kMaxParallel)),
      files.size());
  Downloads downloads(core, game_dir, std::move(source), files, planned_bytes, lanes);
  return downloads.run(lanes, cache);
}

}  // namespace zelvo::launcher
