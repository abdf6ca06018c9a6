#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/version.hpp"
#include "config/launcher_settings.hpp"
#include "net/server_entry.hpp"

namespace zelvo::launcher {

class LauncherCore;
class IPlatform;
class ServerPings;

// A server's ping before it was measured; IPinger::kNoAnswer (-1) when it
// did not answer; otherwise the round trip in milliseconds.
inline constexpr int kPingUnknown = -2;

// One row of the server list.
struct ServerVM {
  std::string name;
  std::string sub;
  std::string players;
  std::string nick;
  bool enabled = true;
  // The server answers (its badge counts players); off: a neutral badge.
  bool online = true;
  std::string map;
  int ping = kPingUnknown;
  bool favourite = false;
  // Its server_key (the row's identity) and its index in `entries`.
  std::string key;
  int entry = -1;

  bool operator==(const ServerVM&) const = default;
};

// How the server list is ordered (after the favourites, which come first).
inline constexpr const char* kSortByPlayers = "players";  // most players first
inline constexpr const char* kSortByName = "name";        // alphabetically
inline constexpr const char* kSortByPing = "ping";        // quickest first

// The record behind the data model "launcher": bound variables, the state the
// handlers keep, and the handlers themselves. Plain C++ so that the logic is
// tested without a window. Handlers and the frame synchronisation only change
// fields; after every event and every frame a ModelPublisher (publisher.hpp)
// tells the window which bound variables differ from what it last saw. A new
// bound variable is a field here and one row of the table in publisher.cpp;
// a setting the window edits is a row of kSettingRows and is bound by its key
// to its member of `settings`.
struct LauncherVM {
  // --- bound variables ---------------------------------------------------
  // The settings as the window shows and edits them, saved at every change.
  // Its game folder is the one in use: a stored folder that is not usable
  // (gone, or on a missing drive) is shown empty.
  LauncherSettings settings;
  bool cache_in_root = false;
  std::string cache_note;
  std::string cache_move_note;
  std::string font_sel = "default";
  std::string kb_sel = "modern";
  bool show_settings = false;
  bool show_logs = false;
  bool is_android = false;
  std::string log_text;
  // The logs view shows the previous run's log (launcher.log.1).
  bool logs_previous = false;
  std::string log_status;
  bool show_game_dir = true;
  bool need_install_dir = false;
  // Why the chosen game folder cannot take the game (shown in the
  // choose-folder dialog); "" when nothing is wrong with it.
  std::string install_dir_problem;
  // Why the launcher cannot keep its settings or install updates: it may not
  // write into its own folder (shown in the sidebar from the start); "" when
  // it may.
  std::string launcher_dir_problem;
  std::string region_sel = "auto";
  std::string window_mode_sel = "fullscreen";
  // The bandwidth limit chosen, in KiB/s as text ("0": none); a value that
  // is no preset leaves every preset unchosen.
  std::string download_limit_sel = "0";
  // The rows shown: the servers whose name or address holds server_search,
  // in the order of server_sort, the favourites first.
  std::vector<ServerVM> servers;
  // The row of the selected server, -1 when none is selected or the search
  // hides it (it stays selected, by its key, and shows again with its row).
  int selected = -1;
  std::string server_search;
  std::string server_sort = kSortByPlayers;
  // The list has servers, but none matches the search.
  bool no_matches = false;
  bool have_servers = false;
  bool servers_loading = true;
  bool no_servers = false;
  bool can_play = false;
  std::string play_label = "Играть";
  std::string host_label;
  bool host_ok = false;
  bool host_bad = false;
  // «Повторить» is offered: offline, or the server list failed.
  bool can_retry = false;
  // An attempt to reach the CDN again is under way.
  bool retrying = false;
  // «Проверить и восстановить файлы» may start: nothing else runs, and a
  // node answers.
  bool can_repair = false;
  // What the last repair found (plain text); "" before one finished.
  std::string repair_report;
  bool overlay_visible = false;
  bool is_error = false;
  bool can_cancel = false;
  // A Play or self-update runs: its overlay may be hidden («Скрыть»).
  bool can_hide = false;
  // Its transfers may be paused («Пауза»), or are paused («Продолжить»).
  bool can_pause = false;
  bool paused = false;
  // The download's whole percent while one runs, -1 otherwise (the task bar).
  int download_percent = -1;
  // The sidebar's small progress note while the overlay is hidden; "" otherwise.
  std::string download_badge;
  // Set for one stretch when a download finished and the game or the update
  // is being started: the desktop tells a player who is elsewhere. "" otherwise.
  std::string finished_note;
  bool update_available = false;
  bool need_install_perm = false;
  bool need_battery_opt = false;
  bool need_battery_opt_warn = false;
  bool show_server_settings = false;
  std::string ss_server_name;
  std::string ss_nick;
  // What is wrong with the nickname the dialog was asked to save; "" when nothing.
  std::string ss_nick_problem;
  // What is wrong with the nickname Play would use for the selected server,
  // shown under the nickname box; "" when nothing is.
  std::string nick_problem;
  std::string update_version;
  // What the offered update brings (plain text) and its size ("12 МБ"); ""
  // when update.json does not tell.
  std::string update_notes;
  std::string update_size;
  std::string app_version = kLauncherVersion;
  std::string status_message;
  std::string status_detail;
  // The file a download works on (a path from the CDN); "" otherwise.
  std::string status_file;
  int progress_width = 0;  // the bar's fill, in whole percent
  std::string splash;

