#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::launcher {

// Opens (truncating unless append) the log file. On failure logging goes on
// into the recent-lines buffer only.
void log_init(const std::string& path, bool append);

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
