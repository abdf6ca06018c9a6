// WinPlatform's file, disk, clipboard and self-update operations on Windows.
#include "platform/win_platform.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/os.hpp"
#include "app/win_text.hpp"
#include "tests/support/fake_game_report.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

using test::read_text_file;
using test::TempDir;
using test::write_text_file;

TEST(WinPlatform, NamesAndFolders) {
  TempDir dir;
  WinPlatform platform(dir.file("Игры"), dir.file("Лаунчер\\ZelvoLauncher.exe"));
  EXPECT_EQ(platform.platform_name(), "pc");
  EXPECT_EQ(platform.update_tag(), "pc");
  EXPECT_EQ(platform.update_file_path(), dir.file("Лаунчер/ZelvoLauncher.update.exe"));
  EXPECT_EQ(platform.game_dir(), dir.file("Игры"));
  platform.set_game_dir("D:/Games");
  EXPECT_EQ(platform.game_dir(), "D:/Games");
  DataMovePlan plan;
  EXPECT_FALSE(platform.pending_data_move(plan));

  // Parents of a file, also with backslashes; a bare name needs none.
  EXPECT_TRUE(platform.ensure_parent_dir(dir.file("Игры\\модели/player.dff")));
  EXPECT_TRUE(is_directory(dir.file("Игры/модели")));
  EXPECT_TRUE(platform.ensure_parent_dir("player.dff"));
  // A file where a folder must go is reported before any download.
  write_text_file(dir.file("file"), "x");
  EXPECT_FALSE(platform.ensure_parent_dir(dir.file("file/sub/a.bin")));

  write_text_file(dir.file("old.bin"), "x");
  platform.remove_file(dir.file("old.bin"));
  EXPECT_FALSE(file_exists(dir.file("old.bin")));
  platform.remove_file(dir.file("old.bin"));
}

TEST(WinPlatform, FreeDiskSpaceFallsBackToTheDrive) {
  TempDir dir;
  WinPlatform platform("", "");
  const std::int64_t here = platform.free_disk_space(dir.path());
  EXPECT_GT(here, 0);
  // A folder that does not exist yet: its drive answers.
  EXPECT_GT(platform.free_disk_space(dir.file("Новая папка/ещё")), 0);
  EXPECT_GT(platform.free_disk_space("C:/no such folder/x"), 0);
  EXPECT_EQ(platform.free_disk_space(""), -1);
  // Q: does not exist (Z: does under Wine: the host's root).
  EXPECT_EQ(platform.free_disk_space("Q:/Games"), -1);
}

TEST(WinPlatform, ClipboardTakesUnicodeText) {
  WinPlatform platform("", "");
  const std::string text = "[12:00:01] play: game_dir=C:/Игры/GTA\n";
  ASSERT_TRUE(platform.copy_to_clipboard(text));
  ASSERT_TRUE(::OpenClipboard(nullptr));
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  const auto* wide = static_cast<const wchar_t*>(::GlobalLock(data));
  const std::string back = utf16_to_utf8(wide);
  ::GlobalUnlock(data);
  ::CloseClipboard();
  EXPECT_EQ(back, text);
}

class ApplyUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    create_directories(dir_.file("Лаунчер"));
    write_text_file(exe_, "old launcher");
    test::set_env("ZELVO_FAKE_GAME_REPORT", report_);
  }
  void TearDown() override { test::unset_env("ZELVO_FAKE_GAME_REPORT"); }

  TempDir dir_;
  const std::string exe_ = dir_.file("Лаунчер/ZelvoLauncher.exe");
  const std::string report_ = dir_.file("report.txt");
};

TEST_F(ApplyUpdateTest, SwapsTheExecutablesAndStartsTheNewOneWithUpdated) {
  WinPlatform platform("", exe_);
  const std::string update = platform.update_file_path();
  test::copy_test_file(ZELVO_FAKE_GAME, update);
  const std::string new_bytes = read_text_file(update);

  ASSERT_TRUE(platform.apply_update(update));
  EXPECT_EQ(read_text_file(exe_), new_bytes);
  EXPECT_EQ(read_text_file(exe_ + ".old"), "old launcher");
  EXPECT_FALSE(file_exists(update));

  test::GameReport report;
  ASSERT_TRUE(test::wait_for_game_report(report_, report));
  EXPECT_EQ(report.args, (std::vector<std::string>{exe_, "--updated"}));
  EXPECT_TRUE(std::filesystem::equivalent(test::fs_path(report.cwd), test::fs_path(dir_.file("Лаунчер"))));
}

TEST_F(ApplyUpdateTest, MissingNewExecutableChangesNothing) {
  WinPlatform platform("", exe_);
  write_text_file(exe_ + ".old", "an older leftover");
  EXPECT_FALSE(platform.apply_update(platform.update_file_path()));
  EXPECT_EQ(read_text_file(exe_), "old launcher");
  EXPECT_EQ(read_text_file(exe_ + ".old"), "an older leftover");
}

// The manifest, the icon and the version of the launcher executable, applied by the system.
TEST(LauncherResources, ManifestIconAndVersionAreApplied) {
  std::wstring line = L"\"" + utf8_to_utf16(ZELVO_RESOURCES_PROBE) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
  ::WaitForSingleObject(process.hProcess, 30000);
  DWORD code = 99;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // 1: the code page is not UTF-8, 2: no icon group 1, 3: an icon size does not load,
  // 4: the version information lacks the project's version.
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace zelvo::launcher
