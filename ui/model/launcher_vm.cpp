/*
 * Holds the launcher window's event handlers and the helpers they share, all working on one
 * LauncherVM record. Each on_* handler changes fields, then may save settings or ask the core or
 * the platform to act. The raw server list in `entries` becomes the shown `servers` rows through
 * rebuild_server_rows. That function filters by the folded search text, sorts with favourites
 * first, and finds the selected row again from `selected_key`. Settings reach disk in two stages:
 * save_launcher_settings writes launcher.json and calls settings_saved, and persist_settings also
 * writes font and window mode into an existing game folder. adopt_client_config reads those two
 * choices back. init_from_settings fills the record before any handler runs.
 */
#include "ui/model/launcher_vm.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "app/os.hpp"
#include "app/version.hpp"
#include "config/client_config.hpp"
#include "core/launcher_core.hpp"
#include "net/server_pings.hpp"
#include "platform/platform.hpp"
#include "ui/model/nickname.hpp"

namespace zelvo::launcher {

namespace {

// normalize_game_dir appends this folder name to a picked path unless the path already ends in it.
constexpr const char* kInstallFolderName = "ZelvoOnline";
// As many lines of the previous run as the view keeps of this one.
constexpr std::size_t kPreviousLogLines = 600;

// Checks against the shown rows in `servers`, not `entries`, so -1 and indexes past the filtered
// list are rejected.
bool valid_row(const LauncherVM& vm, int row) {
  return row >= 0 && static_cast<std::size_t>(row) < vm.servers.size();
}

std::string display_name(const ServerEntry& entry) {
  return entry.name.empty() ? entry.address : entry.name;
}

// An empty result means no per-server override, and callers then fall back to the main nickname.
std::string stored_nick(const LauncherVM& vm, const std::string& key) {
  const auto it = vm.settings.server_nicknames.find(key);
  return it == vm.settings.server_nicknames.end() ? std::string() : it->second;
}

// Pings are keyed by address, so entries that share an address share a ping; an address not yet in
// ping_ms reports kPingUnknown.
int ping_of(const LauncherVM& vm, const ServerEntry& entry) {
  const auto it = vm.ping_ms.find(entry.address);
  return it == vm.ping_ms.end() ? kPingUnknown : it->second;
}

// Text as the search compares it: lower case (Latin and Cyrillic), "ё" as "е".
std::string search_folded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // At the last byte `next` is 0, so a lone lead byte matches no Cyrillic branch and is copied
    // unchanged.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xD0 && next >= 0x90 && next <= 0x9F) {  // А..П
      out += '\xD0';
      // Upper А..П and lower а..п share the lead byte, so only the second byte moves: 0xD0 0x90
      // becomes 0xD0 0xB0.
      out += static_cast<char>(next + 0x20);
      // Skips the second byte, which has already been written.
      ++i;
    } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) {  // Р..Я
      // Lower р..я sits under the other lead byte, so both bytes change: 0xD0 0xA0 becomes 0xD1
      // 0x80.
      out += '\xD1';
      out += static_cast<char>(next - 0x20);
      ++i;
    } else if ((c == 0xD0 && next == 0x81) || (c == 0xD1 && next == 0x91)) {  // Ё, ё
      // Both Ё and ё become е, so a search typed with е finds names written with ё, and the
      // reverse.
      out += "\xD0\xB5";
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  // Blanks around what was typed do not count.
  const std::size_t first = out.find_first_not_of(' ');
  // Empty or all-blank input gives an empty needle, which rebuild_server_rows treats as "show
  // everything".
  if (first == std::string::npos) return {};
  // Only spaces are trimmed; tabs and other blanks stay part of the needle.
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// Shared by set_font and set_window_mode: accepts any id and saves it.
void set_choice(LauncherVM& vm, std::string& field, const std::string& value) {
  // An unchanged value writes nothing. No value is checked against a list of known ids.
  if (value == field) return;
  field = value;
  persist_settings(vm);
}

}  // namespace

void on_show_play(LauncherVM& vm) {
  vm.show_settings = false;
  vm.show_logs = false;
}

