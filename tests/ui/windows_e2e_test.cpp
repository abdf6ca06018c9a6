// The real ZelvoLauncher.exe under Wine: its window (the static Qt on the
// Windows platform plugin), WinHttpClient against a CDN node served natively
// on loopback (the CTest fixture) and WinPlatform, driven from outside with
// mouse clicks and key strokes through the system's input queue, as a
// player's hands would. The stand-in gta_sa.exe records how it was started.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/os.hpp"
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

using test::add_stroke;
using test::find_window;
using test::Process;
using test::read_text_file;
using test::send_keys;
using test::TempDir;
using test::type_with_enter;
using test::wait_for_window;
using test::wait_until;
using test::write_text_file;

// Points of the 980 x 640 window, in its client area: the sidebar's entries,
// the Play button, and "Обзор" beside the game folder in the settings.
constexpr POINT kNavPlay{115, 116};
constexpr POINT kNavSettings{115, 167};
constexpr POINT kPlayButton{605, 582};
constexpr POINT kBrowseButton{897, 107};
// Away from every control, where a pointer leaves no hover colour.
constexpr POINT kNowhere{120, 400};

constexpr const wchar_t* kWindowTitle = L"Zelvo Launcher";
constexpr const wchar_t* kPickerTitle = L"Куда установить Zelvo Online?";

QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "test_ui_windows_e2e";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  return *app;
}

