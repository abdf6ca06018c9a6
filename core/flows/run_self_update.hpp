#pragma once

#include <cstdint>

namespace zelvo::launcher {

class JobContext;
struct TransferCounters;

// Downloads the offered launcher build next to this one (through the
// transfer engine, as a batch of one file), checks its MD5 and hands it to
// the platform, which swaps the executables and starts the new one (phase
// Closing). Without an offer it does nothing.
void run_self_update(JobContext& core);

// Status of the update download at received bytes of counters.planned (0 or
// less: not told); false once cancel was requested (nothing is written then).
bool report_update_progress(JobContext& core, TransferCounters& counters, std::int64_t received);

}  // namespace zelvo::launcher
