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
// Deletes exe_path() + ".old" left by a self-update; errors are ignored.
void remove_old_executable();
// False when path starts with a drive letter and ':' and that drive does not
// exist (always so on POSIX systems, which have no drive letters).
bool drive_present(const std::string& path);
// Creates every folder of path that is missing; errors are ignored (the next
// file operation reports them). Windows skips roots such as "C:/".
void create_directories(const std::string& path);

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
// Replaces path with data through a temporary file in the same folder that is
// flushed to disk and moved over the target, so readers only ever see the
// old or the new whole file. A file the user has made read-only is not
// replaced. POSIX systems also follow a symbolic link (its target is
// replaced, the link stays) and refuse a file of another user or one that is
// no regular file. False (old file untouched) on any failure, with the English
// reason in *error when given.
bool write_file_atomically(const std::string& path, const std::string& data,
                           std::string* error = nullptr);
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
  // Opens or creates path for writing, keeping only its first keep bytes
  // and writing after them. A link in place of the file is refused, so what
  // is written cannot land elsewhere.
  bool open_resume(const std::string& path, std::int64_t keep);
  bool is_open() const { return handle_ != kClosed; }
  // Bytes read, 0 at the end, -1 on an error.
  std::int64_t read(char* buffer, std::size_t size);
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