// Moves the pointer to a point of window's client area and clicks there.
bool click(HWND window, POINT at) {
  POINT screen = at;
  if (!::ClientToScreen(window, &screen) || !::SetCursorPos(screen.x, screen.y)) return false;
  INPUT buttons[2] = {};
  buttons[0].type = buttons[1].type = INPUT_MOUSE;
  buttons[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  buttons[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  return ::SendInput(2, buttons, sizeof(INPUT)) == 2;
}

void move_pointer(HWND window, POINT at) {
  POINT screen = at;
  if (::ClientToScreen(window, &screen)) ::SetCursorPos(screen.x, screen.y);
}

// Presses these keys one after another in the focused window.
bool press(std::initializer_list<WORD> vks) {
  std::vector<INPUT> keys;
  for (const WORD vk : vks) add_stroke(keys, vk);
  return send_keys(keys);
}

// What window shows on the screen.
QImage grab(HWND window) {
  application();
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->grabWindow(reinterpret_cast<WId>(window)).toImage() : QImage();
}

// Kept in the build folder: the README's picture of the Windows window comes
// from here.
void save_screenshot(const QImage& shot, const char* name) {
  QDir().mkpath(QStringLiteral(ZELVO_SCREENSHOT_DIR));
  EXPECT_TRUE(shot.save(QStringLiteral(ZELVO_SCREENSHOT_DIR "/%1.png").arg(QLatin1String(name))));
}

// Whether the sidebar entry around point is drawn as the selected one.
bool entry_selected(const QImage& shot, POINT point) {
  // A point of the entry clear of its text.
  const QPoint inside(190, point.y);
  if (shot.isNull() || !shot.rect().contains(inside)) return false;
  const QColor seen = shot.pixelColor(inside);
  const QColor selected(0x18, 0x35, 0x2b);
  return std::abs(seen.red() - selected.red()) + std::abs(seen.green() - selected.green()) +
             std::abs(seen.blue() - selected.blue()) <= 12;
}

struct NodeFile {
  std::string path;
  std::string content;
};

class WindowsLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::load_native_server(server_)) GTEST_SKIP() << "no native test server (ZELVO_FIXTURE_INFO)";
    // A node of its own in the served tree; "cdn-ru" marks its region.
    node_name_ = "cdn-ru-e2e-" + std::to_string(::GetCurrentProcessId());
    node_dir_ = server_.cdn_root + "/" + node_name_;
    write_text_file(node_dir_ + "/launcher/ping.txt", "ok");
    write_text_file(node_dir_ + "/launcher/update.json", "{}");
    write_text_file(node_dir_ + "/launcher/online.php",
                    R"([{"name":"Зелво РП #1","address":"127.0.113.7","port":7777}])");
    serve_node_under("/cdn/");
    test::copy_test_file(ZELVO_LAUNCHER_EXE, exe_);
    test::unset_env("ZELVO_CDN_CONFIG");
    test::set_env("ZELVO_FAKE_GAME_REPORT", report_);
  }

  void TearDown() override {
    test::unset_env("ZELVO_FAKE_GAME_REPORT");
    std::error_code ec;
    if (!node_dir_.empty()) std::filesystem::remove_all(test::fs_path(node_dir_), ec);
  }

  // The launcher's node: the served tree under this route of the server.
  void serve_node_under(const std::string& route) {
    const std::string node_url = server_.https + route + node_name_;
    write_text_file(exe_dir_ + "/cdn.json",
                    nlohmann::json{{"nodes", {node_url}},
                                   {"geo_probe", node_url + "/launcher/ping.txt"},
                                   {"ca_file", server_.ca}}
                        .dump());
  }

  void publish(const std::vector<NodeFile>& files) {
    nlohmann::json list = nlohmann::json::array();
    for (const NodeFile& f : files) {
      write_text_file(node_dir_ + "/launcher/pc/files/" + f.path, f.content);
      list.push_back({{"path", f.path}, {"md5", md5_hex(f.content)}, {"size", f.content.size()}});
    }
    write_text_file(node_dir_ + "/launcher/pc/files.json", nlohmann::json{{"files", list}}.dump());
  }

  void save_settings(const std::string& game_dir) {
    LauncherSettings settings;
    settings.game_dir = game_dir;
    settings.nickname = "Павел_Зорин";
    settings.region = "ru";
    ASSERT_TRUE(settings.save(exe_dir_ + "/launcher.json"));
  }

  std::string log() const { return read_text_file(exe_dir_ + "/launcher.log"); }
  bool log_has(const std::string& line) const { return log().find(line) != std::string::npos; }
  bool wait_for_log(const std::string& line) const {
    return wait_until([&] { return log_has(line); }, test::kEventDeadline,
                      std::chrono::milliseconds(50));
  }

  // The launcher started from its folder, with its window shown and the
  // server list read.
  void start_launcher(Process& launcher, HWND& window) const {
    ASSERT_TRUE(launcher.start(exe_));
    window = wait_for_window(launcher.pid(), kWindowTitle);
    ASSERT_NE(window, nullptr) << log();
    ASSERT_TRUE(wait_for_log("servers: parsed")) << log();
  }

  // Play, clicked until it is taken.
  void press_play(HWND window) const {
    ASSERT_TRUE(wait_until(
        [&] {
          if (log_has("play:")) return true;
          click(window, kPlayButton);
          return false;
        },
        test::kEventDeadline, std::chrono::milliseconds(500)))
        << log();
  }

  // A file served under /held goes out up to this many bytes.
  static void allow(const std::string& path, std::size_t bytes) {
    ASSERT_TRUE(test::replace_text_file(path + ".allow", std::to_string(bytes))) << path;
  }
  // How many bytes of a file served under /held its connection has taken.
  static std::size_t sent(const std::string& path) { return test::read_count(path + ".sent"); }
  // The count once it stops growing: the same on many reads in a row.
  static bool steady_sent(const std::string& path, std::size_t& count) {
    int same = 0;
    count = sent(path);
    return wait_until(
        [&] {
          const std::size_t now = sent(path);
          same = now == count ? same + 1 : 0;
          count = now;
          return same >= 20;
        },
        test::kEventDeadline, std::chrono::milliseconds(50));
  }

  test::NativeServer server_;
  std::string node_name_;
  std::string node_dir_;
  TempDir dir_;
  const std::string exe_dir_ = dir_.file("Программы/Zelvo");
  const std::string exe_ = exe_dir_ + "/ZelvoLauncher.exe";
  const std::string report_ = dir_.file("report.txt");
};