void on_show_settings(LauncherVM& vm) {
  vm.show_settings = true;
  vm.show_logs = false;
}

void on_show_logs(LauncherVM& vm) {
  vm.show_settings = false;
  vm.show_logs = true;
  // The text is rebuilt on opening so the view starts with the log as it is now.
  rebuild_log_text(vm);
}

void on_copy_logs(LauncherVM& vm) {
  rebuild_log_text(vm);
  // A missing platform counts as a failure, and the player sees the failure message.
  const bool ok = vm.platform && vm.platform->copy_to_clipboard(vm.log_text);
  set_log_status(vm, ok ? "Скопировано в буфер обмена" : "Не удалось скопировать");
}

void on_share_logs(LauncherVM& vm) {
  rebuild_log_text(vm);
  const bool ok = vm.platform && vm.platform->open_log_location(vm.log_text);
  set_log_status(vm, ok ? "Файл логов открыт в проводнике" : "Не удалось открыть файл");
}

void on_refresh_logs(LauncherVM& vm) { rebuild_log_text(vm); }

void on_show_log_run(LauncherVM& vm, bool previous) {
  vm.logs_previous = previous;
  rebuild_log_text(vm);
}

void on_refresh(LauncherVM& vm) {
  if (vm.core) vm.core->request_refresh();
}

void on_select(LauncherVM& vm, int row) {
  const ServerEntry* entry = row_entry(vm, row);
  // Invalid rows and disabled servers leave the current selection untouched.
  if (!entry || !entry->enabled) return;
  vm.selected = row;
  const std::string key = server_key(*entry);
  // Clicking the already selected server skips the save.
  if (key == vm.selected_key) return;
  vm.selected_key = key;
  // The next start selects it again.
  save_launcher_settings(vm);
}

void on_search_servers(LauncherVM& vm, const std::string& text) {
  // Identical text skips the rebuild, so repeated events with the same text cost nothing.
  if (text == vm.server_search) return;
  vm.server_search = text;
  rebuild_server_rows(vm);
}

void on_sort_servers(LauncherVM& vm, const std::string& sort) {
  if (sort != kSortByPlayers && sort != kSortByName && sort != kSortByPing) return;
  if (sort == vm.server_sort) return;
  vm.server_sort = sort;
  rebuild_server_rows(vm);
}

void on_toggle_favourite(LauncherVM& vm, int row) {
  const ServerEntry* entry = row_entry(vm, row);
  if (!entry) return;
  const std::string key = server_key(*entry);
  auto& favourites = vm.settings.favourite_servers;
  // erase returns 0 when the key was absent, and the key is then inserted, so this one line flips
  // the membership.
  if (!favourites.erase(key)) favourites.insert(key);
  save_launcher_settings(vm);
  // The rebuild moves the server into or out of the favourites block at the top.
  rebuild_server_rows(vm);
}

void on_play(LauncherVM& vm) {
  // While the operation's overlay is hidden, the button brings it back.
  if (vm.overlay_hidden) {
    vm.overlay_hidden = false;
    vm.overlay_visible = true;
    return;
  }
  // The checks run in a fixed order: server, game folder, nickname present, nickname valid, folder
  // writable. Each failing check sets only its own flag and stops.
  const ServerEntry* entry = selected_entry(vm);
  if (!entry || !entry->enabled) return;
  // An unusable folder raises the choose-folder dialog through need_install_dir; no nickname check
  // happens yet.
  if (!is_usable_game_dir(vm.settings.game_dir)) {
    vm.need_install_dir = true;
    return;
  }
  const std::string nick = effective_nickname(vm, *entry);
  // Cleared before the checks so that any new failure is shown even if an earlier error was
  // dismissed.
  vm.error_dismissed = false;
  if (nick.empty()) {
    vm.nick_missing = true;
    return;
  }
  vm.nick_missing = false;
  // Shown under the nickname box already; the game would not get in with it.
  vm.nick_problem = nickname_problem_for(vm, *entry);
  if (!vm.nick_problem.empty()) return;
  if (!prepare_game_folder(vm)) return;
  // Runs after prepare_game_folder has made the folder, so the font and window mode now reach its
  // client configuration.
  persist_settings(vm);
  // With no core, the checks and the save still happen but nothing starts.
  if (vm.core) vm.core->request_play(nick, *entry, vm.settings.restore_files);
}

