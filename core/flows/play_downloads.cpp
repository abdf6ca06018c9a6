#include "core/flows/play_downloads.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <utility>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "app/os.hpp"
#include "app/paths.hpp"
#include "core/flows/select_host.hpp"
#include "core/job_context.hpp"
#include "app/sizes.hpp"
#include "core/status_report.hpp"
#include "core/transfer/delta_fetch.hpp"
#include "core/transfer/partial_file.hpp"
#include "core/transfer/transfer_engine.hpp"
#include "files/verify_cache.hpp"
#include "platform/platform.hpp"

namespace zelvo::launcher {
namespace {

constexpr const char* kCancelled = "Отменено";

TransferFile transfer_file(const ManifestEntry& entry) {
  TransferFile file;
  file.path = entry.path;
  file.md5 = entry.md5;
  file.size = entry.size;
  file.chunks = entry.chunks;
  return file;
}

// The engine's progress as the Play shows it: each file's start is a log
// line, the file shown and a status with the speed last measured; the bytes
// on the way re-sample the speed. The engine calls one at a time.
// Files rebuilt from their older version shrink the planned bytes by what
// they need not fetch; the status then says how much that saves.
class PlayProgress {
 public:
  PlayProgress(JobContext& core, std::int64_t planned, std::int64_t& saved)
      : core_(core), planned_(planned), saved_(saved) {
    counters_.planned = planned;
    const auto now = std::chrono::steady_clock::now();
    counters_.speed.start(now);
    counters_.time_left.start(now);
  }

  bool operator()(const TransferProgress& progress) {
    counters_.completed = progress.completed;
    counters_.from_disk = progress.from_disk;
    counters_.file_fraction = progress.file_fraction;
    counters_.planned = progress.planned;
    saved_ = std::max<std::int64_t>(0, planned_ - progress.planned);
    retrying_ = progress.retrying;
    if (progress.started == nullptr) {
      if (saved_ == 0 && !retrying_) return report_download_progress(core_, counters_, 0);
      if (core_.is_cancelled()) return false;
      const double speed = counters_.speed.sample(counters_.completed - counters_.from_disk,
                                                  std::chrono::steady_clock::now());
      report(speed);
      return true;
    }
    log_printf("play: download %s -> %s", progress.url.c_str(), progress.local.c_str());
    core_.set_current_file(progress.started->path);
    report(counters_.speed.bytes_per_second);
    return !core_.is_cancelled();
  }

 private:
  void report(double speed) {
    const std::string message =
        saved_ > 0 ? "Загружаем только изменения файлов (экономия " + size_text(saved_) + ")..."
                   : std::string("Загружаем файлы...");
    if (retrying_) {
      // Nothing arrives to measure: no speed or time left, and the bar stays.
      core_.set_status(CorePhase::Downloading, message, counters_.shown, kRetryingDetail);
      return;
    }
    write_download_status(core_, counters_, counters_.completed, speed, message);
  }

