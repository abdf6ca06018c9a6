/*
 * Tests FileManifest::parse against a table of manifest texts and against the optional chunks
 * member of an entry. Each ParseCase gives a text, the base_url and entries parse should yield,
 * and the reason it should report through its out parameter. The table covers object and array
 * roots, array-form entries, protection keys, integer sizes, dropped elements and the nesting
 * limit. The second test wraps one entry around varied chunks JSON and checks whether
 * chunks.present() reports it taken.
 */
#include "files/manifest.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/sha256.hpp"

#include "tests/support/hostile_input.hpp"

namespace zelvo::launcher {
namespace {

// One entry as the table expects it. Size -1 marks an entry with no usable size, and md5 "" one
// with no usable digest.
struct Expected {
  std::string path;
  std::string md5;
  std::int64_t size;
  bool is_protected;
};

struct ParseCase {
  const char* name;
  std::string text;
  std::string base_url;
  std::vector<Expected> files;
  std::string refused = {};  // the reason a document over the limits gives
};

// kEntry is an unclosed entry object whose deep member takes the nested arrays. The outer object,
// the files array and this entry make three levels. With 61 arrays the depth is exactly 64 and the
// entry is kept; 62 arrays reach 65, and the whole document is refused, including its base_url
// "b".
const std::string kEntry = R"({"path":"x","deep":)";

// An array-form entry reads as [path, md5, size]; extra elements are ignored and a non-string md5
// becomes "". protected, locked and verify set protection only as JSON true. skip_verify, editable
// and optional clear it and win over a set key, but protected:false does not clear locked (p8).
// Key names are case-sensitive (p9).
const std::vector<ParseCase> kCases = {
    {"object root with base and one entry",
     R"({"base_url":"https://cdn.example/files","files":[{"path":"a/b.txt","md5":"0123456789abcdef0123456789abcdef","size":10}]})",
     "https://cdn.example/files",
     {{"a/b.txt", "0123456789abcdef0123456789abcdef", 10, false}}},
    {"array root", R"([{"path":"x"},["y","d",3]])", "", {{"x", "", -1, false}, {"y", "d", 3, false}}},
    {"array forms: path only, wrong digest type, extra elements",
     R"([["only"],["n",5,7],["e","m",9,"extra",true]])",
     "",
     {{"only", "", -1, false}, {"n", "", 7, false}, {"e", "m", 9, false}}},
    {"protection keys: set, clear wins, booleans only",
     R"([{"path":"p1","protected":true,"skip_verify":true},
         {"path":"p2","locked":true},
         {"path":"p3","verify":"true"},
         {"path":"p4","verify":true},
         {"path":"p5","protected":1},
         {"path":"p6","locked":true,"editable":true},
         {"path":"p7","verify":true,"optional":true},
         {"path":"p8","protected":false,"locked":true},
         {"path":"p9","Protected":true}])",
     "",
     {{"p1", "", -1, false},
      {"p2", "", -1, true},
      {"p3", "", -1, false},
      {"p4", "", -1, true},
      {"p5", "", -1, false},
      {"p6", "", -1, false},
      {"p7", "", -1, false},
      {"p8", "", -1, true},
      {"p9", "", -1, false}}},
    {"size must be a JSON integer",
     R"([{"path":"f1","size":12.0},{"path":"f2","size":1e6},{"path":"f3","size":"123"},
         {"path":"f4","size":0},{"path":"f5","size":-5},{"path":"f6","size":18446744073709551615},
         {"path":"f7","size":9223372036854775807}])",
     "",
     {{"f1", "", -1, false},
      {"f2", "", -1, false},
      {"f3", "", -1, false},
      {"f4", "", 0, false},
      {"f5", "", -5, false},
      {"f6", "", -1, false},
      {"f7", "", 9223372036854775807LL, false}}},
    {"unusable elements dropped, order kept, duplicates kept",
     R"({"files":[{"path":"1"},{"path":""},{"md5":"x"},{"path":5},"str",7,null,true,[],[3],{"path":"2"},{"path":"1"}]})",
     "",
     {{"1", "", -1, false}, {"2", "", -1, false}, {"1", "", -1, false}}},
    {"md5 of the wrong type and case kept as written",
     R"([{"path":"a","md5":5},{"path":"b","md5":"ABC"},{"path":"c\\d.dll","md5":"NONE"}])",
     "",
     {{"a", "", -1, false}, {"b", "ABC", -1, false}, {"c\\d.dll", "NONE", -1, false}}},
    {"base_url of the wrong type, files not an array", R"({"base_url":5,"files":{"path":"a"}})", "", {}},
    {"base_url kept without files", R"({"base_url":"b"})", "b", {}},
    {"scalar roots", "\"text\"", "", {}},
    {"null root", "null", "", {}},
    {"empty body", "", "", {}},
    {"truncated JSON", R"({"files":[{"path":"a"})", "", {}},
    {"HTML error page", "<html><body>404 Not Found</body></html>", "", {}},
    {"comments are not JSON", "/* c */ [{\"path\":\"a\"}]", "", {}},
    {"64 levels", R"({"files":[)" + kEntry + test::nested_arrays(61) + "}]}", "", {{"x", "", -1, false}}},
    {"65 levels", R"({"base_url":"b","files":[)" + kEntry + test::nested_arrays(62) + "}]}", "", {},
     "nested deeper than 64 levels"},
    {"80,000 levels", test::nested_arrays(80000), "", {}, "nested deeper than 64 levels"},
};

