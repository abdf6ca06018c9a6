#pragma once

#include <string>
#include <utility>
#include <vector>

#include "net/server_entry.hpp"

namespace zelvo::launcher {

// The steps of a game launch that are the same on every system: logs the
// launch, checks that exe exists and that no value would be cut short on the
// command line or in the environment (a NUL), and writes folder/z/launcher_connect.json.
// False (reported through launch_failed) when the game cannot start.
bool prepare_game_launch(const std::string& folder, const std::string& exe,
                         const std::string& nickname, const ServerEntry& server, std::string* error);

// The four ZELVO_* variables the game gets in its own environment, by name.
std::vector<std::pair<std::string, std::string>> game_environment(const std::string& nickname,
                                                                  const ServerEntry& server);

// Stores message in *error (when given), logs it as "launch fail: ..." and returns false.
bool launch_failed(const std::string& message, std::string* error);

}  // namespace zelvo::launcher
