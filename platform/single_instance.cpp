#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/os.hpp"

namespace zelvo::launcher {

namespace {

constexpr const char* kLockName = "ZelvoLauncher_SingleInstance_Mutex";
constexpr const char* kSocketName = "ZelvoLauncher_SingleInstance.sock";
constexpr const char kRaiseRequest[] = "raise\n";
constexpr int kPollStepMs = 50;
// The owner opens its channel just after taking the lock; a second instance
// started in that moment retries for a little while.
constexpr int kConnectRetryMs = 500;
constexpr int kRequestReadMs = 1000;

// A real folder of ours in which nobody else can create or replace names.
bool is_private_folder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

// Where the lock may live, in order: XDG_RUNTIME_DIR, then
// /tmp/zelvo-launcher-<uid> (anyone can create names in /tmp, so it must turn
// out ours), then ~/.cache/zelvo-launcher. Every launcher of the user walks
// the same list, so all meet at the same lock.
// A folder for the lock; the ones the launcher names itself are made when missing.
struct LockFolder {
  std::string path;
  bool create = false;
};

std::vector<LockFolder> default_folders() {
  std::vector<LockFolder> folders;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') folders.push_back({xdg, false});
  folders.push_back({"/tmp/zelvo-launcher-" + std::to_string(::geteuid()), true});
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    const std::string cache = std::string(home) + (home[1] == '\0' ? "" : "/") + ".cache";
    folders.push_back({cache + "/zelvo-launcher", true});
  }
  return folders;
}

// The folder (and for ~/.cache/zelvo-launcher its parent) made when missing,
// then checked; false when it is no private folder of ours.
bool prepare_folder(const LockFolder& folder) {
  if (folder.create) {
    const std::size_t cut = folder.path.find_last_of('/');
    if (cut != std::string::npos && cut > 0) ::mkdir(folder.path.substr(0, cut).c_str(), 0700);
    ::mkdir(folder.path.c_str(), 0700);
  }
  return is_private_folder(folder.path);
}

// The lock file opened for flock: never through a symbolic link, and only a
// regular file of ours, since another user could hold its lock for ever.
// -1 with the reason when it is refused.
int open_lock_file(const std::string& path, std::string& reason) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    reason = errno == ELOOP ? "a symbolic link" : errno_text(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = "not a regular file";
  } else if (st.st_uid != ::geteuid()) {
    reason = "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

bool make_address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void send_raise_request(const std::string& socket_path) {
  sockaddr_un address{};
  if (!make_address(socket_path, address)) return;
  for (int waited = 0;; waited += kPollStepMs) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      ::send(fd, kRaiseRequest, sizeof kRaiseRequest - 1, MSG_NOSIGNAL);
      ::close(fd);
      return;
    }
    ::close(fd);
    if (waited >= kConnectRetryMs) return;
    sleep_ms(kPollStepMs);
  }
}

// True when the connection carries a raise request within the read time-out.
bool read_raise_request(int fd) {
  std::string received;
  const std::size_t wanted = sizeof kRaiseRequest - 1;
  while (received.size() < wanted) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, kRequestReadMs) <= 0) return false;
    char buffer[16];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received.compare(0, wanted, kRaiseRequest) == 0;
}

}  // namespace

struct SingleInstance::Impl {
  std::vector<LockFolder> folders;
  std::size_t next_folder = 0;
  int lock_fd = -1;
  bool owner = false;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  std::thread server;

  void serve(const std::function<void()>& on_raise) {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const bool raise = read_raise_request(client);
      ::close(client);
      if (raise) on_raise();
    }
  }
};

SingleInstance::SingleInstance(std::string runtime_dir, std::string fallback_dir)
    : impl_(std::make_unique<Impl>()) {
  if (runtime_dir.empty()) {
    impl_->folders = default_folders();
  } else {
    impl_->folders.push_back({std::move(runtime_dir), false});
    if (!fallback_dir.empty()) impl_->folders.push_back({std::move(fallback_dir), false});
  }
  for (LockFolder& folder : impl_->folders) {
    if (folder.path.size() > 1 && folder.path.back() == '/') folder.path.pop_back();
  }
  use_next_folder();
}

void SingleInstance::use_next_folder() {
  lock_path_.clear();
  socket_path_.clear();
  while (impl_->next_folder < impl_->folders.size()) {
    const LockFolder& folder = impl_->folders[impl_->next_folder++];
    if (!prepare_folder(folder)) {
      notes_.push_back("single instance: refused folder " + folder.path +
                       ": not a private folder of this user");
      continue;
    }
    lock_path_ = folder.path + "/" + kLockName;
    socket_path_ = folder.path + "/" + kSocketName;
    return;
  }
}

SingleInstance::~SingleInstance() {
  if (impl_->server.joinable()) {
    const char stop = 1;
    while (::write(impl_->wake[1], &stop, 1) < 0 && errno == EINTR) {
    }
    impl_->server.join();
  }
  for (int fd : impl_->wake) {
    if (fd >= 0) ::close(fd);
  }
  if (impl_->listen_fd >= 0) {
    ::close(impl_->listen_fd);
    // Removed while the lock is still held, so it is never a successor's socket.
    ::unlink(socket_path_.c_str());
  }
  if (impl_->lock_fd >= 0) ::close(impl_->lock_fd);
}

SingleInstance::Outcome SingleInstance::acquire(int wait_ms) {
  if (impl_->owner) return Outcome::Owner;
  int fd = -1;
  while (!lock_path_.empty()) {
    std::string reason;
    fd = open_lock_file(lock_path_, reason);
    if (fd >= 0) break;
    notes_.push_back("single instance: refused lock file " + lock_path_ + ": " + reason);
    use_next_folder();
  }
  if (fd < 0) {
    // No lock anywhere: the user still gets the launcher, and the log says why.
    notes_.push_back("single instance: no usable lock file, starting without one");
    return Outcome::Owner;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      impl_->lock_fd = fd;
      impl_->owner = true;
      return Outcome::Owner;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      notes_.push_back("single instance: cannot lock " + lock_path_ + ": " + errno_text(errno));
      ::close(fd);
      return Outcome::Owner;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    sleep_ms(kPollStepMs);
  }
  ::close(fd);
  send_raise_request(socket_path_);
  return Outcome::OtherInstance;
}

bool SingleInstance::listen(std::function<void()> on_raise) {
  if (!impl_->owner || impl_->listen_fd >= 0 || !on_raise) return false;
  sockaddr_un address{};
  if (!make_address(socket_path_, address)) return false;
  // Only the lock owner binds, so a socket file left here belongs to a
  // launcher that has ended.
  ::unlink(socket_path_.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0 || ::pipe2(impl_->wake, O_CLOEXEC) != 0) {
    ::close(fd);
    ::unlink(socket_path_.c_str());
    return false;
  }
  impl_->listen_fd = fd;
  try {
    impl_->server = std::thread([impl = impl_.get(), callback = std::move(on_raise)] {
      impl->serve(callback);
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace zelvo::launcher