void on_server_settings(LauncherVM& vm, int row) {
  const ServerEntry* found = row_entry(vm, row);
  if (!found) return;
  const ServerEntry& entry = *found;
  // The key is captured now, so saving applies to this server even if the rows are re-sorted while
  // the dialog is open.
  vm.ss_key = server_key(entry);
  vm.ss_server_name = display_name(entry);
  vm.ss_nick = stored_nick(vm, vm.ss_key);
  vm.ss_nick_problem.clear();
  vm.show_server_settings = true;
}

void on_save_server_settings(LauncherVM& vm) {
  // Validation comes first; on a problem the dialog stays open with ss_nick_problem set, and
  // nothing is stored.
  vm.ss_nick_problem = nickname_problem(vm.ss_nick);
  if (!vm.ss_nick_problem.empty()) return;
  // With no key (the dialog was never filled from a row), saving only closes the dialog.
  if (!vm.ss_key.empty()) {
    if (vm.ss_nick.empty()) {
      vm.settings.server_nicknames.erase(vm.ss_key);
    } else {
      vm.settings.server_nicknames[vm.ss_key] = vm.ss_nick;
    }
    persist_settings(vm);
    // The rebuild refreshes row.nick, so the list shows the new override at once.
    rebuild_server_rows(vm);
  }
  vm.show_server_settings = false;
}

void on_close_server_settings(LauncherVM& vm) {
  vm.show_server_settings = false;
  vm.ss_nick_problem.clear();
}

void on_save_settings(LauncherVM& vm) {
  const std::string& dir = vm.settings.game_dir;
  // An empty folder is not handed to the platform, but the other settings are still saved.
  if (!dir.empty() && vm.platform) vm.platform->set_game_dir(dir);
  persist_settings(vm);
  vm.show_settings = false;
}

void on_browse_dir(LauncherVM& vm) {
  if (!vm.platform) return;
  const std::string picked = vm.platform->pick_folder(vm.settings.game_dir);
  // A cancelled picker returns "", which apply_picked_dir ignores, so the current folder stays.
  apply_picked_dir(vm, picked);
  // A folder picked after a refusal gets its chance at the next Play (the
  // same one too: its permissions may have been mended meanwhile).
  if (!picked.empty()) vm.install_dir_problem.clear();
  // The dialog closes only when the folder is usable and no write problem is still recorded for
  // it.
  if (is_usable_game_dir(vm.settings.game_dir) && vm.install_dir_problem.empty()) vm.need_install_dir = false;
}

void on_set_region(LauncherVM& vm, const std::string& region) {
  if (region != "auto" && region != "ru" && region != "eu") return;
  if (region == vm.region_sel) return;
  vm.region_sel = region;
  // "auto" is stored as an empty region; init_from_settings maps an empty region back to "auto".
  vm.settings.region = region == "auto" ? std::string() : region;
  persist_settings(vm);
  if (vm.core) {
    vm.core->set_region(vm.settings.region);
    // The core gets the new region before it is asked to pick a host again, so the new pick uses
    // it.
    vm.core->request_reselect_host();
  }
}

void on_set_font(LauncherVM& vm, const std::string& font) { set_choice(vm, vm.font_sel, font); }

void on_set_window_mode(LauncherVM& vm, const std::string& mode) {
  set_choice(vm, vm.window_mode_sel, mode);
}

void on_set_download_limit(LauncherVM& vm, const std::string& kib) {
  const auto preset = std::find(std::begin(kDownloadLimitPresets),
                                std::end(kDownloadLimitPresets), kib);
  // Only the listed presets are accepted, and the current one is ignored.
  if (preset == std::end(kDownloadLimitPresets) || kib == vm.download_limit_sel) return;
  int value = 0;
  // The result is unchecked. Every preset is all digits, so the whole string parses, and "0" is
  // stored as 0, meaning no limit.
  std::from_chars(kib.data(), kib.data() + kib.size(), value);
  vm.download_limit_sel = kib;
  vm.settings.download_limit_kib = value;
  // Only launcher.json is saved; the limit is not part of the game folder's client configuration.
  save_launcher_settings(vm);
}

