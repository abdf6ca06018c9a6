// What only a POSIX system can put the OS calls through.
#include "app/os.hpp"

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
