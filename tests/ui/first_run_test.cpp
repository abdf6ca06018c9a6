// What a new player met before the launcher mended it, one section each:
// settings chosen before the game is installed, a game folder the player may
// not write to, a launcher in a folder it may not write to, the log of the
// run before a restart, a nickname the servers refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "app/version.hpp"
#include "config/client_config.hpp"
#include "core/launcher_core.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"
#include "tests/ui/model_fixture.hpp"
#include "ui/model/launcher_vm.hpp"

namespace zelvo::launcher {
namespace {

using test::LogCapture;
using test::read_text_file;
using test::write_text_file;

constexpr const char* kNode = "https://cdn-ru.test";

ServerEntry server(const std::string& id, const std::string& name) {
  ServerEntry e;
  e.id = id;
  e.name = name;
  e.address = "127.0.10.1";
  return e;
}

class FirstRunTest : public test::ModelFixture {
 protected:
  FirstRunTest() : ModelFixture({kNode}) {
    vm.entries = {server("main", "Main")};
    rebuild_server_rows(vm);
  }

  // Holds the worker at a gate, so that what request_play leaves stays visible.
  bool play_requested() { return core.snapshot().message == "Готовим запуск..."; }
  // The job holds its own share of the gate: it may start only after the
  // test has released the gate and this fixture is gone.
  void hold_worker() {
    core.post_job([gate = gate_.get_future().share()] { gate.wait(); });
  }
  void release_worker() { gate_.set_value(); }

  // The game folder of a player who has not installed the game yet.
  const std::string new_game_dir = dir.file("games/ZelvoOnline");