  JobContext& core_;
  const std::int64_t planned_;
  std::int64_t& saved_;
  TransferCounters counters_;
  bool retrying_ = false;
};

// Shows why the file could not be had; false (the Play failed) unless it
// was only stopped.
bool report_failure(JobContext& core, const std::string& game_dir, const TransferResult& result,
                    const ManifestEntry& entry) {
  const std::string local = join_path(game_dir, entry.path);
  switch (result.outcome) {
    case TransferOutcome::NotStarted:
    case TransferOutcome::Done:
    case TransferOutcome::Stopped:
      return true;
    case TransferOutcome::FolderFailed:
      log_printf("play: cannot prepare directory for %s", local.c_str());
      // The adb advice is for Android; a desktop folder lacks the right to write.
      core.fail("Не удалось подготовить каталог для: " + entry.path +
                (core.platform().platform_name() == "android"
                     ? " (возможно, папка залита через adb — перезапустите лаунчер)"
                     : ". Нет прав на запись в папку игры — выберите другую папку в настройках."));
      return false;
    case TransferOutcome::Corrupt:
      log_md5_mismatch("play", local, entry.md5, result.digest);
      remove_partial_download(game_dir, entry.path);
      core.fail("Скачанный файл повреждён: " + entry.path);
      return false;
    case TransferOutcome::DiskFull:
      log_printf("play: disk full while writing %s: %s", local.c_str(), result.reason.c_str());
      log_hints("play", kDiskHints);
      core.fail("Недостаточно места на диске: не удалось скачать " + entry.path +
                ". Освободите место или выберите другой диск в настройках.");
      return false;
    case TransferOutcome::ReplaceFailed:
      log_printf("play: %s", result.reason.c_str());
      core.fail("Не удалось скачать: " + entry.path);
      return false;
    case TransferOutcome::NetworkFailed:
    case TransferOutcome::WriteFailed:
      log_download_failure("play", result.reason, result.url, local);
      if (result.outcome == TransferOutcome::NetworkFailed && result.connection_lost) {
        forget_host_unless_a_node_answers(core, "play");
        core.fail("Нет связи с CDN: не удалось скачать " + entry.path +
                  ". Загруженная часть сохранена: когда связь вернётся, нажмите «Играть», и "
                  "загрузка продолжится.");
        return false;
      }
      core.fail("Не удалось скачать: " + entry.path);
      return false;
  }
  return false;
}

}  // namespace

bool report_download_progress(JobContext& core, TransferCounters& counters,
                              std::int64_t current_received) {
  if (core.is_cancelled()) return false;
  const std::int64_t done = counters.completed + current_received;
  const double speed =
      counters.speed.sample(done - counters.from_disk, std::chrono::steady_clock::now());
  write_download_status(core, counters, done, speed, "Загружаем файлы...");
  return true;
}

std::int64_t resumable_bytes(const std::string& game_dir, const ManifestEntry& entry) {
  return resumable_bytes(game_dir, transfer_file(entry));
}

bool download_files(JobContext& core, const std::string& game_dir, TransferSource source,
                    const std::vector<ManifestEntry>& files, std::int64_t planned_bytes,
                    VerifyCache& cache) {
  if (files.empty()) return true;
  const DownloadSettings downloads = core.download_settings();
  TransferSettings settings;
  settings.at_once =
      static_cast<std::size_t>(std::clamp(downloads.parallel, 1, DownloadSettings::kMaxParallel));
  settings.retry_delays_ms = downloads.retry_delays_ms;

  IPlatform& os = core.platform();
  TransferBatch batch;
  batch.folder = game_dir;
  batch.files.reserve(files.size());
  for (const ManifestEntry& entry : files) {
    batch.files.push_back(transfer_file(entry));
    // What the check found on disk, while the file still has the stamp it saw.
    if (entry.chunks.present()) {
      const EntryInfo local = inspect_entry(join_path(game_dir, entry.path));
      if (local.plain()) {
        batch.files.back().local_md5 = cache.lookup(entry.path, local.stamp, entry.is_protected);
      }
    }
  }
  batch.source = std::move(source);
  batch.planned_bytes = planned_bytes;
  std::int64_t saved = 0;
  batch.progress = PlayProgress(core, planned_bytes, saved);
  batch.stop = [&core] { return core.is_cancelled(); };
  // The player's pause and bandwidth limit.
  batch.throttle = &core.throttle();
  // Later requests of this launcher go there too.
  batch.node_switched = [&core](const std::string& host) { core.set_host(host); };
  batch.make_parent_folder = [&os](const std::string& file) { return os.ensure_parent_dir(file); };
  // A file with a chunk index and an older version on disk fetches only
  // what changed.
  DeltaFetch delta(game_dir);
  batch.strategy = [&delta](const TransferFile&) -> FetchStrategy& { return delta; };
  const TransferReport report = run_transfers(core.client(), batch, settings);
  if (saved > 0) {
    log_printf("play: updating from the local copies saved %lld byte(s) of download",
               static_cast<long long>(saved));
  }

  // In manifest order, as the files were planned.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (report.files[i].outcome == TransferOutcome::Done) {
      os.after_download(join_path(game_dir, files[i].path));
    }
  }
  if (core.is_cancelled()) {
    const std::string& last = report.last_started;
    log_printf("play: cancelled %s",
               last.empty() ? "before download" : ("during download of " + last).c_str());
    core.set_status(CorePhase::Idle, kCancelled, 0.0f, "");
    return false;
  }
  if (report.first_failure != SIZE_MAX) {
    return report_failure(core, game_dir, report.files[report.first_failure],
                          files[report.first_failure]);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    cache.record_download(files[i].path, join_path(game_dir, files[i].path),
                          report.files[i].digest);
  }
  return true;
}

}  // namespace zelvo::launcher
