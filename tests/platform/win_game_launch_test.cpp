// WinPlatform::launch_game with a real child process standing in for gta_sa.exe.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/os.hpp"
#include "platform/win_platform.hpp"
#include "tests/support/fake_game_report.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

using test::GameReport;
using test::LogCapture;
using test::read_text_file;
using test::TempDir;
using ::testing::StartsWith;

// Before each test the fixture creates the game folder and points ZELVO_FAKE_GAME_REPORT at
// report_. The fake game writes its arguments, environment and working folder there; TearDown
// removes the variable.
class WinGameLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    create_directories(game_);
    test::set_env("ZELVO_FAKE_GAME_REPORT", report_);
  }
  void TearDown() override { test::unset_env("ZELVO_FAKE_GAME_REPORT"); }

  // Uses a Cyrillic server name and port 7777. The address can be overridden, so a value with
  // blanks can be passed.
  ServerEntry server(const std::string& address = "127.0.113.7") const {
    ServerEntry entry;
    entry.name = "Зелво РП #1";
    entry.address = address;
    entry.port = 7777;
    return entry;
  }

  // Declared before game_, exe_ and report_, because members are initialised in declaration order
  // and those use dir_.file.
  TempDir dir_;
  // A Cyrillic user name, as many players have, with a mixed separator.
  const std::string game_ = dir_.file("Пользователь\\Игры/GTA San Andreas");
  const std::string exe_ = game_ + "/gta_sa.exe";
  const std::string report_ = dir_.file("report.txt");
};

TEST_F(WinGameLaunchTest, StartsTheGameWithArgumentsVariablesAndConnectFile) {
  test::copy_test_file(ZELVO_FAKE_GAME, exe_);
  WinPlatform platform(game_, "");
  struct Case {
    std::string nickname;
    std::string address;
  };
  // Quotes, backslashes and blanks arrive unchanged: none of them adds an argument.
  const std::vector<Case> cases = {
      {"Павел_Зорин", "127.0.113.7"},
      {"Nick \"-h evil\" \\", "127.0.113.7"},
      {"Ник", "host name -p 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nickname);
    // Deleting the report first keeps wait_for_game_report from reading an earlier launch's
    // report.
    delete_file(report_);
    LogCapture log;
    // The sentinel shows that a successful launch leaves the error text as it was.
    std::string error = "untouched";
    ASSERT_TRUE(platform.launch_game(c.nickname, server(c.address), &error));
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(log.contains("launch: started pid="));

    GameReport report;
    ASSERT_TRUE(test::wait_for_game_report(report_, report));
    // Each value is its own argument; "host name -p 1" stays a single entry after -h.
    EXPECT_EQ(report.args, (std::vector<std::string>{native_path(exe_), "-n", c.nickname, "-h", c.address, "-p", "7777"}));
    EXPECT_EQ(report.env["ZELVO_NICKNAME"], c.nickname);
    EXPECT_EQ(report.env["ZELVO_SERVER_IP"], c.address);
    EXPECT_EQ(report.env["ZELVO_SERVER_PORT"], "7777");
    EXPECT_EQ(report.env["ZELVO_SERVER_NAME"], "Зелво РП #1");
    EXPECT_TRUE(std::filesystem::equivalent(test::fs_path(report.cwd), test::fs_path(game_)));
    // The variables go to the game alone, never into the launcher's environment.
    EXPECT_EQ(::GetEnvironmentVariableW(L"ZELVO_NICKNAME", nullptr, 0), 0u);
    EXPECT_EQ(::GetEnvironmentVariableW(L"ZELVO_SERVER_IP", nullptr, 0), 0u);
  }
  // Each launch rewrites the connect file, so it holds the last case: CRLF line ends, keys in
  // alphabetical order, the port as a number.
  EXPECT_EQ(read_text_file(game_ + "/z/launcher_connect.json"),
            "{\r\n  \"ip\": \"host name -p 1\",\r\n  \"nickname\": \"Ник\",\r\n  \"port\": 7777,\r\n"
            "  \"server_name\": \"Зелво РП #1\"\r\n}");
}

// Covers three failures: no file at exe_, a folder in its place, and a file that is not a program.
TEST_F(WinGameLaunchTest, FailuresAreReportedAndLogged) {
  WinPlatform platform(game_, "");
  const std::string not_found =
      "gta_sa.exe not found at " + native_path(exe_) + " (wait for file download to finish or reinstall the game)";
  std::string error;
  {
    LogCapture log;
    EXPECT_FALSE(platform.launch_game("Nick", server(), &error));
    EXPECT_EQ(error, not_found);
    EXPECT_TRUE(log.has("launch fail: " + not_found));
    // When the executable is missing, no connect file is written.
    EXPECT_FALSE(file_exists(game_ + "/z/launcher_connect.json"));
  }
  // A folder of that name is no game.
  create_directories(exe_);
  {
    LogCapture log;
    // A null error pointer is accepted; the failure is still logged.
    EXPECT_FALSE(platform.launch_game("Nick", server(), nullptr));
    EXPECT_TRUE(log.has("launch fail: " + not_found));
  }
  ::RemoveDirectoryW(test::fs_path(exe_).c_str());

  // Not a program: CreateProcessW refuses it with the system's reason.
  test::write_text_file(exe_, "not a program");
  EXPECT_FALSE(platform.launch_game("Nick", server(), &error));
  // Only the prefix is checked, because the Win32 error number and text after it vary.
  EXPECT_THAT(error, StartsWith("CreateProcess failed for " + native_path(exe_) + ": Win32 error "));
}

}  // namespace
}  // namespace zelvo::launcher
