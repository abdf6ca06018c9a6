// The parts of app/os.hpp that are the same on every system, built on File.
#include "app/os.hpp"

namespace zelvo::launcher {

bool read_file(const std::string& path, std::string& data) {
  File file;
  if (!file.open_read(path)) return false;
  std::string text;
  char buffer[65536];
  for (;;) {
    const std::int64_t n = file.read(buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) return false;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  data = std::move(text);
  return true;
}

}  // namespace zelvo::launcher
