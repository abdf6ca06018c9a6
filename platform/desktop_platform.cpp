/*
 * Keeps the game folder behind a mutex so one thread can set it while another reads it, answers
 * every Android-only operation with a fixed no-op value, and derives the launcher's own files from
 * the executable path.
 */
#include "platform/desktop_platform.hpp"

#include <utility>

#include "app/paths.hpp"

namespace zelvo::launcher {

DesktopPlatform::DesktopPlatform(std::string game_dir, std::string executable)
    : game_dir_(std::move(game_dir)), executable_(std::move(executable)) {}

std::string DesktopPlatform::game_dir() const {
  // The copy is made under the lock, so a caller never sees a string being reassigned by
  // set_game_dir.
  std::lock_guard<std::mutex> lock(game_dir_mutex_);
  return game_dir_;
}

void DesktopPlatform::set_game_dir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(game_dir_mutex_);
  game_dir_ = dir;
}

// A desktop never has a data move pending, and the plan is left untouched.
bool DesktopPlatform::pending_data_move(DataMovePlan&) { return false; }

int DesktopPlatform::run_data_move(const MoveProgressFn&, std::string&) { return 0; }

void DesktopPlatform::after_download(const std::string&) {}

std::string DesktopPlatform::platform_name() const { return "pc"; }

// Reported as granted, so a caller that checks first has no reason to request it.
bool DesktopPlatform::android_permission_1_granted() { return true; }

void DesktopPlatform::request_android_permission_1() {}

bool DesktopPlatform::android_permission_2_granted() { return true; }

void DesktopPlatform::request_android_permission_2() {}

// Lists the five fixed names in the executable's folder, then the executable, its ".old" sibling
// and update_file_path(), nine paths in all.
std::vector<std::string> DesktopPlatform::launcher_files() const {
  const std::string folder = parent_path(executable_);
  std::vector<std::string> files;
  for (const char* own : {"launcher.json", "cdn.json", "signed_documents.json", "launcher.log", "launcher.log.1"}) {
    files.push_back(join_path(folder, own));
  }
  files.push_back(executable_);
  files.push_back(executable_ + ".old");
  files.push_back(update_file_path());
  return files;
}

}  // namespace zelvo::launcher
