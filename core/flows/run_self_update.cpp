#include "core/flows/run_self_update.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "app/os.hpp"
#include "app/paths.hpp"
#include "core/job_context.hpp"
#include "core/status_report.hpp"
#include "core/transfer/partial_file.hpp"
#include "core/transfer/transfer_engine.hpp"
#include "core/transfer/transfer_types.hpp"
#include "net/update_info.hpp"
#include "platform/platform.hpp"

namespace zelvo::launcher {
namespace {

constexpr const char* kUpdateMessage = "Загружаем обновление лаунчера...";

// Where the build lies: under the node (then the other nodes serve it at the
// same path), or at an address of its own, whose folder is the base.
TransferSource build_source(JobContext& core, const std::string& url, std::string& remote) {
  TransferSource source;
  const std::string host = core.current_host();
  if (!host.empty() && url.rfind(host + "/", 0) == 0) {
    source.base = host;
    remote = url.substr(host.size() + 1);
    for (const std::string& node : core.cdn().nodes) {
      if (node == host) continue;
      source.fallback_bases.push_back(node);
      source.fallback_hosts.push_back(node);
    }
    return source;
  }
  const std::size_t slash = url.rfind('/', url.find('?'));
  source.base = url.substr(0, slash);
  remote = url.substr(slash + 1);
  return source;
}

}  // namespace

bool report_update_progress(JobContext& core, TransferCounters& counters, std::int64_t received) {
  if (core.is_cancelled()) return false;
  const double speed =
      counters.speed.sample(received - counters.from_disk, std::chrono::steady_clock::now());
  write_download_status(core, counters, received, speed, kUpdateMessage);
  return true;
}

void run_self_update(JobContext& core) {
  const UpdateOffer offer = core.update_offer();
  if (!offer.available || offer.url.empty()) {
    log_printf("update: nothing to apply");
    return;
  }

  IPlatform& os = core.platform();
  // Named by the build's digest, not the time: every cache on the way keeps
  // each build once.
  const std::string url = add_digest_query(update_download_url(core.current_host(), offer.url), offer.md5);
  const std::string dest = os.update_file_path();
  if (!os.ensure_parent_dir(dest)) {
    core.fail("Не удалось подготовить каталог для обновления лаунчера");
    return;
  }
  // A launcher in a folder it may not write to (Program Files) cannot take
  // the update there whatever the network does: that cause is named, before
  // a download that would fail and blame the connection.
  const std::string folder = parent_path(dest);
  std::string reason;
  if (probe_writable_folder(folder, reason) != FolderAccess::Writable) {
    log_printf("update: cannot write to the launcher's folder %s: %s", folder.c_str(), reason.c_str());
    core.fail("Нет прав на запись в папку лаунчера " + native_path(folder) +
              ", поэтому обновление не установить. Установите лаунчер установщиком или перенесите его "
              "в папку, куда вы можете записывать.");
    return;
  }

  log_printf("update: download %s -> %s", url.c_str(), dest.c_str());
  core.set_status(CorePhase::Downloading, kUpdateMessage, 0.0f, "");
  // A batch of one file through the engine of the game's files: continued
  // after a cut or a cancel, retried and moved to another node, through the
  // player's pause and bandwidth limit, its digest taken as it arrives.
  TransferFile build;
  build.path = dest.substr(dest.find_last_of("/\\") + 1);
  build.md5 = offer.md5;
  build.size = offer.size;
  TransferBatch batch;
  batch.folder = folder;
  batch.source = build_source(core, url, build.remote);
  batch.files.push_back(build);
  batch.planned_bytes = std::max<std::int64_t>(offer.size, 0);
  TransferCounters counters;
  counters.planned = batch.planned_bytes;
  const auto now = std::chrono::steady_clock::now();
  counters.speed.start(now);
  counters.time_left.start(now);
  batch.progress = [&core, &counters](const TransferProgress& progress) {
    if (progress.planned > 0) counters.planned = progress.planned;
    counters.from_disk = progress.from_disk;
    counters.file_fraction = progress.file_fraction;
    if (progress.retrying) {
      core.set_status(CorePhase::Downloading, kUpdateMessage, counters.shown, kRetryingDetail);
      return !core.is_cancelled();
    }
    return report_update_progress(core, counters, progress.completed);
  };
  batch.stop = [&core] { return core.is_cancelled(); };
  batch.throttle = &core.throttle();
  batch.node_switched = [&core](const std::string& host) { core.set_host(host); };
  batch.make_parent_folder = [&os](const std::string& file) { return os.ensure_parent_dir(file); };
  TransferSettings settings;
  settings.retry_delays_ms = core.download_settings().retry_delays_ms;
  settings.log_tag = "update";
  const TransferResult result = run_transfers(core.client(), batch, settings).files.front();

  switch (result.outcome) {
    case TransferOutcome::Done:
      break;
    case TransferOutcome::NotStarted:
    case TransferOutcome::Stopped:
      if (core.is_cancelled()) {
        // What came stays for the next try.
        log_printf("update: cancelled");
        core.set_status(CorePhase::Idle, "Отменено", 0.0f, "");
        return;
      }
      log_download_failure("update", result.reason, result.url, dest);
      core.fail("Не удалось скачать обновление.");
      return;
    case TransferOutcome::Corrupt:
      log_md5_mismatch("update", dest, offer.md5, result.digest);
      remove_partial_download(folder, build.path);
      core.fail("Обновление повреждено (MD5).");
      return;
    case TransferOutcome::FolderFailed:
      core.fail("Не удалось подготовить каталог для обновления лаунчера");
      return;
    case TransferOutcome::DiskFull:
    case TransferOutcome::NetworkFailed:
    case TransferOutcome::WriteFailed:
    case TransferOutcome::ReplaceFailed:
      log_download_failure("update", result.reason, result.url, dest);
      core.fail("Не удалось скачать обновление.");
      return;
  }

  os.after_download(dest);
  core.set_status(CorePhase::Finishing, "Устанавливаем обновление...", 1.0f, "");
  log_printf("update: applying %s", dest.c_str());
  if (os.apply_update(dest)) {
    core.set_status(CorePhase::Closing, "Перезапуск...", 1.0f, "");
    return;
  }
  // The platform could not install it: the offer goes, and the message asks
  // for a manual install.
  UpdateOffer withdrawn = offer;
  withdrawn.available = false;
  withdrawn.version.clear();
  core.set_update_offer(withdrawn);
  core.set_status(CorePhase::Idle, "Установите обновление", 1.0f, core.snapshot().detail);
}

}  // namespace zelvo::launcher
