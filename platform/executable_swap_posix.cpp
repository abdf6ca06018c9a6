#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/os.hpp"
#include "app/paths.hpp"
#include "platform/executable_swap.hpp"

namespace zelvo::launcher {

namespace {

constexpr mode_t kExecutableMode = 0755;

std::string reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + errno_text(errno);
}

// Makes path executable and forces its bytes to the disk.
bool flush_executable(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = reason("cannot open", path);
    return false;
  }
  const bool ok = ::fchmod(fd, kExecutableMode) == 0 && ::fsync(fd) == 0;
  if (!ok) error = reason("cannot flush", path);
  ::close(fd);
  return ok;
}

// Copies from into a new temporary file beside executable (made executable
// and flushed); its path goes to staged.
bool stage_copy(const std::string& from, const std::string& executable, std::string& staged,
                std::string& error) {
  File in;
  if (!in.open_read(from)) {
    error = reason("cannot open", from);
    return false;
  }
  std::string temp = executable + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = reason("cannot create", temp);
    return false;
  }
  ::close(fd);
  File out;
  bool ok = out.open_write(temp, false);
  char buffer[65536];
  for (std::int64_t n = 0; ok && (n = in.read(buffer, sizeof buffer)) != 0;) {
    ok = n > 0 && out.write(buffer, static_cast<std::size_t>(n));
  }
  ok = ok && out.sync() && out.close() && ::chmod(temp.c_str(), kExecutableMode) == 0;
  if (!ok) {
    error = reason("cannot copy to", temp);
    ::unlink(temp.c_str());
    return false;
  }
  staged = temp;
  return true;
}

}  // namespace

bool swap_executable(const std::string& new_file, const std::string& executable,
                     std::string& error, const SwapStepFn& after_step) {
  const auto go_on = [&after_step](SwapStep step) { return !after_step || after_step(step); };
  const std::string folder = parent_path(executable);

  if (!flush_executable(new_file, error)) return false;
  if (!go_on(SwapStep::Flushed)) return false;

  // A second name for the running build, for going back by hand; the path
  // itself is not touched. A file system without hard links goes without.
  const std::string old = executable + ".old";
  ::unlink(old.c_str());
  ::link(executable.c_str(), old.c_str());
  if (!go_on(SwapStep::OldKept)) return false;

  // rename() replaces the path in one step; across file systems the build is
  // copied next to it first.
  if (::rename(new_file.c_str(), executable.c_str()) != 0) {
    if (errno != EXDEV) {
      error = reason("cannot move the update to", executable);
      return false;
    }
    std::string staged;
    if (!stage_copy(new_file, executable, staged, error)) return false;
    if (::rename(staged.c_str(), executable.c_str()) != 0) {
      error = reason("cannot move the update to", executable);
      ::unlink(staged.c_str());
      return false;
    }
    ::unlink(new_file.c_str());
  }
  if (!go_on(SwapStep::Replaced)) return false;

  sync_folder(folder);
  return go_on(SwapStep::Synced);
}

}  // namespace zelvo::launcher