void on_dismiss_error(LauncherVM& vm) {
  vm.error_dismissed = true;
  vm.nick_missing = false;
}

void on_cancel(LauncherVM& vm) {
  if (vm.core) vm.core->cancel();
}

void on_hide_overlay(LauncherVM& vm) {
  // Hiding is refused unless the running operation allows it.
  if (!vm.can_hide) return;
  vm.overlay_hidden = true;
  vm.overlay_visible = false;
}

void on_pause_transfers(LauncherVM& vm) {
  if (vm.core) vm.core->pause_transfers();
}

void on_resume_transfers(LauncherVM& vm) {
  if (vm.core) vm.core->resume_transfers();
}

void on_update_launcher(LauncherVM& vm) {
  if (vm.core) vm.core->request_self_update();
}

void on_retry(LauncherVM& vm) {
  if (vm.core) vm.core->request_retry();
}

void on_repair_files(LauncherVM& vm) {
  // The same folder check as Play, but a repair needs no nickname.
  if (!is_usable_game_dir(vm.settings.game_dir)) {
    vm.need_install_dir = true;
    return;
  }
  vm.error_dismissed = false;
  if (!prepare_game_folder(vm)) return;
  if (vm.core) vm.core->request_repair();
}

void on_android_only(LauncherVM&) {}

void on_setting_edited(LauncherVM& vm) {
  const std::string& dir = vm.settings.game_dir;
  // Only a changed folder is re-read. adopt_client_config records it in seen_game_dir, so edits to
  // other settings do not re-read the configuration.
  if (dir != vm.seen_game_dir) {
    if (!dir.empty() && vm.platform) vm.platform->set_game_dir(dir);
    adopt_client_config(vm);
  }
  save_launcher_settings(vm);
}

void save_launcher_settings(LauncherVM& vm) {
  // The selected server, also while the search hides its row.
  for (const ServerEntry& entry : vm.entries) {
    // last_server is written as address:port even for servers with an id. rebuild_server_rows
    // matches it the same way. With no match, the previous last_server stays.
    if (!vm.selected_key.empty() && server_key(entry) == vm.selected_key) {
      vm.settings.last_server = entry.address + ":" + std::to_string(entry.port);
      break;
    }
  }
  // Handlers change only the *_sel copies, so they are copied into settings here, just before the
  // file is written.
  vm.settings.window_mode = vm.window_mode_sel;
  vm.settings.font = vm.font_sel;
  vm.settings.save(vm.settings_path);
  if (vm.settings_saved) vm.settings_saved(vm.settings);
}

void persist_settings(LauncherVM& vm) {
  save_launcher_settings(vm);
  const std::string& dir = vm.settings.game_dir;
  // Before the first install the folder does not exist yet: the choices wait
  // in launcher.json, and Play writes them once it has made the folder.
  if (!dir.empty() && is_directory(dir)) {
    ClientConfig::write_font(dir, vm.font_sel);
    ClientConfig::write_window_mode(dir, vm.window_mode_sel);
  }
}

void adopt_client_config(LauncherVM& vm) {
  const std::string& dir = vm.settings.game_dir;
  vm.seen_game_dir = dir;
  // With no config file, the current choices stay and are written by the next persist_settings.
  if (dir.empty() || !file_exists(client_config_path(dir))) return;
  std::string value;
  // Each value is adopted on its own; a failed read leaves that choice as it was.
  if (ClientConfig::read_font(dir, value)) vm.font_sel = value;
  if (ClientConfig::read_window_mode(dir, value)) vm.window_mode_sel = value;
}

