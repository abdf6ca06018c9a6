#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zelvo::launcher::test {

// The system the tests run on, for table rows whose expectation differs.
#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// A std::filesystem path from a UTF-8 string, on every system (a narrow
// string would be read in the ANSI code page on Windows).
std::filesystem::path fs_path(const std::string& utf8);
// UTF-8 of a std::filesystem path, with '/' separators.
std::string utf8_of(const std::filesystem::path& path);

void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// Sets the last-write time, in seconds since 1970; fails the test on error.
void set_mtime(const std::string& path, std::int64_t seconds);
// Tells two files apart even when size and times match (inode or file index).
std::uint64_t file_identity(const std::string& path);

// A FIFO at path; false where the system has none in its file system (Windows).
bool make_fifo(const std::string& path);
// Whether a folder without write permission refuses new files for this
// process: not for root, and never on Windows, where the read-only
// attribute of a folder does not stop writes into it.
bool read_only_folders_refuse_writes();
// A folder that refuses new files from this process whoever it runs as, or
// "" where there is none to name: the kernel's /sys (even root may not
// write there), reached as Z:/sys under Wine; none on Windows itself.
std::string folder_refusing_writes();
// Makes user 65534 the owner of path; false where this process cannot (not
// root, or Windows).
bool give_to_another_user(const std::string& path);

// Runs command (the program, then its arguments) and waits up to timeout_ms
// for it to end: its exit code, or -1 when it did not end in time (it is
// killed then) or could not be started.
int run_and_wait(const std::vector<std::string>& command, int timeout_ms);
// This process's id.
unsigned long process_id();

}  // namespace zelvo::launcher::test
