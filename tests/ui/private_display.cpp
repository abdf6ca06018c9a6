/*
 * Runs Xvfb for PrivateDisplay and stops it again. start gives Xvfb the write end of a pipe
 * through -displayfd, reads the display number the server writes there and keeps it as name_. The
 * destructor sends SIGTERM to the spawned process and reaps it. pid_ links the two: it stays -1
 * unless a spawn succeeds, so a failed spawn leaves nothing to stop, while a server that started
 * but never reported a display is still stopped.
 */
#include "tests/ui/private_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

extern char** environ;

namespace zelvo::launcher::test {

PrivateDisplay::~PrivateDisplay() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

bool PrivateDisplay::start(std::string& error, const std::string& screen) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // The server writes its display number to the pipe's end it inherits.
  const std::string fd = std::to_string(ready[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], ready[1]);  // clears close-on-exec
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen,
                                   "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(ready[0]);
    error = std::string("cannot start Xvfb: ") + std::strerror(spawned);
    return false;
  }
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // The parent closed its own write end right after spawning, so if Xvfb exits without writing,
  // read returns 0 and the loop ends early instead of waiting out the minute.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{ready[0], POLLIN, 0};
    // Each poll gives up after a second so the deadline is checked again; a failed or interrupted
    // poll also just loops.
    if (::poll(&wait, 1, 1000) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the server ended without a display
    number.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ready[0]);
  if (number.find('\n') == std::string::npos) {
    error = "Xvfb did not report a display";
    return false;
  }
  // Only the text before the first newline counts: "99\n" gives ":99".
  name_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

}  // namespace zelvo::launcher::test
