/*
 * Checks the file layer behind the launcher's JSON files: the exact text dump_json_file_text
 * produces, how write_file_atomically replaces a file or leaves it untouched on failure, read-only
 * or foreign files, symbolic links and odd paths, the clean-up of its temporary files, and
 * read_file's results for limits and things that are no regular file. Every test works in its own
 * TempDir and lists folder contents to prove that no temporary file stays behind. Parts that need
 * POSIX modes, FIFOs or links are guarded by test::kWindows or skipped through the support
 * helpers.
 */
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

// Names in directory order, which is unspecified: tests comparing more than one name sort the
// result first.
std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs_path(folder))) {
    names.push_back(test::utf8_of(entry.path().filename()));
  }
  return names;
}

// Keys come out sorted by byte value, so "Zeta" precedes "alpha" precedes "zeta", and "ёж" comes
// last because its UTF-8 bytes lie above ASCII; empty containers stay on one line, "\n" inside a
// string is escaped, non-ASCII text stays raw.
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
  // Byte 0xFF is not valid UTF-8; the dump must replace it and return, not throw.
  const json value = {{"name", std::string("ok\xff")}};
  EXPECT_EQ(dump_json_file_text(value), "{\r\n  \"name\": \"ok\xEF\xBF\xBD\"\r\n}");
}

TEST(WriteFileAtomically, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("launcher.json");
  // The old content is far longer than the new one, so a leftover tail would show if the file were
  // overwritten in place instead of replaced.
  write_text_file(path, std::string(10000, 'o'));
  // File modes: POSIX only.
  if (!test::kWindows) ::chmod(path.c_str(), 0640);

  ASSERT_TRUE(write_file_atomically(path, "new\r\ntext"));
  EXPECT_EQ(read_text_file(path), "new\r\ntext");
  // Only the target remains, so the temporary file used for the write was renamed over it or
  // removed.
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"launcher.json"});
  if (!test::kWindows) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file keeps its mode";
  }

  const std::string fresh = dir.file("fresh.json");
  // Empty content still creates a new zero-byte regular file where none existed.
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
  // The empty path is listed too; it must fail like the others without touching anything in the
  // folder.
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
  // A missing parent folder makes the write fail rather than being created.
  EXPECT_FALSE(fs::exists(fs_path(dir.file("missing"))));
  std::vector<std::string> left = folder_entries(dir.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"occupied", "plain"}));
  EXPECT_EQ(folder_entries(dir.file("occupied")), std::vector<std::string>{"keep.txt"});
}

TEST(WriteFileAtomically, ReadOnlyFolderKeepsTheOldFile) {
  // The helper reports whether a folder's write bit is enforced here; root and Windows ignore it,
  // which would make the test meaningless.
  if (!test::read_only_folders_refuse_writes()) {
    GTEST_SKIP() << "root, or Windows, writes into read-only folders";
  }
  TempDir dir;
  const std::string path = dir.file("ro/launcher.json");
  write_text_file(path, "old");
  ::chmod(dir.file("ro").c_str(), 0555);
  // With the folder at 0555 no temporary file can be created beside the target, so the write fails
  // and "old" stays.
  EXPECT_FALSE(write_file_atomically(path, "new"));
  EXPECT_EQ(read_text_file(path), "old");
}

// The player's protection holds for root as well: the mode, not the
// permission check, decides.
TEST(WriteFileAtomically, ReadOnlyOrForeignFileIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.file("client_config.json");
  write_text_file(path, "protected");
  fs::permissions(fs_path(path), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string error;
  EXPECT_FALSE(write_file_atomically(path, "new", &error));
  // The error names the full path, and nothing else is left in the folder afterwards.
  EXPECT_EQ(error, path + " is read-only");
  EXPECT_EQ(read_text_file(path), "protected");
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"client_config.json"});

  // Write permission is given back first, so the second refusal can come only from the file's
  // owner, when the helper manages to change it.
  fs::permissions(fs_path(path), fs::perms::owner_all);
  if (test::give_to_another_user(path)) {
    // Replacing would hand the file of user 65534 to root.
    EXPECT_FALSE(write_file_atomically(path, "new", &error));
    EXPECT_EQ(error, path + " belongs to another user (uid 65534)");
    EXPECT_EQ(read_text_file(path), "protected");
  }
}

