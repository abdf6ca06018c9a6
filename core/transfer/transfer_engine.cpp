#include "core/transfer/transfer_engine.hpp"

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
#include "core/transfer/byte_meter.hpp"
#include "core/transfer/partial_file.hpp"
#include "core/transfer/whole_file_fetch.hpp"
#include "files/partial_downloads.hpp"
#include "net/http_client.hpp"

namespace zelvo::launcher {
namespace {

using Clock = std::chrono::steady_clock;

// A hash of an earlier partial download or a wait before a retry looks at
// the stop test this often.
constexpr auto kStopPoll = std::chrono::milliseconds(20);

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
  Transfers(IHttpClient& client, const TransferBatch& batch, const TransferSettings& settings)
      : client_(client),
        batch_(batch),
        settings_(settings),
        source_(batch.source),
        report_{std::vector<TransferResult>(batch.files.size()), SIZE_MAX, ""},
        started_(batch.files.size(), 0),
        meter_(batch.planned_bytes, batch.files.size(), settings.at_once, batch.progress) {}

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
  // Flushes and renames the verified files the workers hand over, in turn.
  void commit_loop();
  TransferResult fetch_file(std::size_t slot, std::size_t index);
  TransferResult commit(PartialFile& f, std::string digest);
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

  IHttpClient& client_;
  const TransferBatch& batch_;
  const TransferSettings& settings_;
  WholeFileFetch whole_file_;

  // next_, started_, in_flight_, report_, source_ and generation_
  mutable std::mutex mutex_;
  std::condition_variable slot_free_;
  TransferSource source_;
  std::size_t next_ = 0;  // files before it have all started
  std::set<std::string> in_flight_;
  int generation_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> told_to_stop_{false};  // by the progress callback
  std::atomic<bool> cancelled_client_{false};

  TransferReport report_;
  std::vector<char> started_;
  ByteMeter meter_;

  struct CommitJob {
    std::size_t index = 0;
    std::unique_ptr<PartialFile> file;
    std::string digest;
  };
  std::mutex commit_mutex_;  // commits_ and commit_closing_
  std::condition_variable commit_ready_;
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
  if (!meter_.update(slot, held, size)) {
    told_to_stop_.store(true);
    return false;
  }
  return batch_.throttle == nullptr || batch_.throttle->pass(bytes);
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
    if (!fetched.retryable()) return result;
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

TransferResult Transfers::commit(PartialFile& f, std::string digest) {
  TransferResult result;
  result.outcome = TransferOutcome::Done;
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
  if (!meter_.start(slot, entry, f->bytes, join_url(source().base, entry.path), f->local)) {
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
      std::lock_guard<std::mutex> lock(commit_mutex_);
      commits_.push_back(CommitJob{index, std::move(f), std::move(digest)});
    }
    commit_ready_.notify_one();
    return result;
  }
}

void Transfers::finished(std::size_t index, TransferResult result, bool in_place) {
  const bool failed =
      result.outcome != TransferOutcome::Done && result.outcome != TransferOutcome::Stopped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A file handed to the committer is in flight until it is in place.
    if (in_place || result.outcome != TransferOutcome::Done) {
      report_.files[index] = std::move(result);
      in_flight_.erase(partial_key(batch_.files[index].path));
    }
    if (failed && report_.first_failure == SIZE_MAX) report_.first_failure = index;
  }
  slot_free_.notify_all();
  if (failed) stop_others();
}

void Transfers::commit_loop() {
  for (;;) {
    CommitJob job;
    {
      std::unique_lock<std::mutex> lock(commit_mutex_);
      commit_ready_.wait(lock, [this] { return commit_closing_ || !commits_.empty(); });
      if (commits_.empty()) return;
      job = std::move(commits_.front());
      commits_.pop_front();
    }
    TransferResult result = commit(*job.file, std::move(job.digest));
    job.file.reset();
    finished(job.index, std::move(result), true);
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
        index = pick();
        if (index < files.size()) break;
        slot_free_.wait_for(lock, kStopPoll);
      }
      started_[index] = 1;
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

TransferReport Transfers::run() {
  std::thread commits([this] { commit_loop(); });
  std::vector<std::thread> threads;
  threads.reserve(settings_.at_once);
  for (std::size_t slot = 0; slot < settings_.at_once; ++slot) {
    threads.emplace_back([this, slot] { worker(slot); });
  }
  for (std::thread& thread : threads) thread.join();
  {
    std::lock_guard<std::mutex> lock(commit_mutex_);
    commit_closing_ = true;
  }
  commit_ready_.notify_one();
  commits.join();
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
  Transfers transfers(client, batch, used);
  return transfers.run();
}

}  // namespace zelvo::launcher
