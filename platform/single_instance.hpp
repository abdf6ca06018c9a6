#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelvo::launcher {

// How long a launcher started with "--updated" waits for the previous one.
inline constexpr int kHandOverWaitMs = 10000;

// One launcher per user, under the name "ZelvoLauncher_SingleInstance_Mutex".
// POSIX (single_instance.cpp): an exclusive flock on a file of that name in
// the runtime folder, and a local socket beside it over which a second
// instance asks the first to come to the front. Windows
// (single_instance_win.cpp): the named mutex, and the second instance brings
// the window "Zelvo Launcher" to the front itself. The system releases the
// lock or the mutex when the owning process ends.
class SingleInstance {
 public:
  enum class Outcome {
    Owner,          // this process is the only launcher
    OtherInstance,  // another launcher runs; it was asked to come to the front
  };

  // runtime_dir: POSIX: folder of the lock and the socket, and fallback_dir
  // the folder used when that one or its lock file is refused; an empty
  // runtime_dir means XDG_RUNTIME_DIR, else a private folder under /tmp, else
  // one in ~/.cache. A folder must be ours and closed to others' writes; a
  // lock file that is a symbolic link, no regular file or another user's is
  // refused, and the next folder is used. Windows: runtime_dir prefixes the
  // mutex name (for tests; empty for the launcher's own name), and when that
  // name is taken by an object that is no mutex, fallback_dir (default
  // "Fallback_") prefixes a second one.
  explicit SingleInstance(std::string runtime_dir = {}, std::string fallback_dir = {});
  // Stops the request thread and releases the lock (process exit does too).
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock. With wait_ms > 0 (the "--updated" hand-over) it waits up
  // to that long for the previous owner to exit first. When another launcher
  // keeps the lock it is asked to come to the front. A lock that cannot be
  // set up anywhere counts as Owner, so the launcher still starts; notes()
  // then says why.
  Outcome acquire(int wait_ms);

  // Owner only: serves "come to front" requests on a background thread and
  // calls on_raise for each (on that thread) until destruction. Returns false
  // when the channel cannot be opened; the lock still holds. Windows needs
  // no channel (the second instance raises the window): true, on_raise unused.
  bool listen(std::function<void()> on_raise);

  // The lock file, or on Windows the mutex name.
  const std::string& lock_path() const { return lock_path_; }
  const std::string& socket_path() const { return socket_path_; }
  // English lines for the log about refused locations, for the owner to log
  // once the log is open (nothing may be written before the lock is ours).
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  // Moves lock_path() and socket_path() to the next usable location; both
  // empty when none is left.
  void use_next_folder();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> notes_;
  std::string lock_path_;
  std::string socket_path_;
};

}  // namespace zelvo::launcher