TEST(WriteFileAtomically, SymlinkIsWrittenThroughToItsTarget) {
  if (test::kWindows) GTEST_SKIP() << "symbolic links need a privilege on Windows";
  TempDir dir;
  write_text_file(dir.file("real/launcher.json"), "old");
  fs::create_directory(fs_path(dir.file("exe")));
  const auto link = [&](const std::string& to, const std::string& name) {
    fs::create_symlink(fs_path(to), fs_path(dir.file("exe/" + name)));
  };
  // A relative link to a relative link: each is taken from its own folder.
  link("../real/launcher.json", "middle.json");
  link("middle.json", "launcher.json");
  link(dir.file("real/created.json"), "dangling.json");
  link("loop.json", "loop.json");

  // The write goes through both links to the real file, and the link itself stays a link.
  ASSERT_TRUE(write_file_atomically(dir.file("exe/launcher.json"), "new"));
  EXPECT_TRUE(fs::is_symlink(fs_path(dir.file("exe/launcher.json"))));
  EXPECT_EQ(read_text_file(dir.file("real/launcher.json")), "new");
  // A dangling link gets its target created rather than being replaced by a regular file.
  ASSERT_TRUE(write_file_atomically(dir.file("exe/dangling.json"), "made"));
  EXPECT_TRUE(fs::is_symlink(fs_path(dir.file("exe/dangling.json"))));
  EXPECT_EQ(read_text_file(dir.file("real/created.json")), "made");
  std::string error;
  EXPECT_FALSE(write_file_atomically(dir.file("exe/loop.json"), "x", &error));
  EXPECT_EQ(error, "too many levels of symbolic links");

  // A link to what is no regular file is never replaced by one.
  ASSERT_TRUE(test::make_fifo(dir.file("real/fifo")));
  link("../real/fifo", "fifo.json");
  EXPECT_FALSE(write_file_atomically(dir.file("exe/fifo.json"), "x", &error));
  // The reported path joins the link's folder with its relative target without normalizing it,
  // hence "exe/../real/fifo".
  EXPECT_EQ(error, dir.file("exe/../real/fifo") + " is not a regular file");

  std::vector<std::string> real = folder_entries(dir.file("real"));
  std::sort(real.begin(), real.end());
  EXPECT_EQ(real, (std::vector<std::string>{"created.json", "fifo", "launcher.json"}));
  // Five links in exe (middle, launcher, dangling, loop, fifo) and three entries in real: no
  // temporary file survived any of the writes.
  EXPECT_EQ(folder_entries(dir.file("exe")).size(), 5u);
}

// A leftover is the target name plus ".tmp-" and either six letters and digits or digits, a dash
// and digits; five or seven characters, a dash inside the six-character form, an empty part,
// another target or an extra prefix all fail.
TEST(AtomicWriteLeftovers, OnlyOurTemporaryFilesOfTheNamedTargetsGo) {
  const struct {
    const char* name;
    bool leftover;
  } names[] = {
      {"launcher.json.tmp-a1B2c3", true},     // POSIX
      {"launcher.json.tmp-4242-17", true},    // Windows
      {"launcher.json.tmp-a1B2c", false},     // five characters
      {"launcher.json.tmp-a1B2c3d", false},   // seven
      {"launcher.json.tmp-a1-B2c", false},
      {"launcher.json.tmp-4242-", false},
      {"launcher.json.tmp-", false},
      {"launcher.json", false},
      {"other.json.tmp-a1B2c3", false},
      {"launcher.json.part", false},
      {"xlauncher.json.tmp-a1B2c3", false},
  };
  TempDir dir;
  for (const auto& n : names) {
    EXPECT_EQ(is_atomic_write_leftover(n.name, "launcher.json"), n.leftover) << n.name;
    write_text_file(dir.file(n.name), "x");
  }
  write_text_file(dir.file("client_config.json.tmp-Zz9Zz9"), "x");
  fs::create_directory(fs_path(dir.file("launcher.json.tmp-000000")));

  // Three files go: the two launcher.json leftovers and the client_config.json one; the folder
  // named like a leftover stays, and a missing folder gives 0, not an error.
  EXPECT_EQ(remove_atomic_write_leftovers(dir.path(), {"launcher.json", "client_config.json"}), 3);
  std::vector<std::string> left = folder_entries(dir.path());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {"launcher.json.tmp-000000"};
  for (const auto& n : names) {
    if (!n.leftover) expected.push_back(n.name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected) << "folders and other names stay";
  EXPECT_EQ(remove_atomic_write_leftovers(dir.file("missing"), {"launcher.json"}), 0);
}

TEST(ReadFile, ReadsBytesUnchangedAndRejectsWhatIsNoFile) {
  TempDir dir;
  constexpr std::size_t kLimit = 1 << 20;
  // The explicit length keeps the NUL byte and what follows it; the plain literal constructor
  // would stop at the NUL.
  const std::string bytes = std::string("a\r\nb\0c\xD0\x96", 8);
  write_text_file(dir.file("data.bin"), bytes);
  std::string data = "previous";
  // "previous" must be replaced by exactly the file's bytes, CR LF, NUL and multibyte sequence
  // unchanged.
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
    // Each non-file fails, and the buffer keeps its previous content instead of being cleared.
    EXPECT_EQ(read_file(dir.file(name), data, kLimit), ReadResult::Failed) << name;
    EXPECT_EQ(data, "kept") << name;
  }
}

TEST(ReadFile, AFileOverTheLimitIsNotRead) {
  TempDir dir;
  write_text_file(dir.file("ten"), std::string(10, 'x'));
  std::string data = "kept";
  // Limit 9 on a 10-byte file is TooLarge with the buffer untouched; limit 10 reads it, so a size
  // equal to the limit is allowed.
  EXPECT_EQ(read_file(dir.file("ten"), data, 9), ReadResult::TooLarge);
  EXPECT_EQ(data, "kept");
  EXPECT_EQ(read_file(dir.file("ten"), data, 10), ReadResult::Ok);
  EXPECT_EQ(data, std::string(10, 'x'));
  // A file whose size stat() cannot tell is cut off while it is read (Linux only).
  if (!test::kWindows) {
    // TooLarge here shows the limit is enforced on the bytes actually read, not only on the size
    // reported up front.
    EXPECT_EQ(read_file("/proc/self/status", data, 16), ReadResult::TooLarge);
  }
}

}  // namespace
}  // namespace zelvo::launcher
