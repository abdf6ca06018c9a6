/*
 * Checks the static ClientConfig calls that read and write the font and window mode in a
 * client_config.json inside a temporary game folder, often comparing the exact bytes with golden
 * files. The fixture makes the TempDir the game folder and its client_config.json the file under
 * test; put writes raw text into it and written parses it back. Reads that find nothing usable
 * still return true and give "default" and "fullscreen". Writes keep the game's own members and
 * store version as an integer. With an empty folder, a missing folder, a read-only file or a
 * directory in the file's place, writes return false and leave the disk as it was.
 */
#include "config/client_config.hpp"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/config/golden.hpp"
#include "tests/support/hostile_input.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::golden;
using test::read_text_file;
using test::TempDir;
using test::write_text_file;

// game_ and path_ are initialised after dir_ because members initialise in declaration order, and
// both call into dir_; moving them above dir_ would use a TempDir that is not yet constructed.
class ClientConfigFile : public ::testing::Test {
 protected:
  void put(const std::string& text) { write_text_file(path_, text); }
  // The third argument turns off exceptions, so an unparsable file gives a discarded value instead
  // of throwing, and the comparison that follows fails cleanly.
  json written() const { return json::parse(read_text_file(path_), nullptr, false); }

  TempDir dir_;
  std::string game_ = dir_.path();
  std::string path_ = dir_.file("client_config.json");
};

// An empty folder gives an empty path rather than "/client_config.json". A trailing slash or
// backslash is reused, so "/games/gta/" gives "/games/gta/client_config.json" with no doubled
// separator.
TEST(ClientConfigPath, AddsOneSeparatorOnlyWhenNeeded) {
  EXPECT_EQ(client_config_path(""), "");
  EXPECT_EQ(client_config_path("/games/gta"), "/games/gta/client_config.json");
  EXPECT_EQ(client_config_path("/games/gta/"), "/games/gta/client_config.json");
  EXPECT_EQ(client_config_path("D:\\games\\"), "D:\\games\\client_config.json");
}

// With an empty folder, a relative "client_config.json" would land in the working directory, so
// the test compares that file's existence before and after instead of assuming it is absent.
TEST(ClientConfigEmptyFolder, EveryOperationFailsAndTouchesNoFile) {
  const bool existed = fs::exists("client_config.json");
  // The outputs start as "kept" to prove that a failed read leaves them alone rather than filling
  // in defaults.
  std::string font = "kept";
  std::string mode = "kept";
  EXPECT_FALSE(ClientConfig::read_font("", font));
  EXPECT_FALSE(ClientConfig::read_window_mode("", mode));
  EXPECT_FALSE(ClientConfig::write_font("", "arial"));
  EXPECT_FALSE(ClientConfig::write_window_mode("", "windowed"));
  EXPECT_EQ(font, "kept");
  EXPECT_EQ(mode, "kept");
  EXPECT_EQ(fs::exists("client_config.json"), existed);
}

// A missing file is not an error: both reads succeed with defaults, and the first write creates
// the whole file.
TEST_F(ClientConfigFile, MissingFileReadsDefaultsAndFirstWriteCreatesTheGoldenFile) {
  std::string font;
  std::string mode;
  EXPECT_TRUE(ClientConfig::read_font(game_, font));
  EXPECT_EQ(font, "default");
  EXPECT_TRUE(ClientConfig::read_window_mode(game_, mode));
  EXPECT_EQ(mode, "fullscreen");

  ASSERT_TRUE(ClientConfig::write_font(game_, "arial"));
  EXPECT_EQ(read_text_file(path_), golden("client_config_new.json"));
}

TEST_F(ClientConfigFile, ReadOnlyFileIsNotReplacedAndTheLogSaysWhy) {
  put(golden("client_config_game.json"));
  // Owner and group may read but nobody may write; owner_all is restored at the end so TempDir can
  // delete the file.
  fs::permissions(test::fs_path(path_), fs::perms::owner_read | fs::perms::group_read);
  test::LogCapture log;
  EXPECT_FALSE(ClientConfig::write_font(game_, "arial"));
  EXPECT_FALSE(ClientConfig::write_window_mode(game_, "windowed"));
  EXPECT_EQ(read_text_file(path_), golden("client_config_game.json"));
  // The path appears twice: once as the file that could not be saved and once inside the reason.
  EXPECT_TRUE(log.has("client config: cannot save " + path_ + ": " + path_ + " is read-only"));
  fs::permissions(test::fs_path(path_), fs::perms::owner_all);
}

