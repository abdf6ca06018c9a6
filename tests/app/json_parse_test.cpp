/*
 * Tests JSON reading against its depth, size and syntax limits, and how the outcome is reported.
 * parse_json returns a JsonStatus and, on any outcome other than Parsed, leaves the output value
 * untouched and writes a reason. On Parsed it leaves the reason as it was. parse_json_lenient
 * reduces this to a bool plus a refusal reason. read_json_file applies the same checks to a file
 * under its own 16 MiB cap, and limit_text renders a cap for those reasons.
 */
#include "app/json_parse.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/hostile_input.hpp"
#include "tests/support/temp_dir.hpp"

namespace zelvo::launcher {
namespace {

using test::nested_arrays;
using test::object_nested_to;
using test::TempDir;
using test::write_text_file;

// 1 << 20 is 1048576 bytes, which the refusal reason names as "1 MiB".
constexpr std::size_t kLimit = 1 << 20;
// Nesting of 64 levels parses and 65 is refused, for arrays and objects alike.
const std::string kTooDeep = "nested deeper than 64 levels";

TEST(ParseJson, LimitsAndSyntaxDecideTheOutcome) {
  // The 100 brackets sit inside a string literal, so they are content, not nesting; counting them
  // would give 101 levels and a refusal.
  const std::string bracket_string = "\"" + std::string(100, '[') + "\"";
  struct Case {
    std::string name;
    std::string text;
    JsonStatus status;
    std::string reason;
  };
  // The size rows hinge on the two quotes: kLimit - 2 characters plus 2 quotes is exactly kLimit
  // bytes and is accepted, while kLimit - 1 plus 2 is one byte over and is refused.
  const std::vector<Case> cases = {
      {"64 levels", nested_arrays(64), JsonStatus::Parsed, ""},
      {"65 levels", nested_arrays(65), JsonStatus::Refused, kTooDeep},
      {"objects, 64 levels", object_nested_to(64, "\"a\": 1"), JsonStatus::Parsed, ""},
      {"objects, 65 levels", object_nested_to(65, "\"a\": 1"), JsonStatus::Refused, kTooDeep},
      {"80,000 levels", nested_arrays(80000), JsonStatus::Refused, kTooDeep},
      // An unfinished document is refused before anything is built.
      {"80,000 opened", std::string(80000, '['), JsonStatus::Refused, kTooDeep},
      {"80,000 objects opened", [] {
         std::string s;
         // Each round opens an object and a key but gives no value, so the text never ends; it is
         // still refused for depth, not reported as invalid.
         for (int i = 0; i < 80000; ++i) s += "{\"a\":";
         return s;
       }(), JsonStatus::Refused, kTooDeep},
      {"brackets inside strings", "[" + bracket_string + "]", JsonStatus::Parsed, ""},
      {"escaped quote keeps the string open",
       "[\"\\\"" + std::string(100, '{') + "\\\\\"]", JsonStatus::Parsed, ""},
      {"exactly the size limit", "\"" + std::string(kLimit - 2, 'x') + "\"", JsonStatus::Parsed, ""},
      {"one byte over the size limit", "\"" + std::string(kLimit - 1, 'x') + "\"",
       JsonStatus::Refused, "larger than 1 MiB"},
      {"not JSON", "<html>502</html>", JsonStatus::Invalid, "not valid JSON"},
      {"comment", "{\"a\": 1 /* c */}", JsonStatus::Invalid, "not valid JSON"},
      {"empty", "", JsonStatus::Invalid, "not valid JSON"},
      // The scan counts these as 62 levels; the parser stops at the first ']'.
      {"closers first", "]]]]" + nested_arrays(66), JsonStatus::Invalid, "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset so the checks below can see which outputs parse_json wrote: a failure must keep
    // "untouched", and a success must keep "stale".
    nlohmann::json out = "untouched";
    std::string reason = "stale";
    EXPECT_EQ(parse_json(c.text, kLimit, out, &reason), c.status);
    if (c.status == JsonStatus::Parsed) {
      EXPECT_FALSE(out.is_discarded());
      EXPECT_EQ(reason, "stale");
      // What is accepted can be printed and copied (both recurse).
      const nlohmann::json copy = out;
      EXPECT_FALSE(copy.dump(2).empty());
    } else {
      EXPECT_EQ(out, "untouched");
      EXPECT_EQ(reason, c.reason);
    }
  }
}

TEST(ParseJson, OrderedDocumentsKeepTheirMemberOrder) {
  nlohmann::ordered_json out;
  // ordered_json keeps members in the order read, so "z" is dumped before "a".
  ASSERT_EQ(parse_json(R"({"z": 1, "a": 2})", kLimit, out), JsonStatus::Parsed);
  EXPECT_EQ(out.dump(), R"({"z":1,"a":2})");
  // The depth refusal holds for the ordered type as well.
  EXPECT_EQ(parse_json(nested_arrays(65), kLimit, out), JsonStatus::Refused);
}

TEST(ParseJson, LenientFormTellsARefusalFromText) {
  nlohmann::json out;
  std::string refused = "stale";
  // A refusal sets the reason; a syntax error below clears it to "", which is how a caller tells
  // the two apart.
  EXPECT_FALSE(parse_json_lenient(nested_arrays(65), kLimit, out, &refused));
  EXPECT_EQ(refused, kTooDeep);
  EXPECT_FALSE(parse_json_lenient("not json", kLimit, out, &refused));
  EXPECT_EQ(refused, "");
  // Reset so the next check shows that a success also clears the reason.
  refused = "stale";
  EXPECT_TRUE(parse_json_lenient("[1]", kLimit, out, &refused));
  EXPECT_EQ(refused, "");
  EXPECT_EQ(out, nlohmann::json::array({1}));
}

TEST(ReadJsonFile, FilesOverTheLimitsAreRefusedUnread) {
  TempDir dir;
  write_text_file(dir.file("ok.json"), R"({"a": [1]})");
  write_text_file(dir.file("deep.json"), object_nested_to(80000));
  // The file is written to exceed read_json_file's cap, which is larger than kLimit.
  test::write_json_file(dir.file("huge.json"), test::kOversize);
  write_text_file(dir.file("bad.json"), "{,}");
  struct Case {
    const char* name;
    JsonStatus status;
    std::string reason;
  };
  for (const Case& c : {Case{"ok.json", JsonStatus::Parsed, ""},
                        Case{"deep.json", JsonStatus::Refused, kTooDeep},
                        Case{"huge.json", JsonStatus::Refused, "larger than 16 MiB"},
                        Case{"bad.json", JsonStatus::Invalid, "not valid JSON"},
                        Case{"missing.json", JsonStatus::Unreadable, "cannot be read"}}) {
    SCOPED_TRACE(c.name);
    nlohmann::json out;
    std::string reason;
    // reason starts empty, so the Parsed row expecting "" also shows that success writes no
    // reason.
    EXPECT_EQ(read_json_file(dir.file(c.name), out, &reason), c.status);
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(LimitText, MebibytesOrBytes) {
  // 16 * 1024 * 1024 = 16777216 bytes prints as mebibytes; 1000 is less than one MiB and prints as
  // bytes.
  EXPECT_EQ(limit_text(16 * 1024 * 1024), "16 MiB");
  EXPECT_EQ(limit_text(64 * 1024 * 1024), "64 MiB");
  EXPECT_EQ(limit_text(1000), "1000 bytes");
}

}  // namespace
}  // namespace zelvo::launcher
