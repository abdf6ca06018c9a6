#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::launcher::test {

// Collects the log lines written after its construction (from the process-wide
// recent-lines buffer, by line number), without their time stamps. When some
// of those lines already left the buffer, reading them fails the test instead
// of answering from an incomplete list.
class LogCapture {
 public:
  LogCapture();
  std::vector<std::string> lines() const;
  // True when some line equals text exactly.
  bool has(const std::string& text) const;
  // True when some line contains part.
  bool contains(const std::string& part) const;
  // Index of the first line equal to text, or -1.
  int index_of(const std::string& text) const;

 private:
  std::uint64_t first_line_;
};

}  // namespace zelvo::launcher::test