// The player chooses the game folder in the Windows folder dialog, goes back
// to the play view and presses Play: the files arrive in that folder, the game
// starts with the connection, and the launcher ends.
TEST_F(WindowsLauncherTest, FolderPickedInTheDialogThenPlayDownloadsAndStartsTheGame) {
  const std::string game_exe = read_text_file(ZELVO_FAKE_GAME);
  ASSERT_FALSE(game_exe.empty());
  const std::vector<NodeFile> files = {
      {"gta_sa.exe", game_exe},
      {"data/main.scm", "original script"},
      {"models/игрок.dff", std::string(300000, 'm')},
  };
  publish(files);
  save_settings(dir_.file("Игры/Старая папка"));
  // The chosen folder gets the game's own folder inside.
  const std::string chosen = dir_.file("Мои игры");
  const std::string picked = chosen + "/ZelvoOnline";
  create_directories(chosen);

  Process launcher;
  HWND window = nullptr;
  ASSERT_NO_FATAL_FAILURE(start_launcher(launcher, window));

  // Settings (clicked until its entry is drawn as the selected one), then
  // "Обзор": the folder dialog shows. "Обзор" once only: the dialog opens
  // above the window, where further clicks would land in it.
  ASSERT_TRUE(wait_until(
      [&] {
        if (entry_selected(grab(window), kNavSettings)) return true;
        click(window, kNavSettings);
        return false;
      },
      test::kEventDeadline, std::chrono::milliseconds(300)));
  ASSERT_TRUE(click(window, kBrowseButton));
  const HWND picker = wait_for_window(launcher.pid(), kPickerTitle);
  ASSERT_NE(picker, nullptr) << log();
  // The folder's path typed into the dialog's name box, then Enter.
  ::SetForegroundWindow(picker);
  ASSERT_TRUE(wait_until([&] { return ::GetForegroundWindow() == picker; }));
  std::wstring path = utf8_to_utf16(chosen);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  ASSERT_TRUE(type_with_enter(path));
  ASSERT_TRUE(wait_until(
      [&] { return LauncherSettings::load(exe_dir_ + "/launcher.json").game_dir == picked; },
      test::kEventDeadline, std::chrono::milliseconds(50)))
      << read_text_file(exe_dir_ + "/launcher.json") << log();
  EXPECT_EQ(find_window(launcher.pid(), kPickerTitle), nullptr);

  // Back on the play view (its entry drawn as the selected one).
  ASSERT_TRUE(click(window, kNavPlay));
  move_pointer(window, kNowhere);
  QImage shot;
  ASSERT_TRUE(wait_until([&] { return entry_selected(shot = grab(window), kNavPlay); },
                         test::kEventDeadline, std::chrono::milliseconds(100)));
  save_screenshot(shot, "windows-main-view");

  ASSERT_NO_FATAL_FAILURE(press_play(window));
  EXPECT_EQ(launcher.wait_for_exit(), 0) << log();

  for (const NodeFile& f : files) {
    EXPECT_EQ(read_text_file(picked + "/" + f.path), f.content) << f.path;
  }
  test::GameReport report;
  ASSERT_TRUE(test::wait_for_game_report(report_, report)) << log();
  EXPECT_EQ(report.args, (std::vector<std::string>{native_path(picked + "/gta_sa.exe"), "-n", "Павел_Зорин",
                                                   "-h", "127.0.113.7", "-p", "7777"}));
  EXPECT_EQ(report.env["ZELVO_NICKNAME"], "Павел_Зорин");
  EXPECT_EQ(report.env["ZELVO_SERVER_IP"], "127.0.113.7");
  EXPECT_EQ(report.env["ZELVO_SERVER_PORT"], "7777");
  EXPECT_EQ(report.env["ZELVO_SERVER_NAME"], "Зелво РП #1");
  EXPECT_TRUE(std::filesystem::equivalent(test::fs_path(report.cwd), test::fs_path(picked)));
  const std::string text = log();
  EXPECT_EQ(text.find("launch: started"), text.rfind("launch: started")) << "one game start";
  EXPECT_FALSE(test::path_exists(dir_.file("Игры/Старая папка/gta_sa.exe")));
}

