/*
 * Reads back the log lines written since a capture was built. Construction notes the log's next
 * line number, and later reads ask the recent-lines buffer for everything from there.
 */
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

#include "app/log.hpp"

namespace zelvo::launcher::test {

// This is the number the next log line will get, so lines logged before construction are never
// returned.
LogCapture::LogCapture() : first_line_(log_next_line_number()) {}

std::vector<std::string> LogCapture::lines() const {
  bool complete = true;
  std::vector<std::string> lines = log_recent_lines_from(first_line_, complete);
  // An incomplete read still returns the lines that remain, after recording a non-fatal failure.
  if (!complete) {
    ADD_FAILURE() << "log capture: lines logged since line " << first_line_
                  << " already left the recent-lines buffer; capture a shorter stretch";
  }
  // Each recent line starts with "[HH:MM:SS] ".
  for (std::string& line : lines) line.erase(0, line.size() >= 11 ? 11 : 0);
  return lines;
}

bool LogCapture::has(const std::string& text) const { return index_of(text) >= 0; }

// Every query rereads lines(), so it sees lines logged up to that moment.
bool LogCapture::contains(const std::string& part) const {
  for (const std::string& l : lines()) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

int LogCapture::index_of(const std::string& text) const {
  const std::vector<std::string> all = lines();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == text) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace zelvo::launcher::test
