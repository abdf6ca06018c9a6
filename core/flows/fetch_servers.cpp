#include "core/flows/fetch_servers.hpp"

#include <string>
#include <utility>
#include <vector>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "core/launcher_core.hpp"
#include "core/status_report.hpp"
#include "net/http_client.hpp"
#include "net/server_list.hpp"

namespace zelvo::launcher {
namespace {

constexpr int kTextTimeoutSeconds = 15;

}  // namespace

void fetch_servers(LauncherCore& core) {
  core.set_status(CorePhase::LoadingServers, "Загружаем список серверов...", 0.0f, "");
  const std::string host = core.current_host();
  IHttpClient& client = core.client();

  const std::string url = join_url(host, "/launcher/online.php");
  log_printf("servers: GET %s", url.c_str());
  std::string body;
  if (!client.get(url, body, kTextTimeoutSeconds)) {
    log_printf("servers: online.php unavailable, trying servers.json");
    body.clear();
    const std::string fallback = join_url(host, "/launcher/servers.json");
    if (!client.get(fallback, body, kTextTimeoutSeconds)) {
      log_printf("servers: url=%s", fallback.c_str());
      const std::string reason = client.last_error();
      if (!reason.empty()) log_printf("servers: reason: %s", reason.c_str());
      log_hints("servers", kServerHints);
      core.fail("Не удалось загрузить список серверов.");
      return;
    }
  }

  std::vector<ServerEntry> servers = parse_server_list(body);
  log_printf("servers: parsed %zu server(s)", servers.size());
  core.store_servers(std::move(servers));
  core.set_ready("Готово");
}

}  // namespace zelvo::launcher
