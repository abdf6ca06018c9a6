// The operating-system calls of app/os.hpp on Linux and other POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/os.hpp"
#include "app/paths.hpp"

namespace zelvo::launcher {

namespace {

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// mkostemp creates 0600: keep the mode of the regular file being replaced,
// or give a new file the usual 0644 (umask() is process-wide and racy to query).
mode_t file_mode_for(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0644;
}

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
                   static_cast<std::uint64_t>(st.st_ino)};
}

EntryInfo entry_of(const struct stat& st) {
  EntryInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = EntryKind::File;
    info.links = static_cast<std::uint64_t>(st.st_nlink);
    info.stamp = stamp_of(st);
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = EntryKind::Link;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = EntryKind::Folder;
  } else {
    info.kind = EntryKind::Other;
  }
  return info;
}

bool is_plain(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// A new temporary file beside target, created exclusively and close-on-exec;
// -1 with errno set when it cannot be made.
int create_temporary_beside(const std::string& target, std::string& temp) {
  temp = target + ".tmp-XXXXXX";
  // Close-on-exec: the game may be started from another thread meanwhile.
  return ::mkostemp(temp.data(), O_CLOEXEC);
}

// The file a chain of symbolic links ends at (it need not exist yet);
// false after 40 links, as the system counts a loop.
bool follow_symlinks(const std::string& path, std::string& target) {
  target = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (links == 40) return false;
    std::string link(4096, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return false;
    link.resize(static_cast<std::size_t>(n));
    // A relative link is taken from the folder that holds it.
    const std::size_t cut = target.find_last_of('/');
    if (link.front() != '/' && cut != std::string::npos) link = target.substr(0, cut + 1) + link;
    target = link;
  }
}

}  // namespace

std::string exe_path() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

void end_process_now(int exit_code) { ::_exit(exit_code); }

void remove_old_executable() {
  const std::string path = exe_path();
  if (!path.empty()) ::unlink((path + ".old").c_str());
}

std::string native_path(const std::string& path) { return path; }

bool drive_present(const std::string& path) {
  // "Q:/Games" or "D:\games" from a Windows launcher.json: no such drive here.
  return !(path.size() >= 2 && path[1] == ':');
}

void create_directories(const std::string& path) {
  std::string prefix;
  prefix.reserve(path.size());
  for (char c : path) {
    // Only '/' separates folders here; a backslash is part of a Linux file name.
    if (c == '/' && !prefix.empty() && prefix != "/") ::mkdir(prefix.c_str(), 0755);
    prefix += c;
  }
  if (!prefix.empty()) ::mkdir(prefix.c_str(), 0755);
}

FolderAccess probe_writable_folder(const std::string& folder, std::string& error) {
  const auto refused = [&error](int number, const std::string& what) {
    error = what + ": " + errno_text(number);
    return number == EACCES || number == EPERM || number == EROFS ? FolderAccess::Denied
                                                                   : FolderAccess::Failed;
  };
  // The deepest folder that could not be made says why.
  int failure = ENOTDIR;
  std::string failed = folder;
  std::string prefix;
  prefix.reserve(folder.size());
  for (std::size_t i = 0; i <= folder.size(); ++i) {
    if ((i == folder.size() || folder[i] == '/') && !prefix.empty() && prefix != "/" &&
        ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      failure = errno;
      failed = prefix;
    }
    if (i < folder.size()) prefix += folder[i];
  }
  if (!is_directory(folder)) return refused(failure, "cannot create " + failed);
  const std::string probe = folder + "/.zelvo-write-check-" + std::to_string(::getpid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return refused(errno, "cannot create a file in " + folder);
  ::close(fd);
  ::unlink(probe.c_str());
  return FolderAccess::Writable;
}

std::string errno_text(int error_number) {
  // The C locale keeps the text English whatever locale the toolkit set.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  const char* text = c_locale ? ::strerror_l(error_number, c_locale) : nullptr;
  return text ? std::string(text) : "error " + std::to_string(error_number);
}

std::string last_os_error_text() { return errno_text(errno); }

std::tm local_time(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  return local;
}

bool file_stat(const std::string& path, std::int64_t& size, std::int64_t& mtime) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  size = static_cast<std::int64_t>(st.st_size);
  mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  return true;
}

