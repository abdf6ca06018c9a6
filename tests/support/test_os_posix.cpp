/*
 * POSIX versions of the test OS helpers. Paths pass through unchanged as UTF-8, and most probes
 * report a neutral 0, false or "" when a system call fails; set_mtime is the one that fails the
 * test instead.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/test_os.hpp"

extern char** environ;

namespace zelvo::launcher::test {

std::filesystem::path fs_path(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string utf8_of(const std::filesystem::path& path) { return path.generic_string(); }

void set_env(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_env(const std::string& name) { ::unsetenv(name.c_str()); }

void set_mtime(const std::string& path, std::int64_t seconds) {
  // Access time and modification time both get the given second, with no fraction.
  const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::uint64_t file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // The inode number alone, without the device number.
  return static_cast<std::uint64_t>(st.st_ino);
}

bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Root passes permission checks, so only other users see a read-only folder refuse writes.
bool read_only_folders_refuse_writes() { return ::geteuid() != 0; }

std::string folder_refusing_writes() {
  struct stat info {};
  return ::stat("/sys", &info) == 0 && S_ISDIR(info.st_mode) ? "/sys" : "";
}

bool give_to_another_user(const std::string& path) {
  return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

int run_and_wait(const std::vector<std::string>& command, int timeout_ms) {
  // posix_spawn takes mutable char*, hence the copy. argv[0] is used as a path, with no PATH
  // search.
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    // Checks every 10 ms. A child ended by a signal rather than by exit also yields -1.
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Past the deadline the child is killed and then reaped, so no zombie process is left.
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace zelvo::launcher::test
