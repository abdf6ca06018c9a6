// The players' installer in a Wine prefix as Wine makes it (run by
// installer_test.sh, which builds and signs the installer): the silent
// install for the current user, its shortcuts and its entry among the
// installed programs, an upgrade that keeps the settings, the installed
// launcher playing by keyboard against the native loopback CDN, and the
// silent uninstall that leaves the game folder and the settings.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/os.hpp"
#include "app/version.hpp"
#include "app/win_text.hpp"
#include "config/launcher_settings.hpp"
#include "files/file_digest.hpp"
#include "tests/support/fake_game_report.hpp"
#include "tests/support/native_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/windows_input.hpp"
#include "tests/support/windows_process.hpp"

namespace zelvo::launcher {
namespace {

using test::path_exists;
using test::Process;
using test::read_text_file;
using test::write_text_file;

constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelvoLauncher";
constexpr const wchar_t* kWindowTitle = L"Zelvo Launcher";

// A folder the shell knows, with '/' separators.
std::string known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) out = utf16_to_utf8(path);
  ::CoTaskMemFree(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A text value of the uninstall entry; "(missing)" when it has none.
std::string entry_text(const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return "(missing)";
  }
  return utf16_to_utf8(value);
}

long long entry_number(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS) {
    return -1;
  }
  return value;
}

bool entry_present() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

std::wstring windows_path(const std::string& path) {
  std::wstring out = utf8_to_utf16(path);
  std::replace(out.begin(), out.end(), L'/', L'\\');
  return out;
}

// Runs a program with arguments to its end; its exit code, -1 when it did
// not end in time.
long long run(const std::string& exe, const std::wstring& arguments) {
  Process process;
  if (!process.start(exe, arguments)) return -1;
  return process.wait_for_exit();
}

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (setup_.empty()) GTEST_SKIP() << "run by installer_test.sh (ZELVO_SETUP_EXE)";
    if (!test::load_native_server(server_)) GTEST_SKIP() << "no native test server (ZELVO_FIXTURE_INFO)";
    node_name_ = "cdn-ru-install-" + std::to_string(::GetCurrentProcessId());
    node_dir_ = server_.cdn_root + "/" + node_name_;
    write_text_file(node_dir_ + "/launcher/ping.txt", "ok");
    write_text_file(node_dir_ + "/launcher/update.json", "{}");
    write_text_file(node_dir_ + "/launcher/online.php",
                    R"([{"name":"Зелво РП #1","address":"127.0.113.7","port":7777}])");
  }

  void TearDown() override {
    std::error_code ec;
    if (!node_dir_.empty()) std::filesystem::remove_all(test::fs_path(node_dir_), ec);
  }

  std::string log() const { return read_text_file(install_dir_ + "/launcher.log"); }

  const std::string setup_ = env("ZELVO_SETUP_EXE");
  // Where the installed executables are copied for the signature check.
  const std::string copies_ = env("ZELVO_INSTALLED_COPY");
  test::NativeServer server_;
  std::string node_name_;
  std::string node_dir_;
  const std::string install_dir_ = known_folder(FOLDERID_LocalAppData) + "/Programs/Zelvo Launcher";
  const std::string exe_ = install_dir_ + "/ZelvoLauncher.exe";
  const std::string uninstaller_ = install_dir_ + "/uninstall.exe";
  const std::string start_menu_link_ = known_folder(FOLDERID_Programs) + "/Zelvo Launcher.lnk";
  const std::string desktop_link_ = known_folder(FOLDERID_Desktop) + "/Zelvo Launcher.lnk";
  // Inside the program's folder: the uninstaller must still leave it whole.
  const std::string game_dir_ = install_dir_ + "/Игра Zelvo";
  test::TempDir dir_;
  const std::string report_ = dir_.file("report.txt");
};

