// Closing the launcher while a worker thread is stuck: the process still ends
// soon, logs why, and leaves the single-instance lock to the next start.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/single_instance.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

using test::read_text_file;
using test::TempDir;

TEST(Closing, AStuckTransferDoesNotKeepTheClosedLauncherRunning) {
  TempDir dir;
  // On Windows the lock is a named mutex: a name of this test's own.
  const std::string lock = test::kWindows ? "ZelvoCloseTest" + std::to_string(test::process_id()) + "_"
                                          : dir.file("lock");
  if (!test::kWindows) std::filesystem::create_directories(test::fs_path(lock));
  // Without the deadline the probe never ends; the bound only catches that.
  EXPECT_EQ(test::run_and_wait({ZELVO_CLOSE_PROBE, lock, dir.file("launcher.log"), dir.file("game")}, 60000), 0);
  const std::string log = read_text_file(dir.file("launcher.log"));
  EXPECT_NE(log.find("probe: a transfer is stuck; closing"), std::string::npos) << log;
  EXPECT_NE(log.find("shutdown: the tear-down of the core did not end within 2000 ms; ending the process"),
            std::string::npos)
      << log;
  SingleInstance next(lock);
  EXPECT_EQ(next.acquire(0), SingleInstance::Outcome::Owner);
}

}  // namespace
}  // namespace zelvo::launcher
