#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace zelvo::launcher {

// The launcher's persisted choices in launcher.json next to the executable.
// A member's type and default are declared here, its key and how the file
// and the window treat it in kSettingRows below: loading, saving and the
// window's text boxes and checkboxes all follow that table.
struct LauncherSettings {
  std::string nickname;
  std::string game_dir;
  std::string last_server;
  bool restore_files = false;
  bool battery_opt_dismissed = false;
  std::optional<bool> cache_in_root;
  // Game files fetched at once during a Play; absent: the launcher's default.
  std::optional<int> parallel_downloads;
  // All downloads together at most this many KiB per second; 0 or absent:
  // no limit.
  std::optional<int> download_limit_kib;
  bool fullscreen = false;
  std::string region;
  std::string window_mode;
  // The in-game font chosen in the launcher; the game folder's own
  // client_config.json, once it exists, holds the one that counts. Kept here
  // so that a choice made before the game is installed is not lost.
  std::optional<std::string> font;
  std::map<std::string, std::string> server_nicknames;
  // Servers the player marked, by server_key; listed first.
  std::set<std::string> favourite_servers;

  bool operator==(const LauncherSettings&) const = default;

  // Never fails: any problem yields the defaults.
  static LauncherSettings load(const std::string& path);
  // Replaces the file atomically; false leaves the old file as it was.
  bool save(const std::string& path) const;
};

// One key of launcher.json. Its JSON type follows the member's type: a
// string, a boolean, an integer, an object whose members are non-empty
// strings (an empty value is neither read nor written), or an array of
// non-empty strings (a set: written sorted, each once, and only when not
// empty). A member of any other JSON type is ignored and keeps its default;
// so is an array element that is no non-empty string. An optional member is
// written only when it holds a value.
struct SettingRow {
  using Member =
      std::variant<std::string LauncherSettings::*, bool LauncherSettings::*,
                   std::optional<bool> LauncherSettings::*, std::optional<int> LauncherSettings::*,
                   std::optional<std::string> LauncherSettings::*,
                   std::map<std::string, std::string> LauncherSettings::*,
                   std::set<std::string> LauncherSettings::*>;

  std::string_view key;
  Member member;
  // False for an older name of a member: read after the current name (so
  // it wins), never written, gone from the file at the next save.
  bool written = true;
  // The window edits the member in a text box or checkbox bound by the key;
  // each edit is saved at once.
  bool edited_in_window = false;
  // Integers: a value outside is taken as the nearer bound.
  int min = 0;
  int max = 0;
};

// Every key, in the order a load reads them.
inline constexpr SettingRow kSettingRows[] = {
    {.key = "nickname", .member = &LauncherSettings::nickname, .edited_in_window = true},
    {.key = "game_dir", .member = &LauncherSettings::game_dir, .edited_in_window = true},
    {.key = "last_server", .member = &LauncherSettings::last_server},
    {.key = "region", .member = &LauncherSettings::region},
    {.key = "window_mode", .member = &LauncherSettings::window_mode},
    {.key = "font", .member = &LauncherSettings::font},
    {.key = "restore_files", .member = &LauncherSettings::restore_files, .edited_in_window = true},
    {.key = "battery_opt_dismissed", .member = &LauncherSettings::battery_opt_dismissed},
    {.key = "fullscreen", .member = &LauncherSettings::fullscreen},
    {.key = "cache_in_root", .member = &LauncherSettings::cache_in_root},
    // Kept within a range the launcher can report as out of bounds.
    {.key = "parallel_downloads", .member = &LauncherSettings::parallel_downloads,
     .min = -1, .max = 1000},
    // Up to 1 GiB/s; a larger value is no limit a player would notice.
    {.key = "download_limit_kib", .member = &LauncherSettings::download_limit_kib,
     .min = 0, .max = 1048576},
    {.key = "reset_modified", .member = &LauncherSettings::restore_files, .written = false},
    {.key = "server_nicknames", .member = &LauncherSettings::server_nicknames},
    {.key = "favourite_servers", .member = &LauncherSettings::favourite_servers},
};

}  // namespace zelvo::launcher
