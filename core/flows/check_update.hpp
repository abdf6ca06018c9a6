#pragma once

namespace zelvo::launcher {

class JobContext;

// Reads update.json from the selected host and stores the entry of this
// build's tag as the core's update offer (available when it is newer).
// Without a host or a usable entry nothing changes; no status is written.
void check_update(JobContext& core);

}  // namespace zelvo::launcher
