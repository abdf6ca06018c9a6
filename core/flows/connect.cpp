/*
 * Chains host selection with the loads that follow it. connect is the only path here that runs
 * after_connect and so checks for an update; reconnect_in_region and refresh_servers load just the
 * server list.
 */
#include "core/flows/connect.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "app/log.hpp"
#include "core/flows/check_update.hpp"
#include "core/flows/fetch_servers.hpp"
#include "core/flows/select_host.hpp"
#include "core/job_context.hpp"

namespace zelvo::launcher {

void after_connect(JobContext& job) {
  fetch_servers(job);
  check_update(job);
}

bool connect(JobContext& job) {
  if (!select_host(job)) return false;
  after_connect(job);
  return true;
}

bool reconnect_in_region(JobContext& job) {
  // An empty host is how the current node is forgotten before selecting again.
  job.set_host("");
  if (!select_host(job)) return false;
  fetch_servers(job);
  return true;
}

bool refresh_servers(JobContext& job) {
  if (!ensure_host(job)) return false;
  fetch_servers(job);
  return true;
}

RetryOutcome retry_connect(JobContext& job, int number) {
  if (!job.current_host().empty()) {
    fetch_servers(job);
    return RetryOutcome::Connected;
  }
  const std::vector<std::string>& nodes = job.cdn().nodes;
  // none_of stops at the first node that answers, so the pings end once one is reachable.
  if (std::none_of(nodes.begin(), nodes.end(),
                   [&job](const std::string& node) { return node_answers(job, node); })) {
    return RetryOutcome::NoNodeAnswered;
  }
  log_printf("host: retry %d: a CDN node answers", number);
  return connect(job) ? RetryOutcome::Connected : RetryOutcome::SelectionFailed;
}

}  // namespace zelvo::launcher
