#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace zelvo::launcher {

// Every operating-system call of the toolkit-free code goes through this
// header; os_posix.cpp or os_windows.cpp implements it, chosen by CMake.
// Paths are UTF-8 and may mix '/' and '\' (Windows takes both; a POSIX
// system takes '\' as part of a name). Windows converts each path to UTF-16
// at the call, so non-ASCII folder and user names work on every system.

// Full path of the running executable.
std::string exe_path();
// Ends this process at once with exit_code: no destructor, no exit handler,
// nothing that could wait on another thread. The system closes its files and
// releases its locks.
[[noreturn]] void end_process_now(int exit_code);
// Deletes exe_path() + ".old" left by a self-update; errors are ignored.
void remove_old_executable();
// False when path starts with a drive letter and ':' and that drive does not
// exist (always so on POSIX systems, which have no drive letters).
bool drive_present(const std::string& path);
// path as the system writes it, for texts shown to the player and paths
// handed to other programs: '\' separators on Windows, unchanged elsewhere.
std::string native_path(const std::string& path);
// Creates every folder of path that is missing; errors are ignored (the next
// file operation reports them). Windows skips roots such as "C:/".
void create_directories(const std::string& path);

// Whether the launcher may write into a folder (the game folder before it
// installs there).
enum class FolderAccess {
  Writable,
  Denied,  // the system refused for lack of permission, or the medium is read-only
  Failed,  // another reason (a file in the way, a missing drive, ...)
};
// Creates folder with its missing parents when needed, then creates and
// deletes a file in it. Anything but Writable gives the English reason in error.
FolderAccess probe_writable_folder(const std::string& folder, std::string& error);

// English text of a C library error number.
std::string errno_text(int error_number);
// Text of the error of the last failed call made through this header on the
// calling thread (errno, or GetLastError on Windows).
std::string last_os_error_text();

// Local time of a calendar time.
std::tm local_time(std::time_t time);

// Size and last-write time (seconds since 1970) of a file; false for a
// missing path or a folder.
bool file_stat(const std::string& path, std::int64_t& size, std::int64_t& mtime);

// What tells one version of a file from another without reading it: its size,
// its last-write and change times with the file system's full precision (in
// nanoseconds since 1970), and its identity on the volume (inode, or the
// Windows file ID). The change time moves with every write and every change
// of the times themselves, so a file written and dated back is told apart.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  std::uint64_t identity = 0;
  bool operator==(const FileStamp&) const = default;
};

// What is at a path itself, a link there not followed.
enum class EntryKind {
  Missing,
  File,    // a regular file
  Link,    // a symbolic link, or a junction or other reparse point on Windows
  Folder,
  Other,   // a FIFO, a device, a socket
};

struct EntryInfo {
  EntryKind kind = EntryKind::Missing;
  std::uint64_t links = 0;  // hard links of a regular file
  FileStamp stamp;          // of a regular file
  // A regular file with no other hard link: the only kind the launcher reads
  // or writes in the game folder.
  bool plain() const { return kind == EntryKind::File && links == 1; }
};

// Looks at path without following a link and without opening what could
// block (a FIFO, a device). Missing when nothing is there; Other also when
// it cannot be examined.
EntryInfo inspect_entry(const std::string& path);
// The names in folder ("." and ".." left out); empty when it cannot be read.
std::vector<std::string> folder_entries(const std::string& folder);
// Removes whatever is at path without following a link: a file, a link (not
// what it points at), a FIFO, or a folder with everything in it (links inside
// are removed, never followed). True when nothing is there any more.
bool remove_entry(const std::string& path);
// The path exists and is not a folder.
bool file_exists(const std::string& path);
bool is_directory(const std::string& path);
// Deletes a file; false when it could not be deleted.
bool delete_file(const std::string& path);
// True when folder, with every link in it followed, is root or lies inside
// it. The parts of folder that do not exist yet count as plain folders (they
// will be made as such). False when root cannot be resolved.
bool folder_stays_inside(const std::string& root, const std::string& folder);
// The last failed call through this header on the calling thread ran out of
// disk space (or of the user's quota).
bool last_error_is_disk_full();

enum class ReadResult { Ok, Failed, TooLarge };

// Reads a whole regular file of at most max_bytes into data. A larger file
// is not read (TooLarge); a missing or unreadable file, a folder or a FIFO
// is Failed. data is changed only on Ok.
ReadResult read_file(const std::string& path, std::string& data, std::size_t max_bytes);
// As read_file, for a file in the game folder: only a plain file (see
// EntryInfo) is read, and a link at path is never followed. stamp, when
// given, receives the stamp of what was read.
ReadResult read_plain_file(const std::string& path, std::string& data, std::size_t max_bytes,
                           FileStamp* stamp = nullptr);
