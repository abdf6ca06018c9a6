// The operating-system calls of app/os.hpp on Windows. Every path is
// converted from UTF-8 to UTF-16 and handed to the wide-character API.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/os.hpp"
#include "app/win_text.hpp"

namespace zelvo::launcher {

namespace {

// File stores its handle as an integer in handle_; this turns that integer back into the HANDLE
// the API calls take.
HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Seconds since 1970 from 100-nanosecond units since 1601.
std::int64_t unix_seconds(const FILETIME& time) {
  // FILETIME splits the 64-bit tick count into two 32-bit halves; the high half is shifted up and
  // joined with the low half.
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
  // Ticks equal to the constant give 0, and ten million ticks more give 1. Division truncates
  // toward zero, so any fraction of a second is dropped.
  return (ticks - 116444736000000000LL) / 10000000LL;
}

// Keeps calling WriteFile until every byte is out, because one call may write fewer bytes than
// asked. On false, the last error is the one from the failing call.
bool write_all(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    // WriteFile takes a DWORD count, so each call is capped at 0x40000000 bytes; a 3 GiB buffer
    // goes out in at least three calls.
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (::WriteFile(handle, data, chunk, &written, nullptr) == 0) return false;
    // A call that succeeds but writes nothing would loop forever. It is reported as a full disk,
    // which last_error_is_disk_full then recognises.
    if (written == 0) {
      ::SetLastError(ERROR_DISK_FULL);
      return false;
    }
    // Advances past what was written, so a short write resumes exactly where it stopped.
    data += written;
    size -= written;
  }
  return true;
}

// 100-nanosecond units since 1601 as nanoseconds since 1970.
std::int64_t unix_nanoseconds(std::int64_t ticks) { return (ticks - 116444736000000000LL) * 100; }

// Joins the halves the same way unix_seconds does, but keeps the raw ticks. unix_nanoseconds
// multiplies them by 100, so no precision is lost.
std::int64_t ticks_of(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

// A symbolic link, junction or mount point: a reparse point that names
// another place. Others (cloud placeholders, deduplicated files) are files.
bool is_name_surrogate(HANDLE handle) {
  // Reports whether the entry is a reparse point and which tag it carries; a failed query counts
  // as not a link.
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) != 0 &&
         (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
}

// What an open handle is; false when the system says nothing about it.
bool entry_of(HANDLE handle, EntryInfo& info) {
  // One call gives attributes, size, link count, last write time and file index. On failure info
  // is left untouched and false is returned.
  BY_HANDLE_FILE_INFORMATION by{};
  if (::GetFileInformationByHandle(handle, &by) == 0) return false;
  // Reset so no field of an earlier entry survives; only the File branch fills links and stamp.
  info = EntryInfo{};
  // Tested before the folder attribute: a junction also carries FILE_ATTRIBUTE_DIRECTORY and must
  // come out as Link. A reparse point that is not a name surrogate falls through and is judged as
  // a folder or a file.
  if ((by.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_name_surrogate(handle)) {
    info.kind = EntryKind::Link;
  } else if ((by.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = EntryKind::Folder;
  } else if (::GetFileType(handle) != FILE_TYPE_DISK) {
    info.kind = EntryKind::Other;
  } else {
    info.kind = EntryKind::File;
    info.links = by.nNumberOfLinks;
    FILE_BASIC_INFO basic{};
    // ChangeTime needs a second query. If that query fails, changed stays 0 and the stamp stores 0
    // rather than converting it, because converting 0 would give a large negative time.
    const std::int64_t changed =
        ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0
            ? basic.ChangeTime.QuadPart
            : 0;
    // Size and file index are each rebuilt from two 32-bit halves; both times become nanoseconds
    // since 1970.
    info.stamp = FileStamp{
        static_cast<std::int64_t>((static_cast<std::uint64_t>(by.nFileSizeHigh) << 32) | by.nFileSizeLow),
        unix_nanoseconds(ticks_of(by.ftLastWriteTime)), changed != 0 ? unix_nanoseconds(changed) : 0,
        (static_cast<std::uint64_t>(by.nFileIndexHigh) << 32) | by.nFileIndexLow};
  }
  return true;
}

// The entry itself, a link not followed, with the least access that lets
// its information be read.
HANDLE open_entry(const std::string& path) {
  // FILE_READ_ATTRIBUTES with every share mode opens even files others hold open.
  // FILE_FLAG_OPEN_REPARSE_POINT stops at a link, and FILE_FLAG_BACKUP_SEMANTICS is needed to open
  // a folder at all. The caller must close the returned handle and must check it for
  // INVALID_HANDLE_VALUE.
  return ::CreateFileW(utf8_to_utf16(path).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// An empty path is refused before any call is made.
bool attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return !path.empty() &&
         ::GetFileAttributesExW(utf8_to_utf16(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// A name beside path that no other writer picks: process id and a counter.
std::string temporary_name(const std::string& path) {
  // Shared by every thread. fetch_add gives each call its own number, and the process id keeps
  // other processes apart: process 4120's first two calls give path.tmp-4120-0 and
  // path.tmp-4120-1.
  static std::atomic<unsigned> counter{0};
  return path + ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(counter.fetch_add(1));
}

}  // namespace

// Returns the running executable's full path as UTF-8, or "" when it cannot be had.
std::string exe_path() {
  // Grows past MAX_PATH: launchers do get installed deep in user folders.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // A path that was cut off comes back with n equal to the buffer size, so only an n below the
    // size proves the path is whole.
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return utf16_to_utf8(buffer);
    }
    // The buffer doubles from MAX_PATH (260, 520, … 33280), and the loop gives up once the buffer
    // already holds 32768 wide characters.
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// Ends the process with exit_code at once; no destructors or atexit handlers run. ExitProcess is
// reached only if TerminateProcess on the own process returns.
void end_process_now(int exit_code) {
  // ExitProcess would wait for the loader lock, which a stuck thread may hold.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exit_code));
  ::ExitProcess(static_cast<UINT>(exit_code));
}

// Deletes the ".old" file beside the executable; any failure, such as no such file, is ignored.
void remove_old_executable() {
  const std::string path = exe_path();
  if (!path.empty()) ::DeleteFileW(utf8_to_utf16(path + ".old").c_str());
}

// Only slashes change: "C:/Games/x" becomes "C:\Games\x".
std::string native_path(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// Paths without a drive letter, including empty and one-character paths, count as present.
bool drive_present(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return true;
  // Keeps only the letter and makes a root such as "D:\"; GetDriveTypeW wants the trailing
  // backslash.
  const std::wstring root = utf8_to_utf16(path.substr(0, 1)) + L":\\";
  const UINT type = ::GetDriveTypeW(root.c_str());
  return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

// Makes every folder along path from the top down. Failures, including folders that already exist,
// are ignored and nothing is reported.
void create_directories(const std::string& path) {
  const std::wstring wide = utf8_to_utf16(path);
  std::wstring prefix;
  prefix.reserve(wide.size());
  for (wchar_t c : wide) {
    prefix += c;
    // Longer than three characters: roots such as "C:/" are never created.
    if ((c == L'\\' || c == L'/') && prefix.size() > 3) ::CreateDirectoryW(prefix.c_str(), nullptr);
  }
  // Makes the last component, which has no trailing separator. For a path ending in a separator
  // this repeats the previous call, which just fails as existing.
  if (!prefix.empty()) ::CreateDirectoryW(prefix.c_str(), nullptr);
}

// Creates the folder and its parents, then creates a probe file to prove writing works. Access,
// write-protect and privilege errors give Denied, any other error gives Failed, and in both cases
// error is set.
FolderAccess probe_writable_folder(const std::string& folder, std::string& error) {
  const auto refused = [&error](DWORD number, const std::string& what) {
    error = what + ": " + win32_error_text(number);
    return number == ERROR_ACCESS_DENIED || number == ERROR_WRITE_PROTECT || number == ERROR_PRIVILEGE_NOT_HELD
               ? FolderAccess::Denied
               : FolderAccess::Failed;
  };
  // The deepest folder that could not be made says why; roots and shares fail
  // on the way without harm.
  DWORD failure = ERROR_DIRECTORY;
  std::string failed = folder;
  const std::wstring wide = utf8_to_utf16(folder);
  std::wstring prefix;
  prefix.reserve(wide.size());
  // i runs one past the end so the whole folder is tried as the last prefix: "C:\a\b" tries "C:",
  // "C:\a" and "C:\a\b".
  for (std::size_t i = 0; i <= wide.size(); ++i) {
    const bool end = i == wide.size() || wide[i] == L'\\' || wide[i] == L'/';
    if (end && !prefix.empty() && ::CreateDirectoryW(prefix.c_str(), nullptr) == 0) {
      const DWORD number = ::GetLastError();
      // An existing folder is no failure. Any other error replaces the earlier one, so the deepest
      // failing prefix is the one reported.
      if (number != ERROR_ALREADY_EXISTS) {
        failure = number;
        failed = utf16_to_utf8(prefix);
      }
    }
    if (i < wide.size()) prefix += wide[i];
  }
  // The folder's existence is checked directly instead of trusting the loop. If a file stands
  // where the folder belongs, every step reported "already exists", so failure is still
  // ERROR_DIRECTORY.
  if (!is_directory(folder)) return refused(failure, "cannot create " + failed);
  // The process id keeps two launchers that probe the same folder from using the same name.
  const std::wstring probe = wide + L"\\.zelvo-write-check-" + std::to_wstring(::GetCurrentProcessId());
  // FILE_FLAG_DELETE_ON_CLOSE removes the probe when the handle is closed, so no separate delete
  // follows.
  HANDLE handle = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return refused(::GetLastError(), "cannot create a file in " + folder);
  ::CloseHandle(handle);
  return FolderAccess::Writable;
}

std::string errno_text(int error_number) {
  char buffer[256] = {};
  // A failed lookup or an empty text falls back to "error N", e.g. "error 9999".
  if (::strerror_s(buffer, sizeof buffer, error_number) != 0 || buffer[0] == '\0') {
    return "error " + std::to_string(error_number);
  }
  return buffer;
}

std::string last_os_error_text() { return win32_error_text(::GetLastError()); }

bool last_error_is_disk_full() {
  const DWORD error = ::GetLastError();
  // Also true for the ERROR_DISK_FULL that write_all sets after a zero-byte write.
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

namespace {

// The path a folder resolves to with every link and junction followed, as
// "\\?\C:\..."; "" when it cannot be opened.
std::wstring final_path(const std::string& folder) {
  // Access 0 only queries the handle. FILE_FLAG_BACKUP_SEMANTICS allows a folder, and without
  // FILE_FLAG_OPEN_REPARSE_POINT links and junctions are followed to their end.
  HANDLE handle = ::CreateFileW(utf8_to_utf16(folder).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  // When the buffer is too small, the call returns the size it needs, so one resize and retry
  // suffice; a second shortfall is refused below.
  if (n >= path.size()) {
    path.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  }
  ::CloseHandle(handle);
  if (n == 0 || n >= path.size()) return {};
  // Trailing backslashes are stripped, so a drive root like "\\?\C:\" ends as "\\?\C:";
  // folder_stays_inside checks the separator itself.
  path.resize(n);
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

// An ordinal comparison with case folding, free of any locale rules.
bool same_text_ignoring_case(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// path with every link and junction followed: the deepest part that exists
// resolved, the rest (which cannot hold a link yet) kept as written; "" when
// nothing resolves.
std::wstring resolved_path(const std::string& path) {
  // Walks up one component at a time until some prefix exists, gathering the dropped tail in rest.
  // For "C:\g\new\sub" where only "C:\g" exists, it resolves "C:\g" and appends "\new\sub".
  std::string probe = path;
  std::wstring rest;
  std::wstring found = final_path(probe);
  while (found.empty()) {
    const DWORD error = ::GetLastError();
    // Only "not found" walks further up; any other error, such as access denied, gives "".
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return {};
    const std::size_t cut = probe.find_last_of("/\\");
    // Nothing left to cut, or only a leading separator: no part of the path exists, so it does not
    // resolve.
    if (cut == std::string::npos || cut == 0) return {};
    rest = utf8_to_utf16(probe.substr(cut)) + rest;
    probe.resize(cut);
    found = final_path(probe);
  }
  // The tail keeps its written text, except that forward slashes become backslashes to match the
  // resolved part.
  for (wchar_t& c : rest) {
    if (c == L'/') c = L'\\';
  }
  return found + rest;
}

}  // namespace

// True when folder, with its links and junctions followed, is root itself or lies below it. False
// when either path is empty or root does not resolve.
bool folder_stays_inside(const std::string& root, const std::string& folder) {
  if (root.empty() || folder.empty()) return false;
  std::wstring base = resolved_path(root);
  const std::wstring found = resolved_path(folder);
  while (!base.empty() && base.back() == L'\\') base.pop_back();
  // The tail keeps the case the caller wrote, so the comparison ignores case.
  if (base.empty() || found.size() < base.size() ||
      !same_text_ignoring_case(found.substr(0, base.size()), base))
    return false;
  // A prefix match alone is not enough: "C:\Games2" starts with "C:\Games", so the next character
  // must be a backslash or the end of the string.
  return found.size() == base.size() || found[base.size()] == L'\\';
}

std::tm local_time(std::time_t time) {
  // localtime_s takes its arguments in the opposite order to localtime_r; on failure local stays
  // zeroed.
  std::tm local{};
  ::localtime_s(&local, &time);
  return local;
}

// Fails for folders and for missing paths; mtime is in whole seconds since 1970.
bool file_stat(const std::string& path, std::int64_t& size, std::int64_t& mtime) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!attributes(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                   data.nFileSizeLow);
  mtime = unix_seconds(data.ftLastWriteTime);
  return true;
}

EntryInfo inspect_entry(const std::string& path) {
  EntryInfo info;
  HANDLE handle = open_entry(path);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A path that is not found keeps the default kind. Every other open failure gives Other, so a
    // locked or forbidden entry is never taken as absent.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) info.kind = EntryKind::Other;
    return info;
  }
  if (!entry_of(handle, info)) info.kind = EntryKind::Other;
  ::CloseHandle(handle);
  return info;
}

// Lists the names in folder ("." when folder is empty), leaving out "." and "..". An unreadable
// folder gives an empty list.
std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(utf8_to_utf16((folder.empty() ? std::string(".") : folder) + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(utf16_to_utf8(name));
  } while (::FindNextFileW(search, &found) != 0);
  ::FindClose(search);
  return names;
}

// An entry that is already missing counts as removed.
bool remove_entry(const std::string& path) {
  const std::wstring wide = utf8_to_utf16(path);
  const DWORD found = ::GetFileAttributesW(wide.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  // Read-only is cleared first because DeleteFileW and RemoveDirectoryW refuse read-only entries.
  if ((found & FILE_ATTRIBUTE_READONLY) != 0) ::SetFileAttributesW(wide.c_str(), found & ~FILE_ATTRIBUTE_READONLY);
  if ((found & FILE_ATTRIBUTE_DIRECTORY) == 0) return ::DeleteFileW(wide.c_str()) != 0;
  // A junction or folder link goes itself; only a real folder is emptied first.
  if ((found & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    // Inner results are ignored: if any inner removal fails, the folder is not empty and
    // RemoveDirectoryW reports the failure.
    for (const std::string& name : folder_entries(path)) remove_entry(path + "/" + name);
  }
  return ::RemoveDirectoryW(wide.c_str()) != 0;
}

bool file_exists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool is_directory(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool delete_file(const std::string& path) {
  return ::DeleteFileW(utf8_to_utf16(path).c_str()) != 0;
}

// Writes data to a new temporary file beside path, flushes it, then moves it over path, so readers
// see either the old file or the whole new one. On failure it returns false and fills error if one
// is given.
bool write_file_atomically(const std::string& path, const std::string& data, std::string* error,
                           AtomicWrite links) {
  const auto fail = [error](const std::string& reason) {
    if (error != nullptr) *error = reason;
    return false;
  };
  if (path.empty()) return fail("empty path");
  // The player may have write-protected the file: the rename must not undo
  // that. In the game folder only a plain file counts; a link, a folder or a
  // file with other hard links is replaced (the move never follows a link).
  const DWORD attributes = ::GetFileAttributesW(utf8_to_utf16(path).c_str());
  // With FollowLinks the existing entry always counts as kept. Otherwise only a plain entry does,
  // and anything else is replaced, so its read-only flag does not block the write.
  const bool kept = links == AtomicWrite::FollowLinks || inspect_entry(path).plain();
  // A missing file has INVALID_FILE_ATTRIBUTES and goes ahead. SetLastError lets the caller read a
  // reason, as with every other failure here.
  if (kept && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return fail(path + " is read-only");
  }
  // A folder at path is refused under ReplaceLinks; under OwnFile it is removed just before the
  // move.
  const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder && links == AtomicWrite::ReplaceLinks) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return fail(path + " is a folder");
  }
  const std::string temp = temporary_name(path);
  const std::wstring wide_temp = utf8_to_utf16(temp);
  // CREATE_NEW fails rather than overwrite a file that already has the name. Share mode 0 keeps
  // others out while the file is being written.
  HANDLE handle = ::CreateFileW(wide_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return fail("cannot create a file beside " + path + ": " + win32_error_text(::GetLastError()));
  }
  // The bytes reach the disk before the move, so a crash after the move cannot leave path short.
  bool ok = write_all(handle, data.data(), data.size()) && ::FlushFileBuffers(handle) != 0;
  // saved keeps the first error; CloseHandle still runs so the handle is never leaked.
  DWORD saved = ok ? ERROR_SUCCESS : ::GetLastError();
  if (::CloseHandle(handle) == 0 && ok) {
    ok = false;
    saved = ::GetLastError();
  }
  // A move cannot replace a folder or a junction.
  if (ok && folder && links == AtomicWrite::OwnFile && !remove_entry(path)) {
    ok = false;
    saved = ::GetLastError();
  }
  // MoveFileExW replaces an existing target in one step; std::rename and
  // MoveFileW fail when the target exists.
  if (ok && ::MoveFileExW(wide_temp.c_str(), utf8_to_utf16(path).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return true;
  }
  // A failed move records its own error; a failure before the move keeps the earlier one.
  if (ok) saved = ::GetLastError();
  ::DeleteFileW(wide_temp.c_str());
  ::SetLastError(saved);
  return fail("cannot write " + path + ": " + win32_error_text(saved));
}

// Deletes files in folder that is_atomic_write_leftover matches against any of target_names and
// returns how many were deleted. An unreadable folder gives 0.
int remove_atomic_write_leftovers(const std::string& folder,
                                  const std::vector<std::string>& target_names) {
  const std::string base = (folder.empty() ? std::string(".") : folder) + "\\";
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(utf8_to_utf16(base + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  do {
    // Only plain files: never a folder, never what a link points at.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    const std::string name = utf16_to_utf8(found.cFileName);
    bool ours = false;
    for (const std::string& target : target_names) ours = ours || is_atomic_write_leftover(name, target);
    if (ours && ::DeleteFileW(utf8_to_utf16(base + name).c_str()) != 0) ++removed;
  } while (::FindNextFileW(search, &found) != 0);
  ::FindClose(search);
  return removed;
}

// Does nothing; every move here passes MOVEFILE_WRITE_THROUGH.
void sync_folder(const std::string&) {}

// A single replacing move. Across volumes it fails, with the error text set.
bool replace_file(const std::string& from, const std::string& to, std::string& error) {
  if (::MoveFileExW(utf8_to_utf16(from).c_str(), utf8_to_utf16(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return true;
  }
  error = win32_error_text(::GetLastError());
  return false;
}

// Tries a plain move first. Only across volumes does it copy from into a temporary file beside to,
// flush it, move it over to, and delete from.
bool move_file_over(const std::string& from, const std::string& to, std::string& error) {
  if (::MoveFileExW(utf8_to_utf16(from).c_str(), utf8_to_utf16(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return true;
  }
  if (::GetLastError() != ERROR_NOT_SAME_DEVICE) {
    error = win32_error_text(::GetLastError());
    return false;
  }
  // MOVEFILE_COPY_ALLOWED would copy straight onto to: a crash would leave
  // half a file there. A whole copy beside it is moved over it instead.
  File in;
  const std::string temp = temporary_name(to);
  const std::wstring wide_temp = utf8_to_utf16(temp);
  // open_plain refuses a link, a folder or a file with more than one hard link; the error is then
  // the one open_plain set.
  HANDLE out = in.open_plain(from) ? ::CreateFileW(wide_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr)
                                   : INVALID_HANDLE_VALUE;
  if (out == INVALID_HANDLE_VALUE) {
    error = "cannot copy " + from + " beside " + to + ": " + win32_error_text(::GetLastError());
    return false;
  }
  // Copies in 64 KiB blocks. read returns 0 at the end, and a negative result ends the copy as a
  // failure.
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const std::int64_t n = in.read(buffer.data(), buffer.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!write_all(out, buffer.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  // Flushed before the move, so to never holds a partial copy after a crash.
  ok = ok && ::FlushFileBuffers(out) != 0;
  DWORD saved = ok ? ERROR_SUCCESS : ::GetLastError();
  if (::CloseHandle(out) == 0 && ok) {
    ok = false;
    saved = ::GetLastError();
  }
  // Closed before from is deleted, so the deletion is not left pending on an open handle.
  in.close();
  // After the move, from is deleted. A failed deletion is ignored, since to already holds the
  // whole copy.
  if (ok && ::MoveFileExW(wide_temp.c_str(), utf8_to_utf16(to).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    ::DeleteFileW(utf8_to_utf16(from).c_str());
    return true;
  }
  if (ok) saved = ::GetLastError();
  ::DeleteFileW(wide_temp.c_str());
  error = "cannot copy " + from + " over " + to + ": " + win32_error_text(saved);
  return false;
}

// A File owns its handle and closes it here; the close result is lost.
File::~File() { close(); }

// Opens for reading with every share mode, so a file that others are writing can still be read.
// Links are followed.
bool File::open_read(const std::string& path) {
  close();
  HANDLE handle = ::CreateFileW(utf8_to_utf16(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Files on a disk only: a pipe or a console would block or never end.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    ::SetLastError(ERROR_INVALID_FUNCTION);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

bool File::open_plain(const std::string& path) {
  close();
  const std::wstring wide = utf8_to_utf16(path);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused.
  HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION by{};
  // The first open stopped at every reparse point. Only entries that are not name surrogates are
  // opened again the usual way.
  if (::GetFileInformationByHandle(handle, &by) != 0 &&
      (by.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !is_name_surrogate(handle)) {
    // A cloud placeholder or deduplicated file: its filter reads it when
    // opened the usual way.
    ::CloseHandle(handle);
    handle = ::CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
  }
  EntryInfo info;
  // Checked on the final handle: a link opened as itself fails here as a Link, and the error
  // becomes ERROR_INVALID_FUNCTION.
  if (!entry_of(handle, info) || !info.plain()) {
    ::CloseHandle(handle);
    ::SetLastError(ERROR_INVALID_FUNCTION);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

// Without append, the file is created or truncated; with append, it is created if missing. Others
// may read or delete it but not write to it.
bool File::open_write(const std::string& path, bool append) {
  close();
  // Appending writes always land at the end, also with another writer.
  const DWORD access = append ? FILE_APPEND_DATA : GENERIC_WRITE;
  HANDLE handle = ::CreateFileW(utf8_to_utf16(path).c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

// Opens path for writing with its first keep bytes kept, the rest cut off, and the position at
// keep. A non-plain entry is replaced by a new empty file, which is allowed only when keep is 0.
bool File::open_resume(const std::string& path, std::int64_t keep) {
  close();
  const std::wstring wide = utf8_to_utf16(path);
  const auto open = [&wide](DWORD disposition) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, never its target.
    return ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  // OPEN_ALWAYS creates a missing file, so a fresh download also starts here.
  HANDLE handle = open(OPEN_ALWAYS);
  BY_HANDLE_FILE_INFORMATION info{};
  // With more than one hard link, a write would change the file under its other names too, so such
  // a file is not plain.
  const bool plain = handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &info) != 0 &&
                     (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
                     info.nNumberOfLinks == 1 && ::GetFileType(handle) == FILE_TYPE_DISK;
  if (!plain) {
    // The error is taken before CloseHandle and inspect_entry can change it.
    const DWORD error = ::GetLastError();
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    // Nothing there (a missing folder, no permission): nothing to replace.
    if (inspect_entry(path).kind == EntryKind::Missing) {
      ::SetLastError(error);
      return false;
    }
    // A link, folder or hard link where the launcher's file belongs: it goes,
    // and a new file takes its place. Its bytes are not ours to keep.
    if (keep != 0 || !remove_entry(path)) {
      if (keep != 0) ::SetLastError(ERROR_INVALID_FUNCTION);
      return false;
    }
    // CREATE_NEW fails if something took the name between the removal and this call.
    handle = open(CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE) return false;
  }
  LARGE_INTEGER position{};
  position.QuadPart = keep;
  // Moving to keep and then calling SetEndOfFile makes the file exactly keep bytes long, with the
  // pointer there. keep 1000 on a 5000-byte partial file leaves 1000 bytes, and writing goes on at
  // 1000.
  if (::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) == 0 || ::SetEndOfFile(handle) == 0) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    ::SetLastError(error);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

bool File::stamp(FileStamp& stamp) const {
  EntryInfo info;
  // Fails on a closed File, and on a handle that is not a regular disk file.
  if (handle_ == kClosed || !entry_of(as_handle(handle_), info) || info.kind != EntryKind::File) return false;
  stamp = info.stamp;
  return true;
}

// Makes one ReadFile call of at most 0x40000000 bytes and may return fewer than size. It gives 0
// at end of file and -1 on failure, with the system error set.
std::int64_t File::read(char* buffer, std::size_t size) {
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (::ReadFile(as_handle(handle_), buffer, want, &got, nullptr) == 0) return -1;
  return static_cast<std::int64_t>(got);
}

bool File::seek(std::int64_t offset) {
  LARGE_INTEGER position{};
  position.QuadPart = offset;
  return ::SetFilePointerEx(as_handle(handle_), position, nullptr, FILE_BEGIN) != 0;
}

bool File::write(const char* data, std::size_t size) {
  return write_all(as_handle(handle_), data, size);
}

bool File::read_at(std::int64_t offset, char* buffer, std::size_t size) {
  while (size > 0) {
    OVERLAPPED at{};
    // The 64-bit offset is split into the two halves that OVERLAPPED holds.
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (::ReadFile(as_handle(handle_), buffer, want, &got, &at) == 0) return false;
    // Reading zero bytes before the buffer is full means the file ended early; ERROR_HANDLE_EOF
    // records that.
    if (got == 0) {
      ::SetLastError(ERROR_HANDLE_EOF);
      return false;
    }
    buffer += got;
    size -= got;
    offset += got;
  }
  return true;
}

bool File::write_at(std::int64_t offset, const char* data, std::size_t size) {
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD written = 0;
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    // A write of zero bytes also counts as failure, but sets no error of its own.
    if (::WriteFile(as_handle(handle_), data, want, &written, &at) == 0 || written == 0) return false;
    data += written;
    size -= written;
    offset += written;
  }
  return true;
}

bool File::sync() { return ::FlushFileBuffers(as_handle(handle_)) != 0; }

// No single flush covers several files here, so sync_all flushes each file in turn.
bool File::sync_all_shares_one_flush() { return false; }

bool File::sync_all(const std::vector<File*>& files) {
  bool synced = true;
  // sync() is called first, so every file is flushed even after one fails; the result is false if
  // any flush failed.
  for (File* file : files) synced = file->sync() && synced;
  return synced;
}

// Does nothing; no call here starts write-back ahead of sync.
void File::start_writeback() {}

bool File::close() {
  // Calling close again, or on a File never opened, returns true.
  if (handle_ == kClosed) return true;
  HANDLE handle = as_handle(handle_);
  // Marked closed before CloseHandle, so a failed close is never retried on a handle value that
  // may already be reused.
  handle_ = kClosed;
  return ::CloseHandle(handle) != 0;
}

}  // namespace zelvo::launcher