// A link in the game folder never carries a write out of it: the file takes
// the link's place and what it pointed at stays as it was.
TEST_F(ClientConfigFile, SymlinkedOrHardLinkedFileIsReplacedNotWrittenThrough) {
  const std::string target = dir_.file("outside/client_config.json");
  // The same checks run once with a symbolic link and once with a hard link; path_ is removed and
  // the target rewritten each round so the rounds do not affect each other.
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    fs::remove(test::fs_path(path_));
    write_text_file(target, golden("client_config_game.json"));
    std::error_code ec;
    if (hard) {
      fs::create_hard_link(test::fs_path(target), test::fs_path(path_), ec);
    } else {
      fs::create_symlink(test::fs_path(target), test::fs_path(path_), ec);
    }
    // Creating a link can fail on this platform or file system, so that round is skipped with a
    // printed note instead of failing the test.
    if (ec) {
      std::cout << "cannot make the link here: " << ec.message() << "\n";
      continue;
    }
    ASSERT_TRUE(ClientConfig::write_font(game_, "arial"));
    EXPECT_FALSE(fs::is_symlink(test::fs_path(path_)));
    // A link count of 1 shows the write put a new file in the link's place instead of writing
    // through the hard link.
    EXPECT_EQ(fs::hard_link_count(test::fs_path(path_)), 1u);
    EXPECT_EQ(read_text_file(target), golden("client_config_game.json"));
    const json written = json::parse(read_text_file(path_), nullptr, false);
    ASSERT_TRUE(written.is_object());
    EXPECT_EQ(written.value("font", ""), "arial");
  }
}

// The two writes run one after the other, and a single golden comparison checks that together they
// keep every other member byte for byte.
TEST_F(ClientConfigFile, WritesKeepEveryMemberOfTheGame) {
  put(golden("client_config_game.json"));
  std::string font;
  std::string mode;
  EXPECT_TRUE(ClientConfig::read_font(game_, font));
  EXPECT_EQ(font, "tahoma");
  EXPECT_TRUE(ClientConfig::read_window_mode(game_, mode));
  EXPECT_EQ(mode, "fullscreen");

  ASSERT_TRUE(ClientConfig::write_font(game_, "roboto"));
  ASSERT_TRUE(ClientConfig::write_window_mode(game_, "windowed"));
  EXPECT_EQ(read_text_file(path_), golden("client_config_game_written.json"));

  EXPECT_TRUE(ClientConfig::read_font(game_, font));
  EXPECT_EQ(font, "roboto");
  EXPECT_TRUE(ClientConfig::read_window_mode(game_, mode));
  EXPECT_EQ(mode, "windowed");
}

TEST_F(ClientConfigFile, ReadFontValidatesTheStoredId) {
  struct Case {
    std::string text;
    std::string font;
    bool valid;
  };
  // The second field is the font left in the output and valid is the return value. Known lowercase
  // ids are returned as they are. "Arial" and "comic_sans" return false with "default". An empty
  // string, a non-string, a missing key, a trailing comma or a top-level array count as no font:
  // the call returns true with "default".
  const std::vector<Case> cases = {
      {R"({"font": "verdana"})", "verdana", true},
      {R"({"font": "segoe_ui"})", "segoe_ui", true},
      {R"({"font": "Arial"})", "default", false},
      {R"({"font": "comic_sans"})", "default", false},
      {R"({"font": ""})", "default", true},
      {R"({"font": 3})", "default", true},
      {R"({"version": 1})", "default", true},
      {R"({"font": "arial",})", "default", true},
      {R"(["font", "arial"])", "default", true},
  };
  for (const Case& c : cases) {
    put(c.text);
    std::string font = "kept";
    EXPECT_EQ(ClientConfig::read_font(game_, font), c.valid) << c.text;
    EXPECT_EQ(font, c.font) << c.text;
  }
}

