#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::launcher {

// Opens (truncating unless append) the log file. On failure logging goes on
// into the recent-lines buffer only.
void log_init(const std::string& path, bool append);

// The name the previous run's log keeps: path + ".1".
std::string previous_log_path(const std::string& path);
// Before log_init truncates path: moves it to previous_log_path(path),
// replacing the one before. True when there was none; false, with the
// English reason in error, when it could not be moved (then append to it).
bool keep_previous_log(const std::string& path, std::string& error);
// The last max_lines lines of a log file, each ending in "\n", reading at
// most the last kLogTailBytes of it; false when it cannot be read.
inline constexpr std::int64_t kLogTailBytes = 1 << 20;
bool read_log_tail(const std::string& path, std::size_t max_lines, std::string& text);

// printf-style; the text reaches the file and the recent-lines buffer as it
// is, except that control characters are escaped ("\n", "\x1B", "\u0085"), so
// every call stays one line.
void log_printf(const char* format, ...) __attribute__((format(ZELVO_PRINTF_FORMAT, 1, 2)));

// The last 600 lines, each "[HH:MM:SS] message\n", oldest first.
std::string log_recent_text();

// Lines are numbered from 0 in the order they are logged; this is the number
// the next line gets.
std::uint64_t log_next_line_number();
// The recent lines numbered first and later, each "[HH:MM:SS] message", oldest
// first. complete is false when some of them already left the 600-line buffer.
std::vector<std::string> log_recent_lines_from(std::uint64_t first, bool& complete);

}  // namespace zelvo::launcher
