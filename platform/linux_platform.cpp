#include "platform/linux_platform.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "platform/desktop_services.hpp"
#include "platform/detached_process.hpp"
#include "platform/executable_swap.hpp"

namespace zelvo::launcher {

namespace {

// The folder part of path: "" for a bare name, "/" for a file in the root.
std::string parent_of(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return {};
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

std::string trim_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

void LinuxPlatform::set_desktop_services(IDesktopServices* services) { desktop_ = services; }

bool LinuxPlatform::ensure_parent_dir(const std::string& file_path) {
  const std::string folder = parent_of(file_path);
  // Most files of a download share a few folders: one look instead of a
  // mkdir for every level.
  if (folder.empty() || is_directory(folder)) return true;
  create_directories(folder);
  // Unlike the drive-letter world a failure here is real (a file in the way,
  // no permission) and the caller reports it.
  return is_directory(folder);
}

std::int64_t LinuxPlatform::free_disk_space(const std::string& path) {
  // A folder that does not exist yet will live on the volume of its nearest
  // existing ancestor.
  std::string probe = trim_trailing_slashes(path);
  while (!probe.empty()) {
    struct statvfs vfs {};
    if (::statvfs(probe.c_str(), &vfs) == 0) {
      return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
    }
    if (probe == "/") break;
    const std::string parent = parent_of(probe);
    probe = parent.empty() ? (probe == "." ? std::string() : std::string(".")) : parent;
  }
  return -1;
}

std::string LinuxPlatform::pick_folder(const std::string& initial_folder) {
  if (desktop_ == nullptr) return {};
  std::string start = trim_trailing_slashes(initial_folder);
  while (!start.empty() && !is_directory(start)) {
    start = (start == "/") ? std::string() : parent_of(start);
  }
  std::string chosen = desktop_->pick_folder("Куда установить Zelvo Online?", start);
  for (char& c : chosen) {
    if (c == '\\') c = '/';
  }
  return chosen;
}

void LinuxPlatform::remove_file(const std::string& path) { ::unlink(path.c_str()); }

std::string LinuxPlatform::update_tag() const { return "linux"; }

std::string LinuxPlatform::update_file_path() const { return executable() + ".update"; }

bool LinuxPlatform::apply_update(const std::string& new_executable) {
  struct stat st {};
  // Checked first so a missing download never touches the launcher.
  if (::stat(new_executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string error;
  if (!swap_executable(new_executable, executable(), error)) {
    log_printf("update: cannot install %s: %s", new_executable.c_str(), error.c_str());
    return false;
  }

  pid_t pid = 0;
  const int rc = spawn_detached({executable(), "--updated"}, parent_of(executable()), false, pid);
  if (rc != 0) {
    // The new executable is in place; the user can start it by hand.
    log_printf("update: cannot start %s: %s", executable().c_str(), errno_text(rc).c_str());
  }
  return true;
}

bool LinuxPlatform::copy_to_clipboard(const std::string& text) {
  return desktop_ != nullptr && desktop_->copy_text(text);
}

bool LinuxPlatform::open_log_location(const std::string&) {
  if (desktop_ == nullptr) return false;
  const std::string folder = parent_of(executable());
  if (folder.empty()) return desktop_->show_file("launcher.log");
  return desktop_->show_file(folder == "/" ? "/launcher.log" : folder + "/launcher.log");
}

}  // namespace zelvo::launcher
