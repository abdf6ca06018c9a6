/*
 * Path string helpers for the launcher that join paths, find a parent folder and recognise
 * absolute paths, taking both '/' and '\' as separators and a letter followed by ':' as a drive.
 * exe_dir and is_usable_game_dir build on exe_path and drive_present from the OS layer.
 */
#include "app/paths.hpp"

#include "app/os.hpp"

namespace zelvo::launcher {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool starts_with_drive(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char c = path[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string join_path(const std::string& base, const std::string& rel) {
  if (base.empty()) return rel;
  std::string tail = rel;
  for (char& c : tail) {
    if (c == '\\') c = '/';
  }
  // A base that already ends in a separator gets no extra '/', and base keeps its own backslashes:
  // "C:\games\" with "a\b" gives "C:\games\a/b".
  if (is_separator(base.back())) return base + tail;
  return base + "/" + tail;
}

std::string exe_dir() {
  const std::string path = exe_path();
  const std::string folder = parent_path(path);
  // When parent_path finds no separator it gives "", and the executable path itself is returned
  // instead.
  return folder.empty() ? path : folder;
}

bool is_usable_game_dir(const std::string& path) {
  return !path.empty() && drive_present(path);
}

std::string parent_path(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return {};
  // Keep the separator of a root: "/" and "C:/" are folders, "" and "C:" are not.
  if (cut == 0 || (cut == 2 && starts_with_drive(path))) return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

bool is_absolute_path(const std::string& path) {
  if (!path.empty() && is_separator(path.front())) return true;
  return starts_with_drive(path) && path.size() >= 3 && is_separator(path[2]);
}

}  // namespace zelvo::launcher
