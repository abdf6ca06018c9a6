#pragma once

#include <cstdint>
#include <string>

namespace zelvo::launcher {

class JobContext;

// Moves the game data when the platform reports a pending move (never on the
// desktop). True when Play may go on: nothing to move, or the move finished.
bool run_pending_move(JobContext& core);

// Status of the move; false once cancel was requested (nothing is written then).
bool report_move_progress(JobContext& core, std::int64_t moved, std::int64_t total,
                          const std::string& total_text, const std::string& file);

}  // namespace zelvo::launcher
