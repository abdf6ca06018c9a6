#pragma once

#include <map>
#include <string>
#include <vector>

namespace zelvo::launcher::test {

// What tests/platform/fake_game.exe received when it was started.
struct GameReport {
  std::string cwd;
  std::vector<std::string> args;            // argv as the C runtime splits it
  std::map<std::string, std::string> env;   // the ZELVO_* variables, "(unset)" when absent
};

// Waits (up to kEventDeadline) for the report file the fake game writes.
bool wait_for_game_report(const std::string& path, GameReport& out);

// Copies a file byte for byte; fails the test on error.
void copy_test_file(const std::string& from, const std::string& to);

}  // namespace zelvo::launcher::test
