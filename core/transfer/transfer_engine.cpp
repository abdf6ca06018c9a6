#include "core/transfer/transfer_engine.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "app/os.hpp"
#include "core/transfer/byte_meter.hpp"
#include "core/transfer/partial_file.hpp"
#include "core/transfer/stream_governor.hpp"
#include "core/transfer/whole_file_fetch.hpp"
#include "files/partial_downloads.hpp"
#include "net/http_client.hpp"

namespace zelvo::launcher {
namespace {

using Clock = std::chrono::steady_clock;

// A hash of an earlier partial download or a wait before a retry looks at
// the stop test this often.
constexpr auto kStopPoll = std::chrono::milliseconds(20);
// The throughput of the streams is measured over windows this long.
constexpr auto kStreamWindow = std::chrono::milliseconds(500);
// Files flushed and renamed at once: each flush mostly waits for the disk,
// and the file system commits flushes that wait together in one go.
constexpr std::size_t kFlushThreads = 8;
// Where the files of a batch share one flush, fewer threads wait on larger
// batches: less flushing for the same files (3,000 files on 2 cores took
// about 6 % less time than with 8 threads).
constexpr std::size_t kSharedFlushThreads = 4;
// Verified files waiting for their flush, each holding its partial download
// open; a worker that would add one more waits.
constexpr std::size_t kQueuedCommits = 64;
// Files one flush covers at most: one flush of the file system costs about
// what one file's does, but the files wait for it to be renamed.
constexpr std::size_t kCommitBatch = 16;

// Where the transfers currently fetch from; generation counts the switches
// to another node.
struct SourceView {
  std::string base;
  int generation = 0;
};

class Transfers;

// The engine as one worker sees it while it fetches a file.
class Lane : public TransferLane {
 public:
  Lane(Transfers& transfers, std::size_t slot, const TransferFile& file)
      : transfers_(transfers), slot_(slot), file_(file) {}
  TransferResult request(const std::string& path, TransferAttempt& attempt) override;
  bool received(std::int64_t held, std::size_t bytes) override;
  bool expect(std::int64_t bytes) override;
  const std::string& log_tag() const override;

 private:
  Transfers& transfers_;
  const std::size_t slot_;
  const TransferFile& file_;
};

class Transfers {
 public:
  Transfers(IHttpClient& client, const TransferBatch& batch, const TransferSettings& settings,
            std::size_t workers)
      : client_(client),
        batch_(batch),
        settings_(settings),
        clock_(settings.clock != nullptr ? *settings.clock : steady_clock_),
        workers_(workers),
        source_(batch.source),
        report_{std::vector<TransferResult>(batch.files.size()), SIZE_MAX, ""},
        started_(batch.files.size(), 0),
        meter_(batch.planned_bytes, batch.files.size(), workers, batch.progress) {}

  TransferReport run();

  // The user cancelled (the stop test or the progress callback said so), or
  // another file failed and the others are stopping.
  bool stopping() const { return stop_.load() || user_stop(); }
  bool user_stop() const { return told_to_stop_.load() || (batch_.stop && batch_.stop()); }
  TransferResult request(const std::string& path, TransferAttempt& attempt);
  bool received(std::size_t slot, std::int64_t held, std::size_t bytes, std::int64_t size);
  bool expect(std::size_t slot, std::int64_t size, std::int64_t bytes) {
    return !stopping() && meter_.expect(slot, size, bytes);
  }
  const std::string& log_tag() const { return settings_.log_tag; }

 private:
  void worker(std::size_t slot);
  struct CommitJob {
    std::size_t index = 0;
    std::unique_ptr<PartialFile> file;
    std::string digest;
  };
  // Flushes and renames the verified files the workers hand over, those
  // waiting together in one go.
  void commit_loop();
  TransferResult fetch_file(std::size_t slot, std::size_t index);
  // Every file of jobs flushed before any is renamed over the old one.
  void commit(std::vector<CommitJob>& jobs);
  TransferResult put_in_place(PartialFile& f, std::string digest, bool flushed);
  // Picks up what an earlier run left in the partial download, hashing it once.
  bool continue_from_disk(PartialFile& f);
  SourceView source() const;
  // After a node failed an attempt: true when the batch now fetches from
  // another node (this call switched, or another worker already did).
  bool switch_node(const SourceView& failed);
  // Waits, or less when the batch stops; false when it stopped.
  bool pause(std::chrono::milliseconds wait) const;
  void stop_others();
  void finished(std::size_t index, TransferResult result, bool in_place);
  // Files that may be on their way at once now. The caller holds mutex_.
  std::size_t allowed_locked() const;
  // Lanes or streams, by what the client knows of the current node's
  // server. The caller holds mutex_.
  void choose_transfers_locked();
  // Ends the current window of the streams when it is due. The caller holds mutex_.
  void measure_locked();
  void restart_window_locked();
  // Logs a new count of transfers at once. The caller holds mutex_.
  void note_change_locked(std::size_t before);

