#include "main/launcher_app.hpp"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstring>
#include <memory>
#include <string>

#include "app/exit_deadline.hpp"
#include "app/helpers.hpp"
#include "app/log.hpp"
#include "config/launcher_settings.hpp"
#include "core/launcher_core.hpp"
#include "main/native.hpp"
#include "net/cdn_config.hpp"
#include "net/pinger.hpp"
#include "net/server_pings.hpp"
#include "platform/leftovers.hpp"
#include "platform/single_instance.hpp"
#include "ui/model/launcher_vm.hpp"
#include "ui/qt/fonts.hpp"
#include "ui/qt/frame_loop.hpp"
#include "ui/qt/launcher_model.hpp"
#include "ui/qt/launcher_window.hpp"
#include "ui/qt/queued_relay.hpp"
#include "ui/qt/translations.hpp"

namespace zelvo::launcher {

namespace {

bool has_updated_flag(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--updated") == 0) return true;
  }
  return false;
}

// The Play's transfers at once: the player's choice in launcher.json, kept
// within what the core allows.
DownloadSettings download_settings_from(const LauncherSettings& settings) {
  DownloadSettings downloads;
  if (settings.parallel_downloads) {
    downloads.parallel =
        std::clamp(*settings.parallel_downloads, 1, DownloadSettings::kMaxParallel);
  }
  return downloads;
}

// How long the tear-down after the window has gone may take. Closing the
// window ends the process within 3 s whatever a job is doing.
constexpr auto kTearDownWait = std::chrono::milliseconds(2000);

// The core's share of the settings, at start-up and after every save.
void give_core_its_settings(LauncherCore& core, const LauncherSettings& settings) {
  core.set_region(settings.region);
  core.set_download_settings(download_settings_from(settings));
  core.set_download_limit(static_cast<std::int64_t>(settings.download_limit_kib.value_or(0)) *
                          1024);
}

// The long-lived objects, declared in construction order so that they are
// destroyed in the reverse one: the servers' pings, core, platform, HTTP
// client, view-model, and last the deadline that ends the process should
// that take too long.
struct Backbone {
  ExitDeadline tear_down;
  std::unique_ptr<LauncherVM> vm;
  std::unique_ptr<IHttpClient> http;
  std::unique_ptr<IPlatform> platform;
  std::unique_ptr<LauncherCore> core;
  std::unique_ptr<IPinger> pinger;
  std::unique_ptr<ServerPings> pings;
};

// A window that cannot start: the log says why (the caller logged it), and
// so does a message outside the window.
int window_failed(Backbone& b, const std::string& why) {
  if (b.core) b.core->cancel();
  tell_window_failure("Не удалось открыть окно Zelvo Launcher: " + why +
                      ". Подробности — в файле launcher.log рядом с лаунчером.");
  return 1;
}

// The window part of a run; returns the exit code. The caller's core is
// cancelled before the window goes away.
int run_window(int argc, char** argv, Backbone& b, SingleInstance& instance) {
  if (!window_system_reachable()) {
    log_printf("window: no display to open the window on");
    return window_failed(b, "нет экрана, на котором его показать");
  }
  QApplication app(argc, argv);
  // Qt adopts the environment's locale; numbers in texts and log lines keep
  // their decimal point under a Russian one.
  std::setlocale(LC_NUMERIC, "C");
  app.setQuitOnLastWindowClosed(false);
  app.setApplicationName("Zelvo Launcher");
  app.setDesktopFileName("zelvo-launcher");
  install_russian_translations();

  // The faces come first: the window's texts take the application font
  // when they are created.
  if (!load_fonts()) return window_failed(b, "не загрузился ни один шрифт с кириллицей");
  LauncherModel model(*b.vm);
  LauncherWindow window(model);
  if (!window.open()) return window_failed(b, "система не дала экран для окна");
  const std::shared_ptr<void> desktop = attach_desktop_services(*b.platform, &window);
  FrameLoop loop(model, window);
  auto raise = std::make_shared<QueuedRelay>(&window, [&window] { window.bring_to_front(); });
  struct DetachRelay {
    std::shared_ptr<QueuedRelay> relay;
    ~DetachRelay() { relay->detach(); }
  } detach_raise{raise};
  instance.listen([raise] { raise->post(); });
  b.core->set_change_listener(loop.waker());
  b.pings->set_listener(loop.waker());

  window.show();
  b.core->start();
  loop.run();

  b.core->cancel();
  b.pings->set_listener({});
  window.hide();
  return 0;
}

}  // namespace

int run_launcher(int argc, char** argv) {
  const bool updated = has_updated_flag(argc, argv);
  SingleInstance instance;
  if (instance.acquire(updated ? kHandOverWaitMs : 0) == SingleInstance::Outcome::OtherInstance) {
    return 0;
  }

  Backbone b;
  b.vm = std::make_unique<LauncherVM>();
  remove_old_executable();
  const std::string dir = exe_dir();
  const std::string log_path = dir + "/launcher.log";
  // The previous run's log stays for the player to send after a restart.
  std::string kept_error;
  const bool kept = keep_previous_log(log_path, kept_error);
  log_init(log_path, !kept);
  log_printf("launcher start (pc), exe_dir=%s", dir.c_str());
  if (!kept) {
    log_printf("log: cannot keep the previous log as %s: %s; appending to it",
               previous_log_path(log_path).c_str(), kept_error.c_str());
  }
  for (const std::string& note : instance.notes()) log_printf("%s", note.c_str());
  check_launcher_folder(*b.vm, dir);

  const std::string settings_path = dir + "/launcher.json";
  const LauncherSettings settings = LauncherSettings::load(settings_path);
  // The window's copy; its game folder is the usable one, also the platform's.
  init_from_settings(*b.vm, settings, settings_path);
  const std::string game_dir = b.vm->settings.game_dir;
  // The lock is ours: no other launcher is writing these folders now.
  remove_leftover_temporaries(dir, game_dir);

  const CdnConfig cdn = load_cdn_config(dir);
  b.http = make_http_client(cdn);
  b.platform = make_platform(game_dir);
  b.core = std::make_unique<LauncherCore>(*b.http, *b.platform, cdn);
  // The core's share of the settings goes from here, not through the window.
  give_core_its_settings(*b.core, settings);
  if (settings.parallel_downloads &&
      *settings.parallel_downloads != b.core->download_settings().parallel) {
    log_printf("settings: parallel_downloads=%d is outside 1..%d, using %d",
               *settings.parallel_downloads, DownloadSettings::kMaxParallel,
               b.core->download_settings().parallel);
  }
  b.vm->settings_saved = [core = b.core.get()](const LauncherSettings& saved) {
    give_core_its_settings(*core, saved);
  };
  // The servers' pings, on a thread of their own beside the core's.
  b.pinger = make_system_pinger();
  b.pings = std::make_unique<ServerPings>(*b.pinger);
  b.vm->previous_log_path = previous_log_path(log_path);
  b.vm->pings = b.pings.get();
  b.vm->core = b.core.get();
  b.vm->platform = b.platform.get();

  const int code = run_window(argc, argv, b, instance);
  // The core is cancelled; a job stuck in a call that no cancel reaches must
  // not keep the closed launcher alive (and the instance lock held).
  b.tear_down.arm(kTearDownWait, "the tear-down of the core", code);
  return code;
}

}  // namespace zelvo::launcher
