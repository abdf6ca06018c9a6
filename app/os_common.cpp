// The parts of app/os.hpp that are the same on every system, built on File.
#include "app/os.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace zelvo::launcher {

namespace {

// The rest of an open file, expected to hold about size bytes.
ReadResult read_open_file(File& file, std::int64_t size, std::string& data, std::size_t max_bytes) {
  std::string text;
  text.reserve(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  char buffer[65536];
  for (;;) {
    const std::int64_t n = file.read(buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) return ReadResult::Failed;
    // The file may grow while it is read, and /proc files report no size.
    if (static_cast<std::size_t>(n) > max_bytes - text.size()) return ReadResult::TooLarge;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  data = std::move(text);
  return ReadResult::Ok;
}

}  // namespace

ReadResult read_file(const std::string& path, std::string& data, std::size_t max_bytes) {
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  if (file_stat(path, size, mtime) && static_cast<std::uint64_t>(size) > max_bytes) {
    return ReadResult::TooLarge;
  }
  File file;
  if (!file.open_read(path)) return ReadResult::Failed;
  return read_open_file(file, size, data, max_bytes);
}

ReadResult read_plain_file(const std::string& path, std::string& data, std::size_t max_bytes,
                           FileStamp* stamp) {
  File file;
  FileStamp opened;
  if (!file.open_plain(path) || !file.stamp(opened)) return ReadResult::Failed;
  if (static_cast<std::uint64_t>(opened.size) > max_bytes) return ReadResult::TooLarge;
  const ReadResult result = read_open_file(file, opened.size, data, max_bytes);
  if (result == ReadResult::Ok && stamp != nullptr) *stamp = opened;
  return result;
}

bool is_atomic_write_leftover(const std::string& file_name, const std::string& target_name) {
  const std::string prefix = target_name + ".tmp-";
  if (target_name.empty() || file_name.size() <= prefix.size() ||
      file_name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  const std::string suffix = file_name.substr(prefix.size());
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto is_alnum = [&](char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  // POSIX systems: mkostemp's six letters and digits.
  if (suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(), is_alnum)) return true;
  // Windows: process id and counter, "<digits>-<digits>".
  const std::size_t dash = suffix.find('-');
  return dash != std::string::npos && dash > 0 && dash + 1 < suffix.size() && dash <= 10 &&
         suffix.size() - dash - 1 <= 10 &&
         std::all_of(suffix.begin(), suffix.begin() + static_cast<std::ptrdiff_t>(dash), is_digit) &&
         std::all_of(suffix.begin() + static_cast<std::ptrdiff_t>(dash) + 1, suffix.end(), is_digit);
}

}  // namespace zelvo::launcher
