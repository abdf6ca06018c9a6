/*
 * Tests the launcher view model by calling its free handler functions on the fixture's LauncherVM,
 * which is wired to a fake platform, a fake HTTP client and a real LauncherCore. Each test sets
 * fields on vm, calls handlers, then checks the model, the settings file read back through
 * saved(), the client configuration in the game folder, or what the fakes recorded. publish()
 * followed by told_about() checks which bound fields were reported changed. Work the core does on
 * its worker is awaited with drain(), a Gate or wait_until before its effects are checked.
 */
#include "ui/model/launcher_vm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "app/version.hpp"
#include "config/client_config.hpp"
#include "config/launcher_settings.hpp"
#include "core/flows/select_host.hpp"
#include "core/launcher_core.hpp"
#include "net/cdn_config.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"
#include "tests/ui/model_fixture.hpp"

namespace zelvo::launcher {
namespace {

using test::FakePlatform;

// The fixture and test_cdn both list the RU node before the EU node, and the log test expects the
// RU node to be the host chosen by default select_host.
constexpr const char* kRuNode = "https://cdn-ru.test";
constexpr const char* kEuNode = "https://cdn-eu.test";

// online is forced false for a disabled entry, so entry(..., false) gives a row that is neither
// enabled nor online whatever the last argument says.
ServerEntry entry(const std::string& id, const std::string& name, const std::string& address,
                  int port, bool enabled = true, bool online = true) {
  ServerEntry e;
  e.id = id;
  e.name = name;
  e.address = address;
  e.port = port;
  e.enabled = enabled;
  e.online = enabled && online;
  return e;
}

// Gives cores built inside a single test the same two nodes as the fixture's own core.
CdnConfig test_cdn() { return test::cdn_with({kRuNode, kEuNode}); }

class ModelTest : public test::ModelFixture {
 protected:
  ModelTest() : ModelFixture({kRuNode, kEuNode}) {}

  // Runs every job posted so far.
  void drain() {
    // The promise is fulfilled by a marker job queued behind everything posted earlier, so waiting
    // on it covers earlier jobs only if the core runs jobs in post order.
    std::promise<void> done;
    core.post_job([&done] { done.set_value(); });
    done.get_future().wait();
  }