EntryInfo inspect_entry(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    EntryInfo info;
    if (errno != ENOENT && errno != ENOTDIR) info.kind = EntryKind::Other;
    return info;
  }
  return entry_of(st);
}

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

bool remove_entry(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  // remove_all removes links inside as links, without following them.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return !ec;
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool delete_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

namespace {

// path with every link followed: the deepest part that exists resolved, the
// rest (which cannot hold a link yet) kept as written; "" when nothing resolves.
std::string resolved_path(const std::string& path) {
  char resolved[PATH_MAX];
  std::string probe = path;
  std::string rest;
  while (::realpath(probe.c_str(), resolved) == nullptr) {
    if (errno != ENOENT) return {};
    const std::size_t cut = probe.find_last_of('/');
    if (cut == std::string::npos) {
      // The working folder itself is gone: nothing to resolve against.
      if (probe == ".") return {};
      // A relative path none of which exists yet: below the working folder.
      rest = "/" + probe + rest;
      probe.assign(1, '.');
      continue;
    }
    rest = probe.substr(cut) + rest;
    probe.resize(cut == 0 ? 1 : cut);
  }
  std::string out = resolved;
  if (out == "/" && !rest.empty()) out.clear();
  return out + rest;
}

}  // namespace

bool folder_stays_inside(const std::string& root, const std::string& folder) {
  if (root.empty() || folder.empty()) return false;
  std::string base = resolved_path(root);
  const std::string found = resolved_path(folder);
  if (base.empty() || found.empty()) return false;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (found.compare(0, base.size(), base) != 0) return false;
  return found.size() == base.size() || base == "/" || found[base.size()] == '/';
}

bool last_error_is_disk_full() { return errno == ENOSPC || errno == EDQUOT; }

void sync_folder(const std::string& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

bool write_file_atomically(const std::string& path, const std::string& data, std::string* error,
                           AtomicWrite links) {
  const auto fail = [error](const std::string& reason) {
    if (error != nullptr) *error = reason;
    return false;
  };
  if (path.empty()) return fail("empty path");
  std::string target = path;
  if (links == AtomicWrite::FollowLinks && !follow_symlinks(path, target)) {
    return fail("too many levels of symbolic links");
  }
  struct stat st {};
  const bool present = ::lstat(target.c_str(), &st) == 0;
  // In the game folder only a plain file is kept as it is; anything else
  // there is replaced, never written through.
  const bool checked = present && (links == AtomicWrite::FollowLinks || is_plain(st));
  if (present && S_ISDIR(st.st_mode) && links == AtomicWrite::ReplaceLinks) {
    return fail(target + " is a folder");
  }
  if (checked) {
    // A rename would replace what the user protected, and a file of another
    // user would become ours; a device or FIFO is no settings file.
    if (!S_ISREG(st.st_mode)) return fail(target + " is not a regular file");
    if (st.st_uid != ::geteuid()) {
      return fail(target + " belongs to another user (uid " + std::to_string(st.st_uid) + ")");
    }
    if ((st.st_mode & S_IWUSR) == 0) return fail(target + " is read-only");
  }
  std::string temp;
  const int fd = create_temporary_beside(target, temp);
  if (fd < 0) return fail("cannot create a file beside " + target + ": " + errno_text(errno));
  bool ok = write_all(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  ok = ok && ::fchmod(fd, file_mode_for(target)) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  // rename() cannot replace a folder.
  if (ok && present && S_ISDIR(st.st_mode) && links == AtomicWrite::OwnFile && !remove_entry(target)) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) {
    sync_folder(parent_path(target));
    return true;
  }
  if (ok) saved = errno;
  ::unlink(temp.c_str());
  return fail("cannot write " + target + ": " + errno_text(saved));
}

int remove_atomic_write_leftovers(const std::string& folder,
                                  const std::vector<std::string>& target_names) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    bool ours = false;
    for (const std::string& target : target_names) ours = ours || is_atomic_write_leftover(name, target);
    if (!ours) continue;
    // Only files: unlinkat without AT_REMOVEDIR never removes a folder.
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) {
      ++removed;
    }
  }
  ::closedir(dir);
  return removed;
}

