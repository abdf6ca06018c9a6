/*
 * Tests the launcher's record of installed file digests and its decision about a file already on
 * disk. The table test builds a manifest entry with entry_of and passes it to present_file_action
 * together with the file's current digest, the recorded digest and the restore flag. The other
 * tests write and reread the JSON record through InstalledFiles. They check which entries survive
 * record, retain and save, and that damaged, oversized or linked record files read as empty.
 */
#include "files/installed_files.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/limits.hpp"
#include "files/file_digest.hpp"
#include "tests/support/hostile_input.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

using test::TempDir;

// kNew is the digest every entry from entry_of carries, so a file with this digest counts as
// current. kOld is what the launcher recorded at install. kPlayers matches neither and stands for
// a local edit.
const std::string kNew = md5_hex("version 2");
const std::string kOld = md5_hex("version 1");
const std::string kPlayers = md5_hex("the player's own edit");

// Every case shares one path and the kNew digest and varies only the protection flag, so the cases
// differ just in the other three arguments.
ManifestEntry entry_of(bool is_protected) {
  ManifestEntry entry;
  entry.path = "data/handling.cfg";
  entry.md5 = kNew;
  entry.is_protected = is_protected;
  return entry;
}

// Only a file the player changed stays with restore off; one the launcher
// installed and nobody touched since is an older version, updated always.
TEST(InstalledFilesTest, PresentFileActions) {
  using A = PresentFileAction;
  const struct {
    const char* name;
    std::string digest;     // the file's now ("" unreadable)
    std::string installed;  // what the launcher recorded ("" nothing)
    bool is_protected;
    bool restore;
    A action;
  } cases[] = {
      {"current", kNew, kOld, false, false, A::Keep},
      {"current, never recorded", kNew, "", false, false, A::Keep},
      {"outdated, restore off", kOld, kOld, false, false, A::UpdateOutdated},
      {"changed by the player, restore off", kPlayers, kOld, false, false, A::KeepModified},
      {"no record, restore off", kOld, "", false, false, A::KeepModified},
      {"changed by the player, restore on", kPlayers, kOld, false, true, A::Update},
      {"changed by the player, protected", kPlayers, kOld, true, false, A::Update},
      {"outdated, protected", kOld, kOld, true, false, A::Update},
      {"unreadable with no record", "", "", false, false, A::KeepModified},
      {"unreadable, restore on", "", kOld, false, true, A::Update},
  };
  // Traced: in "outdated, restore off" the digest kOld equals the recorded kOld but not the
  // entry's kNew, so the file is untouched since install and is updated. With kPlayers it matches
  // neither and is kept, unless restore or protection forces Update.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(present_file_action(entry_of(c.is_protected), c.digest, c.installed, c.restore), c.action);
  }
}

TEST(InstalledFilesTest, KeepsDigestsAcrossRunsAndOnlyWhatIsListed) {
  TempDir dir;
  const std::string path = dir.file("z/installed_files.json");
  {
    // The inner scope destroys this object before the second InstalledFiles reads the same path,
    // so the digests can only reach it through the saved file.
    InstalledFiles installed(path);
    installed.record("a.dat", kOld);
    installed.record("dir\\b.dat", kNew);
    installed.record("gone.dat", kNew);
    installed.record("c.dat", "NONE");             // no digest: not recorded
    // md5_hex("x") plus one character gives 33 hex characters, one too many for an MD5, so the
    // entry is left out.
    installed.record("d.dat", md5_hex("x") + "0");  // not an MD5
    // An empty path is dropped as well, as the map read back shows.
    installed.record("", kNew);
    // retain keeps only the paths for which the predicate returns true, so gone.dat is dropped
    // before saving.
    installed.retain([](const std::string& p) { return p != "gone.dat"; });
    // The record's path lies inside z, so the folder is made before save.
    std::filesystem::create_directories(dir.file("z"));
    ASSERT_TRUE(installed.save());
  }
  InstalledFiles read(path);
  // Only a.dat and dir\\b.dat come back. The backslash path is kept exactly as written, while
  // c.dat, d.dat, the empty path and gone.dat are absent.
  EXPECT_EQ(read.digests(), (std::map<std::string, std::string>{{"a.dat", kOld}, {"dir\\b.dat", kNew}}));

  // Unchanged: the file is not written again.
  const std::uint64_t identity = test::file_identity(path);
  // Recording the digest already held changes nothing. save still returns true, and file_identity
  // shows the file was not replaced.
  read.record("a.dat", kOld);
  EXPECT_TRUE(read.save());
  EXPECT_EQ(test::file_identity(path), identity);
}

// The record is the player's file: whatever it holds, a wrong entry is no
// record, and a wrong file is an empty one.
TEST(InstalledFilesTest, DamagedRecordsAreNone) {
  TempDir dir;
  const std::string path = dir.file("installed_files.json");
  // good is a well-formed format-1 record. It later serves as the content behind the link, so the
  // test can check that it is never overwritten.
  const std::string good = R"({"format":1,"files":{"a.dat":")" + kOld + R"("}})";
  const std::vector<std::pair<const char*, std::string>> whole_file_refused = {
      {"empty", ""},
      {"not JSON", "{\"format\":1,"},
      {"another format", R"({"format":2,"files":{"a.dat":")" + kOld + R"("}})"},
      {"files not an object", R"({"format":1,"files":[")" + kOld + R"("]})"},
      {"deep", R"({"format":1,"files":)" + test::nested_arrays(100) + "}"},
  };
  // Each of these texts makes the whole file read as empty, not just a bad part: a parse failure,
  // format 2, an array for files, or a hundred nested arrays.
  for (const auto& [name, text] : whole_file_refused) {
    SCOPED_TRACE(name);
    test::write_text_file(path, text);
    EXPECT_TRUE(InstalledFiles(path).digests().empty());
  }
  // In a mixed file each bad entry is dropped on its own while a.dat stays. The dropped ones are a
  // digest ending in an upper-case letter, a three-character digest, a number, and an empty path.
  test::write_text_file(path, R"({"format":1,"files":{"a.dat":")" + kOld +
                                  R"(","upper.dat":")" + md5_hex("x").substr(0, 31) + R"(A","short.dat":"abc",)"
                                  R"("number.dat":5,"":")" + kOld + R"("}})");
  EXPECT_EQ(InstalledFiles(path).digests(), (std::map<std::string, std::string>{{"a.dat", kOld}}));

  // A sparse file one byte over kMaxTextResourceBytes is refused by its size alone, whatever it
  // would contain.
  test::make_sparse_file(path, static_cast<long long>(kMaxTextResourceBytes) + 1);
  EXPECT_TRUE(InstalledFiles(path).digests().empty()) << "over the size limit";

  // Behind a link, nothing is read, and a save replaces the link.
  const std::string outside = dir.file("outside.json");
  test::write_text_file(outside, good);
  std::filesystem::remove(path);
  std::error_code ec;
  // ec catches systems where links cannot be made, and the test is then skipped rather than
  // failed.
  std::filesystem::create_symlink(test::fs_path(outside), test::fs_path(path), ec);
  if (ec) GTEST_SKIP() << "no symbolic links here";
  InstalledFiles linked(path);
  EXPECT_TRUE(linked.digests().empty());
  linked.record("b.dat", kNew);
  // The save writes a real file at path in place of the link and leaves outside.json holding good.
  ASSERT_TRUE(linked.save());
  EXPECT_FALSE(std::filesystem::is_symlink(test::fs_path(path)));
  EXPECT_EQ(test::read_text_file(outside), good);
}

}  // namespace
}  // namespace zelvo::launcher