  // rebuild_server_rows also repairs vm.selected, so every test that swaps the list gets a
  // selection chosen from the new rows.
  void use_servers(std::vector<ServerEntry> list) {
    vm.entries = std::move(list);
    rebuild_server_rows(vm);
  }
};

// Settings and logs never show together; each handler clears the other flag, and on_show_play
// clears both. Navigation alone must not write the settings file.
TEST_F(ModelTest, NavigationShowsExactlyOneView) {
  struct Step {
    void (*handler)(LauncherVM&);
    bool settings;
    bool logs;
  };
  const std::vector<Step> steps = {
      {on_show_settings, true, false}, {on_show_logs, false, true}, {on_show_settings, true, false},
      {on_show_play, false, false},    {on_show_logs, false, true}, {on_show_play, false, false},
  };
  for (const Step& step : steps) {
    step.handler(vm);
    EXPECT_EQ(vm.show_settings, step.settings);
    EXPECT_EQ(vm.show_logs, step.logs);
  }
  EXPECT_FALSE(settings_written());
}

TEST_F(ModelTest, LogTextHasHeaderHostAndRecentLines) {
  // Header layout, traced from the expectations: version line, then a host line, then 40 dashes.
  const std::string kLogHeader = std::string("Zelvo Launcher v") + kLauncherVersion + " (pc)\n";
  log_printf("ui test: marker line");
  on_show_logs(vm);
  const std::string header =
      kLogHeader + "host: (not connected)\n" + std::string(40, '-') + "\n";
  EXPECT_EQ(vm.log_text.substr(0, header.size()), header);
  EXPECT_NE(vm.log_text.find("ui test: marker line"), std::string::npos);
  publish();
  EXPECT_TRUE(told_about("log_text"));

  // After a host is chosen the header names it; the first node, the RU one, is expected.
  ASSERT_TRUE(select_host(core));
  on_refresh_logs(vm);
  EXPECT_EQ(vm.log_text.rfind(kLogHeader + "host: https://cdn-ru.test\n---", 0), 0u);

  // With no core the host line is left out entirely, so the dashes follow the version line
  // directly.
  vm.core = nullptr;
  rebuild_log_text(vm);
  EXPECT_EQ(vm.log_text.rfind(kLogHeader + "----------------------------------------\n", 0), 0u);
}

TEST_F(ModelTest, CopyAndShareLogsReportTheirResult) {
  // Each handler reports success or failure through log_status, shown for 240 frames whichever way
  // it went.
  struct Case {
    void (*handler)(LauncherVM&);
    bool ok;
    const char* status;
  };
  const std::vector<Case> cases = {
      {on_copy_logs, true, "Скопировано в буфер обмена"},
      {on_copy_logs, false, "Не удалось скопировать"},
      {on_share_logs, true, "Файл логов открыт в проводнике"},
      {on_share_logs, false, "Не удалось открыть файл"},
  };
  for (const Case& c : cases) {
    // Both results are set each time; each handler reads only its own.
    platform.set_clipboard_result(c.ok);
    platform.set_open_log_result(c.ok);
    // Reset so that seeing 240 proves this call set the counter.
    vm.log_status_frames = 0;
    c.handler(vm);
    EXPECT_EQ(vm.log_status, c.status);
    EXPECT_EQ(vm.log_status_frames, 240);
    publish();
    EXPECT_TRUE(told_about("log_status"));
  }
  // Both copy attempts are recorded, the failing one too, and the last copied text is the whole
  // log_text; both open attempts are recorded likewise.
  ASSERT_EQ(platform.clipboard_texts().size(), 2u);
  EXPECT_EQ(platform.clipboard_texts().back(), vm.log_text);
  EXPECT_EQ(platform.opened_logs().size(), 2u);

  // Without a platform both handlers take their failure path instead of doing nothing.
  vm.platform = nullptr;
  on_copy_logs(vm);
  EXPECT_EQ(vm.log_status, "Не удалось скопировать");
  on_share_logs(vm);
  EXPECT_EQ(vm.log_status, "Не удалось открыть файл");
}

// on_select accepts only a row that exists and is enabled; any other row leaves the selection
// unchanged. The int limits check that bounds tests do not overflow.
TEST_F(ModelTest, SelectTakesOnlyEnabledRowsInRange) {
  use_servers({entry("a", "A", "127.0.10.1", 7777), entry("b", "B", "127.0.10.2", 7777, false),
               entry("c", "C", "127.0.10.3", 7777)});
  struct Case {
    int row;
    int expected;
  };
  const std::vector<Case> cases = {
      {2, 2},
      {1, 2},  // disabled row
      {0, 0},
      {3, 2},  // one past the end
      {-1, 2},
      {std::numeric_limits<int>::max(), 2},
      {std::numeric_limits<int>::min(), 2},
  };
  for (const Case& c : cases) {
    // Starting each case from 2 makes a rejected row show up as the selection staying at 2.
    vm.selected = 2;
    on_select(vm, c.row);
    EXPECT_EQ(vm.selected, c.expected) << c.row;
  }
}

// The id wins when it is not empty; otherwise the key is address:port, and the port is printed as
// given, so -5 gives "h.test:-5".
TEST_F(ModelTest, ServerKeyPrefersIdThenAddressAndPort) {
  EXPECT_EQ(server_key(entry("main-1", "Main", "127.2.3.4", 7777)), "main-1");
  EXPECT_EQ(server_key(entry("", "Main", "127.2.3.4", 7777)), "127.2.3.4:7777");
  EXPECT_EQ(server_key(entry("", "Main", "h.test", -5)), "h.test:-5");
}

TEST_F(ModelTest, ServerRowsShowBadgesNamesAndOverrides) {
  // Four rows covering a full live entry, a nameless one, an offline one and a disabled one with
  // an id.
  ServerEntry full = entry("", "Full", "127.1.1.1", 7777);
  full.mode = "RP";
  full.players = 37;
  full.maxplayers = 1000;
  ServerEntry unnamed = entry("", "", "127.2.2.2", 7778);
  ServerEntry offline = entry("", "Off", "127.3.3.3", 7777, true, false);
  offline.maxplayers = 50;
  ServerEntry disabled = entry("x", "Dis", "127.4.4.4", 7777, false);
  // Overrides are looked up by server_key: the id-less row by "address:port", the disabled row by
  // its id "x".
  vm.settings.server_nicknames = {{"127.1.1.1:7777", "Pavel_Zorin"}, {"x", "Other_Nick"}};
  use_servers({full, unnamed, offline, disabled});

  ASSERT_EQ(vm.servers.size(), 4u);
  EXPECT_TRUE(vm.have_servers);
  // A live entry with a mode shows it as sub and shows players as "players/max"; a nameless entry
  // shows its address as the name.
  EXPECT_EQ(vm.servers[0].name, "Full");
  EXPECT_EQ(vm.servers[0].sub, "RP");
  EXPECT_EQ(vm.servers[0].players, "37/1000");
  EXPECT_EQ(vm.servers[0].nick, "Pavel_Zorin");
  EXPECT_EQ(vm.servers[1].name, "127.2.2.2");
  EXPECT_EQ(vm.servers[1].players, "");
  EXPECT_EQ(vm.servers[1].nick, "");
  // The nameless live entry with zero counts shows no player text, while the offline and disabled
  // rows get their own status texts instead.
  EXPECT_EQ(vm.servers[2].players, "офлайн");
  EXPECT_EQ(vm.servers[3].players, "Выключен");
  EXPECT_FALSE(vm.servers[3].enabled);
  // Only a live player count is drawn as live.
  EXPECT_TRUE(vm.servers[0].online);
  EXPECT_FALSE(vm.servers[2].online);
  EXPECT_FALSE(vm.servers[3].online);
  EXPECT_EQ(vm.servers[3].nick, "Other_Nick");
}

// Row a is disabled, so the first automatic choice is row 1.
TEST_F(ModelTest, RebuildKeepsAValidSelectionAndRepairsOthers) {
  const std::vector<ServerEntry> list = {entry("a", "A", "127.1.1.1", 1, false),
                                         entry("b", "B", "127.1.1.2", 1),
                                         entry("c", "C", "127.1.1.3", 1)};
  use_servers(list);
  EXPECT_EQ(vm.selected, 1) << "the first enabled row";
  on_select(vm, 2);
  use_servers(list);
  EXPECT_EQ(vm.selected, 2) << "a valid selection stays";
  // With no enabled row, or no rows at all, the selection becomes -1; an empty list also clears
  // have_servers.
  use_servers({entry("a", "A", "127.1.1.1", 1, false)});
  EXPECT_EQ(vm.selected, -1);
  use_servers({});
  EXPECT_EQ(vm.selected, -1);
  EXPECT_FALSE(vm.have_servers);
}

TEST_F(ModelTest, PlayIgnoresAMissingOrDisabledSelection) {
  vm.settings.game_dir = game_dir;
  vm.settings.nickname = "Pavel_Zorin";
  use_servers({entry("a", "A", "127.1.1.1", 7777, false)});
  // -1 and 5 are out of range and 0 is the disabled row, so none may start anything or ask for a
  // folder.
  for (int selected : {-1, 0, 1, 5}) {
    vm.selected = selected;
    on_play(vm);
  }
  EXPECT_FALSE(vm.need_install_dir);
  EXPECT_FALSE(settings_written());
  EXPECT_FALSE(core.snapshot().busy);
}

// Play and the repair of the game files both need the folder first.
TEST_F(ModelTest, PlayWithoutAUsableFolderAsksForOne) {
  // An empty folder and a path other than the fixture's prepared game_dir must both lead to the
  // folder prompt.
  use_servers({entry("a", "A", "127.1.1.1", 7777)});
  vm.settings.nickname = "Pavel_Zorin";
  for (void (*handler)(LauncherVM&) : {&on_play, &on_repair_files}) {
    for (const std::string& folder : {std::string(), std::string("D:\\games\\ZelvoOnline")}) {
      vm.settings.game_dir = folder;
      // Clearing the flag and publishing first makes told_about report only what this handler call
      // changed.
      vm.need_install_dir = false;
      publish();
      handler(vm);
      EXPECT_TRUE(vm.need_install_dir) << folder;
      publish();
      EXPECT_TRUE(told_about("need_install_dir"));
    }
  }
  EXPECT_FALSE(settings_written());
  EXPECT_FALSE(core.snapshot().busy);
}

// The main nickname is left empty and the row's override is empty, so no effective nickname
// exists.
TEST_F(ModelTest, PlayWithoutAnyNicknameFlagsItAndStartsNothing) {
  use_servers({entry("a", "A", "127.1.1.1", 7777)});
  vm.settings.game_dir = game_dir;
  vm.settings.server_nicknames["a"] = "";
  // Set beforehand to show that on_play clears it when it raises nick_missing.
  vm.error_dismissed = true;
  on_play(vm);
  EXPECT_TRUE(vm.nick_missing);
  EXPECT_FALSE(vm.error_dismissed);
  EXPECT_FALSE(settings_written());
  EXPECT_FALSE(core.snapshot().busy);

  // Dismissing clears the nickname flag and marks the error as dismissed.
  on_dismiss_error(vm);
  EXPECT_FALSE(vm.nick_missing);
  EXPECT_TRUE(vm.error_dismissed);
}

// The per-server override wins when it is not empty; otherwise the main nickname is used.
TEST_F(ModelTest, PlayStartsWithTheEffectiveNickname) {
  struct Case {
    std::string main;
    std::string override_nick;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "Ivan_Petrov", "Ivan_Petrov"},
      {"Pavel_Zorin", "", "Pavel_Zorin"},
      {"Pavel_Zorin", "Ivan_Petrov", "Ivan_Petrov"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // A separate platform and core per case keep each case's launches apart; the fixture's pair is
    // restored at the end of the loop.
    FakePlatform game_platform(game_dir);
    LauncherCore game_core(http, game_platform, test_cdn());
    ASSERT_TRUE(select_host(game_core));
    vm.core = &game_core;
    vm.platform = &game_platform;
    // Row 0 is disabled, so the selection is set to row 1 explicitly.
    use_servers({entry("", "Off", "127.9.9.9", 1, false), entry("main", "Main", "127.2.3.4", 7777)});
    vm.selected = 1;
    vm.settings.game_dir = game_dir;
    vm.settings.nickname = c.main;
    vm.settings.restore_files = true;
    vm.settings.server_nicknames.clear();
    if (!c.override_nick.empty()) vm.settings.server_nicknames["main"] = c.override_nick;
    vm.nick_missing = true;
    vm.error_dismissed = true;

    // The worker waits at the gate so the state request_play leaves is visible.
    test::Gate gate;
    // wait_entered returns once the worker is inside the gate job rather than merely having it
    // queued, so the job on_play posts cannot run before the checks below.
    game_core.post_job([&gate] { gate.wait(); });
    gate.wait_entered();
    on_play(vm);
    EXPECT_FALSE(vm.nick_missing);
    EXPECT_FALSE(vm.error_dismissed);
    const CoreStatus status = game_core.snapshot();
    EXPECT_EQ(status.phase, CorePhase::Checking);
    EXPECT_EQ(status.message, "Готовим запуск...");
    // The saved nickname is the main one, never the override, and last_server is address:port even
    // though the row has the id "main".
    const LauncherSettings stored = saved();
    EXPECT_EQ(stored.nickname, c.main);
    EXPECT_EQ(stored.last_server, "127.2.3.4:7777");
    EXPECT_TRUE(stored.restore_files);
    // Opening the gate lets the queued play job run; wait_until polls until the fake platform
    // records a launch.
    gate.open();

    ASSERT_TRUE(test::wait_until([&] { return !game_platform.launches().empty(); }));
    const FakePlatform::Launch launch = game_platform.launches().front();
    EXPECT_EQ(launch.nickname, c.expected);
    EXPECT_EQ(launch.server.id, "main");
    EXPECT_EQ(launch.server.port, 7777);
    vm.core = &core;
    vm.platform = &platform;
  }
}

TEST_F(ModelTest, ServerSettingsDialogEditsTheOverride) {
  use_servers({entry("", "", "127.5.5.5", 7777, false), entry("", "Twin", "127.5.5.5", 7777),
               entry("id-3", "Third", "127.6.6.6", 7777)});
  vm.selected = 1;

  // Opening the dialog for a row leaves the selection at 1.
  on_server_settings(vm, 0);  // a disabled row still opens its dialog
  EXPECT_TRUE(vm.show_server_settings);
  EXPECT_EQ(vm.ss_key, "127.5.5.5:7777");
  EXPECT_EQ(vm.ss_server_name, "127.5.5.5");
  EXPECT_EQ(vm.ss_nick, "");
  EXPECT_EQ(vm.selected, 1);
  publish();
  EXPECT_EQ(shown["ss_server_name"], BoundValue(std::string("127.5.5.5")));
  EXPECT_EQ(shown["ss_nick"], BoundValue(std::string()));
  EXPECT_EQ(shown["show_server_settings"], BoundValue(true));

  vm.ss_nick = "Pavel_Zorin";
  // Publishing after the edit makes the following told_about checks report only what the save
  // changed.
  publish();
  on_save_server_settings(vm);
  EXPECT_FALSE(vm.show_server_settings);
  publish();
  EXPECT_TRUE(told_about("servers"));
  EXPECT_TRUE(told_about("show_server_settings"));
  // Two rows without an id on the same address and port share one override.
  EXPECT_EQ(vm.servers[0].nick, "Pavel_Zorin");
  EXPECT_EQ(vm.servers[1].nick, "Pavel_Zorin");
  EXPECT_EQ(vm.servers[2].nick, "");
  EXPECT_EQ(saved().server_nicknames.at("127.5.5.5:7777"), "Pavel_Zorin");

  on_server_settings(vm, 1);
  EXPECT_EQ(vm.ss_server_name, "Twin");
  EXPECT_EQ(vm.ss_nick, "Pavel_Zorin");
  vm.ss_nick = "Dropped_Edit";
  // Closing discards ss_nick, so the stored override stays as it was.
  on_close_server_settings(vm);
  EXPECT_FALSE(vm.show_server_settings);
  EXPECT_EQ(vm.servers[1].nick, "Pavel_Zorin");

  on_server_settings(vm, 1);
  vm.ss_nick = "";
  // Saving an empty nickname removes the key, leaving the stored map empty and the shared rows
  // without an override.
  on_save_server_settings(vm);
  EXPECT_EQ(vm.servers[0].nick, "");
  EXPECT_TRUE(saved().server_nicknames.empty());
}

TEST_F(ModelTest, ServerSettingsIgnoresRowsThatDoNotExist) {
  use_servers({entry("a", "A", "127.1.1.1", 7777)});
  // Each of these rows is out of range for a one-row list, so the dialog stays closed.
  for (const int row : {1, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
    on_server_settings(vm, row);
    EXPECT_FALSE(vm.show_server_settings) << row;
  }
  on_server_settings(vm, 0);
  EXPECT_EQ(vm.ss_key, "a");

  // Saving with no dialog key writes nothing.
  vm.ss_key.clear();
  vm.ss_nick = "Nick_Name";
  on_save_server_settings(vm);
  EXPECT_FALSE(settings_written());
  EXPECT_FALSE(vm.show_server_settings);
}

TEST_F(ModelTest, SetRegionStoresAndReselectsOnlyRealChanges) {
  // The region starts as "auto", so "auto" is no change; the other three values are refused. None
  // of them saves, reselects or makes an HTTP call.
  for (const char* region : {"auto", "RU", "us", ""}) on_set_region(vm, region);
  // The reselect runs as a core job, so drain before checking the host or the HTTP calls.
  drain();
  EXPECT_EQ(vm.region_sel, "auto");
  EXPECT_FALSE(settings_written());
  EXPECT_TRUE(http.calls().empty());

  on_set_region(vm, "eu");
  drain();
  EXPECT_EQ(vm.region_sel, "eu");
  publish();
  EXPECT_TRUE(told_about("region_sel"));
  EXPECT_EQ(saved().region, "eu");
  // The forced region skips the geo probe and prefers the EU node.
  EXPECT_EQ(core.current_host(), kEuNode);
  // The only HEAD request is the EU node's ping, with no geo probe.
  EXPECT_TRUE(http.urls("HEAD") ==
              std::vector<std::string>{std::string(kEuNode) + "/launcher/ping.txt"});

  const std::size_t calls = http.calls().size();
  // Choosing the current region again makes no new HTTP calls.
  on_set_region(vm, "eu");
  drain();
  EXPECT_EQ(http.calls().size(), calls);

  // "auto" is stored as an empty region, written explicitly into the file, and brings back the geo
  // probe as the second HEAD request.
  on_set_region(vm, "auto");
  drain();
  EXPECT_EQ(vm.region_sel, "auto");
  EXPECT_EQ(saved().region, "");
  EXPECT_NE(test::read_text_file(vm.settings_path).find("\"region\": \"\""), std::string::npos);
  EXPECT_EQ(http.urls("HEAD").at(1), "https://geo.test/probe");
}

TEST_F(ModelTest, FontAndWindowModeGoToTheGameFolder) {
  // Font and window mode are written to client_config.json in the game folder; the window mode and
  // game_dir also go into the launcher settings.
  vm.settings.game_dir = game_dir;
  on_set_font(vm, "arial");
  EXPECT_EQ(vm.font_sel, "arial");
  on_set_window_mode(vm, "borderless");
  EXPECT_EQ(vm.window_mode_sel, "borderless");
  publish();
  EXPECT_TRUE(told_about("font_sel"));
  EXPECT_TRUE(told_about("window_mode_sel"));

  std::string font;
  std::string mode;
  ASSERT_TRUE(ClientConfig::read_font(game_dir, font));
  ASSERT_TRUE(ClientConfig::read_window_mode(game_dir, mode));
  EXPECT_EQ(font, "arial");
  EXPECT_EQ(mode, "borderless");
  EXPECT_EQ(saved().window_mode, "borderless");
  EXPECT_EQ(saved().game_dir, game_dir);

  // The same value again changes nothing and writes nothing.
  std::remove(vm.settings_path.c_str());
  on_set_font(vm, "arial");
  on_set_window_mode(vm, "borderless");
  EXPECT_FALSE(settings_written());
  publish();
  EXPECT_TRUE(told.empty());
}

TEST_F(ModelTest, WindowModeWithoutAGameFolderOnlyReachesTheSettings) {
  // With no game folder the choice is saved in the launcher settings only and the game folder's
  // client_config.json reads back empty.
  on_set_window_mode(vm, "windowed");
  EXPECT_EQ(saved().window_mode, "windowed");
  EXPECT_EQ(test::read_text_file(game_dir + "/client_config.json"), "");
}

// Trailing separators are trimmed and "/ZelvoOnline" is appended unless the last component is
// already exactly ZelvoOnline, case included. A path of only separators, or empty, gives "".
TEST(NormalizeGameDir, AppendsTheInstallFolderOnce) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"D:\\games", "D:\\games/ZelvoOnline"},
      {"D:/games", "D:/games/ZelvoOnline"},
      {"D:\\games\\ZelvoOnline\\", "D:\\games\\ZelvoOnline"},
      {"D:/games/ZelvoOnline", "D:/games/ZelvoOnline"},
      {"D:\\", "D:/ZelvoOnline"},
      {"/home/u/games//", "/home/u/games/ZelvoOnline"},
      {"/home/u/zelvoonline", "/home/u/zelvoonline/ZelvoOnline"},
      {"/home/u/MyZelvoOnline", "/home/u/MyZelvoOnline/ZelvoOnline"},
      {"ZelvoOnline", "ZelvoOnline"},
      {"/", ""},
      {"\\/\\", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_game_dir(c.in), c.out) << c.in;
}

// The picked folder gets the install folder appended, is handed to the platform, saved, clears the
// folder prompt and gets a client configuration written.
TEST_F(ModelTest, BrowseDirTakesThePickedFolder) {
  const std::string picked = dir.file("games");
  create_directories(picked + "/ZelvoOnline");
  vm.need_install_dir = true;
  publish();
  platform.set_pick_folder_result(picked);
  on_browse_dir(vm);

  const std::string expected = picked + "/ZelvoOnline";
  EXPECT_EQ(vm.settings.game_dir, expected);
  EXPECT_EQ(platform.game_dir(), expected);
  EXPECT_EQ(saved().game_dir, expected);
  EXPECT_FALSE(vm.need_install_dir);
  publish();
  EXPECT_TRUE(told_about("game_dir"));
  EXPECT_TRUE(told_about("need_install_dir"));
  std::string mode;
  EXPECT_TRUE(ClientConfig::read_window_mode(expected, mode));
  EXPECT_NE(test::read_text_file(expected + "/client_config.json"), "");

  // Picking the install folder itself keeps it; the picker opens at the current folder.
  platform.set_pick_folder_result(expected + "/");
  on_browse_dir(vm);
  EXPECT_EQ(vm.settings.game_dir, expected);
  EXPECT_EQ(platform.picked_initial_folders(), (std::vector<std::string>{"", expected}));
}

TEST_F(ModelTest, PickedInstallationKeepsItsOwnFontAndWindowMode) {
  // This folder already has a client configuration with an extra "chat" key that must survive.
  const std::string installed = dir.file("installed/ZelvoOnline");
  test::write_text_file(installed + "/client_config.json",
                        R"({"font": "verdana", "window": {"mode": "windowed"}, "chat": 3})");
  const std::string fresh = dir.file("fresh/ZelvoOnline");
  create_directories(fresh);
  vm.font_sel = "arial";
  vm.window_mode_sel = "borderless";

  platform.set_pick_folder_result(installed);
  on_browse_dir(vm);
  // A picked folder with its own configuration replaces the model's font and window mode rather
  // than being overwritten by them.
  EXPECT_EQ(vm.font_sel, "verdana");
  EXPECT_EQ(vm.window_mode_sel, "windowed");
  std::string font;
  ASSERT_TRUE(ClientConfig::read_font(installed, font));
  EXPECT_EQ(font, "verdana");
  EXPECT_NE(test::read_text_file(installed + "/client_config.json").find("\"chat\": 3"),
            std::string::npos);

  // A folder without a client configuration takes the current choice.
  platform.set_pick_folder_result(fresh);
  on_browse_dir(vm);
  EXPECT_EQ(vm.font_sel, "verdana");
  ASSERT_TRUE(ClientConfig::read_font(fresh, font));
  EXPECT_EQ(font, "verdana");
}

// "" and "/" both normalize to an empty folder and count as a cancelled pick.
TEST_F(ModelTest, BrowseDirCancelledChangesNothing) {
  vm.need_install_dir = true;
  publish();
  for (const char* answer : {"", "/"}) {
    platform.set_pick_folder_result(answer);
    on_browse_dir(vm);
    EXPECT_EQ(vm.settings.game_dir, "");
    EXPECT_TRUE(vm.need_install_dir);
  }
  EXPECT_EQ(platform.game_dir(), "");
  EXPECT_FALSE(settings_written());
  publish();
  EXPECT_TRUE(told.empty());

  // Without a platform browsing does nothing.
  vm.platform = nullptr;
  on_browse_dir(vm);
  EXPECT_EQ(vm.settings.game_dir, "");
}

TEST_F(ModelTest, SaveSettingsHandsTheFolderToThePlatform) {
  vm.show_settings = true;
  vm.settings.game_dir = game_dir;
  vm.settings.nickname = "Pavel_Zorin";
  // Saving closes the settings view, hands the folder to the platform and stores the nickname.
  on_save_settings(vm);
  EXPECT_FALSE(vm.show_settings);
  EXPECT_EQ(platform.game_dir(), game_dir);
  EXPECT_EQ(saved().nickname, "Pavel_Zorin");

  // An empty folder is saved, but the platform keeps the last folder it was given.
  vm.settings.game_dir.clear();
  on_save_settings(vm);
  EXPECT_EQ(platform.game_dir(), game_dir);
  EXPECT_EQ(saved().game_dir, "");
}

TEST_F(ModelTest, EditedSettingsAreSavedAtOnce) {
  // edit() changes a bound field as the window would; each change is saved straight away.
  edit("nickname", std::string("Pavel"));
  EXPECT_EQ(saved().nickname, "Pavel");
  edit("restore_files", true);
  EXPECT_TRUE(saved().restore_files);

  test::write_text_file(game_dir + "/client_config.json",
                        R"({"font": "verdana", "window": {"mode": "windowed"}})");
  // A folder typed in is taken as given, with no install folder appended, and its client
  // configuration fills font_sel and window_mode_sel.
  edit("game_dir", game_dir);
  EXPECT_EQ(saved().game_dir, game_dir);
  EXPECT_EQ(platform.game_dir(), game_dir);
  EXPECT_EQ(vm.font_sel, "verdana");
  EXPECT_EQ(vm.window_mode_sel, "windowed");
  publish();
  EXPECT_TRUE(told_about("font_sel"));
  // The window made this change itself, so game_dir is not reported back to it.
  EXPECT_FALSE(told_about("game_dir")) << "the window wrote it itself";

  // Another game folder brings its own client configuration.
  const std::string other = dir.file("other");
  test::write_text_file(other + "/client_config.json",
                        R"({"font": "roboto", "window": {"mode": "borderless"}})");
  edit("game_dir", other);
  EXPECT_EQ(vm.font_sel, "roboto");
  EXPECT_EQ(vm.window_mode_sel, "borderless");
  EXPECT_EQ(platform.game_dir(), other);
  EXPECT_EQ(saved().game_dir, other);
  EXPECT_EQ(saved().window_mode, "borderless");
  // The save kept the folder's own values.
  std::string font;
  ASSERT_TRUE(ClientConfig::read_font(other, font));
  EXPECT_EQ(font, "roboto");
}

// Each prefix of the path is typed in turn; every one is saved, but no partial folder gets a
// client_config.json.
TEST_F(ModelTest, TypingAFolderWritesNoClientConfigurationOnTheWay) {
  vm.font_sel = "tahoma";
  const std::string target = dir.file("games/ZelvoOnline");
  create_directories(dir.file("games"));
  for (std::size_t n = 1; n <= target.size(); ++n) edit("game_dir", target.substr(0, n));
  EXPECT_EQ(saved().game_dir, target);
  EXPECT_FALSE(file_exists(dir.path() + "/client_config.json"));
  EXPECT_FALSE(file_exists(dir.file("games/client_config.json")));
  // A folder without its own configuration keeps the current choice, which
  // the next handler that persists writes there.
  EXPECT_EQ(vm.font_sel, "tahoma");
  create_directories(target);
  // Once the folder exists, the next persisting handler writes the kept font into it.
  on_set_window_mode(vm, {"windowed"});
  std::string font;
  ASSERT_TRUE(ClientConfig::read_font(target, font));
  EXPECT_EQ(font, "tahoma");
}

// Clearing the folder is saved but neither reaches the platform nor resets the font.
TEST_F(ModelTest, ClearedGameFolderIsSavedButNotHandedToThePlatform) {
  edit("game_dir", game_dir);
  ASSERT_EQ(platform.game_dir(), game_dir);
  vm.font_sel = "arial";
  edit("game_dir", std::string());
  EXPECT_EQ(saved().game_dir, "");
  EXPECT_EQ(platform.game_dir(), game_dir);
  EXPECT_EQ(vm.font_sel, "arial");
}

// How the start-up hands the core its share of the settings after a change.
TEST_F(ModelTest, EverySaveTellsTheSavedSettings) {
  // settings_saved is called once per save with the settings just written, which equal what
  // saved() reads back.
  std::vector<LauncherSettings> told;
  vm.settings_saved = [&told](const LauncherSettings& s) { told.push_back(s); };
  edit("nickname", std::string("Pavel"));
  on_set_region(vm, "eu");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].nickname, "Pavel");
  EXPECT_EQ(told[1].region, "eu");
  EXPECT_EQ(told[1], saved());
}

