#pragma once

#include <cstdint>

namespace zelvo::launcher {

class JobContext;
struct SpeedMeter;

// Downloads the offered launcher build next to this one, checks its MD5 and
// hands it to the platform, which swaps the executables and starts the new
// one (phase Closing). Without an offer it does nothing.
void run_self_update(JobContext& core);

// Status of the update download; false once cancel was requested (nothing
// is written then).
bool report_update_progress(JobContext& core, SpeedMeter& speed, std::int64_t received,
                            std::int64_t total);

}  // namespace zelvo::launcher
