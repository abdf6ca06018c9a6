/*
 * Checks LauncherSettings::load and save against a launcher.json in a temporary folder, together
 * with the kSettingRows table that links each JSON key to a member. Load never reports failure: a
 * missing, malformed, oversized or too deeply nested file gives the default record, and a member
 * is taken only when its JSON type matches exactly. Save writes fixed golden bytes and drops empty
 * nickname overrides and legacy or unknown keys. If the target cannot be written, save returns
 * false and the previous file stays; a symbolic link is written through into its target. sample_of
 * builds test data for any row, so one loop covers the whole table.
 */
#include "config/launcher_settings.hpp"

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "tests/config/golden.hpp"
#include "tests/support/hostile_input.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {

// GoogleTest uses this to print a record when an equality check fails. It sits in the record's own
// namespace so argument-dependent lookup finds it, and unset optionals print as "absent" so they
// cannot be mistaken for false or 0.
void PrintTo(const LauncherSettings& s, std::ostream* os) {
  *os << "{nickname=" << s.nickname << " game_dir=" << s.game_dir << " last_server=" << s.last_server
      << " restore_files=" << s.restore_files << " battery_opt_dismissed=" << s.battery_opt_dismissed
      << " cache_in_root=" << (s.cache_in_root ? (*s.cache_in_root ? "true" : "false") : "absent")
      << " parallel_downloads="
      << (s.parallel_downloads ? std::to_string(*s.parallel_downloads) : std::string("absent"))
      << " fullscreen=" << s.fullscreen << " region=" << s.region << " window_mode=" << s.window_mode
      << " server_nicknames={";
  for (const auto& [key, value] : s.server_nicknames) *os << key << ":" << value << ",";
  *os << "}}";
}

namespace {

namespace fs = std::filesystem;
using test::golden;
using test::read_text_file;
using test::TempDir;
using test::write_text_file;

// Sets most members away from their defaults, with Cyrillic text, spaces and embedded quotes, so
// save and load must handle UTF-8 and JSON escaping.
LauncherSettings full_record() {
  LauncherSettings s;
  s.nickname = "Павел_Зорин";
  s.game_dir = "/home/игрок/Игры/GTA San Andreas";
  s.last_server = "127.61.44.10:7777";
  s.restore_files = true;
  s.cache_in_root = false;
  s.fullscreen = true;
  s.region = "ru";
  s.window_mode = "borderless";
  s.server_nicknames = {{"127.61.44.10:7777", "Pavel_Zorin"},
                        {"Zelvo RP", "Zorin"},
                        {"zelvo-2", "Зорин"},
                        {"Сервер 3", "Паша \"Зорин\""}};
  return s;
}

class SettingsFile : public ::testing::Test {
 protected:
  // Replaces the file with exactly this text before loading, so each case starts from nothing but
  // its own input.
  LauncherSettings load_text(const std::string& text) {
    write_text_file(path_, text);
    return LauncherSettings::load(path_);
  }

