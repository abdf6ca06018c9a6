#pragma once

namespace zelvo::launcher {

class JobContext;

// Loads the server list from the selected host (online.php, else
// servers.json) and stores it for the window; a failure keeps the previous list.
void fetch_servers(JobContext& core);

}  // namespace zelvo::launcher