  // --- handler state (not bound) ------------------------------------------
  std::string ss_key;
  std::vector<ServerEntry> entries;
  // The server_key of the selected server ("" for none): the selection
  // follows the server through new lists, sorting and searching.
  std::string selected_key;
  // The round trips measured so far, by address (kept across new lists).
  std::map<std::string, int> ping_ms;
  ServerPings* pings = nullptr;
  bool servers_settled = false;
  std::string settings_path;
  // Where the previous run's log is kept ("": not known, none is shown).
  std::string previous_log_path;
  // Told the settings after every save of launcher.json; the start-up hands
  // the core its share of them through it (null: nobody listens).
  std::function<void(const LauncherSettings&)> settings_saved;
  LauncherCore* core = nullptr;
  IPlatform* platform = nullptr;
  bool error_dismissed = false;
  // The player hid the running operation's overlay; ends with the operation.
  bool overlay_hidden = false;
  // The running operation has downloaded (its end is worth a note).
  bool downloading_seen = false;
  bool nick_missing = false;
  bool quit_requested = false;
  int log_status_frames = 0;
  int logs_refresh_counter = 0;
  // The game folder whose client configuration the model last looked at.
  std::string seen_game_dir;
};

// Event handlers. A row argument is the row's index in `servers`; an index
// that names no row is ignored.
void on_show_play(LauncherVM& vm);
void on_show_settings(LauncherVM& vm);
void on_show_logs(LauncherVM& vm);
void on_copy_logs(LauncherVM& vm);
void on_share_logs(LauncherVM& vm);
void on_refresh_logs(LauncherVM& vm);
// Which run the logs view shows: this one, or the previous one.
void on_show_log_run(LauncherVM& vm, bool previous);
void on_refresh(LauncherVM& vm);
void on_select(LauncherVM& vm, int row);
// The search box's text: the rows become the servers that match it.
void on_search_servers(LauncherVM& vm, const std::string& text);
// kSortByPlayers, kSortByName or kSortByPing; other values are ignored.
void on_sort_servers(LauncherVM& vm, const std::string& sort);
// Marks the row's server as a favourite, or no longer; kept in launcher.json.
void on_toggle_favourite(LauncherVM& vm, int row);
void on_play(LauncherVM& vm);
void on_server_settings(LauncherVM& vm, int row);
void on_save_server_settings(LauncherVM& vm);
void on_close_server_settings(LauncherVM& vm);
void on_save_settings(LauncherVM& vm);
void on_browse_dir(LauncherVM& vm);
void on_set_region(LauncherVM& vm, const std::string& region);
void on_set_font(LauncherVM& vm, const std::string& font);
void on_set_window_mode(LauncherVM& vm, const std::string& mode);
// One of kDownloadLimitPresets (KiB/s as text); others are ignored. Saved,
// and through settings_saved it reaches a running download at once.
void on_set_download_limit(LauncherVM& vm, const std::string& kib);
void on_dismiss_error(LauncherVM& vm);
void on_cancel(LauncherVM& vm);
// «Скрыть»: the window stays usable while the operation runs; Play brings
// the overlay back.
void on_hide_overlay(LauncherVM& vm);
void on_pause_transfers(LauncherVM& vm);
void on_resume_transfers(LauncherVM& vm);
void on_update_launcher(LauncherVM& vm);
// «Повторить»: reach the CDN and load the server list now.
void on_retry(LauncherVM& vm);
// «Проверить и восстановить файлы»: asks for a game folder first when there
// is none, as Play does.
void on_repair_files(LauncherVM& vm);
// The window wrote a setting it edits (a key of kSettingRows) into
// `settings`: launcher.json is saved, and a new game folder is handed to the
// platform and brings its installation's font and window mode. The game
// folder's own client_config.json is written by the next handler that
// persists (Play among them): a typed path may be half-typed, through
// folders of unrelated programs.
void on_setting_edited(LauncherVM& vm);
// set_keyboard, pick_android_keyboard, grant_install, dismiss_install_perm,
// grant_battery_opt, dismiss_battery_opt, dismiss_battery_opt_warn.
void on_android_only(LauncherVM& vm);

// Supporting operations.
// launcher.json, then the game folder's client configuration.
void persist_settings(LauncherVM& vm);
// launcher.json only (see on_setting_edited).
void save_launcher_settings(LauncherVM& vm);
// A game folder that already has a client_config.json brings its own font and
// window mode; for a folder without one the current choice stays and is
// written at the next persist_settings.
void adopt_client_config(LauncherVM& vm);
// The entry of the selected row, null when no row is selected.
const ServerEntry* selected_entry(const LauncherVM& vm);
// The entry of the row, null when there is no such row.
const ServerEntry* row_entry(const LauncherVM& vm, int row);
// Asks for the round trips of the listed servers (when pings is set).
void measure_pings(LauncherVM& vm);
// Takes the round trips measured since the last frame; true when the rows changed.
bool take_pings(LauncherVM& vm);
std::string server_key(const ServerEntry& entry);
void rebuild_server_rows(LauncherVM& vm);
void rebuild_log_text(LauncherVM& vm);
void set_log_status(LauncherVM& vm, const std::string& text);
// The nickname Play gives the game for entry: its override, else the main one.
std::string effective_nickname(const LauncherVM& vm, const ServerEntry& entry);
// What is wrong with that nickname (nickname_problem), naming the server when
// it is the server's own; "" when nothing.
std::string nickname_problem_for(const LauncherVM& vm, const ServerEntry& entry);
// Makes the game folder and checks that the launcher may write there; when it
// may not, logs the system's reason and asks for another folder
// (install_dir_problem, the choose-folder dialog). Play checks this first.
bool prepare_game_folder(LauncherVM& vm);
// Checks at start that the launcher may write into its own folder (its
// settings, its log, its updates); when it may not, logs the system's reason
// and tells the player in launcher_dir_problem where to put it instead.
void check_launcher_folder(LauncherVM& vm, const std::string& exe_dir);
std::string normalize_game_dir(const std::string& path);
void apply_picked_dir(LauncherVM& vm, const std::string& path);

// Start-up fill of the model from the loaded settings (and the game's client
// configuration when the folder is usable). The core gets what it needs of
// the settings from the start-up itself.
void init_from_settings(LauncherVM& vm, LauncherSettings settings, const std::string& settings_path);

// The bandwidth limits offered, in KiB/s: none, 1, 3, 5 and 10 MiB/s.
inline constexpr const char* kDownloadLimitPresets[] = {"0", "1024", "3072", "5120", "10240"};

// The splash phrase under the progress bar changes every 3 seconds.
constexpr std::int64_t kSplashPeriodNs = 3'000'000'000;

// Once per frame: copies the core's state into the model; reads and writes
// no file. steady_ns is the monotonic clock reading that picks the splash
// phrase.
void sync_frame(LauncherVM& vm, std::int64_t steady_ns);

}  // namespace zelvo::launcher