TEST_F(ClientConfigFile, ReadWindowModeNormalisesWhatItFinds) {
  struct Case {
    std::string text;
    std::string mode;
  };
  // Only the exact lowercase names inside a window object are kept. Wrong case, a number, a string
  // window, a top-level mode or unparsable text all give "fullscreen", and the call still returns
  // true.
  const std::vector<Case> cases = {
      {R"({"window": {"mode": "windowed"}})", "windowed"},
      {R"({"window": {"mode": "borderless", "width": 800}})", "borderless"},
      {R"({"window": {"mode": "Borderless"}})", "fullscreen"},
      {R"({"window": {"mode": 1}})", "fullscreen"},
      {R"({"window": "windowed"})", "fullscreen"},
      {R"({"mode": "windowed"})", "fullscreen"},
      {"{oops", "fullscreen"},
  };
  for (const Case& c : cases) {
    put(c.text);
    std::string mode;
    EXPECT_TRUE(ClientConfig::read_window_mode(game_, mode)) << c.text;
    EXPECT_EQ(mode, c.mode) << c.text;
  }
}

TEST_F(ClientConfigFile, WriteFontRefusesUnknownIdsAndKeepsTheFile) {
  put(golden("client_config_game.json"));
  // Each of these ids, including one with a leading space, is refused, and the file stays
  // byte-identical; an empty id is accepted and stored as "default".
  for (const char* id : {"Arial", "comic_sans", " arial"}) {
    EXPECT_FALSE(ClientConfig::write_font(game_, id)) << id;
  }
  EXPECT_EQ(read_text_file(path_), golden("client_config_game.json"));

  ASSERT_TRUE(ClientConfig::write_font(game_, ""));
  EXPECT_EQ(written()["font"], "default");
}

TEST_F(ClientConfigFile, WriteWindowModeMakesWindowAnObjectAndNormalises) {
  struct Case {
    std::string before;
    std::string mode;
    json window;
  };
  // A window that is a string or an array becomes an object holding only mode. An existing object
  // keeps its other members, such as width 800. "Borderless" or an empty mode is stored as
  // "fullscreen". Each write also leaves version 1 in a file that had none.
  const std::vector<Case> cases = {
      {R"({"window": "fullscreen"})", "windowed", {{"mode", "windowed"}}},
      {R"({"window": [1, 2]})", "borderless", {{"mode", "borderless"}}},
      {R"({"window": {"mode": "windowed", "width": 800}})", "Borderless", {{"mode", "fullscreen"}, {"width", 800}}},
      {R"({})", "", {{"mode", "fullscreen"}}},
  };
  for (const Case& c : cases) {
    put(c.before);
    ASSERT_TRUE(ClientConfig::write_window_mode(game_, c.mode)) << c.before;
    const json after = written();
    EXPECT_EQ(after["window"], c.window) << c.before;
    EXPECT_EQ(after["version"], 1) << c.before;
  }
}

// The game reads "version" as an integer, so the launcher keeps a numeric
// value as an integer and writes 1 for anything it cannot read as a number.
TEST_F(ClientConfigFile, WritesKeepVersionAsAnInteger) {
  struct Case {
    std::string version;
    json expected;
  };
  // Numbers are cut toward zero: "2.9" becomes 2 and "-1.5" becomes -1. 1e300 is clamped to the
  // int64 maximum, and the uint64 maximum stays as it is. true gives 1 and false gives 0. A
  // string, null, an array or an object gives 1.
  const std::vector<Case> cases = {
      {"3", 3},
      {"-2", -2},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"2.9", 2},
      {"-1.5", -1},
      {"1e300", std::numeric_limits<std::int64_t>::max()},
      {"true", 1},
      {"false", 0},
      {R"("3")", 1},
      {"null", 1},
      {"[3]", 1},
      {R"({"major": 3})", 1},
  };
  for (const Case& c : cases) {
    // game_member holds non-ASCII text so each case also checks that a member the launcher does
    // not know survives the rewrite unchanged.
    put(R"({"version": )" + c.version + R"(, "game_member": {"keep": "мне"}})");
    ASSERT_TRUE(ClientConfig::write_font(game_, "arial")) << c.version;
    const json after = written();
    EXPECT_TRUE(after["version"].is_number_integer()) << c.version;
    EXPECT_EQ(after["version"], c.expected) << c.version;
    EXPECT_EQ(after["game_member"], json({{"keep", "мне"}})) << c.version;
  }
}

