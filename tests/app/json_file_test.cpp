#include "app/json_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::fs_path;
using test::read_text_file;
using test::TempDir;
using test::write_text_file;

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs_path(folder))) {
    names.push_back(test::utf8_of(entry.path().filename()));
  }
  return names;
}

TEST(DumpJsonFileText, TwoSpacesByteOrderRawUtf8CrLfNoFinalBreak) {
  json value = json::parse(R"({"zeta": 1, "Zeta": [true, null], "ёж": "Привет",
      "alpha": {"b": {}, "a": "line\nbreak"}, "empty": [], "x": 1.5})");
  EXPECT_EQ(dump_json_file_text(value),
            "{\r\n"
            "  \"Zeta\": [\r\n"
            "    true,\r\n"
            "    null\r\n"
            "  ],\r\n"
            "  \"alpha\": {\r\n"
            "    \"a\": \"line\\nbreak\",\r\n"
            "    \"b\": {}\r\n"
            "  },\r\n"
            "  \"empty\": [],\r\n"
            "  \"x\": 1.5,\r\n"
            "  \"zeta\": 1,\r\n"
            "  \"ёж\": \"Привет\"\r\n"
            "}");
  EXPECT_EQ(dump_json_file_text(json::object()), "{}");
}

TEST(DumpJsonFileText, InvalidUtf8IsReplacedNotThrown) {
  const json value = {{"name", std::string("ok\xff")}};
  EXPECT_EQ(dump_json_file_text(value), "{\r\n  \"name\": \"ok\xEF\xBF\xBD\"\r\n}");
}

TEST(WriteFileAtomically, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("launcher.json");
  write_text_file(path, std::string(10000, 'o'));
  // File modes: POSIX only.
  if (!test::kWindows) ::chmod(path.c_str(), 0640);

  ASSERT_TRUE(write_file_atomically(path, "new\r\ntext"));
  EXPECT_EQ(read_text_file(path), "new\r\ntext");
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"launcher.json"});
  if (!test::kWindows) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file keeps its mode";
  }

  const std::string fresh = dir.file("fresh.json");
  ASSERT_TRUE(write_file_atomically(fresh, ""));
  EXPECT_TRUE(fs::is_regular_file(fs_path(fresh)));
  EXPECT_EQ(fs::file_size(fs_path(fresh)), 0u);
}

// Failures that hold for root as well: a folder where the file must go, a
// missing folder, a path through a regular file.
TEST(WriteFileAtomically, FailureReturnsFalseAndKeepsWhatWasThere) {
  TempDir dir;
  write_text_file(dir.file("occupied/keep.txt"), "inside");
  write_text_file(dir.file("plain"), "plain file");
  const std::vector<std::string> targets = {
      dir.file("occupied"),
      dir.file("missing/launcher.json"),
      dir.file("plain/launcher.json"),
      "",
  };
  for (const std::string& target : targets) {
    EXPECT_FALSE(write_file_atomically(target, "data")) << target;
  }
  EXPECT_EQ(read_text_file(dir.file("occupied/keep.txt")), "inside");
  EXPECT_EQ(read_text_file(dir.file("plain")), "plain file");
  EXPECT_FALSE(fs::exists(fs_path(dir.file("missing"))));
  std::vector<std::string> left = folder_entries(dir.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"occupied", "plain"}));
  EXPECT_EQ(folder_entries(dir.file("occupied")), std::vector<std::string>{"keep.txt"});
}

TEST(WriteFileAtomically, ReadOnlyFolderKeepsTheOldFile) {
  if (!test::read_only_folders_refuse_writes()) {
    GTEST_SKIP() << "root, or Windows, writes into read-only folders";
  }
  TempDir dir;
  const std::string path = dir.file("ro/launcher.json");
  write_text_file(path, "old");
  ::chmod(dir.file("ro").c_str(), 0555);
  EXPECT_FALSE(write_file_atomically(path, "new"));
  EXPECT_EQ(read_text_file(path), "old");
}

TEST(ReadFile, ReadsBytesUnchangedAndRejectsWhatIsNoFile) {
  TempDir dir;
  constexpr std::size_t kLimit = 1 << 20;
  const std::string bytes = std::string("a\r\nb\0c\xD0\x96", 8);
  write_text_file(dir.file("data.bin"), bytes);
  std::string data = "previous";
  ASSERT_EQ(read_file(dir.file("data.bin"), data, kLimit), ReadResult::Ok);
  EXPECT_EQ(data, bytes);

  write_text_file(dir.file("empty"), "");
  ASSERT_EQ(read_file(dir.file("empty"), data, kLimit), ReadResult::Ok);
  EXPECT_EQ(data, "");

  fs::create_directory(fs_path(dir.file("folder")));
  std::vector<std::string> not_files = {"missing", "folder"};
  // POSIX only: Windows has no FIFO in its file system.
  if (test::make_fifo(dir.file("fifo"))) not_files.push_back("fifo");
  // A folder used to throw from the stream; a FIFO without writer must not block.
  for (const std::string& name : not_files) {
    data = "kept";
    EXPECT_EQ(read_file(dir.file(name), data, kLimit), ReadResult::Failed) << name;
    EXPECT_EQ(data, "kept") << name;
  }
}

TEST(ReadFile, AFileOverTheLimitIsNotRead) {
  TempDir dir;
  write_text_file(dir.file("ten"), std::string(10, 'x'));
  std::string data = "kept";
  EXPECT_EQ(read_file(dir.file("ten"), data, 9), ReadResult::TooLarge);
  EXPECT_EQ(data, "kept");
  EXPECT_EQ(read_file(dir.file("ten"), data, 10), ReadResult::Ok);
  EXPECT_EQ(data, std::string(10, 'x'));
  // A file whose size stat() cannot tell is cut off while it is read (Linux only).
  if (!test::kWindows) {
    EXPECT_EQ(read_file("/proc/self/status", data, 16), ReadResult::TooLarge);
  }
}

}  // namespace
}  // namespace zelvo::launcher
