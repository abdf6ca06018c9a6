#pragma once

#include <string>

namespace zelvo::launcher {

class JobContext;

// Picks the CDN node: the geo probe (or the forced region) decides which
// region's nodes are pinged first, and the first node that answers becomes
// the core's host. False, with the failure shown, when none answers.
bool select_host(JobContext& core);

// Whether the node answers its ping (HEAD, 2 s), without logging.
bool node_answers(JobContext& core, const std::string& node);

// True at once while a host is selected, otherwise select_host.
bool ensure_host(JobContext& core);

}  // namespace zelvo::launcher