TEST_F(ClientConfigFile, UnreadableFileIsReplacedByTheLaunchersMembers) {
  // Unparsable text, a top-level array, a leading comment or an empty file: the write still
  // succeeds, and the result equals a freshly created file, so nothing of the old text is kept.
  for (const std::string text : {"{oops", "[1, 2]", "// comment\n{}", ""}) {
    put(text);
    ASSERT_TRUE(ClientConfig::write_font(game_, "arial")) << text;
    EXPECT_EQ(read_text_file(path_), golden("client_config_new.json")) << text;
  }
}

// The game folder can hold a planted client_config.json (the CDN may list it).
// Over the limits it reads as the defaults and is replaced by what the
// launcher writes: never printed back (an 80,000-deep member used to crash
// Play and a 20,000-deep one to come back as 800 MB). At the limit, every
// member of the game survives.
TEST_F(ClientConfigFile, FilesOverTheLimitsAreReplacedNotRewritten) {
  const std::string font = R"("font": "tahoma", "window": {"mode": "windowed"})";
  struct Case {
    std::string name;
    std::string text;
    std::string reason;
  };
  // 64 levels is the deepest file accepted and 65 the first refused. An empty reason marks an
  // accepted file and also sets refused below.
  const std::vector<Case> cases = {
      {"64 levels", test::object_nested_to(64, font), ""},
      {"65 levels", test::object_nested_to(65, font), "nested deeper than 64 levels"},
      {"80,000 levels", test::object_nested_to(80000, font), "nested deeper than 64 levels"},
      {"over 16 MiB", test::kOversize, "larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_json_file(path_, c.text);
    const bool refused = !c.reason.empty();
    test::LogCapture log;
    std::string read;
    std::string mode;
    EXPECT_TRUE(ClientConfig::read_font(game_, read));
    EXPECT_EQ(read, refused ? "default" : "tahoma");
    EXPECT_TRUE(ClientConfig::read_window_mode(game_, mode));
    EXPECT_EQ(mode, refused ? "fullscreen" : "windowed");
    // The "ignoring" line must appear for refused files and must not appear for the 64-level file.
    EXPECT_EQ(log.has("client config: ignoring " + path_ + ": " + c.reason), refused);

    ASSERT_TRUE(ClientConfig::write_font(game_, "arial"));
    if (refused) {
      EXPECT_EQ(read_text_file(path_), golden("client_config_new.json"));
    } else {
      // For the accepted file the expected result is the parsed original with font set to "arial"
      // and version added as 1, which shows every level of nesting is kept.
      json expected = json::parse(c.text);
      expected["font"] = "arial";
      expected["version"] = 1;
      EXPECT_EQ(written(), expected);
    }
  }
}

TEST_F(ClientConfigFile, FailedWriteReturnsFalseAndLeavesThingsAsTheyWere) {
  // The game folder named here does not exist; both writes fail and must not create it.
  EXPECT_FALSE(ClientConfig::write_font(dir_.file("missing"), "arial"));
  EXPECT_FALSE(ClientConfig::write_window_mode(dir_.file("missing"), "windowed"));
  EXPECT_FALSE(fs::exists(dir_.file("missing")));

  // A folder where the file belongs: reading gives defaults, writing fails.
  fs::create_directory(path_);
  std::string font;
  EXPECT_TRUE(ClientConfig::read_font(game_, font));
  EXPECT_EQ(font, "default");
  EXPECT_FALSE(ClientConfig::write_font(game_, "arial"));
  EXPECT_FALSE(ClientConfig::write_window_mode(game_, "windowed"));
  EXPECT_TRUE(fs::is_directory(path_));
}

}  // namespace
}  // namespace zelvo::launcher
