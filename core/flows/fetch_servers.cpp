#include "core/flows/fetch_servers.hpp"

#include <string>
#include <utility>
#include <vector>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "core/job_context.hpp"
#include "core/status_report.hpp"
#include "net/cdn_paths.hpp"
#include "net/http_client.hpp"
#include "net/server_list.hpp"

namespace zelvo::launcher {
namespace {

constexpr int kTextTimeoutSeconds = 15;

// Fetches and parses one list resource. False, with the reason, when the
// request failed or the document was over the limits: either way the next
// resource is tried, and an endless or hostile body never becomes an empty list.
bool fetch_list(IHttpClient& client, const std::string& url, std::vector<ServerEntry>& servers,
                std::string& reason) {
  std::string body;
  if (!client.get(url, body, kTextTimeoutSeconds)) {
    reason = client.last_error();
    return false;
  }
  servers = parse_server_list(body, &reason);
  if (reason.empty()) return true;
  log_printf("servers: refusing %s: %s", url.c_str(), reason.c_str());
  return false;
}

}  // namespace

void fetch_servers(JobContext& core) {
  core.set_status(CorePhase::LoadingServers, "Загружаем список серверов...", 0.0f, "");
  const std::string host = core.current_host();
  IHttpClient& client = core.client();

  const std::string url = join_url(host, kServerListPath);
  log_printf("servers: GET %s", url.c_str());
  std::vector<ServerEntry> servers;
  std::string reason;
  if (!fetch_list(client, url, servers, reason)) {
    log_printf("servers: online.php unavailable, trying servers.json");
    const std::string fallback = join_url(host, kServerListFallbackPath);
    if (!fetch_list(client, fallback, servers, reason)) {
      log_printf("servers: url=%s", fallback.c_str());
      if (!reason.empty()) log_printf("servers: reason: %s", reason.c_str());
      log_hints("servers", kServerHints);
      core.fail("Не удалось загрузить список серверов.");
      return;
    }
  }

  log_printf("servers: parsed %zu server(s)", servers.size());
  core.store_servers(std::move(servers));
  core.set_ready("Готово");
}

}  // namespace zelvo::launcher