const ServerEntry* row_entry(const LauncherVM& vm, int row) {
  if (!valid_row(vm, row)) return nullptr;
  // The row's entry index is checked against `entries` too, so a row built from an older list
  // yields null instead of an out-of-range access.
  const int entry = vm.servers[static_cast<std::size_t>(row)].entry;
  if (entry < 0 || static_cast<std::size_t>(entry) >= vm.entries.size()) return nullptr;
  return &vm.entries[static_cast<std::size_t>(entry)];
}

const ServerEntry* selected_entry(const LauncherVM& vm) { return row_entry(vm, vm.selected); }

std::string server_key(const ServerEntry& entry) {
  if (!entry.id.empty()) return entry.id;
  return entry.address + ":" + std::to_string(entry.port);
}

void rebuild_server_rows(LauncherVM& vm) {
  const std::string needle = search_folded(vm.server_search);
  // The entries to show, each with what it is sorted by.
  struct Shown {
    std::size_t entry;
    bool favourite;
    std::int64_t rank;  // smaller first
    std::string name;   // folded, for the name order
  };
  std::vector<Shown> shown;
  shown.reserve(vm.entries.size());
  for (std::size_t i = 0; i < vm.entries.size(); ++i) {
    const ServerEntry& entry = vm.entries[i];
    // A server matches when the needle occurs in either its folded display name or its folded
    // address.
    const std::string name = search_folded(display_name(entry));
    if (!needle.empty() && name.find(needle) == std::string::npos &&
        search_folded(entry.address).find(needle) == std::string::npos) {
      continue;
    }
    std::int64_t rank = 0;
    if (vm.server_sort == kSortByPing) {
      const int ping = ping_of(vm, entry);
      // Servers that did not answer (or were not measured) after the others.
      rank = ping >= 0 && entry.enabled ? ping : std::numeric_limits<std::int64_t>::max();
    } else if (vm.server_sort == kSortByPlayers) {
      // Only a live count ranks; servers without one count as empty.
      rank = entry.enabled && entry.online ? -static_cast<std::int64_t>(std::max(0, entry.players)) : 0;
    }
    // The name is filled only for the name order; otherwise all names are empty and tie, so the
    // stable sort keeps the list's order.
    shown.push_back({i, vm.settings.favourite_servers.count(server_key(entry)) > 0, rank,
                     vm.server_sort == kSortByName ? name : std::string()});
  }
  // Stable: equal servers keep the order the list gave them.
  std::stable_sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) {
    // Favourites come first whatever the sort; rank and then name only order servers within each
    // group.
    if (a.favourite != b.favourite) return a.favourite;
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.name < b.name;
  });

  vm.servers.clear();
  vm.servers.reserve(shown.size());
  for (const Shown& s : shown) {
    const ServerEntry& entry = vm.entries[s.entry];
    ServerVM row;
    row.name = display_name(entry);
    row.sub = entry.mode;
    row.map = entry.map;
    row.enabled = entry.enabled;
    row.online = entry.enabled && entry.online;
    row.key = server_key(entry);
    row.nick = stored_nick(vm, row.key);
    row.favourite = s.favourite;
    // Disabled servers always show an unknown ping, even if one was measured earlier.
    row.ping = entry.enabled ? ping_of(vm, entry) : kPingUnknown;
    row.entry = static_cast<int>(s.entry);
    if (!entry.enabled) {
      row.players = "Выключен";
    } else if (!entry.online) {
      row.players = "офлайн";
    } else if (entry.maxplayers > 0) {
      row.players = std::to_string(entry.players) + "/" + std::to_string(entry.maxplayers);
    }
    vm.servers.push_back(std::move(row));
  }
  vm.have_servers = !vm.entries.empty();
  vm.no_matches = vm.have_servers && vm.servers.empty();

  // The selected server stays selected while it is in the list and enabled,
  // wherever its row is now, and also while the search hides it. Else: the
  // one played last, or the first enabled row.
  const auto enabled_with = [&vm](const std::string& key) {
    for (const ServerEntry& entry : vm.entries) {
      if (entry.enabled && server_key(entry) == key) return true;
    }
    return false;
  };
  // The fallback chain: keep an enabled selected server; else the enabled server matching
  // last_server; else the first enabled shown row.
  if (vm.selected_key.empty() || !enabled_with(vm.selected_key)) {
    vm.selected_key.clear();
    for (const ServerEntry& entry : vm.entries) {
      // Compared as address:port, the same form save_launcher_settings writes.
      if (entry.enabled && !vm.settings.last_server.empty() &&
          entry.address + ":" + std::to_string(entry.port) == vm.settings.last_server) {
        vm.selected_key = server_key(entry);
        break;
      }
    }
  }
  // Only shown rows are tried here, so when the search hides every enabled server, nothing is
  // selected.
  if (vm.selected_key.empty()) {
    for (const ServerVM& row : vm.servers) {
      if (row.enabled) {
        vm.selected_key = row.key;
        break;
      }
    }
  }
  // Stays -1 when the selected server's row is hidden; selected_key still holds it, so its row is
  // selected again once the search shows it.
  vm.selected = -1;
  for (std::size_t i = 0; i < vm.servers.size(); ++i) {
    if (vm.servers[i].key == vm.selected_key) {
      vm.selected = static_cast<int>(i);
      break;
    }
  }
}