// The bandwidth limit: only the offered presets, saved at once and handed to
// whoever listens (the start-up gives it to the core); a stored value that is
// no preset shows none chosen.
TEST_F(ModelTest, DownloadLimitTakesOnlyThePresets) {
  std::vector<LauncherSettings> told;
  vm.settings_saved = [&told](const LauncherSettings& s) { told.push_back(s); };
  // Refused: empty, a number that is no preset, a negative, a preset with a trailing space and a
  // word. None changes the choice, calls back or writes.
  for (const char* refused : {"", "1000", "-1", "10240 ", "auto"}) {
    on_set_download_limit(vm, refused);
  }
  EXPECT_EQ(vm.download_limit_sel, "0");
  EXPECT_TRUE(told.empty());
  EXPECT_FALSE(settings_written());

  on_set_download_limit(vm, "3072");
  publish();
  EXPECT_TRUE(told_about("download_limit_sel"));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].download_limit_kib, 3072);
  EXPECT_EQ(saved().download_limit_kib, 3072);
  on_set_download_limit(vm, "3072");
  EXPECT_EQ(told.size(), 1u) << "the same choice again saves nothing";
  on_set_download_limit(vm, "0");
  EXPECT_EQ(saved().download_limit_kib, 0);

  // init_from_settings shows the stored number as its text without checking it against the
  // presets.
  LauncherVM fresh;
  LauncherSettings stored;
  stored.download_limit_kib = 700;
  init_from_settings(fresh, stored, vm.settings_path);
  EXPECT_EQ(fresh.download_limit_sel, "700");
}

