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

// After a transfer lost the CDN: when no node answers its ping now either,
// forgets the host (logged under tag), so the window shows the launcher
// offline and the core's retry brings it back. True when it did.
bool forget_host_unless_a_node_answers(JobContext& core, const std::string& tag);

// True at once while a host is selected, otherwise select_host.
bool ensure_host(JobContext& core);

}  // namespace zelvo::launcher
