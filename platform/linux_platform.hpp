#pragma once

#include <string>

#include "platform/desktop_platform.hpp"

namespace zelvo::launcher {

class IDesktopServices;

// IPlatform on POSIX. The game, a Windows program, is started through a
// runner (wine, or the command in ZELVO_GAME_RUNNER).
class LinuxPlatform : public DesktopPlatform {
 public:
  using DesktopPlatform::DesktopPlatform;

  // The window's services for the picker, the clipboard and showing the log;
  // null (the default) makes them fail softly. Not owned.
  void set_desktop_services(IDesktopServices* services);

  bool ensure_parent_dir(const std::string& file_path) override;
  std::int64_t free_disk_space(const std::string& path) override;
  std::string pick_folder(const std::string& initial_folder) override;
  void remove_file(const std::string& path) override;
  bool launch_game(const std::string& nickname, const ServerEntry& server,
                   std::string* error) override;
  std::string update_tag() const override;
  std::string update_file_path() const override;
  bool apply_update(const std::string& new_executable) override;
  bool copy_to_clipboard(const std::string& text) override;
  bool open_log_location(const std::string& log_text) override;

 private:
  IDesktopServices* desktop_ = nullptr;
};

}  // namespace zelvo::launcher
