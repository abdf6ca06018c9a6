// One Play with the launcher's own core, HTTP client and platform, started as
// the window starts it, against the nodes of a cdn.json; prints its wall time
// and the process's peak memory. Run by scripts/bench-play.
//
//   play_bench CDN_JSON GAME_DIR [PARALLEL] [LOG_FILE]
//
// The game start needs a gta_sa.exe in the game folder and a harmless
// ZELVO_GAME_RUNNER (the script passes "true").
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "app/log.hpp"
#include "app/os.hpp"
#include "core/launcher_core.hpp"
#include "net/cdn_config.hpp"
#include "net/curl_http_client.hpp"
#include "platform/linux_platform.hpp"

using namespace zelvo::launcher;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: play_bench CDN_JSON GAME_DIR [PARALLEL] [LOG_FILE]\n");
    return 2;
  }
  ::setenv("ZELVO_CDN_CONFIG", argv[1], 1);
  const std::string game_dir = argv[2];
  if (argc > 4) log_init(argv[4], false);

  const auto started = std::chrono::steady_clock::now();
  const CdnConfig cdn = load_cdn_config(".");
  CurlHttpClient client(cdn.ca_file);
  LinuxPlatform platform(game_dir, exe_path());
  LauncherCore core(client, platform, cdn);
  DownloadSettings settings;
  if (argc > 3) settings.parallel = std::atoi(argv[3]);
  core.set_download_settings(settings);

  ServerEntry server;
  server.name = "bench";
  server.address = "127.0.0.1";
  server.port = 7777;
  core.request_play("Bench", server, false);
  std::promise<void> done;
  core.post_job([&] { done.set_value(); });
  done.get_future().wait();

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const CoreStatus status = core.snapshot();
  std::printf("seconds=%.3f max_rss_kib=%ld phase=%d message=%s\n", seconds, usage.ru_maxrss,
              static_cast<int>(status.phase), status.message.c_str());
  return status.phase == CorePhase::Closing ? 0 : 1;
}
