// Play in a game folder that someone prepared against the launcher: FIFOs,
// folders and links in place of the launcher's own files and of game files,
// a manifest that lists a file and its ".part" name, and one that names the
// launcher's own files. Nothing outside the game folder may change, no open
// may block, and no wrong file may be installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "core/flows/run_play.hpp"
#include "files/file_digest.hpp"
#include "files/partial_downloads.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_job_context.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

namespace fs = std::filesystem;
using test::FakeHttpClient;
using test::FakePlatform;
using test::LogCapture;
using test::read_text_file;
using test::TempDir;
using test::write_text_file;

const std::string kNode = "https://cdn.test";
const std::string kManifestUrl = kNode + "/launcher/pc/files.json";
const std::string kFiles = kNode + "/launcher/pc/files/";
const std::string kKeep = "the player's own file outside the game folder";

enum class Kind { Fifo, Folder, LinkOut, HardLinkOut };

const char* name_of(Kind kind) {
  switch (kind) {
    case Kind::Fifo: return "FIFO";
    case Kind::Folder: return "folder";
    case Kind::LinkOut: return "link out";
    case Kind::HardLinkOut: return "hard link out";
  }
  return "";
}

// Puts kind at path; false where this system or file system cannot make it
// (no FIFOs on Windows, links without the privilege).
bool plant(Kind kind, const std::string& path, const std::string& outside) {
  std::error_code ec;
  fs::create_directories(test::fs_path(path).parent_path(), ec);
  switch (kind) {
    case Kind::Fifo:
      return test::make_fifo(path);
    case Kind::Folder:
      write_text_file(path + "/inside.txt", "x");
      return true;
    case Kind::LinkOut:
      fs::create_symlink(test::fs_path(outside), test::fs_path(path), ec);
      return !ec;
    case Kind::HardLinkOut:
      fs::create_hard_link(test::fs_path(outside), test::fs_path(path), ec);
      return !ec;
  }
  return false;
}

// A plain file: regular, one link, not a link itself.
bool is_plain_file(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(test::fs_path(path), ec).type() == fs::file_type::regular &&
         fs::hard_link_count(test::fs_path(path), ec) == 1;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(test::fs_path(path), ec).type() != fs::file_type::not_found;
}

std::string entry(const std::string& path, const std::string& content, const std::string& extra = "") {
  std::string escaped;
  for (char c : path) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return R"({"path":")" + escaped + R"(","md5":")" + md5_hex(content) + R"(","size":)" +
         std::to_string(content.size()) + extra + "}";
}

// One game folder, CDN and core per row.
struct Scene {
  Scene() : platform(dir.file("game")), core(http, platform, CdnConfig{{kNode}, "https://geo.test/probe", ""}) {
    fs::create_directories(test::fs_path(dir.file("game")));
    write_text_file(outside(), kKeep);
    core.set_region("EU");
    DownloadSettings settings;
    settings.retry_delays_ms = {};
    core.set_download_settings(settings);
    http.set_head(kNode + "/launcher/ping.txt", true);
    http.set_chunk_size(256);
    server.address = "127.0.10.1";
  }
  std::string game_dir() const { return dir.file("game"); }
  std::string game(const std::string& rel) const { return dir.file("game/" + rel); }
  std::string outside() const { return dir.file("outside.txt"); }
  void publish(const std::vector<std::pair<std::string, std::string>>& files, const std::string& extra = "") {
    std::string manifest = R"({"files":[)";
    for (std::size_t i = 0; i < files.size(); ++i) {
      manifest += (i ? "," : "") + entry(files[i].first, files[i].second, extra);
      http.set_download(kFiles + files[i].first, files[i].second);
    }
    http.set_get(kManifestUrl, manifest + "]}");
  }
  void play() { run_play(core, "Nick", server, /*restore_files=*/true); }
  CoreStatus status() const { return core.snapshot(); }

  TempDir dir;
  FakeHttpClient http;
  FakePlatform platform;
  ServerEntry server;
  test::FakeJobContext core;
};

const std::string kModel = std::string(3000, 'm') + "the model";

