#include "platform/detached_process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

extern char** environ;

namespace zelvo::launcher {

namespace {

// Dispositions a launcher thread may have changed (curl, the toolkit) that a
// child must not inherit.
constexpr int kResetSignals[] = {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM,
                                 SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    ::posix_spawnattr_init(&attr_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnAttributes() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  int prepare(const std::string& working_dir) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : kResetSignals) sigaddset(&defaults, sig);
    int rc = ::posix_spawnattr_setflags(
        &attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr_, &none);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    if (rc == 0 && !working_dir.empty()) {
      rc = ::posix_spawn_file_actions_addchdir_np(&actions_, working_dir.c_str());
    }
    // Not every descriptor is ours to mark close-on-exec (libcurl's wake-up
    // pair, the toolkit's): the game gets none of them.
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    return rc;
  }

  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// The launcher's environment with the overrides in place of any variable of
// the same name. Built for the child alone: setenv from a worker thread would
// race with every getenv of the other threads.
std::vector<std::string> child_environment(const EnvironmentOverrides& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool overridden = false;
    for (const auto& [override_name, value] : overrides) overridden = overridden || override_name == name;
    if (!overridden) entries.push_back(text);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

// The null-terminated pointer array exec takes; valid while strings lives.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& text : strings) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until the launcher exits.
  }
}

}  // namespace

int spawn_detached(const std::vector<std::string>& argv, const std::string& working_dir,
                   bool search_path, pid_t& pid, const EnvironmentOverrides& env_overrides) {
  if (argv.empty() || argv.front().empty()) return ENOENT;
  std::vector<char*> args = c_strings(argv);
  const std::vector<std::string> environment = child_environment(env_overrides);
  std::vector<char*> envp = c_strings(environment);

  SpawnAttributes spawn;
  int rc = spawn.prepare(working_dir);
  if (rc != 0) return rc;
  // glibc reports a failed chdir or exec of the child as the return value.
  rc = search_path ? ::posix_spawnp(&pid, args[0], &spawn.actions_, &spawn.attr_, args.data(), envp.data())
                   : ::posix_spawn(&pid, args[0], &spawn.actions_, &spawn.attr_, args.data(), envp.data());
  if (rc != 0) return rc;
  reap_in_background(pid);
  return 0;
}

}  // namespace zelvo::launcher
