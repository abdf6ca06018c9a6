#pragma once

#include <mutex>
#include <string>

#include "platform/platform.hpp"

namespace zelvo::launcher {

// What LinuxPlatform and WinPlatform share: the game folder, set by the UI
// thread and read by the worker, the launcher's own executable, and the
// operations that only mean something on Android (trivial on a desktop).
class DesktopPlatform : public IPlatform {
 public:
  // executable: this launcher's executable path (exe_path() in production;
  // tests pass a copy in a temporary folder).
  DesktopPlatform(std::string game_dir, std::string executable);

  std::string game_dir() const override;
  void set_game_dir(const std::string& dir) override;
  bool pending_data_move(DataMovePlan& plan) override;
  int run_data_move(const MoveProgressFn& progress, std::string& error) override;
  void after_download(const std::string& path) override;
  std::string platform_name() const override;
  bool android_permission_1_granted() override;
  void request_android_permission_1() override;
  bool android_permission_2_granted() override;
  void request_android_permission_2() override;
  std::vector<std::string> launcher_files() const override;

 protected:
  const std::string& executable() const { return executable_; }

 private:
  mutable std::mutex game_dir_mutex_;
  std::string game_dir_;
  const std::string executable_;
};

}  // namespace zelvo::launcher
