// One whole Play on Windows: the real core with WinHttpClient and WinPlatform
// against a CDN node served natively on loopback (the CTest fixture), into a
// game folder under a Cyrillic user name, ending in a stand-in gta_sa.exe
// that records what it received.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "app/os.hpp"
#include "core/flows/run_play.hpp"
#include "files/file_digest.hpp"
#include "files/partial_downloads.hpp"
#include "net/win_http_client.hpp"
#include "platform/win_platform.hpp"
#include "tests/support/fake_game_report.hpp"
#include "tests/support/fake_job_context.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/native_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

using test::LogCapture;
using test::read_text_file;
using test::TempDir;
using test::write_text_file;

struct NodeFile {
  std::string path;
  std::string content;
  bool is_protected = false;
};

class PlayWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::load_native_server(server_)) GTEST_SKIP() << "no native test server (ZELVO_FIXTURE_INFO)";
    // A node of its own in the served tree; "cdn-ru" marks its region.
    node_name_ = "cdn-ru-" + std::to_string(::GetCurrentProcessId()) + "-" +
                 std::to_string(::GetTickCount64());
    node_dir_ = server_.cdn_root + "/" + node_name_;
    node_url_ = server_.https + "/cdn/" + node_name_;
    write_text_file(node_dir_ + "/launcher/ping.txt", "ok");
  }
  void TearDown() override {
    test::unset_env("ZELVO_FAKE_GAME_REPORT");
    std::error_code ec;
    if (!node_dir_.empty()) std::filesystem::remove_all(test::fs_path(node_dir_), ec);
  }

  void publish(const std::vector<NodeFile>& files) {
    nlohmann::json list = nlohmann::json::array();
    for (const NodeFile& f : files) {
      write_text_file(node_dir_ + "/launcher/pc/files/" + f.path, f.content);
      list.push_back({{"path", f.path},
                      {"md5", md5_hex(f.content)},
                      {"size", f.content.size()},
                      {"protected", f.is_protected}});
    }
    write_text_file(node_dir_ + "/launcher/pc/files.json", nlohmann::json{{"files", list}}.dump());
  }

  test::NativeServer server_;
  std::string node_name_;
  std::string node_dir_;
  std::string node_url_;
  TempDir dir_;
};

TEST_F(PlayWindowsTest, FetchesMissingAndDamagedFilesThenStartsTheGame) {
  const std::string game_dir = dir_.file("Пользователи/Игрок/GTA San Andreas");
  const std::string game_exe = read_text_file(ZELVO_FAKE_GAME);
  ASSERT_FALSE(game_exe.empty());
  publish({
      {"gta_sa.exe", game_exe, true},
      {"data/main.scm", "original script", true},
      {"models/игрок.dff", std::string(200000, 'm')},
      {"cleo/settings.ini", "defaults"},
  });
  // Damaged protected file; a setting the player changed (restore is off).
  write_text_file(game_dir + "/data/main.scm", "damaged");
  write_text_file(game_dir + "/cleo/settings.ini", "my settings");
  const std::string report_path = dir_.file("report.txt");
  test::set_env("ZELVO_FAKE_GAME_REPORT", report_path);

  WinHttpClient client(server_.ca);
  WinPlatform platform(game_dir, "");
  test::FakeJobContext core(client, platform, CdnConfig{{node_url_}, node_url_ + "/launcher/ping.txt", server_.ca});
  // Selected already: the node probe's fixed 2 s may not cover Wine's first
  // TLS handshake on a busy machine. The probe has tests of its own.
  core.set_host(node_url_);
  ServerEntry server;
  server.name = "Зелво РП";
  server.address = "127.0.113.7";
  server.port = 7777;

  LogCapture log;
  run_play(core, "Павел_Зорин", server, /*restore_files=*/false);
  const CoreStatus status = core.snapshot();
  ASSERT_EQ(status.phase, CorePhase::Closing) << status.message;

  EXPECT_EQ(read_text_file(game_dir + "/gta_sa.exe"), game_exe);
  EXPECT_EQ(read_text_file(game_dir + "/data/main.scm"), "original script");
  EXPECT_EQ(read_text_file(game_dir + "/models/игрок.dff"), std::string(200000, 'm'));
  EXPECT_EQ(read_text_file(game_dir + "/cleo/settings.ini"), "my settings");
  EXPECT_TRUE(log.has("play: skip modified file cleo/settings.ini (md5 differs, restore off)"));
  EXPECT_TRUE(file_exists(game_dir + "/z/verify_cache.bin"));
  EXPECT_FALSE(file_exists(partial_path(game_dir, "data/main.scm")));

  test::GameReport report;
  ASSERT_TRUE(test::wait_for_game_report(report_path, report));
  EXPECT_EQ(report.args, (std::vector<std::string>{native_path(game_dir + "/gta_sa.exe"), "-n", "Павел_Зорин", "-h",
                                                   "127.0.113.7", "-p", "7777"}));
  EXPECT_EQ(report.env["ZELVO_NICKNAME"], "Павел_Зорин");
  EXPECT_EQ(report.env["ZELVO_SERVER_NAME"], "Зелво РП");
  EXPECT_TRUE(std::filesystem::equivalent(test::fs_path(report.cwd), test::fs_path(game_dir)));
  const auto connect = nlohmann::json::parse(read_text_file(game_dir + "/z/launcher_connect.json"),
                                             nullptr, false);
  EXPECT_EQ(connect.value("nickname", ""), "Павел_Зорин");
  EXPECT_EQ(connect.value("port", 0), 7777);

  // A second Play finds everything in place and downloads nothing.
  LogCapture again;
  ASSERT_TRUE(delete_file(report_path));
  run_play(core, "Павел_Зорин", server, false);
  EXPECT_EQ(core.snapshot().phase, CorePhase::Closing);
  EXPECT_TRUE(again.has("play: 0 file(s) need download, 0 byte(s) total"));
  EXPECT_TRUE(test::wait_for_game_report(report_path, report));
}

}  // namespace
}  // namespace zelvo::launcher
