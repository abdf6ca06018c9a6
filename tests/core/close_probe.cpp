// A launcher closed while a Play's transfer is stuck in a call that no cancel
// reaches, torn down as the composition root does it: the single-instance
// lock, the log, the core, then its tear-down under an ExitDeadline.
// Arguments: the lock's folder (on Windows a prefix of the mutex name), the
// log file, the game folder. Exit code 0 when the deadline ended the process,
// 4 when the core's tear-down returned (the lane was not stuck after all).
#include <chrono>
#include <memory>
#include <string>

#include "app/exit_deadline.hpp"
#include "app/log.hpp"
#include "core/launcher_core.hpp"
#include "platform/single_instance.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_platform.hpp"

using namespace zelvo::launcher;

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  SingleInstance instance(argv[1]);
  if (instance.acquire(0) != SingleInstance::Outcome::Owner) return 3;
  log_init(argv[2], false);

  const std::string node = "https://cdn.test";
  test::FakeHttpClient http;
  test::FakePlatform platform(argv[3]);
  http.set_head(node + "/launcher/ping.txt", true);
  http.set_get(node + "/launcher/pc/files.json", R"([{"path":"gta_sa.exe","md5":"NONE","size":2}])");
  http.set_download(node + "/launcher/pc/files/gta_sa.exe", "MZ");
  // The transfer never returns, whatever cancel() does.
  test::Gate never;
  http.set_hook([&never](const test::FakeHttpClient::Call& call) {
    if (call.method == "DOWNLOAD") never.wait();
  });

  ExitDeadline tear_down;
  auto core = std::make_unique<LauncherCore>(http, platform, CdnConfig{{node}, node + "/geo", ""});
  core->set_region("EU");
  ServerEntry server;
  server.address = "127.0.10.1";
  core->request_play("Nick", server, false);
  never.wait_entered();
  log_printf("probe: a transfer is stuck; closing");
  core->cancel();
  tear_down.arm(std::chrono::milliseconds(2000), "the tear-down of the core");
  core.reset();
  return 4;
}
