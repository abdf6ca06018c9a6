/*
 * Tests parse_update_info and is_newer_version. parse_update_info reads one platform tag's entry
 * from an update document, checking member types and a nesting limit. is_newer_version compares
 * dotted versions part by part as whole numbers.
 */
#include "net/self_update.hpp"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/hostile_input.hpp"

namespace zelvo::launcher {
namespace {

// A minimal valid entry, wrapped by object_nested_to at various depths for the nesting cases.
const std::string kLinuxEntry = R"("linux": {"version": "1", "url": "u"})";

// Numeric versions become text with six decimals, so 48 reads as "48.000000". Members of other
// types are skipped unless they are required, and refused names only the depth limit.
TEST(ParseUpdateInfoTest, ReadsTheEntryOfTheTagWithTypedMembers) {
  const struct {
    const char* name;
    std::string text;
    bool ok;
    UpdateInfo expected;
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
    // The marker values and the stale refusal show that refused is rewritten on every call, to
    // empty unless the depth limit was hit.
    UpdateInfo info{"keep", "keep", "keep"};
    std::string refused = "stale";
    ASSERT_EQ(parse_update_info(c.text, "linux", info, &refused), c.ok);
    EXPECT_EQ(refused, c.refused);
    if (!c.ok) continue;
    EXPECT_EQ(info.version, c.expected.version);
    EXPECT_EQ(info.url, c.expected.url);
    EXPECT_EQ(info.md5, c.expected.md5);
  }
}

// 0.5 is older than 0.47 because 5 < 47, and 0.047 equals it because 047 is 47. Trailing zero
// parts change nothing, and non-numeric parts are never newer. 100000000000000000000 beats
// 99999999999999999999 even past 64 bits.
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

}  // namespace
}  // namespace zelvo::launcher
