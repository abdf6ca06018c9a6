/*
 * Tests reading the launcher's update entry. parse_update_info picks the entry of one tag from a
 * JSON object and fills an UpdateInfo, and is_newer_version compares dotted versions.
 * update_download_url and update_entry_refusal decide where the build comes from and whether it
 * may be installed. Each table case expects an exact outcome, including the reason given for input
 * nested too deep.
 */
#include "net/update_info.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/hostile_input.hpp"

namespace zelvo::launcher {
namespace {

// The innermost member that object_nested_to wraps in levels of objects; 64 levels still parse,
// and 65 are refused with a reason.
const std::string kLinuxEntry = R"("linux": {"version": "1", "url": "u"})";

TEST(ParseUpdateInfoTest, ReadsTheEntryOfTheTagWithTypedMembers) {
  struct Fields {
    std::string version;
    std::string url;
    std::string md5;
  };
  const struct {
    const char* name;
    std::string text;
    bool ok;
    Fields expected;
    // Left empty for every case but the depth ones: other failures set no reason.
    std::string refused = {};
  } cases[] = {
      {"string members",
       R"({"pc": {"version": "9.9", "url": "/win.exe"},
           "linux": {"version": "0.48", "url": "/launcher/linux/ZelvoLauncher", "md5": "abc"}})",
       true, {"0.48", "/launcher/linux/ZelvoLauncher", "abc"}},
      {"integer version", R"({"linux": {"version": 48, "url": "u"}})", true, {"48.000000", "u", ""}},
      {"float version", R"({"linux": {"version": 0.5, "url": "u"}})", true, {"0.500000", "u", ""}},
      {"members of other types are ignored",
       R"({"linux": {"version": "1", "url": "u", "md5": 5, "extra": []}})", true, {"1", "u", ""}},
      {"only the Windows entry", R"({"pc": {"version": "0.48", "url": "u"}})", false, {}},
      {"no url", R"({"linux": {"version": "0.48"}})", false, {}},
      {"empty version", R"({"linux": {"version": "", "url": "u"}})", false, {}},
      {"version of the wrong type", R"({"linux": {"version": true, "url": "u"}})", false, {}},
      {"url of the wrong type", R"({"linux": {"version": "1", "url": 7}})", false, {}},
      {"entry not an object", R"({"linux": "0.48"})", false, {}},
      {"root not an object", R"([{"linux": {"version": "1", "url": "u"}}])", false, {}},
      {"comments are not JSON", R"({/* c */ "linux": {"version": "1", "url": "u"}})", false, {}},
      {"syntax error", R"({"linux": {"version": "1", "url": "u")", false, {}},
      {"64 levels", test::object_nested_to(64, kLinuxEntry), true, {"1", "u", ""}},
      {"65 levels", test::object_nested_to(65, kLinuxEntry), false, {},
       "nested deeper than 64 levels"},
      {"80,000 levels", test::object_nested_to(80000, kLinuxEntry), false, {},
       "nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateInfo info;
    // The fields and the reason are prefilled so the checks prove parse_update_info overwrites
    // them. A missing md5 becomes empty on success, and refused is cleared unless there is a depth
    // reason. A number given as the version is written with six decimals, so 48 becomes 48.000000.
    info.version = info.url = info.md5 = "keep";
    std::string refused = "stale";
    ASSERT_EQ(parse_update_info(c.text, "linux", info, &refused), c.ok);
    EXPECT_EQ(refused, c.refused);
    if (!c.ok) continue;
    EXPECT_EQ(info.version, c.expected.version);
    EXPECT_EQ(info.url, c.expected.url);
    EXPECT_EQ(info.md5, c.expected.md5);
  }
}

// What an update brings is shown to the player as plain text, bounded; its
// size only when it is a byte count.
TEST(ParseUpdateInfoTest, NotesAndSizeAreTypeCheckedPlainAndBounded) {
  const auto entry = [](const std::string& members) {
    // members must begin with a comma, as they follow the url member inside the entry.
    return R"({"linux": {"version": "0.48", "url": "u")" + members + "}}";
  };
  std::string long_notes;
  // Each я is two bytes in UTF-8, so the 1200-character notes are 2400 bytes. The expected text
  // keeps 1000 characters, or 2000 bytes, plus an ellipsis, which proves the cut counts
  // characters.
  for (int i = 0; i < 1200; ++i) long_notes += "я";
  std::string cut;
  for (int i = 0; i < 1000; ++i) cut += "я";
  struct Case {
    const char* name;
    std::string members;
    std::string notes;
    std::int64_t size;
  };
  // size stays -1 when it is absent or is not a non-negative integer within int64; 0 is a real
  // size. Tabs, BEL and U+0085 become spaces, CR is dropped and LF is kept.
  const Case cases[] = {
      {"neither", "", "", -1},
      {"both", R"(, "notes": "Пинг серверов\nИзбранное", "size": 12582912)", "Пинг серверов\nИзбранное", 12582912},
      {"markup stays text", R"(, "notes": "<b>bold</b> &amp;")", "<b>bold</b> &amp;", -1},
      {"controls become blanks, CR goes", R"(, "notes": "a\r\nb\tc\u0007d\u0085e")", "a\nb c d e", -1},
      {"cut after 1000 characters", R"(, "notes": ")" + long_notes + "\"", cut + "…", -1},
      {"notes of the wrong type", R"(, "notes": ["x"], "size": "12")", "", -1},
      {"a negative size", R"(, "size": -5)", "", -1},
      {"a fractional size", R"(, "size": 12.5)", "", -1},
      {"a size beyond 64 bits signed", R"(, "size": 18446744073709551615)", "", -1},
      {"zero bytes", R"(, "size": 0)", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateInfo info;
    ASSERT_TRUE(parse_update_info(entry(c.members), "linux", info));
    EXPECT_EQ(info.notes, c.notes);
    EXPECT_EQ(info.size, c.size);
  }
}

TEST(IsNewerVersionTest, ComparesComponentsAsWholeNumbers) {
  const struct {
    const char* remote;
    const char* local;
    bool newer;
  } cases[] = {
      {"0.48", "0.47", true},     {"0.47", "0.47", false},   {"0.47.1", "0.47", true},
      {"0.47.0", "0.47", false},  {"1.0", "0.47", true},     {"0.5", "0.47", false},
      {"0.47b", "0.47", false},   {"0.46", "0.47", false},   {"48.000000", "0.47", true},
      {"0.047", "0.47", false},   {"", "0.47", false},       {"v1.0", "0.47", false},
      {"0.100000000000000000000", "0.99999999999999999999", true},
      {"0.47", "0.47.0.1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_version(c.remote, c.local), c.newer) << c.remote << " vs " << c.local;
  }
}

// Only a build fetched over HTTPS and checked against a well-formed digest
// may replace the launcher; a path on a plain-HTTP node is plain HTTP too.
TEST(UpdateEntryRefusalTest, NeedsHttpsAndALowerCaseHexDigest) {
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  const std::string not_https = "the build is not served over https";
  const struct {
    std::string host;
    std::string url;
    std::string md5;
    std::string download_url;
    std::string refusal;
  } cases[] = {
      {"https://node", "/launcher/linux/L", md5, "https://node/launcher/linux/L", ""},
      {"http://node", "https://files.example.org/L", md5, "https://files.example.org/L", ""},
      {"http://node", "/launcher/linux/L", md5, "http://node/launcher/linux/L", not_https},
      {"https://node", "http://files.example.org/L", md5, "http://files.example.org/L", not_https},
      {"https://node", "HTTPS://files.example.org/L", md5, "https://node/HTTPS://files.example.org/L",
       ""},
      {"https://node", "/L", "", "https://node/L",
       "the md5 '' is not 32 lower-case hexadecimal characters"},
      {"https://node", "/L", md5 + "0", "https://node/L",
       "the md5 '" + md5 + "0' is not 32 lower-case hexadecimal characters"},
      {"https://node", "/L", "0123456789abcdef0123456789abcdeg", "https://node/L",
       "the md5 '0123456789abcdef0123456789abcdeg' is not 32 lower-case hexadecimal characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + c.url + " " + c.md5);
    const std::string download_url = update_download_url(c.host, c.url);
    EXPECT_EQ(download_url, c.download_url);
    EXPECT_EQ(update_entry_refusal(download_url, c.md5), c.refusal);
  }
}

}  // namespace
}  // namespace zelvo::launcher
