#include "platform/desktop_platform.hpp"

#include <utility>

namespace zelvo::launcher {

DesktopPlatform::DesktopPlatform(std::string game_dir, std::string executable)
    : game_dir_(std::move(game_dir)), executable_(std::move(executable)) {}

std::string DesktopPlatform::game_dir() const {
  std::lock_guard<std::mutex> lock(game_dir_mutex_);
  return game_dir_;
}

void DesktopPlatform::set_game_dir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(game_dir_mutex_);
  game_dir_ = dir;
}

bool DesktopPlatform::pending_data_move(DataMovePlan&) { return false; }

int DesktopPlatform::run_data_move(const MoveProgressFn&, std::string&) { return 0; }

void DesktopPlatform::after_download(const std::string&) {}

std::string DesktopPlatform::platform_name() const { return "pc"; }

bool DesktopPlatform::android_permission_1_granted() { return true; }

void DesktopPlatform::request_android_permission_1() {}

bool DesktopPlatform::android_permission_2_granted() { return true; }

void DesktopPlatform::request_android_permission_2() {}

}  // namespace zelvo::launcher