// The launcher's own files in the game folder (the verify cache, the
// download record, a partial download and its record, and what an older
// launcher left beside a file) are replaced when something else sits in
// their place: the Play completes and writes nothing through it.
TEST(HostileGameFolder, TheLaunchersOwnFilesAreReplacedNeverWrittenThrough) {
  const std::function<std::string(const Scene&)> places[] = {
      [](const Scene& s) { return s.game("z/verify_cache.bin"); },
      [](const Scene& s) { return s.game(kDownloadStateFile); },
      [](const Scene& s) { return partial_path(s.game_dir(), "data/model.dff"); },
      [](const Scene& s) { return partial_info_path(s.game_dir(), "data/model.dff"); },
      [](const Scene& s) { return s.game(kPartialDownloadsFolder); },
      [](const Scene& s) { return s.game("data/model.dff.part"); },
      [](const Scene& s) { return s.game("data/model.dff.part.json"); },
  };
  std::vector<std::string> not_made;
  for (const auto& place : places) {
    for (const Kind kind : {Kind::Fifo, Kind::Folder, Kind::LinkOut, Kind::HardLinkOut}) {
      Scene s;
      const std::string at = place(s);
      const std::string row = at.substr(s.game_dir().size() + 1) + " as " + name_of(kind);
      SCOPED_TRACE(row);
      // What an older launcher would have left: the record that names the file.
      fs::create_directories(test::fs_path(s.game("z")));
      if (at.find(".part") != std::string::npos && at.find(kPartialDownloadsFolder) == std::string::npos) {
        ASSERT_TRUE(save_download_state(s.game(kDownloadStateFile), DownloadState{false, {"data/model.dff"}}));
      }
      if (!plant(kind, at, s.outside())) {
        not_made.push_back(row);
        continue;
      }
      s.publish({{"data/model.dff", kModel}, {"gta_sa.exe", "MZ"}});
      s.play();
      EXPECT_EQ(s.status().phase, CorePhase::Closing) << s.status().message;
      EXPECT_EQ(read_text_file(s.outside()), kKeep);
      EXPECT_TRUE(read_text_file(s.game("data/model.dff")) == kModel);
      EXPECT_TRUE(is_plain_file(s.game("z/verify_cache.bin")));
      EXPECT_TRUE(is_plain_file(s.game(kDownloadStateFile)));
      DownloadState state{false, {"(unread)"}};
      EXPECT_TRUE(load_download_state(s.game(kDownloadStateFile), state));
      EXPECT_EQ(state, DownloadState{});
      EXPECT_FALSE(exists(partial_path(s.game_dir(), "data/model.dff")));
      EXPECT_FALSE(exists(partial_info_path(s.game_dir(), "data/model.dff")));
    }
  }
  for (const std::string& row : not_made) std::cout << "not on this system: " << row << "\n";
}

// A game file that is not a plain file is neither read nor replaced: the
// Play stops with a message that says which file and what to do.
TEST(HostileGameFolder, AGameFileThatIsNoPlainFileStopsThePlayUntouched) {
  const struct {
    Kind kind;
    std::string english;
    std::string russian;
  } cases[] = {
      {Kind::Fifo, "not a regular file", "это не обычный файл"},
      {Kind::Folder, "a folder", "это папка"},
      {Kind::LinkOut, "a symbolic link", "это ссылка"},
      {Kind::HardLinkOut, "a file with other hard links", "у файла есть другие жёсткие ссылки"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name_of(c.kind));
    Scene s;
    if (!plant(c.kind, s.game("data/model.dff"), s.outside())) {
      std::cout << "not on this system: data/model.dff as " << name_of(c.kind) << "\n";
      continue;
    }
    s.publish({{"data/model.dff", kModel}}, R"(,"protected":true)");
    LogCapture log;
    s.play();
    EXPECT_EQ(s.status().phase, CorePhase::Error);
    EXPECT_EQ(s.status().message, "Файл игры «data/model.dff» нельзя проверить: " + c.russian +
                                      ". Удалите или переименуйте его и нажмите «Играть» снова.");
    EXPECT_TRUE(log.has("play: " + s.game("data/model.dff") + " is " + c.english +
                        "; the launcher neither reads nor replaces it"));
    EXPECT_TRUE(s.http.urls("DOWNLOAD").empty());
    EXPECT_TRUE(s.platform.launches().empty());
    EXPECT_EQ(read_text_file(s.outside()), kKeep);
  }
}

// A game may ship "X" and "X.part" (zelvo-cdn manifest --include lists
// them): each gets its own bytes, in any order of the manifest and with any
// number of transfers at once; the clean-up after the Play leaves the game's
// "X.part" alone, and so does a later Play that restores a damaged "X".
TEST(HostileGameFolder, AFileAndItsPartNameInOneManifestStayApart) {
  const std::string part = std::string(5000, 'p') + "the game's own part file";
  const std::string record = R"({"the game's": "own record"})";
  const std::vector<std::pair<std::string, std::string>> file = {{"data/model.dff", kModel}};
  const std::vector<std::pair<std::string, std::string>> part_files = {{"data/model.dff.part", part},
                                                                       {"data/model.dff.part.json", record}};
  const struct {
    const char* order;
    bool file_first;
  } orders[] = {{"the file first", true}, {"its .part names first", false}};
  for (const auto& o : orders) {
    for (const int parallel : {1, 4}) {
      SCOPED_TRACE(std::string(o.order) + ", " + std::to_string(parallel) + " transfer(s) at once");
      Scene s;
      DownloadSettings settings;
      settings.parallel = parallel;
      settings.retry_delays_ms = {};
      s.core.set_download_settings(settings);
      std::vector<std::pair<std::string, std::string>> files = o.file_first ? file : part_files;
      for (const auto& f : o.file_first ? part_files : file) files.push_back(f);
      s.publish(files);
      s.play();
      ASSERT_EQ(s.status().phase, CorePhase::Closing) << s.status().message;
      EXPECT_TRUE(read_text_file(s.game("data/model.dff")) == kModel);
      EXPECT_TRUE(read_text_file(s.game("data/model.dff.part")) == part);
      EXPECT_EQ(read_text_file(s.game("data/model.dff.part.json")), record);

      // The next Play finds every file as the manifest has it.
      {
        LogCapture log;
        s.play();
        EXPECT_EQ(s.status().phase, CorePhase::Closing);
        EXPECT_TRUE(log.has("play: 0 file(s) need download, 0 byte(s) total"));
      }
      // The player's copy of the model is damaged: only it is fetched again.
      write_text_file(s.game("data/model.dff"), "damaged");
      LogCapture log;
      s.play();
      EXPECT_EQ(s.status().phase, CorePhase::Closing) << s.status().message;
      EXPECT_TRUE(log.has("play: 1 file(s) need download, " + std::to_string(kModel.size()) + " byte(s) total"));
      EXPECT_TRUE(read_text_file(s.game("data/model.dff")) == kModel);
      EXPECT_TRUE(read_text_file(s.game("data/model.dff.part")) == part);
      EXPECT_EQ(read_text_file(s.game("data/model.dff.part.json")), record);
    }
  }
}

