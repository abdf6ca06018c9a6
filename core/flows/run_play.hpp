#pragma once

#include <string>

#include "net/server_entry.hpp"

namespace zelvo::launcher {

class JobContext;

// Play: finishes a pending data move, makes sure a host is selected, checks
// the game files against the manifest through the verify cache, downloads
// what is missing or damaged and starts the game (phase Closing). Every
// failure is shown; a cancel ends it with "Отменено".
void run_play(JobContext& core, const std::string& nickname, const ServerEntry& server,
              bool restore_files);

}  // namespace zelvo::launcher
