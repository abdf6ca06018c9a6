#pragma once

#include <string>

namespace zelvo::launcher {

// Joins a folder and a relative path; backslashes of rel become '/'.
std::string join_path(const std::string& base, const std::string& rel);
// Folder of the running executable, without a trailing separator (a root
// keeps its own).
std::string exe_dir();
// Non-empty and drive_present.
bool is_usable_game_dir(const std::string& path);
// The folder part of path, cut before its last '/' or '\': "" for a bare
// name, the root itself for a file in a root ("/" or "C:/").
std::string parent_path(const std::string& path);
// A path that names its root: "/x", "\\server\share", "C:\x" or "C:/x".
bool is_absolute_path(const std::string& path);

}  // namespace zelvo::launcher
