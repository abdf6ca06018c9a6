// What only a POSIX system can put the OS calls through.
#include "app/os.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace zelvo::launcher {
namespace {

// A launcher whose working folder was deleted under it (the player removed
// the folder it was started from) must get an answer, not spin for ever.
TEST(FolderStaysInside, WorkingFolderThatIsGoneIsNeverInside) {
  const std::filesystem::path before = std::filesystem::current_path();
  {
    test::TempDir dir;
    const std::string gone = dir.file("gone");
    ASSERT_TRUE(std::filesystem::create_directory(gone));
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    EXPECT_FALSE(folder_stays_inside("game", "game/data"));
    std::filesystem::current_path(before);
  }
}

}  // namespace
}  // namespace zelvo::launcher

namespace zelvo::launcher {
namespace {

// A folder of the game on another volume than z/ (a mount point): the file
// moves over as a whole, flushed copy, never half of one.
TEST(MoveFileOver, AcrossVolumesTheFileIsCopiedWholeAndTheSourceGoes) {
  struct stat shm {};
  struct stat tmp {};
  test::TempDir dir;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "no second volume at /dev/shm";
  }
  const std::string from = "/dev/shm/zelvo-move-" + std::to_string(::getpid());
  const std::string content(300000, 'm');
  test::write_text_file(from, content);
  test::write_text_file(dir.file("outside.txt"), "keep me");
  ASSERT_EQ(::symlink(dir.file("outside.txt").c_str(), dir.file("model.dff").c_str()), 0);
  std::string error;
  ASSERT_TRUE(move_file_over(from, dir.file("model.dff"), error)) << error;
  EXPECT_EQ(test::read_text_file(dir.file("model.dff")), content);
  EXPECT_TRUE(inspect_entry(dir.file("model.dff")).plain());
  EXPECT_EQ(test::read_text_file(dir.file("outside.txt")), "keep me");
  EXPECT_EQ(inspect_entry(from).kind, EntryKind::Missing);
  EXPECT_EQ(folder_entries(dir.path()).size(), 2u) << "no temporary file is left";
}

}  // namespace
}  // namespace zelvo::launcher
