#pragma once

#include <cstddef>
#include <string>

namespace zelvo::launcher::test {

// A fresh folder under the system temp folder, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string file(const std::string& rel) const;

 private:
  std::string path_;
};

// Writes data to path (creating parent folders); fails the test on error.
void write_text_file(const std::string& path, const std::string& data);
// The whole content of path, or "" when it cannot be read.
std::string read_text_file(const std::string& path);
// For a file another process reads while this one changes it: data written
// whole under another name, then renamed over path, so a reader never sees
// half of it. False when either step fails.
bool replace_text_file(const std::string& path, const std::string& data);
// The decimal number at the start of path, 0 while it is missing or holds none.
std::size_t read_count(const std::string& path);
// Anything at path, a dangling symbolic link too.
bool path_exists(const std::string& path);

// size lowercase letters in a fixed order: what the test servers send as
// bodies, so that the tests know each byte that should have arrived.
inline std::string letters(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

// size bytes of a pattern that repeats only after 251 bytes, different for
// each seed: file contents whose corruption or misplacement a test sees.
inline std::string pattern(std::size_t size, char seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i * 131) % 251);
  return s;
}

}  // namespace zelvo::launcher::test
