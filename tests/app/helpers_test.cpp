/*
 * Checks the URL and path helpers, the cache-busting queries and the size text against tables of
 * inputs and expected results. Each table loop streams the failing input into its assertion, so
 * one run reports every mismatched row rather than stopping at the first. The only outside state
 * is the system clock, which add_time_query is checked against by reading it just before and just
 * after the call.
 */
#include "app/helpers.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelvo::launcher {
namespace {

// One row of the JoinUrl and JoinPath tables: the base, the relative part and the joined result
// expected from them.
struct JoinCase {
  std::string base;
  std::string rel;
  std::string expected;
};

TEST(JoinUrl, JoinsWithExactlyOneSlash) {
  const std::vector<JoinCase> cases = {
      {"https://cdn.example", "launcher/ping.txt", "https://cdn.example/launcher/ping.txt"},
      {"https://cdn.example/", "/launcher/ping.txt", "https://cdn.example/launcher/ping.txt"},
      {"https://cdn.example/", "launcher/ping.txt", "https://cdn.example/launcher/ping.txt"},
      {"https://cdn.example", "/launcher/ping.txt", "https://cdn.example/launcher/ping.txt"},
      // Only one leading slash of rel is dropped.
      {"https://cdn.example/", "//x", "https://cdn.example//x"},
      {"", "/launcher/ping.txt", "/launcher/ping.txt"},
      {"", "", ""},
      {"https://cdn.example", "", "https://cdn.example"},
      {"https://cdn.example/", "", "https://cdn.example/"},
  };
  for (const JoinCase& c : cases) {
    EXPECT_EQ(join_url(c.base, c.rel), c.expected) << c.base << " + " << c.rel;
  }
}

// Only rel's backslashes become '/', the base keeps its own, so "D:\\games" + "data\\x.dat" gives
// "D:\\games/data/x.dat"; the Cyrillic row shows multibyte UTF-8 around a backslash passes through
// unharmed.
TEST(JoinPath, TurnsBackslashesOfTheRelativePartIntoSlashes) {
  const std::vector<JoinCase> cases = {
      {"/games/gta", "z/verify_cache.bin", "/games/gta/z/verify_cache.bin"},
      {"/games/gta/", "z/verify_cache.bin", "/games/gta/z/verify_cache.bin"},
      {"C:\\games\\", "z/verify_cache.bin", "C:\\games\\z/verify_cache.bin"},
      {"/games/gta", "models\\gta3.img", "/games/gta/models/gta3.img"},
      // The base keeps its own separators; a leading separator of rel stays.
      {"D:\\games", "data\\x.dat", "D:\\games/data/x.dat"},
      {"/games/", "/z/a", "/games//z/a"},
      // An empty base returns rel untouched, backslashes included.
      {"", "z\\a.txt", "z\\a.txt"},
      {"/игры/Зелво", "аудио\\звук.wav", "/игры/Зелво/аудио/звук.wav"},
  };
  for (const JoinCase& c : cases) {
    EXPECT_EQ(join_path(c.base, c.rel), c.expected) << c.base << " + " << c.rel;
  }
}

// One table serves both functions: a root keeps its separator ("/cdn.json" gives "/",
// "D:\\cdn.json" gives "D:\\"), a UNC path counts as absolute, and a name without a separator has
// parent "".
TEST(ParentPath, CutsAtTheLastSeparatorAndKeepsRoots) {
  struct Case {
    std::string path;
    std::string parent;
    bool absolute;
  };
  const std::vector<Case> cases = {
      {"/srv/cdn/cdn.json", "/srv/cdn", true},
      {"C:\\Games\\Zelvo/cdn.json", "C:\\Games\\Zelvo", true},
      {"/cdn.json", "/", true},
      {"C:/cdn.json", "C:/", true},
      {"D:\\cdn.json", "D:\\", true},
      {"\\\\server\\share\\cdn.json", "\\\\server\\share", true},
      {"cdn.json", "", false},
      {"certs/ca.pem", "certs", false},
      // Drive-relative: not anchored at the root of the drive.
      {"C:ca.pem", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
    EXPECT_EQ(is_absolute_path(c.path), c.absolute) << c.path;
  }
}

TEST(AddTimeQuery, AppendsCurrentMillisecondsWithTheRightSeparator) {
  struct Case {
    std::string url;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"https://cdn.example/launcher/update.json", "https://cdn.example/launcher/update.json?t="},
      {"https://cdn.example/f.json?a=1", "https://cdn.example/f.json?a=1&t="},
  };
  // Milliseconds since the epoch on system_clock, the scale the stamp in the URL is compared on.
  const auto now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  for (const Case& c : cases) {
    // The call lies between two clock reads, so the stamp can be bounded without knowing its exact
    // value.
    const long long before = now_ms();
    const std::string url = add_time_query(c.url);
    const long long after = now_ms();
    // rfind with position 0 is a prefix test: '?' starts the query of a plain URL, '&' extends an
    // existing one.
    ASSERT_EQ(url.rfind(c.prefix, 0), 0u) << url;
    const std::string digits = url.substr(c.prefix.size());
    ASSERT_FALSE(digits.empty());
    // Nothing but digits may follow the prefix; stoll alone would accept trailing text after
    // leading digits.
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << url;
    const long long stamp = std::stoll(digits);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
  }
}

// The same '?' or '&' rule as add_time_query, but with a fixed md5 value and no time, so equal
// digests give equal URLs.
TEST(AddDigestQuery, NamesTheBuildInsteadOfTheTime) {
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(add_digest_query("https://cdn.example/u.exe", md5), "https://cdn.example/u.exe?md5=" + md5);
  EXPECT_EQ(add_digest_query("https://cdn.example/u.exe?a=1", md5), "https://cdn.example/u.exe?a=1&md5=" + md5);
}

// Negative sizes, including the int64 minimum, show as "0 МБ"; below 1073741824 bytes whole MiB
// are rounded, so 1073741823 becomes "1024 МБ" yet stays in МБ; from there GiB with one decimal,
// 1610612736 / 2^30 = 1.5, and the int64 maximum just under 2^63 rounds to 2^33 = 8589934592.0.
TEST(SizeText, MegabytesBelowOneGibibyteElseGibibytesWithOneDecimal) {
  struct Case {
    std::int64_t bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {-5, "0 МБ"},
      {std::numeric_limits<std::int64_t>::min(), "0 МБ"},
      {0, "0 МБ"},
      {524287, "0 МБ"},
      {524288, "0 МБ"},  // half a MiB rounds to even
      {1048576, "1 МБ"},
      {536870912, "512 МБ"},
      {1073741823, "1024 МБ"},
      {1073741824, "1.0 ГБ"},
      {1610612736, "1.5 ГБ"},
      {5368709120, "5.0 ГБ"},
      {std::numeric_limits<std::int64_t>::max(), "8589934592.0 ГБ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(size_text(c.bytes), c.expected) << c.bytes;
  }
}

}  // namespace
}  // namespace zelvo::launcher
