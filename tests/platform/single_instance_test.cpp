/*
 * Tests the POSIX single-instance lock in two ways: as child probe processes started with
 * posix_spawn and driven through pipes, and as SingleInstance objects inside the test process.
 * Probe wraps one child. The tests read its output lines ("owner", "other", "raised"), close its
 * stdin to let it end, and wait for it or kill it. The remaining tests check where the lock file
 * lands: planted files and folders others can write are refused and noted, with a fallback folder
 * taken instead, and the default folder comes from XDG_RUNTIME_DIR or else from a per-user folder
 * under /tmp.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/detached_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"

// Passed to posix_spawn so the probe inherits the test's own environment.
extern char** environ;

namespace zelvo::launcher {
namespace {

using test::path_exists;
using test::TempDir;
using Clock = std::chrono::steady_clock;

// single_instance_probe as a child with pipes on its stdin and stdout.
class Probe {
 public:
  explicit Probe(const std::vector<std::string>& args) {
    // Both pipes are O_CLOEXEC, so no spawned child inherits the test's ends; only the dup2 copies
    // on fds 0 and 1 survive exec. A leaked write end in another probe would keep close_stdin from
    // ever giving this probe end of input.
    int in[2];
    int out[2];
    // On failure nothing is spawned: pid_, stdin_ and stdout_ stay -1 and the destructor has
    // nothing to do.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // argv[0] is the probe's path, followed by the test's arguments.
    std::vector<std::string> all{ZELVO_SINGLE_INSTANCE_PROBE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers point into the strings of all, which must stay alive until posix_spawn returns.
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number instead of setting errno, and fills pid_ only on
    // success.
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends were closed just above, so read sees end of output once the probe exits,
    // and the probe sees end of input once close_stdin runs.
    stdin_ = in[1];
    stdout_ = out[0];
    if (rc != 0) {
      ADD_FAILURE() << "cannot start the probe";
      pid_ = -1;
    }
  }

  // Closing stdin comes first; a child that was never reaped is then killed and reaped, so no
  // probe outlives a failed test.
  ~Probe() {
    close_stdin();
    // A set exit_code_ means wait_exit or kill_hard already reaped the child, so it is neither
    // killed nor waited for a second time.
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }

  // Waits for the next output line; "" at the deadline or the end of output.
  std::string next_line() {
    // The deadline is fixed once per call, so several partial reads share a single kEventDeadline.
    const auto deadline = Clock::now() + test::kEventDeadline;
    for (;;) {
      // One read can bring several lines. With buffer_ "owner\nraised\n" this returns "owner" and
      // keeps "raised\n" for the next call.
      const std::size_t eol = buffer_.find('\n');
      if (eol != std::string::npos) {
        std::string line = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 1);
        return line;
      }
      // The remaining time is truncated to whole milliseconds; 0.4 ms left becomes 0, and the call
      // returns "".
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return {};
      pollfd pfd{stdout_, POLLIN, 0};
      // A poll timeout or error ends the wait with "".
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[256];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      // Zero means the probe closed its stdout, normally by exiting.
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Nothing printed and still running after ms.
  bool silent_for(int ms) {
    // A probe that has exited makes poll report its closed pipe, and waitpid stops returning 0, so
    // only a quiet, live probe counts as silent.
    pollfd pfd{stdout_, POLLIN, 0};
    return buffer_.empty() && ::poll(&pfd, 1, ms) == 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
  }

  // Can be called more than once; the destructor calls it again.
  void close_stdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // Exit code, or -1 when the probe did not end normally by the deadline.
  int wait_exit() {
    // The cached code avoids calling waitpid on a child that has already been reaped.
    if (exit_code_) return *exit_code_;
    test::wait_until([this] {
      int status = 0;
      // waitpid returns 0 while the child runs. A child ended by a signal is recorded as -1.
      if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    });
    // The result of wait_until is not checked; an exit_code_ still unset at the deadline becomes
    // -1.
    return exit_code_.value_or(-1);
  }

  // SIGKILL stands for a crash. The blocking waitpid reaps the child, and the -1 marks it as
  // reaped.
  void kill_hard() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    exit_code_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  // Bytes already read but not yet returned as a complete line.
  std::string buffer_;
  std::optional<int> exit_code_;
};

// The first probe owns the lock; the second reports "other", exits 0, and the first answers
// "raised".
TEST(SingleInstanceTest, SecondLauncherExitsZeroAndBringsFirstToFront) {
  TempDir dir;
  Probe first({dir.path()});
  ASSERT_EQ(first.next_line(), "owner");

  Probe second({dir.path()});
  EXPECT_EQ(second.next_line(), "other");
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(first.next_line(), "raised");
}

TEST(SingleInstanceTest, UpdatedCopyWaitsForThePreviousOwnerAndTakesOver) {
  TempDir dir;
  Probe old_launcher({dir.path()});
  ASSERT_EQ(old_launcher.next_line(), "owner");

  Probe updated({dir.path(), "--updated"});
  // The updated copy must print nothing for 300 ms while the old owner still runs.
  EXPECT_TRUE(updated.silent_for(300)) << "the updated copy must wait while the old one runs";
  // Closing stdin is what ends the old probe; the test expects it to exit with 0.
  old_launcher.close_stdin();
  EXPECT_EQ(old_launcher.wait_exit(), 0);
  ASSERT_EQ(updated.next_line(), "owner");

  // The new owner serves the come-to-front channel itself.
  Probe third({dir.path()});
  EXPECT_EQ(third.next_line(), "other");
  EXPECT_EQ(third.wait_exit(), 0);
  EXPECT_EQ(updated.next_line(), "raised");
}

TEST(SingleInstanceTest, LockOfAKilledLauncherIsFree) {
  TempDir dir;
  Probe crashed({dir.path()});
  ASSERT_EQ(crashed.next_line(), "owner");
  // The killed owner leaves its files behind; the next probe must still become owner and serve the
  // channel.
  crashed.kill_hard();

  Probe next({dir.path()});
  ASSERT_EQ(next.next_line(), "owner");
  Probe another({dir.path()});
  EXPECT_EQ(another.next_line(), "other");
  EXPECT_EQ(next.next_line(), "raised") << "a stale socket file must not block the channel";
}

TEST(SingleInstanceTest, WaitRunsOutWhileTheOwnerStaysAndThenAsksItToComeForward) {
  TempDir dir;
  SingleInstance owner(dir.path());
  ASSERT_EQ(owner.acquire(0), SingleInstance::Outcome::Owner);
  // Atomic, so reading it here stays well defined on whichever thread the callback runs.
  std::atomic<int> raised{0};
  ASSERT_TRUE(owner.listen([&] { ++raised; }));

  SingleInstance waiting(dir.path());
  const auto start = Clock::now();
  // acquire(200) gives up only after at least 200 ms, and its request reaches the owner exactly
  // once.
  EXPECT_EQ(waiting.acquire(200), SingleInstance::Outcome::OtherInstance);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_TRUE(test::wait_until([&] { return raised > 0; }));
  EXPECT_EQ(raised, 1);
}

TEST(SingleInstanceTest, StartedProgramsDoNotKeepTheLock) {
  TempDir dir;
  pid_t child = 0;
  {
    SingleInstance owner(dir.path());
    ASSERT_EQ(owner.acquire(0), SingleInstance::Outcome::Owner);
    // The game and an updated launcher are started while the lock is held.
    ASSERT_EQ(spawn_detached({"/bin/sleep", "30"}, dir.path(), false, child), 0);
  }
  SingleInstance next(dir.path());
  EXPECT_EQ(next.acquire(0), SingleInstance::Outcome::Owner);
  ::kill(child, SIGKILL);
}

// Whoever planted the lock file (a link to elsewhere, another user's file)
// must neither let two launchers run nor keep the launcher from starting:
// every launcher moves on to the same private folder.
TEST(SingleInstanceTest, RefusedLockFileFallsBackToTheNextFolder) {
  // Each case plants a different file at the lock path; plant returns false when that is
  // impossible here, and reason is the text expected in the note.
  const struct {
    const char* name;
    bool (*plant)(const std::string& lock);
    std::string reason;
  } cases[] = {
      {"symbolic link",
       [](const std::string& lock) { return ::symlink("/tmp/zelvo-planted-target", lock.c_str()) == 0; },
       "a symbolic link"},
      {"another user's file",
       [](const std::string& lock) {
         const int fd = ::open(lock.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
         if (fd >= 0) ::close(fd);
         // Giving the file to uid 65534 needs root; without root this returns false and the case
         // is skipped.
         return fd >= 0 && ::geteuid() == 0 && ::chown(lock.c_str(), 65534, 65534) == 0;
       },
       "belongs to another user (uid 65534)"},
      {"FIFO", [](const std::string& lock) { return ::mkfifo(lock.c_str(), 0600) == 0; },
       "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir planted;
    TempDir fallback;
    const std::string lock = planted.path() + "/ZelvoLauncher_SingleInstance_Mutex";
    // A case that cannot be planted is reported and skipped, not failed.
    if (!c.plant(lock)) {
      std::cout << "skipped: cannot plant " << c.name << " here\n";
      continue;
    }
    SingleInstance first(planted.path(), fallback.path());
    ASSERT_EQ(first.acquire(0), SingleInstance::Outcome::Owner);
    EXPECT_EQ(first.lock_path(), fallback.path() + "/ZelvoLauncher_SingleInstance_Mutex");
    EXPECT_EQ(first.notes(), std::vector<std::string>{"single instance: refused lock file " + lock +
                                                       ": " + c.reason});
    // A second instance over the same folders reaches the same fallback lock and yields, so the
    // refusal cannot let two launchers run.
    SingleInstance second(planted.path(), fallback.path());
    EXPECT_EQ(second.acquire(0), SingleInstance::Outcome::OtherInstance);
    // The link's target must not exist, so nothing was created through the link.
    EXPECT_FALSE(path_exists("/tmp/zelvo-planted-target"));
  }
}

TEST(SingleInstanceTest, FolderOthersCanWriteIsRefusedAndNoLockAnywhereStillStarts) {
  TempDir open_folder;
  TempDir fallback;
  ::chmod(open_folder.path().c_str(), 0777);
  // Mode 0777 is refused already on construction: lock_path names the fallback before acquire
  // runs.
  SingleInstance first(open_folder.path(), fallback.path());
  EXPECT_EQ(first.lock_path(), fallback.path() + "/ZelvoLauncher_SingleInstance_Mutex");
  ASSERT_EQ(first.acquire(0), SingleInstance::Outcome::Owner);
  EXPECT_EQ(first.notes(), std::vector<std::string>{"single instance: refused folder " +
                                                     open_folder.path() +
                                                     ": not a private folder of this user"});

  ::chmod(fallback.path().c_str(), 0777);
  // With both folders refused there is no lock path, yet acquire still returns Owner and adds a
  // final note.
  SingleInstance nowhere(open_folder.path(), fallback.path());
  EXPECT_EQ(nowhere.lock_path(), "");
  EXPECT_EQ(nowhere.acquire(0), SingleInstance::Outcome::Owner);
  ASSERT_FALSE(nowhere.notes().empty());
  EXPECT_EQ(nowhere.notes().back(), "single instance: no usable lock file, starting without one");
}

TEST(SingleInstanceTest, RuntimeFolderComesFromXdgElsePrivateTmpFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // The value is copied before setenv, which may invalidate the pointer returned by getenv.
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  TempDir xdg;

  ::setenv("XDG_RUNTIME_DIR", xdg.path().c_str(), 1);
  EXPECT_EQ(SingleInstance().lock_path(), xdg.path() + "/ZelvoLauncher_SingleInstance_Mutex");

  ::unsetenv("XDG_RUNTIME_DIR");
  // For euid 1000 this is /tmp/zelvo-launcher-1000; it must be created with mode 0700 and also
  // hold the socket.
  const std::string fallback = "/tmp/zelvo-launcher-" + std::to_string(::geteuid());
  SingleInstance instance;
  EXPECT_EQ(instance.lock_path(), fallback + "/ZelvoLauncher_SingleInstance_Mutex");
  struct stat st {};
  ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(instance.socket_path().substr(0, fallback.size() + 1), fallback + "/");

  // The variable is restored only if it was set before; otherwise it stays unset.
  if (restore) ::setenv("XDG_RUNTIME_DIR", restore->c_str(), 1);
}

}  // namespace
}  // namespace zelvo::launcher