  IHttpClient& client_;
  const TransferBatch& batch_;
  const TransferSettings& settings_;
  const SteadyClock steady_clock_;
  const IClock& clock_;
  const std::size_t workers_;  // threads that fetch; no more files than allowed_locked() at once
  WholeFileFetch whole_file_;

  // next_, started_, in_flight_, report_, source_ and generation_
  mutable std::mutex mutex_;
  std::condition_variable slot_free_;
  TransferSource source_;
  std::size_t next_ = 0;  // files before it have all started
  std::set<std::string> in_flight_;
  int generation_ = 0;
  std::size_t fetching_ = 0;  // files picked whose fetch has not ended
  // Set while the current node's server multiplexes: the transfers are its streams.
  std::optional<StreamGovernor> streams_;
  IClock::time_point window_start_{};
  std::int64_t window_bytes_ = 0;
  std::atomic<std::int64_t> received_bytes_{0};  // by every transfer, for the windows
  std::atomic<bool> stop_{false};
  std::atomic<bool> told_to_stop_{false};  // by the progress callback
  std::atomic<bool> cancelled_client_{false};

  TransferReport report_;
  std::vector<char> started_;
  ByteMeter meter_;

  std::mutex commit_mutex_;  // commits_ and commit_closing_
  std::condition_variable commit_ready_;
  std::condition_variable commit_room_;
  std::deque<CommitJob> commits_;
  bool commit_closing_ = false;
};

TransferResult Lane::request(const std::string& path, TransferAttempt& attempt) {
  return transfers_.request(path, attempt);
}

bool Lane::received(std::int64_t held, std::size_t bytes) {
  return transfers_.received(slot_, held, bytes, file_.size);
}

bool Lane::expect(std::int64_t bytes) { return transfers_.expect(slot_, file_.size, bytes); }

const std::string& Lane::log_tag() const { return transfers_.log_tag(); }

bool Transfers::received(std::size_t slot, std::int64_t held, std::size_t bytes,
                         std::int64_t size) {
  if (stopping()) return false;
  received_bytes_.fetch_add(static_cast<std::int64_t>(bytes), std::memory_order_relaxed);
  // held counts the whole batch; each step is counted once it passed.
  std::int64_t counted = held - static_cast<std::int64_t>(bytes);
  std::size_t left = bytes;
  do {
    const std::size_t step = std::min(left, kThrottleStep);
    if (batch_.throttle != nullptr && !batch_.throttle->pass(step)) return false;
    left -= step;
    counted += static_cast<std::int64_t>(step);
    if (!meter_.update(slot, counted, size, step)) {
      told_to_stop_.store(true);
      return false;
    }
  } while (left > 0);
  return true;
}

bool Transfers::continue_from_disk(PartialFile& f) {
  const EntryInfo found = inspect_entry(f.part);
  const std::int64_t usable = resumable_bytes(batch_.folder, f.entry);
  if (usable <= 0) {
    if (found.plain() && f.entry.size > 0 && found.stamp.size > f.entry.size) {
      log_printf("%s: %s: the partial download is larger than the file, starting it again",
                 log_tag().c_str(), f.entry.path.c_str());
    }
    if (found.kind != EntryKind::Missing) remove_partial_download(batch_.folder, f.entry.path);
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
    f.content.update(buffer.data(), static_cast<std::size_t>(take));
    hashed += take;
  }
  if (hashed != usable) {
    f.restart();
    return true;
  }
  f.bytes = hashed;
  f.if_range = info.validator();
  f.from_disk = true;
  f.recorded = true;
  log_printf("%s: continuing %s from byte %lld", log_tag().c_str(), f.entry.path.c_str(),
             static_cast<long long>(hashed));
  return true;
}

SourceView Transfers::source() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return SourceView{source_.base, generation_};
}

bool Transfers::switch_node(const SourceView& failed) {
  std::string host;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation_ != failed.generation) return true;
    if (source_.fallback_bases.empty()) return false;
    log_printf("%s: node %s stopped answering, continuing from %s", log_tag().c_str(),
               source_.base.c_str(), source_.fallback_bases.front().c_str());
    source_.base = source_.fallback_bases.front();
    host = source_.fallback_hosts.front();
    source_.fallback_bases.erase(source_.fallback_bases.begin());
    source_.fallback_hosts.erase(source_.fallback_hosts.begin());
    ++generation_;
    // The next node's server may not multiplex: lanes until it is known to.
    streams_.reset();
    choose_transfers_locked();
  }
  if (batch_.node_switched) batch_.node_switched(host);
  return true;
}