void measure_pings(LauncherVM& vm) {
  if (!vm.pings) return;
  // The rows as shown first, then the servers a search hides: the pings go
  // out paced, and what the player sees should fill in first.
  std::vector<std::string> addresses;
  addresses.reserve(vm.entries.size());
  for (const ServerVM& row : vm.servers) {
    // row.entry came from the rebuild of these entries, so it indexes `entries` directly without a
    // bounds check.
    if (row.enabled) addresses.push_back(vm.entries[static_cast<std::size_t>(row.entry)].address);
  }
  for (const ServerEntry& entry : vm.entries) {
    if (entry.enabled) addresses.push_back(entry.address);
  }
  vm.pings->measure(std::move(addresses));
}

bool take_pings(LauncherVM& vm) {
  std::map<std::string, int> measured;
  // Returns false when there is no pinger or no new results. Addresses missing from `measured`
  // keep their older round trips.
  if (!vm.pings || !vm.pings->take_results(measured)) return false;
  for (const auto& [address, ms] : measured) vm.ping_ms[address] = ms;
  // The rows are copied before the rebuild, so the caller learns through ServerVM's == whether
  // anything visible changed.
  const std::vector<ServerVM> before = vm.servers;
  rebuild_server_rows(vm);
  return vm.servers != before;
}

void rebuild_log_text(LauncherVM& vm) {
  std::string text = std::string("Zelvo Launcher v") + kLauncherVersion + " (pc)\n";
  if (vm.logs_previous) {
    std::string lines;
    if (vm.previous_log_path.empty() ||
        !read_log_tail(vm.previous_log_path, kPreviousLogLines, lines)) {
      // This message replaces the whole text, without the version header.
      vm.log_text = "Журнала прошлого запуска нет.";
      return;
    }
    text += "previous run: " + vm.previous_log_path + "\n";
    text += "----------------------------------------\n";
    vm.log_text = text + lines;
    return;
  }
  if (vm.core) {
    const std::string host = vm.core->current_host();
    // The host line appears only when a core exists; an empty host shows as "(not connected)".
    text += "host: " + (host.empty() ? std::string("(not connected)") : host) + "\n";
  }
  text += "----------------------------------------\n";
  text += log_recent_text();
  vm.log_text = std::move(text);
}

void set_log_status(LauncherVM& vm, const std::string& text) {
  vm.log_status = text;
  // Every new status also resets the frame counter to 240.
  vm.log_status_frames = 240;
}

void check_launcher_folder(LauncherVM& vm, const std::string& exe_dir) {
  std::string reason;
  if (probe_writable_folder(exe_dir, reason) == FolderAccess::Writable) {
    vm.launcher_dir_problem.clear();
    return;
  }
  // The log keeps the system's reason; the player gets a localized message with the native path
  // instead.
  log_printf("launcher: cannot write to its folder %s: %s; settings will not be kept, updates cannot be installed",
             exe_dir.c_str(), reason.c_str());
  vm.launcher_dir_problem = "Лаунчеру нельзя записывать в свою папку " + native_path(exe_dir) +
                            ": настройки не сохранятся, обновления не установятся. Установите его "
                            "установщиком ZelvoLauncher-Setup.exe или перенесите в папку, куда вы "
                            "можете записывать (не в Program Files).";
}