TEST_F(ModelTest, PersistKeepsLastServerWithoutASelection) {
  // The only row is disabled, so nothing is selected and the earlier last_server is kept.
  use_servers({entry("id", "A", "127.1.1.1", 7001, false)});
  vm.settings.last_server = "old:1";
  ASSERT_EQ(vm.selected, -1);
  persist_settings(vm);
  EXPECT_EQ(saved().last_server, "old:1");
  // With the row enabled and selected, last_server becomes address:port even though the row has an
  // id.
  use_servers({entry("id", "A", "127.1.1.1", 7001)});
  persist_settings(vm);
  EXPECT_EQ(saved().last_server, "127.1.1.1:7001");
}

TEST_F(ModelTest, InitFromSettingsFillsTheModel) {
  test::write_text_file(game_dir + "/client_config.json",
                        R"({"font": "tahoma", "window": {"mode": "borderless"}})");
  struct Case {
    std::string stored_dir;
    std::string region;
    std::string window_mode;
    std::string game_dir;
    std::string region_sel;
    std::string window_mode_sel;
    std::string font_sel;
  };
  // Stored values tried: an unusable folder, which comes back empty and asks for a folder; a
  // region and window mode with no folder, taken as stored; and the prepared folder, whose client
  // configuration overrides the stored window mode and supplies the font. Defaults are "auto",
  // "fullscreen" and "default".
  const std::vector<Case> cases = {
      {"Q:\\Games", "", "", "", "auto", "fullscreen", "default"},
      {"", "eu", "windowed", "", "eu", "windowed", "default"},
      {game_dir, "ru", "windowed", game_dir, "ru", "borderless", "tahoma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_dir);
    LauncherVM fresh;
    LauncherSettings settings;
    settings.nickname = "Pavel_Zorin";
    settings.game_dir = c.stored_dir;
    settings.region = c.region;
    settings.window_mode = c.window_mode;
    settings.restore_files = true;
    init_from_settings(fresh, settings, vm.settings_path);
    EXPECT_EQ(fresh.settings_path, vm.settings_path);
    EXPECT_EQ(fresh.settings.nickname, "Pavel_Zorin");
    EXPECT_TRUE(fresh.settings.restore_files);
    EXPECT_EQ(fresh.settings.game_dir, c.game_dir);
    // The folder prompt is raised exactly when no usable game folder remains.
    EXPECT_EQ(fresh.need_install_dir, c.game_dir.empty());
    EXPECT_EQ(fresh.region_sel, c.region_sel);
    EXPECT_EQ(fresh.window_mode_sel, c.window_mode_sel);
    EXPECT_EQ(fresh.font_sel, c.font_sel);
  }
}

TEST_F(ModelTest, CancelReachesTheCore) {
  // on_cancel passes the request to the core's cancel flag.
  on_cancel(vm);
  EXPECT_TRUE(core.is_cancelled());
}

}  // namespace
}  // namespace zelvo::launcher