bool Transfers::pause(std::chrono::milliseconds wait) const {
  const Clock::time_point until = Clock::now() + wait;
  while (Clock::now() < until) {
    if (stopping()) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(kStopPoll, until - Clock::now()));
  }
  return !stopping();
}

TransferResult Transfers::request(const std::string& path, TransferAttempt& attempt) {
  std::size_t retries = 0;
  for (;;) {
    const SourceView from = source();
    TransferResult result;
    result.url = join_url(from.base, path);
    if (stopping()) {
      result.outcome = TransferOutcome::Stopped;
      return result;
    }
    const ResumeFrom resume = attempt.prepare(result.url);
    const FetchResult fetched = client_.fetch(result.url, resume, attempt);
    result.status = fetched.status;
    if (fetched.ok) {
      result.outcome = TransferOutcome::Done;
      return result;
    }
    attempt.abandon();
    result.reason = fetched.error;
    if (stopping()) {
      result.outcome = TransferOutcome::Stopped;
      return result;
    }
    if (attempt.disk_full() || fetched.failure == FetchFailure::Sink) {
      result.outcome =
          attempt.disk_full() ? TransferOutcome::DiskFull : TransferOutcome::WriteFailed;
      return result;
    }
    result.outcome = TransferOutcome::NetworkFailed;
    result.wrong_range = fetched.failure == FetchFailure::WrongRange;
    if (!fetched.retryable()) return result;
    result.connection_lost = true;
    // Until bytes come again the speed measured before says nothing.
    if (!meter_.retrying()) {
      told_to_stop_.store(true);
      result.outcome = TransferOutcome::Stopped;
      return result;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (streams_) {
        const std::size_t before = allowed_locked();
        streams_->failed();
        restart_window_locked();
        note_change_locked(before);
      }
    }
    // Another worker has moved on to the next node meanwhile: try there at once.
    if (source().generation != from.generation) {
      retries = 0;
      continue;
    }
    if (retries < settings_.retry_delays_ms.size()) {
      const int wait = settings_.retry_delays_ms[retries];
      ++retries;
      log_printf("%s: retry %zu of %zu for %s in %d ms after: %s", log_tag().c_str(), retries,
                 settings_.retry_delays_ms.size(), path.c_str(), wait, fetched.error.c_str());
      if (!pause(std::chrono::milliseconds(wait))) {
        result.outcome = TransferOutcome::Stopped;
        return result;
      }
      continue;
    }
    if (!switch_node(from)) return result;
    retries = 0;
  }
}

void Transfers::commit(std::vector<CommitJob>& jobs) {
  std::vector<File*> files;
  for (CommitJob& job : jobs) {
    PartialFile& f = *job.file;
    if (!f.file.is_open()) f.file.open_resume(f.part, f.bytes);
    if (f.file.is_open()) files.push_back(&f.file);
  }
  // A failed flush of several files does not say which: each is then flushed on its own.
  const bool flushed = files.size() == jobs.size() && File::sync_all(files);
  for (CommitJob& job : jobs) {
    TransferResult result = put_in_place(*job.file, std::move(job.digest), flushed);
    job.file.reset();
    finished(job.index, std::move(result), true);
  }
}

TransferResult Transfers::put_in_place(PartialFile& f, std::string digest, bool flushed) {
  TransferResult result;
  result.outcome = TransferOutcome::Done;
  result.digest = std::move(digest);
  // Flushed before the rename: after a crash the file is the old one or
  // the whole new one, never a renamed file whose blocks never reached the disk.
  const bool closed = f.file.is_open() && (flushed || f.file.sync()) && f.file.close();
  std::string error;
  if (!closed) {
    error = last_os_error_text();
    f.file.close();
  } else if (move_file_over(f.part, f.local, error)) {
    remove_entry(f.info_path);
    return result;
  }
  result.outcome =
      last_error_is_disk_full() ? TransferOutcome::DiskFull : TransferOutcome::ReplaceFailed;
  result.reason = "cannot replace " + f.local + ": " + error;
  return result;
}