// The player pauses a download by keys while the server holds it: once all
// of the file is let go, the paused launcher takes what the sockets between
// the two ends hold and then no more, and Resume finishes it: the game starts
// with the whole file in place.
TEST_F(WindowsLauncherTest, PausedDownloadTakesNoMoreBytesAndResumeFinishesIt) {
  const std::string game_exe = read_text_file(ZELVO_FAKE_GAME);
  ASSERT_FALSE(game_exe.empty());
  // Far more than the sockets can hold, so a download that goes on reading
  // while paused takes all of it.
  const std::string big = test::pattern(24 << 20, 'a');
  const std::vector<NodeFile> files = {{"gta_sa.exe", game_exe}, {"models/большой.img", big}};
  publish(files);
  const std::string held = node_dir_ + "/launcher/pc/files/models/большой.img";
  constexpr std::size_t kBeforePause = 256 * 1024;
  ASSERT_NO_FATAL_FAILURE(allow(held, kBeforePause));
  serve_node_under("/held/");
  const std::string game_dir = dir_.file("Игры/Zelvo Online");
  save_settings(game_dir);

  Process launcher;
  HWND window = nullptr;
  ASSERT_NO_FATAL_FAILURE(start_launcher(launcher, window));
  ASSERT_NO_FATAL_FAILURE(press_play(window));
  ASSERT_TRUE(wait_until([&] { return sent(held) == kBeforePause; }, test::kEventDeadline,
                         std::chrono::milliseconds(50)))
      << log();

  // Tab reaches the overlay's first button, «Пауза».
  ASSERT_TRUE(press({VK_TAB, VK_SPACE}));
  ASSERT_TRUE(wait_for_log("core: transfers paused")) << log();
  ASSERT_NO_FATAL_FAILURE(allow(held, big.size()));
  std::size_t paused_at = 0;
  ASSERT_TRUE(steady_sent(held, paused_at)) << log();
  EXPECT_GE(paused_at, kBeforePause);
  EXPECT_LT(paused_at, big.size()) << "a paused download must stop reading";
  EXPECT_FALSE(test::path_exists(report_)) << "no game while the download is paused";

  // «Продолжить» took the keyboard from the button it replaced.
  ASSERT_TRUE(press({VK_SPACE}));
  ASSERT_TRUE(wait_for_log("core: transfers resumed")) << log();
  EXPECT_EQ(launcher.wait_for_exit(), 0) << log();
  EXPECT_EQ(sent(held), big.size());
  for (const NodeFile& f : files) {
    EXPECT_TRUE(read_text_file(game_dir + "/" + f.path) == f.content) << f.path;
  }
  test::GameReport report;
  ASSERT_TRUE(test::wait_for_game_report(report_, report)) << log();
  ASSERT_FALSE(report.args.empty());
  EXPECT_EQ(report.args[0], native_path(game_dir + "/gta_sa.exe"));
}

// A second start hands over to the first: it restores the first one's
// minimised window and ends with 0, leaving the log alone; closing the window
// ends the first with 0.
TEST_F(WindowsLauncherTest, SecondStartRestoresTheFirstWindowAndEnds) {
  publish({});
  save_settings(dir_.file("Игры/Zelvo Online"));
  Process first;
  HWND window = nullptr;
  ASSERT_NO_FATAL_FAILURE(start_launcher(first, window));

  ::ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(wait_until([&] { return ::IsIconic(window) != 0; }));
  const std::string log_before = log();

  Process second;
  ASSERT_TRUE(second.start(exe_));
  EXPECT_EQ(second.wait_for_exit(), 0);
  EXPECT_TRUE(wait_until([&] { return ::IsIconic(window) == 0; }))
      << "the first launcher's window must be restored";
  EXPECT_EQ(log().rfind(log_before, 0), 0u) << "the second start must not touch the log";
  EXPECT_TRUE(first.running());

  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.wait_for_exit(), 0) << log();
}

}  // namespace
}  // namespace zelvo::launcher