TEST_F(InstallerTest, SilentInstallUpgradePlayAndUninstall) {
  ASSERT_EQ(run(setup_, L"/S"), 0);
  EXPECT_TRUE(path_exists(exe_)) << exe_;
  EXPECT_TRUE(path_exists(uninstaller_));
  EXPECT_TRUE(path_exists(start_menu_link_)) << start_menu_link_;
  EXPECT_TRUE(path_exists(desktop_link_)) << desktop_link_;

  const std::wstring quoted_uninstaller = L"\"" + windows_path(uninstaller_) + L"\"";
  struct Value {
    const wchar_t* name;
    std::string expected;
  };
  for (const Value& v : std::vector<Value>{
           {L"DisplayName", "Zelvo Launcher"},
           {L"DisplayVersion", kLauncherVersion},
           {L"Publisher", "Zelvo Online"},
           {L"DisplayIcon", utf16_to_utf8(L"\"" + windows_path(exe_) + L"\",0")},
           {L"InstallLocation", utf16_to_utf8(windows_path(install_dir_))},
           {L"UninstallString", utf16_to_utf8(quoted_uninstaller)},
           {L"QuietUninstallString", utf16_to_utf8(quoted_uninstaller + L" /S")},
       }) {
    EXPECT_EQ(entry_text(v.name), v.expected) << utf16_to_utf8(v.name);
  }
  std::int64_t exe_size = 0;
  std::int64_t mtime = 0;
  ASSERT_TRUE(file_stat(exe_, exe_size, mtime));
  EXPECT_GE(entry_number(L"EstimatedSize"), exe_size / 1024) << "kilobytes";

  // The player's settings and the operator's cdn.json, then the same
  // installer over it: both stay as they were.
  LauncherSettings settings;
  settings.game_dir = game_dir_;
  settings.nickname = "Павел_Зорин";
  settings.region = "ru";
  ASSERT_TRUE(settings.save(install_dir_ + "/launcher.json"));
  const std::string node_url = server_.https + "/cdn/" + node_name_;
  write_text_file(install_dir_ + "/cdn.json",
                  nlohmann::json{{"nodes", {node_url}},
                                 {"geo_probe", node_url + "/launcher/ping.txt"},
                                 {"ca_file", server_.ca}}
                      .dump());
  const std::string settings_text = read_text_file(install_dir_ + "/launcher.json");
  ASSERT_EQ(run(setup_, L"/S"), 0);
  EXPECT_EQ(read_text_file(install_dir_ + "/launcher.json"), settings_text);
  EXPECT_TRUE(path_exists(install_dir_ + "/cdn.json"));

  // The installed launcher shows its window in this prefix and plays by keyboard.
  const std::string game_exe = read_text_file(ZELVO_FAKE_GAME);
  ASSERT_FALSE(game_exe.empty());
  const std::vector<std::pair<std::string, std::string>> files = {
      {"gta_sa.exe", game_exe}, {"data/main.scm", "original script"}};
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [path, content] : files) {
    write_text_file(node_dir_ + "/launcher/pc/files/" + path, content);
    list.push_back({{"path", path}, {"md5", md5_hex(content)}, {"size", content.size()}});
  }
  write_text_file(node_dir_ + "/launcher/pc/files.json", nlohmann::json{{"files", list}}.dump());
  test::set_env("ZELVO_FAKE_GAME_REPORT", report_);
  Process launcher;
  ASSERT_TRUE(launcher.start(exe_));
  const HWND window = test::wait_for_window(launcher.pid(), kWindowTitle);
  ASSERT_NE(window, nullptr) << log();
  ASSERT_TRUE(test::wait_until([&] { return log().find("servers: parsed") != std::string::npos; },
                               test::kEventDeadline, std::chrono::milliseconds(50)))
      << log();
  ::SetForegroundWindow(window);
  ASSERT_TRUE(test::wait_until([&] { return ::GetForegroundWindow() == window; }));
  // Shift+Tab from the window goes to the last control of the play view,
  // «Играть»; Space presses it.
  std::vector<INPUT> keys;
  INPUT shift{};
  shift.type = INPUT_KEYBOARD;
  shift.ki.wVk = VK_SHIFT;
  keys.push_back(shift);
  test::add_stroke(keys, VK_TAB);
  shift.ki.dwFlags = KEYEVENTF_KEYUP;
  keys.push_back(shift);
  test::add_stroke(keys, VK_SPACE);
  ASSERT_TRUE(test::send_keys(keys));
  EXPECT_EQ(launcher.wait_for_exit(), 0) << log();
  test::GameReport report;
  ASSERT_TRUE(test::wait_for_game_report(report_, report)) << log();
  ASSERT_FALSE(report.args.empty());
  EXPECT_EQ(report.args[0], native_path(game_dir_ + "/gta_sa.exe"));
  test::unset_env("ZELVO_FAKE_GAME_REPORT");

  if (!copies_.empty()) {
    test::copy_test_file(exe_, copies_ + "/ZelvoLauncher.exe");
    test::copy_test_file(uninstaller_, copies_ + "/uninstall.exe");
  }

  // The uninstaller goes on from a copy of itself: its entry is the last
  // thing it removes. The settings as the game's start left them.
  const std::string played_settings = read_text_file(install_dir_ + "/launcher.json");
  ASSERT_EQ(run(uninstaller_, L"/S"), 0);
  ASSERT_TRUE(test::wait_until([] { return !entry_present(); }, test::kEventDeadline,
                               std::chrono::milliseconds(100)));
  for (const std::string& gone : {exe_, uninstaller_, install_dir_ + "/launcher.log", start_menu_link_,
                                  desktop_link_}) {
    EXPECT_FALSE(path_exists(gone)) << gone;
  }
  // Silent: the settings stay; the game folder is never touched.
  EXPECT_EQ(read_text_file(install_dir_ + "/launcher.json"), played_settings);
  for (const auto& [path, content] : files) {
    EXPECT_EQ(read_text_file(game_dir_ + "/" + path), content) << path;
  }
}

}  // namespace
}  // namespace zelvo::launcher