TransferResult Transfers::fetch_file(std::size_t slot, std::size_t index) {
  const TransferFile& entry = batch_.files[index];
  auto f = std::make_unique<PartialFile>(entry, batch_.folder);
  if (!batch_.make_parent_folder(f->local) || !batch_.make_parent_folder(f->part)) {
    TransferResult failed;
    failed.outcome = TransferOutcome::FolderFailed;
    return failed;
  }
  if (!continue_from_disk(*f)) {
    TransferResult stopped;
    stopped.outcome = TransferOutcome::Stopped;
    return stopped;
  }
  if (!meter_.start(slot, entry, f->bytes, join_url(source().base, entry.remote_path()), f->local)) {
    told_to_stop_.store(true);
  }
  FetchStrategy& strategy = batch_.strategy ? batch_.strategy(entry) : whole_file_;
  Lane lane(*this, slot, entry);
  bool started_over = false;
  for (;;) {
    // A partial download of the whole size needs no transfer, only its digest.
    const bool whole = entry.size > 0 && f->bytes == entry.size && f->from_disk;
    TransferResult result;
    if (whole) {
      result.outcome = TransferOutcome::Done;
    } else {
      result = strategy.fetch(*f, lane);
    }
    if (result.outcome != TransferOutcome::Done) return result;
    std::string digest = f->content.finish();
    if (!f->content.accepts(digest)) {
      // Bytes kept from an earlier run may be what is wrong: once more from zero.
      if (f->from_disk && !started_over) {
        log_printf("%s: %s did not match its digest after continuing, fetching it again",
                   log_tag().c_str(), entry.path.c_str());
        f->file.close();
        remove_partial_download(batch_.folder, entry.path);
        f->restart();
        started_over = true;
        continue;
      }
      result.outcome = TransferOutcome::Corrupt;
      result.digest = digest;
      return result;
    }
    meter_.finish(slot, f->bytes, entry.size);
    // The flush and rename wait on the disk; the worker goes on with the next file meanwhile.
    result.digest = digest;
    {
      std::unique_lock<std::mutex> lock(commit_mutex_);
      commit_room_.wait(lock, [this] { return commits_.size() < kQueuedCommits; });
      commits_.push_back(CommitJob{index, std::move(f), std::move(digest)});
    }
    commit_ready_.notify_one();
    return result;
  }
}

void Transfers::finished(std::size_t index, TransferResult result, bool in_place) {
  const bool failed =
      result.outcome != TransferOutcome::Done && result.outcome != TransferOutcome::Stopped;
  bool more_allowed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!in_place) {
      const std::size_t before = allowed_locked();
      --fetching_;
      choose_transfers_locked();
      measure_locked();
      more_allowed = allowed_locked() > before;
    }
    // A file handed to the committer is in flight until it is in place.
    if (in_place || result.outcome != TransferOutcome::Done) {
      report_.files[index] = std::move(result);
      in_flight_.erase(partial_key(batch_.files[index].path));
    }
    if (failed && report_.first_failure == SIZE_MAX) report_.first_failure = index;
  }
  // One file ended, so one waiting worker may start the next; all of them
  // only when more may run at once or everything stops.
  if (more_allowed || failed) {
    slot_free_.notify_all();
  } else {
    slot_free_.notify_one();
  }
  if (failed) stop_others();
}

void Transfers::commit_loop() {
  for (;;) {
    std::vector<CommitJob> jobs;
    {
      std::unique_lock<std::mutex> lock(commit_mutex_);
      commit_ready_.wait(lock, [this] { return commit_closing_ || !commits_.empty(); });
      if (commits_.empty()) return;
      while (!commits_.empty() && jobs.size() < kCommitBatch) {
        jobs.push_back(std::move(commits_.front()));
        commits_.pop_front();
      }
    }
    commit_room_.notify_all();
    commit(jobs);
  }
}

void Transfers::stop_others() {
  if (stop_.exchange(true)) return;
  // Ends the transfers that wait for data; the flag only reaches those that receive.
  cancelled_client_.store(true);
  client_.cancel();
}

