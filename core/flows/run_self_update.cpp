#include "core/flows/run_self_update.hpp"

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
#include "core/transfer/transfer_types.hpp"
#include "files/file_digest.hpp"
#include "net/http_client.hpp"
#include "net/update_info.hpp"
#include "platform/platform.hpp"

namespace zelvo::launcher {

bool report_update_progress(JobContext& core, SpeedMeter& speed, std::int64_t received,
                            std::int64_t total) {
  if (core.is_cancelled()) return false;
  const double bytes_per_second = speed.sample(received, std::chrono::steady_clock::now());
  const float fraction = capped_share(received, total);
  core.set_status(CorePhase::Downloading, "Загружаем обновление лаунчера...", fraction,
                  format_transfer_detail(received, fraction, total, bytes_per_second));
  return true;
}

void run_self_update(JobContext& core) {
  const UpdateOffer offer = core.update_offer();
  if (!offer.available || offer.url.empty()) {
    log_printf("update: nothing to apply");
    return;
  }

  IPlatform& os = core.platform();
  IHttpClient& client = core.client();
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
  SpeedMeter speed;
  speed.start(std::chrono::steady_clock::now());
  core.set_status(CorePhase::Downloading, "Загружаем обновление лаунчера...", 0.0f, "");
  // Through the player's pause and bandwidth limit, as the game's files.
  std::int64_t passed = 0;
  const bool downloaded = client.download(
      url, dest, [&core, &speed, &passed](std::int64_t received, std::int64_t total) {
        if (received > passed) {
          const auto arrived = static_cast<std::size_t>(received - passed);
          passed = received;
          if (!core.throttle().pass(arrived)) return false;
        }
        return report_update_progress(core, speed, received, total);
      });
  if (!downloaded) {
    if (core.is_cancelled()) {
      os.remove_file(dest);
      log_printf("update: cancelled");
      core.set_status(CorePhase::Idle, "Отменено", 0.0f, "");
      return;
    }
    log_download_failure("update", &client, url, dest);
    core.fail("Не удалось скачать обновление.");
    return;
  }

  os.after_download(dest);
  // Always compared (an offer carries a digest): a transfer cut short
  // without Content-Length counts as complete, and only the digest tells.
  if (const std::string actual = md5_file(dest); actual != offer.md5) {
    log_md5_mismatch("update", dest, offer.md5, actual);
    os.remove_file(dest);
    core.fail("Обновление повреждено (MD5).");
    return;
  }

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