// A manifest may not name the launcher's own files: those in z, and with
// the game folder beside the launcher its settings, cdn.json (with the
// trusted key), its log and executable, by any spelling Windows takes for
// the same file. They are skipped like unsafe paths; the rest is fetched.
TEST(HostileGameFolder, AManifestNamingTheLaunchersOwnFilesIsRefused) {
  Scene s;
  std::vector<std::string> launcher_files;
  for (const char* name : {"launcher.json", "cdn.json", "signed_documents.json", "launcher.log", "launcher.log.1",
                           "ZelvoLauncher", "ZelvoLauncher.old", "ZelvoLauncher.update"}) {
    launcher_files.push_back(s.game(name));
  }
  s.platform.set_launcher_files(launcher_files);
  const std::vector<std::pair<std::string, std::string>> own = {
      {"launcher.json", R"({"game_dir": "/home/player/zelvo"})"},
      {"cdn.json", R"({"trusted_key": "the operator's key"})"},
      {"signed_documents.json", R"({"pc/files.json": 1900000000})"},
      {"ZelvoLauncher", "the launcher's own build"},
      {"z/verify_cache.bin", "a cache"},
  };
  for (const auto& [path, content] : own) write_text_file(s.game(path), content);
  std::error_code ec;
  fs::create_hard_link(test::fs_path(s.game("cdn.json")), test::fs_path(s.game("cdn-alias.json")), ec);
  const bool alias = !ec;

  std::vector<std::string> refused = {"launcher.json", "cdn.json", "signed_documents.json", "launcher.log",
                                      "launcher.log.1", "ZelvoLauncher", "ZelvoLauncher.old",
                                      "ZelvoLauncher.update", "CDN.JSON", "cdn.json.", "cdn.json . ", "./cdn.json",
                                      "data/../cdn.json", "z/verify_cache.bin", "z/download_state.json",
                                      "z/launcher_connect.json", "z/./Verify_Cache.bin", "z\\launcher_connect.json",
                                      "z/files.json.copy", "z/Update.json.copy", "z/installed_files.json",
                                      std::string(kPartialDownloadsFolder) + "/" + partial_key("gta_sa.exe") + ".part",
                                      std::string(kPartialDownloadsFolder) + "/anything"};
  if (alias) refused.push_back("cdn-alias.json");
  std::vector<std::pair<std::string, std::string>> files = {{"gta_sa.exe", "MZ"}, {"z/zelvo.asi", "the mod"}};
  for (const std::string& path : refused) files.emplace_back(path, "planted by the CDN");
  s.publish(files);

  LogCapture log;
  s.play();
  EXPECT_EQ(s.status().phase, CorePhase::Closing) << s.status().message;
  for (const std::string& path : refused) {
    const bool unsafe = path.find("..") != std::string::npos;
    EXPECT_TRUE(log.has(unsafe ? "play: skip unsafe path " + path : "play: skip " + path + ": a file of the launcher's own"))
        << path;
  }
  EXPECT_THAT(s.http.urls("DOWNLOAD"),
              ::testing::UnorderedElementsAre(kFiles + "gta_sa.exe", kFiles + "z/zelvo.asi"));
  for (const auto& [path, content] : own) {
    if (path != "z/verify_cache.bin") {
      EXPECT_EQ(read_text_file(s.game(path)), content) << path;
    }
  }
  EXPECT_EQ(read_text_file(s.game("z/zelvo.asi")), "the mod");
  for (const char* absent : {"launcher.log.1", "ZelvoLauncher.old", "ZelvoLauncher.update"}) {
    EXPECT_FALSE(exists(s.game(absent))) << absent;
  }
}

}  // namespace
}  // namespace zelvo::launcher