TEST(FileManifestTest, ParsesTable) {
  for (const ParseCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // refused starts as "stale" to show parse always overwrites it, with "" for an accepted
    // document.
    std::string refused = "stale";
    const FileManifest m = FileManifest::parse(c.text, &refused);
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(m.base_url, c.base_url);
    // ASSERT ends this case on a count mismatch, so the loop below never indexes past m.files.
    ASSERT_EQ(m.files.size(), c.files.size());
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(m.files[i].path, c.files[i].path);
      EXPECT_EQ(m.files[i].md5, c.files[i].md5);
      EXPECT_EQ(m.files[i].size, c.files[i].size);
      EXPECT_EQ(m.files[i].is_protected, c.files[i].is_protected);
    }
  }
}

// An entry's chunk index is an optional shortcut: taken only when every
// member has the right type and form; launchers without it read the entry
// as before.
TEST(FileManifestTest, ChunksMemberIsTakenOnlyWhenWellFormed) {
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  const std::string sha(64, 'a');
  // The index path is built from the entry's own md5 inside the .chunks folder, the form every
  // taken case uses.
  const std::string path = ".chunks/" + md5 + ".idx";
  struct Case {
    const char* name;
    std::string chunks;  // the member's JSON
    bool taken;
  };
  // The bounds traced here: size 47 is refused and 48 taken, and 16777217, one byte over 16 MiB,
  // is refused. The digest must be 64 lower-case hex characters, and a path leaving .chunks or
  // carrying a query is refused.
  const std::vector<Case> cases = {
      {"well formed", R"({"path":")" + path + R"(","size":4096,"sha256":")" + sha + R"("})", true},
      {"extra members ignored", R"({"path":")" + path + R"(","size":48,"sha256":")" + sha + R"(","x":1})", true},
      {"not an object", R"(")" + path + R"(")", false},
      {"path outside .chunks", R"({"path":"../x.idx","size":4096,"sha256":")" + sha + R"("})", false},
      {"path with a query", R"({"path":")" + path + R"(?a","size":4096,"sha256":")" + sha + R"("})", false},
      {"size as a string", R"({"path":")" + path + R"(","size":"4096","sha256":")" + sha + R"("})", false},
      {"size below a header", R"({"path":")" + path + R"(","size":47,"sha256":")" + sha + R"("})", false},
      {"size over 16 MiB", R"({"path":")" + path + R"(","size":16777217,"sha256":")" + sha + R"("})", false},
      {"digest in upper case", R"({"path":")" + path + R"(","size":4096,"sha256":")" + std::string(64, 'A') + R"("})", false},
      {"digest too short", R"({"path":")" + path + R"(","size":4096,"sha256":"abc"})", false},
      {"no digest", R"({"path":")" + path + R"(","size":4096})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileManifest m = FileManifest::parse(
        R"({"files":[{"path":"big.img","md5":")" + md5 + R"(","size":9000000,"chunks":)" + c.chunks + "}]}");
    ASSERT_EQ(m.files.size(), 1u);
    // Taken or not, the entry keeps its size, so a refused index only removes the shortcut and
    // leaves the entry readable as before.
    EXPECT_EQ(m.files[0].size, 9000000);
    EXPECT_EQ(m.files[0].chunks.present(), c.taken);
    if (c.taken) {
      EXPECT_EQ(m.files[0].chunks.path, path);
      // The parsed digest is compared through sha256_hex, so it is held in a form that converts
      // back to the 64-character text of the JSON.
      EXPECT_EQ(sha256_hex(m.files[0].chunks.sha256), sha);
    }
  }
}

}  // namespace
}  // namespace zelvo::launcher
