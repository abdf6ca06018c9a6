#pragma once

#include <cstdint>
#include <string>

#include "net/server_entry.hpp"

namespace zelvo::launcher {

class LauncherCore;
struct TransferCounters;

// Play: finishes a pending data move, makes sure a host is selected, checks
// the game files against the manifest through the verify cache, downloads
// what is missing or damaged and starts the game (phase Closing). Every
// failure is shown; a cancel ends it with "Отменено".
void run_play(LauncherCore& core, const std::string& nickname, const ServerEntry& server,
              bool restore_files);

// Status of the Play download; false once cancel was requested (nothing is
// written then).
bool report_download_progress(LauncherCore& core, TransferCounters& counters,
                              std::int64_t current_received);

}  // namespace zelvo::launcher