 private:
  std::promise<void> gate_;
};

// --- settings chosen before the first install -------------------------------

TEST_F(FirstRunTest, SettingsChosenBeforeTheInstallAreKeptAndReachTheGameBeforeItStarts) {
  vm.settings.nickname = "Pavel_Zorin";
  vm.settings.game_dir = new_game_dir;
  LogCapture log;
  on_set_window_mode(vm, "windowed");
  on_set_font(vm, "arial");
  EXPECT_FALSE(is_directory(new_game_dir)) << "choosing makes no folder";
  EXPECT_FALSE(log.contains("client config: cannot save")) << "nothing to save into yet, and no error to log";
  EXPECT_EQ(saved().window_mode, "windowed");
  EXPECT_EQ(saved().font, "arial");

  // A restart before the install shows them again.
  LauncherVM restarted;
  init_from_settings(restarted, saved(), vm.settings_path);
  EXPECT_EQ(restarted.window_mode_sel, "windowed");
  EXPECT_EQ(restarted.font_sel, "arial");

  // Play makes the folder and gives the game its configuration first.
  hold_worker();
  on_play(vm);
  EXPECT_TRUE(play_requested());
  std::string font;
  std::string mode;
  ASSERT_TRUE(ClientConfig::read_font(new_game_dir, font));
  ASSERT_TRUE(ClientConfig::read_window_mode(new_game_dir, mode));
  EXPECT_EQ(font, "arial");
  EXPECT_EQ(mode, "windowed");
  release_worker();
}

// At start, an installation's own client_config.json wins; a folder without
// one keeps what the launcher knows.
TEST_F(FirstRunTest, AnInstallationsOwnChoicesWinAtStartAndOnlyThey) {
  struct Case {
    const char* name;
    const char* client_config;  // null: the folder has none
    const char* window_mode_sel;
    const char* font_sel;
  };
  const Case cases[] = {
      {"no client configuration", nullptr, "windowed", "arial"},
      {"the game's own", R"({"font": "tahoma", "window": {"mode": "borderless"}})", "borderless", "tahoma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    if (c.client_config) write_text_file(folder.file("client_config.json"), c.client_config);
    LauncherSettings settings;
    settings.game_dir = folder.path();
    settings.window_mode = "windowed";
    settings.font = "arial";
    LauncherVM fresh;
    init_from_settings(fresh, settings, vm.settings_path);
    EXPECT_EQ(fresh.window_mode_sel, c.window_mode_sel);
    EXPECT_EQ(fresh.font_sel, c.font_sel);
  }
}

// --- a game folder the player may not write to ------------------------------

TEST_F(FirstRunTest, AFolderThatCannotBeWrittenAsksForAnotherWithTheReasonInTheLog) {
  struct Case {
    const char* name;
    std::string folder;
    std::string problem;
    std::string reason;  // in the log line
  };
  write_text_file(dir.file("a-file"), "x");
  std::vector<Case> cases = {
      {"a file in the way", dir.file("a-file/ZelvoOnline"),
       "Не удалось создать папку " + native_path(dir.file("a-file/ZelvoOnline")) +
           " или записать в неё. Выберите другую папку.",
       "cannot create " + dir.file("a-file/ZelvoOnline") + ": "},
  };
  if (test::read_only_folders_refuse_writes()) {
    create_directories(dir.file("locked"));
    std::filesystem::permissions(test::fs_path(dir.file("locked")),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    cases.push_back({"no right to write", dir.file("locked/ZelvoOnline"),
                     "Нет прав на запись в папку " + native_path(dir.file("locked/ZelvoOnline")) +
                         ". Выберите другую папку — туда, куда вы можете записывать.",
                     "cannot create " + dir.file("locked/ZelvoOnline") + ": Permission denied"});
  }
  vm.settings.nickname = "Pavel_Zorin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vm.settings.game_dir = c.folder;
    vm.need_install_dir = false;
    LogCapture log;
    on_play(vm);
    EXPECT_TRUE(vm.need_install_dir);
    EXPECT_EQ(vm.install_dir_problem, c.problem);
    EXPECT_TRUE(log.contains("play: cannot write to the game folder " + c.folder + ": " + c.reason)) << c.reason;
    EXPECT_FALSE(core.snapshot().busy) << "nothing started";
    publish();
    EXPECT_TRUE(told_about("install_dir_problem"));

    // Cancelling the picker keeps the dialog; another folder closes it.
    platform.set_pick_folder_result("");
    on_browse_dir(vm);
    EXPECT_TRUE(vm.need_install_dir);
    platform.set_pick_folder_result(dir.file("games"));
    on_browse_dir(vm);
    EXPECT_FALSE(vm.need_install_dir);
    EXPECT_EQ(vm.install_dir_problem, "");
    EXPECT_EQ(vm.settings.game_dir, new_game_dir);
  }
  if (is_directory(dir.file("locked"))) {
    std::filesystem::permissions(test::fs_path(dir.file("locked")), std::filesystem::perms::owner_all);
  }

  hold_worker();
  on_play(vm);
  EXPECT_TRUE(play_requested()) << "the other folder takes the game";
  release_worker();
}

// --- a launcher in a folder it may not write to -----------------------------

// Under Program Files the launcher can neither keep its settings nor install
// an update: the player learns it at start, with where to put it instead.
TEST_F(FirstRunTest, ALauncherFolderThatCannotBeWrittenIsToldAtStart) {
  struct Case {
    const char* name;
    std::string folder;
    bool told;
  };
  write_text_file(dir.file("a-file"), "x");
  create_directories(dir.file("Programs/Zelvo"));
  std::vector<Case> cases = {
      {"writable", dir.file("Programs/Zelvo"), false},
      {"a file in the way", dir.file("a-file"), true},
  };
  if (test::read_only_folders_refuse_writes()) {
    create_directories(dir.file("Program Files/Zelvo"));
    std::filesystem::permissions(test::fs_path(dir.file("Program Files/Zelvo")),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    cases.push_back({"no right to write", dir.file("Program Files/Zelvo"), true});
  }
  if (const std::string refusing = test::folder_refusing_writes(); !refusing.empty()) {
    cases.push_back({"a folder the system refuses writes into", refusing, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherVM fresh;
    LogCapture log;
    check_launcher_folder(fresh, c.folder);
    if (!c.told) {
      EXPECT_EQ(fresh.launcher_dir_problem, "");
      EXPECT_FALSE(log.contains("launcher: cannot write"));
      continue;
    }
    EXPECT_EQ(fresh.launcher_dir_problem,
              "Лаунчеру нельзя записывать в свою папку " + native_path(c.folder) +
                  ": настройки не сохранятся, обновления не установятся. Установите его установщиком "
                  "ZelvoLauncher-Setup.exe или перенесите в папку, куда вы можете записывать (не в "
                  "Program Files).");
    EXPECT_TRUE(log.contains("launcher: cannot write to its folder " + c.folder + ": "));
  }
  if (is_directory(dir.file("Program Files/Zelvo"))) {
    std::filesystem::permissions(test::fs_path(dir.file("Program Files/Zelvo")), std::filesystem::perms::owner_all);
  }
  vm.launcher_dir_problem = "Лаунчеру нельзя записывать";
  publish();
  EXPECT_TRUE(told_about("launcher_dir_problem"));
}

// --- the log of the run before a restart --------------------------------------

TEST_F(FirstRunTest, TheLogsViewShowsThePreviousRunsLog) {
  vm.previous_log_path = dir.file("launcher.log.1");
  on_show_logs(vm);
  on_show_log_run(vm, true);
  EXPECT_EQ(vm.log_text, "Журнала прошлого запуска нет.");

  write_text_file(vm.previous_log_path,
                  "[10:00:00.000] [info] launcher start (pc)\r\n[10:00:07.000] [info] ERROR: Не удалось скачать\r\n");
  on_refresh_logs(vm);
  EXPECT_EQ(vm.log_text, "Zelvo Launcher v" + std::string(kLauncherVersion) + " (pc)\nprevious run: " +
                             vm.previous_log_path + "\n----------------------------------------\n" +
                             "[10:00:00.000] [info] launcher start (pc)\n"
                             "[10:00:07.000] [info] ERROR: Не удалось скачать\n");
  publish();
  EXPECT_EQ(shown["logs_previous"], BoundValue(true));

  // Frames do not read the file again; this run's lines come back at a click.
  write_text_file(vm.previous_log_path, "changed\n");
  for (int i = 0; i < 61; ++i) sync_frame(vm, 0);
  EXPECT_NE(vm.log_text.find("Не удалось скачать"), std::string::npos);
  log_printf("this run: a line");
  on_show_log_run(vm, false);
  EXPECT_NE(vm.log_text.find("host: "), std::string::npos);
  EXPECT_NE(vm.log_text.find("this run: a line"), std::string::npos);
}

// --- a nickname the servers refuse ------------------------------------------

TEST_F(FirstRunTest, ANicknameOfTheWrongFormIsNamedUnderTheBoxAndNothingStarts) {
  vm.settings.game_dir = new_game_dir;
  struct Case {
    const char* nickname;
    const char* server_override;
    std::string problem;
  };
  const Case cases[] = {
      {"Иван Петров!", "", "В нике не должно быть пробелов: имя и фамилию разделяет _, например Pavel_Zorin"},
      {"Pavel_Zorin", "Zorin", "Ник для сервера «Main»: Добавьте фамилию через _, например Pavel_Zorin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nickname);
    vm.settings.nickname = c.nickname;
    vm.settings.server_nicknames.clear();
    if (*c.server_override) vm.settings.server_nicknames["main"] = c.server_override;
    sync_frame(vm, 0);
    EXPECT_EQ(vm.nick_problem, c.problem) << "shown before Play";
    on_play(vm);
    EXPECT_EQ(vm.nick_problem, c.problem);
    EXPECT_FALSE(vm.nick_missing);
    EXPECT_FALSE(core.snapshot().busy);
    EXPECT_FALSE(is_directory(new_game_dir)) << "nothing prepared";
  }
  vm.settings.server_nicknames.clear();
  edit("nickname", std::string("Иван_Петров"));
  sync_frame(vm, 0);
  EXPECT_EQ(vm.nick_problem, "");
  hold_worker();
  on_play(vm);
  EXPECT_TRUE(play_requested());
  release_worker();
}

TEST_F(FirstRunTest, TheServerNicknameDialogKeepsANicknameOfTheWrongForm) {
  on_server_settings(vm, 0);
  vm.ss_nick = "Zorin";
  on_save_server_settings(vm);
  EXPECT_TRUE(vm.show_server_settings);
  EXPECT_EQ(vm.ss_nick_problem, "Добавьте фамилию через _, например Pavel_Zorin");
  EXPECT_TRUE(vm.settings.server_nicknames.empty());
  vm.ss_nick = "Pavel_Zorin";
  on_save_server_settings(vm);
  EXPECT_FALSE(vm.show_server_settings);
  EXPECT_EQ(vm.ss_nick_problem, "");
  EXPECT_EQ(saved().server_nicknames.at("main"), "Pavel_Zorin");
  // Closing forgets what was wrong.
  on_server_settings(vm, 0);
  vm.ss_nick = "x y";
  on_save_server_settings(vm);
  on_close_server_settings(vm);
  EXPECT_EQ(vm.ss_nick_problem, "");
}

}  // namespace
}  // namespace zelvo::launcher
