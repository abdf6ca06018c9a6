#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>

#include "app/os.hpp"
#include "app/sizes.hpp"
#include "core/launcher_core.hpp"
#include "net/host_selection.hpp"
#include "ui/model/launcher_vm.hpp"
#include "ui/model/nickname.hpp"

namespace zelvo::launcher {

namespace {

constexpr int kLogsRefreshFrames = 60;

constexpr std::array<const char*, 15> kSplashPhrases = {
    "Заводим Сан-Андреас...",
    "Протираем пыль с текстур...",
    "Подключаем нитро...",
    "Чистим карбюратор...",
    "Расставляем фонари на Гроув-стрит...",
    "Синхронизируем небо и пальмы...",
    "Раздаём пушки по районам...",
    "Прогреваем радиостанции...",
    "Моем тачки перед выездом...",
    "Готовим лучший лаунчер...",
    "Ищем чизбургеры в Cluckin' Bell...",
    "Калибруем прицел...",
    "Договариваемся с копами...",
    "Заправляем самолёты в аэропорту...",
    "Почти готово, держись!",
};

const char* splash_phrase(std::int64_t steady_ns) {
  const std::int64_t count = static_cast<std::int64_t>(kSplashPhrases.size());
  // A clock reading before its epoch still lands on a phrase.
  const std::int64_t slot = ((steady_ns / kSplashPeriodNs) % count + count) % count;
  return kSplashPhrases[static_cast<std::size_t>(slot)];
}

// Whole percent, truncated toward zero (0.999 shows 99).
int whole_percent(float progress) {
  const float percent = progress * 100.0f;
  // Converting a NaN or out-of-range float to an integer is undefined.
  return std::isfinite(percent) ? static_cast<int>(std::clamp(percent, -1e9f, 1e9f)) : 0;
}

// The running Play or self-update as the window offers it: its overlay shown
// or hidden, its transfers going or paused, and what the sidebar, the Play
// button and the task bar say meanwhile.
void sync_operation(LauncherVM& vm, const CoreStatus& s, bool busy_overlay) {
  const bool running = s.operation && busy_overlay;
  if (!running || vm.is_error) vm.overlay_hidden = false;
  const bool downloading = running && s.phase == CorePhase::Downloading;
  if (!s.operation) {
    vm.downloading_seen = false;
  } else if (downloading) {
    vm.downloading_seen = true;
  }
  vm.can_hide = running && !vm.is_error;
  vm.paused = downloading && s.paused;
  vm.can_pause = downloading && !s.paused;
  const int percent = whole_percent(s.progress);
  vm.download_percent = downloading ? percent : -1;
  const bool finished = running && s.phase == CorePhase::Finishing && vm.downloading_seen;
  vm.finished_note = finished ? "Загрузка завершена. " + s.message : std::string();
  if (vm.paused) {
    vm.status_message = "Пауза — скачанное сохранено";
    vm.status_detail.clear();
  }
  if (!vm.overlay_hidden) {
    vm.play_label = "Играть";
    vm.download_badge.clear();
    return;
  }
  vm.overlay_visible = false;
  const std::string figure = downloading ? " · " + std::to_string(percent) + "%" : "";
  vm.play_label = "Показать ход загрузки" + figure;
  vm.download_badge = vm.paused ? "Пауза" + figure
                      : downloading ? "Загрузка" + figure
                                    : std::string("Подготовка...");
}

}  // namespace

void sync_frame(LauncherVM& vm, std::int64_t steady_ns) {
  CoreStatus s;
  if (vm.core) {
    std::vector<ServerEntry> received;
    if (vm.core->take_servers(received)) {
      vm.entries = std::move(received);
      rebuild_server_rows(vm);
      vm.servers_settled = true;
      // Each new list is pinged anew.
      measure_pings(vm);
    }
    s = vm.core->snapshot();
  }
  if (s.phase == CorePhase::Error) vm.servers_settled = true;
  take_pings(vm);

  // What a cancel can end: the transfer, or a Play still looking for a node.
  const bool cancellable = s.phase == CorePhase::Checking || s.phase == CorePhase::Downloading ||
                           (s.operation && s.phase == CorePhase::Connecting);
  const bool busy_overlay = s.busy && (cancellable || s.phase == CorePhase::Finishing);
  vm.is_error = s.phase == CorePhase::Error && !vm.error_dismissed;
  if (busy_overlay || vm.is_error) {
    vm.overlay_visible = true;
    vm.can_cancel = busy_overlay && cancellable;
  } else {
    vm.overlay_visible = false;
    vm.can_cancel = false;
  }
  vm.status_message = s.message;
  // A failure keeps the last transfer text in its detail; the user is better
  // served by what to do about it.
  vm.status_detail = s.phase == CorePhase::Error ? s.hint : s.detail;
  // A path from the CDN, shown as the system writes paths.
  vm.status_file = s.phase == CorePhase::Downloading ? native_path(s.file) : std::string();
  vm.progress_width = whole_percent(s.progress);
  sync_operation(vm, s, busy_overlay);
  vm.update_available = s.update_available;
  vm.update_version = s.update_version;
  vm.update_notes = s.update_notes;
  vm.update_size = s.update_size >= 0 ? size_text(s.update_size) : std::string();
  if (busy_overlay) vm.splash = splash_phrase(steady_ns);

  if (!s.host.empty()) {
    const std::string region = region_of_url(s.host);
    vm.host_label = region.empty() ? "Подключено" : "Подключено (" + region + ")";
    vm.host_ok = true;
    vm.host_bad = false;
  } else if (s.phase == CorePhase::Error && !s.retrying) {
    vm.host_label = "Не в сети";
    vm.host_ok = false;
    vm.host_bad = true;
  } else {
    vm.host_label = "Подключение...";
    vm.host_ok = false;
    vm.host_bad = false;
  }

  vm.retrying = s.retrying;

  const ServerEntry* entry = selected_entry(vm);
  // Offline, Play would only fail again; the retry enables it once a node answers.
  // With the overlay hidden, Play brings back the running download.
  const bool offline = vm.host_bad || (s.retrying && s.host.empty());
  vm.can_play = (!s.busy && entry && entry->enabled && !offline) || vm.overlay_hidden;
  vm.can_repair = !s.busy && !s.operation && !offline;
  vm.repair_report = s.repair_report;
  vm.nick_problem = entry ? nickname_problem_for(vm, *entry) : nickname_problem(vm.settings.nickname);

  if (vm.nick_missing && !vm.error_dismissed) {
    vm.overlay_visible = true;
    vm.is_error = true;
    vm.can_cancel = false;
    vm.status_message = "Введите ник";
    vm.status_detail = "Формат: Ник_Фамилия, например Pavel_Zorin";
  }

  vm.servers_loading = !vm.have_servers && !vm.servers_settled;
  vm.no_servers = !vm.have_servers && vm.servers_settled;
  vm.can_retry = s.phase == CorePhase::Error && (s.host.empty() || !vm.have_servers);

  if (s.phase == CorePhase::Closing) vm.quit_requested = true;

  if (vm.show_logs) {
    // The previous run's log does not change.
    if (vm.logs_refresh_counter == 0 && !vm.logs_previous) rebuild_log_text(vm);
    // Kept below the period: only the position within it matters, and a
    // counter that grows for the whole run would overflow.
    vm.logs_refresh_counter = (vm.logs_refresh_counter + 1) % kLogsRefreshFrames;
  }

  if (vm.log_status_frames > 0) {
    --vm.log_status_frames;
    if (vm.log_status_frames == 0) vm.log_status.clear();
  }
}

}  // namespace zelvo::launcher
