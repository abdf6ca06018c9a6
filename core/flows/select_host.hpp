#pragma once

namespace zelvo::launcher {

class LauncherCore;

// Picks the CDN node: the geo probe (or the forced region) decides which
// region's nodes are pinged first, and the first node that answers becomes
// the core's host. False, with the failure shown, when none answers.
bool select_host(LauncherCore& core);

// True at once while a host is selected, otherwise select_host.
bool ensure_host(LauncherCore& core);

}  // namespace zelvo::launcher
