/*
 * Chooses the CDN node the core downloads from, and clears it when the CDN is lost. select_host
 * sets the region, either forced or from whether the geo probe answers a HEAD. order_nodes then
 * ranks the configured nodes for that region, and they are pinged in that order until one answers
 * and becomes the core's host. ensure_host reuses a selected host, and
 * forget_host_unless_a_node_answers empties it so that the next ensure_host selects again.
 */
#include "core/flows/select_host.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "core/job_context.hpp"
#include "core/status_report.hpp"
#include "net/cdn_paths.hpp"
#include "net/host_selection.hpp"
#include "net/http_client.hpp"

namespace zelvo::launcher {
namespace {

// Bounds each HEAD probe, both the geo probe and every node ping, so a dead node costs at most
// this long.
constexpr int kProbeTimeoutMs = 2000;

}  // namespace

bool node_answers(JobContext& core, const std::string& node) {
  return core.client().head(join_url(node, kPingPath), kProbeTimeoutMs);
}

bool forget_host_unless_a_node_answers(JobContext& core, const std::string& tag) {
  const std::vector<std::string>& nodes = core.cdn().nodes;
  // any_of stops at the first node that answers, so a reachable first node means one ping; an
  // empty node list answers nothing and clears the host.
  if (std::any_of(nodes.begin(), nodes.end(),
                  [&core](const std::string& node) { return node_answers(core, node); })) {
    return false;
  }
  log_printf("%s: no CDN node answers, offline until one does", tag.c_str());
  core.set_host("");
  return true;
}

bool select_host(JobContext& core) {
  core.set_status(CorePhase::Connecting, "Подключаемся к серверу загрузки...", 0.0f, "");
  const CdnConfig& cdn = core.cdn();
  if (cdn.nodes.empty()) {
    core.fail("Список CDN-узлов пуст.");
    return false;
  }

  IHttpClient& client = core.client();
  std::string region = core.forced_region();
  if (!region.empty()) {
    log_printf("host: region forced to '%s'", region.c_str());
  } else {
    const auto started = std::chrono::steady_clock::now();
    const bool reachable = client.head(cdn.geo_probe, kProbeTimeoutMs);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    // A reachable probe gives "eu", a failed or timed-out one "ru"; order_nodes decides which
    // nodes that puts first.
    region = reachable ? "eu" : "ru";
    log_printf("geo: %s %s in %d ms -> region %s", cdn.geo_probe.c_str(),
               reachable ? "reachable" : "blocked/unreachable", static_cast<int>(elapsed.count()),
               region.c_str());
  }

  const std::vector<std::string> candidates = order_nodes(region, cdn.nodes);
  for (const std::string& candidate : candidates) {
    // A cancelled probe fails like an unreachable node: the others are not asked.
    if (core.operation_cancelled()) break;
    core.set_status(CorePhase::Connecting, "Подключаемся...", 0.0f, candidate);
    if (!node_answers(core, candidate)) {
      log_printf("host: %s -> not reachable", candidate.c_str());
      continue;
    }
    log_printf("host: using %s (%s)", candidate.c_str(), region_of_url(candidate).c_str());
    core.set_host(candidate);
    core.set_ready("Подключено через " + candidate);
    return true;
  }

  // Separates a cancelled loop from one that ran out of nodes, so a cancel shows Idle rather than
  // an error.
  if (core.operation_cancelled()) {
    log_printf("host: cancelled");
    core.set_status(CorePhase::Idle, "Отменено", 0.0f, "");
    return false;
  }
  log_printf("host: all %zu CDN node(s) unreachable", candidates.size());
  log_hints("host", kHostHints);
  core.fail("CDN недоступны. Проверь интернет или попробуй позже.");
  return false;
}

bool ensure_host(JobContext& core) {
  if (!core.current_host().empty()) return true;
  return select_host(core);
}

}  // namespace zelvo::launcher
