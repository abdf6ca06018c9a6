#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace zelvo::launcher {

// Variables a child gets in addition to (or instead of, by name) the
// launcher's own: name and value.
using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

// Starts argv[0] with the given arguments in working_dir, in a new session so
// it outlives the launcher, with the launcher's current environment plus
// env_overrides and default signal handling. The child keeps only standard
// input, output and error: every other descriptor is closed in it. With
// search_path, argv[0] without a '/' is looked up in PATH. The child is reaped
// in the background. Returns 0 and sets pid, or the errno of the failed start
// (a missing program is ENOENT).
int spawn_detached(const std::vector<std::string>& argv, const std::string& working_dir,
                   bool search_path, pid_t& pid, const EnvironmentOverrides& env_overrides = {});

}  // namespace zelvo::launcher
