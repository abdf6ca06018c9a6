// The parts of app/os.hpp that are the same on every system, built on File.
#include "app/os.hpp"

#include <cstdint>
#include <utility>

namespace zelvo::launcher {

ReadResult read_file(const std::string& path, std::string& data, std::size_t max_bytes) {
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  if (file_stat(path, size, mtime) && static_cast<std::uint64_t>(size) > max_bytes) {
    return ReadResult::TooLarge;
  }
  File file;
  if (!file.open_read(path)) return ReadResult::Failed;
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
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

}  // namespace zelvo::launcher