bool replace_file(const std::string& from, const std::string& to, std::string& error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  error = errno_text(errno);
  return false;
}

bool move_file_over(const std::string& from, const std::string& to, std::string& error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) {
    error = errno_text(errno);
    return false;
  }
  File in;
  std::string temp;
  const int fd = in.open_plain(from) ? create_temporary_beside(to, temp) : -1;
  if (fd < 0) {
    error = "cannot copy " + from + " beside " + to + ": " + errno_text(errno);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const std::int64_t n = in.read(buffer.data(), buffer.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!write_all(fd, buffer.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  ok = ok && ::fsync(fd) == 0 && ::fchmod(fd, 0644) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temp.c_str(), to.c_str()) == 0) {
    sync_folder(parent_path(to));
    ::unlink(from.c_str());
    return true;
  }
  if (ok) saved = errno;
  ::unlink(temp.c_str());
  error = "cannot copy " + from + " over " + to + ": " + errno_text(saved);
  return false;
}

File::~File() { close(); }

bool File::open_read(const std::string& path) {
  close();
  // O_NONBLOCK so that a FIFO in the game folder cannot stall the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  handle_ = fd;
  return true;
}

bool File::open_plain(const std::string& path) {
  close();
  // O_NONBLOCK: a FIFO cannot stall the caller; O_NOFOLLOW: a link is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !is_plain(st)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  handle_ = fd;
  return true;
}

bool File::open_write(const std::string& path, bool append) {
  close();
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool File::open_resume(const std::string& path, std::int64_t keep) {
  close();
  // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting for one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !is_plain(st)) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    // Nothing there (a missing folder, no permission): nothing to replace.
    if (inspect_entry(path).kind == EntryKind::Missing) {
      errno = error;
      return false;
    }
    // A link, FIFO, folder or hard link where the launcher's file belongs:
    // it goes, and a new file takes its place. Its bytes are not ours to keep.
    if (keep != 0 || !remove_entry(path)) {
      if (keep != 0) errno = EINVAL;
      return false;
    }
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
  }
  // A new, empty file needs neither; ext4 would also take a truncation to
  // zero as a sign to write the file out when it is closed.
  const bool as_wanted = keep == 0 && st.st_size == 0;
  if (!as_wanted && (::ftruncate(fd, keep) != 0 || ::lseek(fd, keep, SEEK_SET) != keep)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  handle_ = fd;
  return true;
}

bool File::stamp(FileStamp& stamp) const {
  struct stat st {};
  if (handle_ == kClosed || ::fstat(static_cast<int>(handle_), &st) != 0) return false;
  stamp = stamp_of(st);
  return true;
}

std::int64_t File::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool File::seek(std::int64_t offset) {
  return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) == offset;
}

bool File::write(const char* data, std::size_t size) {
  if (!write_all(static_cast<int>(handle_), data, size)) return false;
  // Start the disk on what is written so far without waiting for it, so the
  // flush at the end of a large download finds little left to do.
  unsent_ += size;
  if (unsent_ >= (std::size_t{8} << 20)) {
    unsent_ = 0;
    ::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  return true;
}

bool File::read_at(std::int64_t offset, char* buffer, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    buffer += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool File::write_at(std::int64_t offset, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::pwrite(static_cast<int>(handle_), data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool File::sync() { return ::fdatasync(static_cast<int>(handle_)) == 0; }

bool File::sync_all_shares_one_flush() { return true; }

bool File::sync_all(const std::vector<File*>& files) {
  if (files.size() == 1) return files.front()->sync();
  return files.empty() || ::syncfs(static_cast<int>(files.front()->handle_)) == 0;
}

void File::start_writeback() {
  ::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool File::close() {
  if (handle_ == kClosed) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = kClosed;
  return ::close(fd) == 0;
}

}  // namespace zelvo::launcher
