#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/desktop_platform.hpp"

namespace zelvo::launcher {

// IPlatform on Windows: wide-character file calls, CreateProcessW for the
// game and the restarted launcher, the shell's folder picker and Explorer,
// the clipboard as Unicode text.
class WinPlatform : public DesktopPlatform {
 public:
  using DesktopPlatform::DesktopPlatform;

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
};

// Starts program with command_line (both UTF-8) in working_dir with the
// launcher's environment plus env_overrides (name, value; replacing a
// variable of that name), not waiting for it. The child inherits no handle.
// 0 and the process id, or the system error code of the failed start.
unsigned long start_process(
    const std::string& program, const std::string& command_line, const std::string& working_dir,
    unsigned long& pid, const std::vector<std::pair<std::string, std::string>>& env_overrides = {});

}  // namespace zelvo::launcher