std::string normalize_game_dir(const std::string& path) {
  std::string dir = path;
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  if (dir.empty()) return {};
  const std::size_t slash = dir.find_last_of("/\\");
  const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
  // "C:/x/ZelvoOnline/" stays "C:/x/ZelvoOnline", while "D:\Games" becomes "D:\Games/ZelvoOnline".
  // A forward slash is always the separator appended.
  if (last == kInstallFolderName) return dir;
  return dir + "/" + kInstallFolderName;
}

void apply_picked_dir(LauncherVM& vm, const std::string& path) {
  if (path.empty()) return;
  const std::string dir = normalize_game_dir(path);
  if (dir.empty()) return;
  vm.settings.game_dir = dir;
  if (vm.platform) vm.platform->set_game_dir(dir);
  // An existing installation keeps its in-game font and window mode.
  adopt_client_config(vm);
  // Saved after adopting, so a folder without its own configuration receives the current choices.
  persist_settings(vm);
}

void init_from_settings(LauncherVM& vm, LauncherSettings settings,
                        const std::string& settings_path) {
  vm.settings_path = settings_path;
  vm.settings = std::move(settings);
  std::string& dir = vm.settings.game_dir;
  // An unusable stored folder is shown empty, and the choose-folder dialog is then requested from
  // the start.
  if (!is_usable_game_dir(dir)) dir.clear();
  vm.need_install_dir = dir.empty();
  vm.region_sel = vm.settings.region.empty() ? "auto" : vm.settings.region;
  vm.window_mode_sel = vm.settings.window_mode.empty() ? "fullscreen" : vm.settings.window_mode;
  // The font is optional; absent or empty means "default".
  vm.font_sel = vm.settings.font.value_or("").empty() ? "default" : *vm.settings.font;
  // An absent limit shows as "0", which is also the "none" preset.
  vm.download_limit_sel = std::to_string(vm.settings.download_limit_kib.value_or(0));
  // An installation's own choices win; before the game is installed, the
  // ones made in the launcher stay.
  adopt_client_config(vm);
}

std::string effective_nickname(const LauncherVM& vm, const ServerEntry& entry) {
  const std::string nick = stored_nick(vm, server_key(entry));
  return nick.empty() ? vm.settings.nickname : nick;
}

std::string nickname_problem_for(const LauncherVM& vm, const ServerEntry& entry) {
  const std::string override_nick = stored_nick(vm, server_key(entry));
  // A problem with the main nickname is reported without a server name, since it is not that
  // server's own.
  if (override_nick.empty()) return nickname_problem(vm.settings.nickname);
  const std::string problem = nickname_problem(override_nick);
  if (problem.empty()) return {};
  return "Ник для сервера «" + display_name(entry) + "»: " + problem;
}

bool prepare_game_folder(LauncherVM& vm) {
  const std::string& dir = vm.settings.game_dir;
  std::string reason;
  const FolderAccess access = probe_writable_folder(dir, reason);
  if (access == FolderAccess::Writable) return true;
  log_printf("play: cannot write to the game folder %s: %s", dir.c_str(), reason.c_str());
  // A denied folder and a folder that could not be created or written get different messages; both
  // ask for another folder.
  vm.install_dir_problem =
      access == FolderAccess::Denied
          ? "Нет прав на запись в папку " + native_path(dir) + ". Выберите другую папку — туда, куда вы можете записывать."
          : "Не удалось создать папку " + native_path(dir) + " или записать в неё. Выберите другую папку.";
  // Reopens the dialog; on_browse_dir clears install_dir_problem when a folder is picked.
  vm.need_install_dir = true;
  return false;
}

}  // namespace zelvo::launcher