void Transfers::worker(std::size_t slot) {
  const std::vector<TransferFile>& files = batch_.files;
  for (;;) {
    std::size_t index = 0;
    {
      // A file listed twice is fetched twice, one after the other: two
      // transfers into one partial download would mix their bytes.
      std::unique_lock<std::mutex> lock(mutex_);
      const auto pick = [&] {
        for (std::size_t i = next_; i < files.size(); ++i) {
          if (!started_[i] && !in_flight_.contains(partial_key(files[i].path))) return i;
        }
        return files.size();
      };
      for (;;) {
        if (stopping()) return;
        while (next_ < files.size() && started_[next_]) ++next_;
        if (next_ >= files.size()) return;
        index = fetching_ < allowed_locked() ? pick() : files.size();
        if (index < files.size()) break;
        slot_free_.wait_for(lock, kStopPoll);
      }
      started_[index] = 1;
      ++fetching_;
      in_flight_.insert(partial_key(files[index].path));
    }
    TransferResult result;
    try {
      result = fetch_file(slot, index);
    } catch (const std::exception& e) {
      result = TransferResult{};
      result.outcome = TransferOutcome::WriteFailed;
      result.reason = std::string("unexpected error: ") + e.what();
    }
    finished(index, std::move(result), false);
  }
}

std::size_t Transfers::allowed_locked() const {
  return streams_ ? std::min(streams_->limit(), workers_) : settings_.at_once;
}

void Transfers::choose_transfers_locked() {
  if (streams_) return;
  const std::size_t most = std::min<std::size_t>(
      {settings_.most_streams, static_cast<std::size_t>(kMaxStreams),
       static_cast<std::size_t>(std::max(client_.multiplexed_streams(source_.base), 1))});
  if (most <= 1) return;
  streams_.emplace(std::max(settings_.first_streams, settings_.at_once), most);
  restart_window_locked();
  log_printf("%s: %s multiplexes, up to %zu transfers as streams", log_tag().c_str(),
             source_.base.c_str(), std::min(most, workers_));
}

void Transfers::restart_window_locked() {
  window_start_ = clock_.now();
  window_bytes_ = received_bytes_.load(std::memory_order_relaxed);
}

void Transfers::measure_locked() {
  if (!streams_) return;
  const IClock::time_point now = clock_.now();
  const auto spent = now - window_start_;
  if (spent < kStreamWindow) return;
  const std::int64_t bytes = received_bytes_.load(std::memory_order_relaxed) - window_bytes_;
  const std::size_t before = allowed_locked();
  streams_->measured(static_cast<double>(bytes) / std::chrono::duration<double>(spent).count());
  restart_window_locked();
  note_change_locked(before);
}

void Transfers::note_change_locked(std::size_t before) {
  if (allowed_locked() == before) return;
  log_printf("%s: %zu transfers at once, was %zu", log_tag().c_str(), allowed_locked(), before);
}

TransferReport Transfers::run() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    choose_transfers_locked();
  }
  std::vector<std::thread> committers;
  const std::size_t flushers = std::min(
      File::sync_all_shares_one_flush() ? kSharedFlushThreads : kFlushThreads, batch_.files.size());
  committers.reserve(flushers);
  for (std::size_t i = 0; i < flushers; ++i) committers.emplace_back([this] { commit_loop(); });
  std::vector<std::thread> threads;
  threads.reserve(workers_);
  for (std::size_t slot = 0; slot < workers_; ++slot) {
    threads.emplace_back([this, slot] { worker(slot); });
  }
  for (std::thread& thread : threads) thread.join();
  {
    std::lock_guard<std::mutex> lock(commit_mutex_);
    commit_closing_ = true;
  }
  commit_ready_.notify_all();
  for (std::thread& thread : committers) thread.join();
  if (cancelled_client_.load() && !user_stop()) client_.reset_cancel();
  report_.last_started = meter_.last_started();
  return std::move(report_);
}

}  // namespace

TransferReport run_transfers(IHttpClient& client, const TransferBatch& batch,
                             const TransferSettings& settings) {
  if (batch.files.empty()) return TransferReport{};
  TransferSettings used = settings;
  used.at_once = std::clamp<std::size_t>(settings.at_once, 1, batch.files.size());
  // A worker for each transfer there may ever be at once; those above the
  // current count wait.
  const std::size_t streams = settings.most_streams > 1
                                  ? std::min<std::size_t>(settings.most_streams, kMaxStreams)
                                  : 1;
  const std::size_t workers = std::min(std::max(used.at_once, streams), batch.files.size());
  Transfers transfers(client, batch, used, workers);
  return transfers.run();
}

}  // namespace zelvo::launcher