// How write_file_atomically treats what is at the path it writes.
enum class AtomicWrite {
  // The launcher's settings beside its executable: on POSIX systems a
  // symbolic link is followed (its target is replaced, the link stays), and
  // a target of another user or one that is no regular file is refused.
  FollowLinks,
  // A file of the game folder that the game shares (client_config.json): a
  // link, a FIFO or a file with other hard links there is replaced by the
  // new file, never written through; a folder there makes the write fail.
  ReplaceLinks,
  // A file of the launcher's own in the game folder (z/verify_cache.bin and
  // the like): whatever is there, a folder too, is replaced.
  OwnFile,
};

// Replaces path with data through a temporary file in the same folder that is
// flushed to disk and moved over the target, so readers only ever see the
// old or the new whole file. A regular file the user has made read-only is
// not replaced; a file of another user neither (POSIX). Links: see
// AtomicWrite. False (old file untouched) on any failure, with the English
// reason in *error when given.
bool write_file_atomically(const std::string& path, const std::string& data,
                           std::string* error = nullptr,
                           AtomicWrite links = AtomicWrite::FollowLinks);
// True for a temporary file that write_file_atomically leaves behind when the
// process is killed while writing target_name; file_name and target_name are
// names within one folder.
bool is_atomic_write_leftover(const std::string& file_name, const std::string& target_name);
// Deletes in folder every leftover of an atomic write of one of target_names
// (see is_atomic_write_leftover); returns how many were deleted.
int remove_atomic_write_leftovers(const std::string& folder,
                                  const std::vector<std::string>& target_names);
// Makes the entries last created or renamed in folder durable ("" is the
// current folder). Windows needs nothing: its moves are written through.
void sync_folder(const std::string& folder);
// Moves from over to in one step, replacing what is there; on failure from
// stays and error holds the English reason.
bool replace_file(const std::string& from, const std::string& to, std::string& error);
// As replace_file, also when to lies on another volume than from (a folder
// of the game mounted from elsewhere): the bytes are then copied into a
// temporary file beside to, flushed and moved over it, and from goes. A link
// at to is replaced, never followed.
bool move_file_over(const std::string& from, const std::string& to, std::string& error);

// A file opened by its UTF-8 path, closed by the destructor. Not copyable.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // An existing regular file, for reading; never waits on a FIFO or device.
  bool open_read(const std::string& path);
  // Creates the file, emptying it unless append.
  bool open_write(const std::string& path, bool append);
  // A plain file (see EntryInfo), for reading; a link at path is not
  // followed, and nothing else is opened. For files of the game folder.
  bool open_plain(const std::string& path);
  // Opens or creates path for writing as a file of the launcher's own,
  // keeping only its first keep bytes and writing after them. Whatever else
  // is at path (a link, a FIFO, a folder, a file with other hard links) is
  // removed first and a new file made, so what is written cannot land
  // elsewhere; keep must then be 0, or the open fails.
  bool open_resume(const std::string& path, std::int64_t keep);
  // The stamp of the open file.
  bool stamp(FileStamp& stamp) const;
  bool is_open() const { return handle_ != kClosed; }
  // Bytes read, 0 at the end, -1 on an error.
  std::int64_t read(char* buffer, std::size_t size);
  // Moves the position to offset bytes from the start.
  bool seek(std::int64_t offset);
  // Writes everything; false on an error or a full disk.
  bool write(const char* data, std::size_t size);
  // Exactly size bytes at offset, wherever the position is (Windows moves
  // it); false on an error or when the file ends before. Several threads may
  // read at once.
  bool read_at(std::int64_t offset, char* buffer, std::size_t size);
  // Writes everything at offset (the file grows as needed), wherever the
  // position is; several threads may write different places at once.
  bool write_at(std::int64_t offset, const char* data, std::size_t size);
  // Forces the written bytes to the disk.
  bool sync();
  // Forces the written bytes of every file in files to the disk, all on one
  // file system: one flush of that file system where the system has one
  // (Linux), else each file in turn.
  static bool sync_all(const std::vector<File*>& files);
  // True where sync_all is that one flush of the file system.
  static bool sync_all_shares_one_flush();
  // Has the disk start writing what was written so far, without waiting,
  // so a later sync() finds little left (POSIX; Windows writes back on its
  // own). Safe from several threads.
  void start_writeback();
  // False when the system reports an error on closing.
  bool close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // a descriptor, or a HANDLE on Windows
  std::size_t unsent_ = 0;          // bytes written since the disk was last told to start writing
};

}  // namespace zelvo::launcher
