// A game runner for the tests: writes the descriptors it was started with,
// one "number target" line each, to the file named by its first argument.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 1;
  std::string report;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(dir)) continue;
    char target[4096] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    report += std::string(entry->d_name) + " " + (n > 0 ? std::string(target, n) : "?") + "\n";
  }
  ::closedir(dir);
  // Whole or not at all: the test waits for the file to appear.
  const std::string temp = std::string(argv[1]) + ".part";
  FILE* out = std::fopen(temp.c_str(), "w");
  if (out == nullptr) return 1;
  std::fputs(report.c_str(), out);
  if (std::fclose(out) != 0) return 1;
  return std::rename(temp.c_str(), argv[1]) == 0 ? 0 : 1;
}
