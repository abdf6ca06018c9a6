#include "tests/support/hostile_input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace zelvo::launcher::test {

std::string nested_arrays(std::size_t depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

std::string object_nested_to(std::size_t depth, const std::string& members) {
  const std::string separator = members.empty() ? "" : ", ";
  return "{" + members + separator + "\"deep\": " + nested_arrays(depth - 1) + "}";
}

void make_sparse_file(const std::string& path, long long size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::ftruncate(fd, size), 0) << path;
  ::close(fd);
}

void write_json_file(const std::string& path, const std::string& text) {
  if (text == kOversize) {
    make_sparse_file(path, 16 * 1024 * 1024 + 1);
  } else {
    write_text_file(path, text);
  }
}

}  // namespace zelvo::launcher::test