  TempDir dir_;
  std::string path_ = dir_.file("launcher.json");
};

TEST_F(SettingsFile, SavesTheGoldenBytes) {
  ASSERT_TRUE(LauncherSettings{}.save(path_));
  EXPECT_EQ(read_text_file(path_), golden("launcher_defaults.json"));

  LauncherSettings record = full_record();
  // This override is set but empty, so launcher_full.json must match as if it were not there.
  record.server_nicknames["emptied"] = "";  // empty overrides are never written
  ASSERT_TRUE(record.save(path_));
  EXPECT_EQ(read_text_file(path_), golden("launcher_full.json"));
}

TEST_F(SettingsFile, RoundTripsNonAsciiValues) {
  ASSERT_TRUE(full_record().save(path_));
  EXPECT_EQ(LauncherSettings::load(path_), full_record());

  EXPECT_EQ(load_text(golden("launcher_defaults.json")), LauncherSettings{});
}

TEST_F(SettingsFile, MissingOrBrokenFilesGiveDefaults) {
  EXPECT_EQ(LauncherSettings::load(dir_.file("absent.json")), LauncherSettings{});
  // A folder given as the path also loads as the defaults.
  EXPECT_EQ(LauncherSettings::load(dir_.path()), LauncherSettings{}) << "a folder";

  const std::string good_prefix = R"({"nickname": "Pavel", "restore_files": true)";
  // Each text is broken in one way: a non-object top level, a trailing comma, a comment, a cut-off
  // end, text after the object, or an invalid 0xFF byte inside a string. The valid nickname in
  // good_prefix must not survive any of them: the whole file is dropped.
  const std::vector<std::string> texts = {
      "",
      R"(["nickname", "Pavel"])",
      R"("Pavel")",
      "null",
      good_prefix + ",}",
      good_prefix + ", /* note */ }",
      "// note\n" + good_prefix + "}",
      good_prefix,  // cut short, as by an interrupted save of an older version
      good_prefix + "} trailing",
      std::string(R"({"nickname": "Pa)") + "\xff" + R"(vel"})",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(load_text(text), LauncherSettings{}) << text;
  }
}

// A planted file over the limits reads as the defaults, says so in the log,
// and the next save writes the record, never the planted content.
TEST_F(SettingsFile, FilesOverTheLimitsGiveDefaultsAndALogLine) {
  const std::string nick = R"("nickname": "Pavel")";
  LauncherSettings pavel;
  pavel.nickname = "Pavel";
  struct Case {
    std::string name;
    std::string text;
    LauncherSettings expected;
    std::string reason;
  };
  // Only the 64-level file keeps its nickname. The others give a default record and a log line
  // whose text ends with the reason.
  const std::vector<Case> cases = {
      {"64 levels", test::object_nested_to(64, nick), pavel, ""},
      {"65 levels", test::object_nested_to(65, nick), {}, "nested deeper than 64 levels"},
      {"80,000 levels", test::object_nested_to(80000, nick), {}, "nested deeper than 64 levels"},
      {"over 16 MiB", test::kOversize, {}, "larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_json_file(path_, c.text);
    test::LogCapture log;
    EXPECT_EQ(LauncherSettings::load(path_), c.expected);
    EXPECT_EQ(log.has("settings: ignoring " + path_ + ": " + c.reason), !c.reason.empty());
    // The saved file must stay under 1000 bytes, which shows none of the planted content is
    // carried into the new file.
    ASSERT_TRUE(c.expected.save(path_));
    EXPECT_LT(fs::file_size(path_), 1000u);
  }
}

TEST_F(SettingsFile, TakesEachMemberOnlyWithItsExactType) {
  struct Case {
    std::string text;
    LauncherSettings expected;
  };
  auto with = [](auto change) {
    LauncherSettings s;
    change(s);
    return s;
  };
  // A boolean reset_modified overrides restore_files, and a non-boolean one is ignored. A number
  // is not a boolean and a string is not a number. parallel_downloads above the limit is clamped
  // to 1000, and a fraction is ignored. A repeated key keeps its last value. server_nicknames
  // drops empty and non-string values, and favourite_servers keeps the distinct non-empty strings
  // in std::set order.
  const std::vector<Case> cases = {
      {R"({"reset_modified": true})", with([](auto& s) { s.restore_files = true; })},
      {R"({"restore_files": false, "reset_modified": true})", with([](auto& s) { s.restore_files = true; })},
      {R"({"restore_files": true, "reset_modified": false})", with([](auto& s) { s.restore_files = false; })},
      {R"({"restore_files": true, "reset_modified": 1})", with([](auto& s) { s.restore_files = true; })},
      {R"({"restore_files": 1, "fullscreen": "true", "battery_opt_dismissed": null})", LauncherSettings{}},
      {R"({"cache_in_root": "yes"})", LauncherSettings{}},
      {R"({"cache_in_root": false})", with([](auto& s) { s.cache_in_root = false; })},
      {R"({"parallel_downloads": 6})", with([](auto& s) { s.parallel_downloads = 6; })},
      {R"({"parallel_downloads": 99999999999})", with([](auto& s) { s.parallel_downloads = 1000; })},
      {R"({"parallel_downloads": 2.5})", LauncherSettings{}},
      {R"({"parallel_downloads": "8"})", LauncherSettings{}},
      {R"({"nickname": 5, "game_dir": "/g", "region": ["ru"], "window_mode": {}, "last_server": "h:1"})",
       with([](auto& s) {
         s.game_dir = "/g";
         s.last_server = "h:1";
       })},
      {R"({"server_nicknames": {"A": "Pavel_Zorin", "B": "", "C": 5, "D": null}})",
       with([](auto& s) { s.server_nicknames = {{"A", "Pavel_Zorin"}}; })},
      {R"({"server_nicknames": {"A": "first", "A": "second"}})",
       with([](auto& s) { s.server_nicknames = {{"A", "second"}}; })},
      {R"({"server_nicknames": [["A", "Pavel"]], "unknown": 1})", LauncherSettings{}},
      {R"({"favourite_servers": ["b", "a", "", 5, null, "b"]})",
       with([](auto& s) { s.favourite_servers = {"a", "b"}; })},
      {R"({"favourite_servers": "a", "font": 3})", LauncherSettings{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load_text(c.text), c.expected) << c.text;
  }
}

// A value of the row's member other than its default, with its JSON text,
// and a JSON text of another type, which loading ignores.
struct RowSample {
  LauncherSettings record;
  std::string json;
  std::string wrong_type;
};

// Visits the row's member pointer and branches on the member's type. A string gets a non-ASCII
// value, a set gets two entries, a bool is flipped, optional<bool> becomes true, optional<int>
// becomes the row's max, and the map gets one pair. wrong_type is JSON of another type for the
// same key.
RowSample sample_of(const SettingRow& row) {
  RowSample sample;
  std::visit(
      [&](auto member) {
        auto& field = sample.record.*member;
        using Field = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, std::string> ||
                      std::is_same_v<Field, std::optional<std::string>>) {
          field = "Значение " + std::string(row.key);
          // Wrapping the field in std::optional lets one expression turn either a plain or an
          // optional string into quoted JSON.
          sample.json = "\"" + *std::optional<std::string>(field) + "\"";
          sample.wrong_type = "5";
        } else if constexpr (std::is_same_v<Field, std::set<std::string>>) {
          field = {"zelvo-1", "127.2.3.4:7777"};
          sample.json = R"(["zelvo-1", "127.2.3.4:7777"])";
          sample.wrong_type = R"({"zelvo-1": true})";
        } else if constexpr (std::is_same_v<Field, bool>) {
          field = !field;
          sample.json = field ? "true" : "false";
          sample.wrong_type = "1";
        } else if constexpr (std::is_same_v<Field, std::optional<bool>>) {
          field = true;
          sample.json = "true";
          sample.wrong_type = "\"true\"";
        } else if constexpr (std::is_same_v<Field, std::optional<int>>) {
          field = row.max;
          sample.json = std::to_string(row.max);
          sample.wrong_type = "\"" + std::to_string(row.max) + "\"";
        } else {
          field = {{"zelvo-1", "Pavel_Zorin"}};
          sample.json = R"({"zelvo-1": "Pavel_Zorin"})";
          sample.wrong_type = R"([["zelvo-1", "Pavel_Zorin"]])";
        }
      },
      row.member);
  return sample;
}

// Every key of launcher.json reads its member, takes only its own JSON type,
// and is written back under its name unless it is an older name.
TEST_F(SettingsFile, EveryRowOfTheTableRoundTrips) {
  for (const SettingRow& row : kSettingRows) {
    SCOPED_TRACE(std::string(row.key));
    const RowSample sample = sample_of(row);
    // The sample must differ from the defaults; otherwise the checks below could pass even if the
    // key were never read.
    ASSERT_NE(sample.record, LauncherSettings{});
    const std::string key = "\"" + std::string(row.key) + "\": ";

    EXPECT_EQ(load_text("{" + key + sample.json + "}"), sample.record);
    EXPECT_EQ(load_text("{" + key + sample.wrong_type + "}"), LauncherSettings{});

    ASSERT_TRUE(sample.record.save(path_));
    const std::string text = read_text_file(path_);
    // The key appears in the saved text only when row.written is set, yet reloading must still
    // give the sample, so a value read under an unwritten key is saved under another.
    EXPECT_EQ(text.find(key) != std::string::npos, row.written) << text;
    EXPECT_EQ(LauncherSettings::load(path_), sample.record);
  }
}

// The number of parallel downloads is kept only by a player who set it.
TEST_F(SettingsFile, ParallelDownloadsIsWrittenBackOnlyWhenSet) {
  // A loaded 6 survives a save; a default record, where the member is unset, writes no
  // parallel_downloads key at all.
  LauncherSettings loaded = load_text(R"({"parallel_downloads": 6})");
  ASSERT_TRUE(loaded.save(path_));
  EXPECT_EQ(LauncherSettings::load(path_).parallel_downloads, 6);
  ASSERT_TRUE(LauncherSettings{}.save(path_));
  EXPECT_EQ(read_text_file(path_).find("parallel_downloads"), std::string::npos);
}

TEST_F(SettingsFile, LegacyAndUnknownKeysAreDroppedAtTheNextSave) {
  // reset_modified is read as restore_files, the mistyped cache_in_root stays unset and so is not
  // written, and theme is unknown, so all three keys are gone from the saved file.
  LauncherSettings loaded = load_text(R"({"reset_modified": true, "cache_in_root": "yes", "theme": "dark"})");
  ASSERT_TRUE(loaded.save(path_));
  const std::string text = read_text_file(path_);
  EXPECT_NE(text.find("\"restore_files\": true"), std::string::npos) << text;
  for (const char* gone : {"reset_modified", "cache_in_root", "theme"}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  }
}

// Failures that root cannot bypass: a folder occupies the file's name, the
// folder is missing, or the folder is a regular file.
TEST_F(SettingsFile, FailedSaveReturnsFalseAndKeepsThePreviousFile) {
  ASSERT_TRUE(full_record().save(path_));
  const std::string before = read_text_file(path_);
  fs::create_directory(dir_.file("occupied"));
  // A directory in the file's place, a missing parent folder, and a parent that is a regular file
  // (path_ itself).
  const std::vector<std::string> targets = {dir_.file("occupied"), dir_.file("missing/launcher.json"),
                                            path_ + "/launcher.json"};
  for (const std::string& target : targets) {
    EXPECT_FALSE(LauncherSettings{}.save(target)) << target;
  }
  EXPECT_TRUE(fs::is_directory(dir_.file("occupied")));
  EXPECT_EQ(read_text_file(path_), before);
  EXPECT_EQ(LauncherSettings::load(path_), full_record());
}

// A player who write-protects the file keeps that protection.
TEST_F(SettingsFile, ReadOnlyFileIsNotReplacedAndTheLogSaysWhy) {
  write_text_file(path_, golden("launcher_full.json"));
  // Write permission is removed for everyone; owner_all is restored afterwards so TempDir can
  // delete the file.
  fs::permissions(test::fs_path(path_), fs::perms::owner_read | fs::perms::group_read);
  test::LogCapture log;
  EXPECT_FALSE(LauncherSettings{}.save(path_));
  EXPECT_EQ(read_text_file(path_), golden("launcher_full.json"));
  EXPECT_TRUE(log.has("settings: cannot save " + path_ + ": " + path_ + " is read-only"));
  fs::permissions(test::fs_path(path_), fs::perms::owner_all);
}

TEST_F(SettingsFile, SymlinkedFileIsSavedIntoItsTarget) {
  if (test::kWindows) GTEST_SKIP() << "symbolic links need a privilege on Windows";
  const std::string target = dir_.file("elsewhere/launcher.json");
  write_text_file(target, "{}");
  fs::create_symlink(test::fs_path(target), test::fs_path(path_));
  // The link must remain and its target must receive the golden bytes, the opposite of the client
  // config tests, where a link is replaced.
  ASSERT_TRUE(full_record().save(path_));
  EXPECT_TRUE(fs::is_symlink(test::fs_path(path_)));
  EXPECT_EQ(read_text_file(target), golden("launcher_full.json"));
}

TEST_F(SettingsFile, ReadOnlyFolderKeepsThePreviousFile) {
  // When the process can still write into a read-only folder, the save cannot be made to fail this
  // way, so the test is skipped.
  if (!test::read_only_folders_refuse_writes()) {
    GTEST_SKIP() << "root, or Windows, writes into read-only folders";
  }
  const std::string path = dir_.file("ro/launcher.json");
  write_text_file(path, golden("launcher_full.json"));
  // The folder keeps read and traverse permission but loses write permission, so nothing new can
  // be created beside the file; the save must return false and leave the old bytes.
  fs::permissions(dir_.file("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(LauncherSettings{}.save(path));
  EXPECT_EQ(read_text_file(path), golden("launcher_full.json"));
}

}  // namespace
}  // namespace zelvo::launcher
