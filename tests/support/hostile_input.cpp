/*
 * Builds hostile inputs for parser tests: deeply nested JSON text, and oversize files made sparse
 * so that no bytes are written.
 */
#include "tests/support/hostile_input.hpp"

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher::test {

std::string nested_arrays(std::size_t depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

std::string object_nested_to(std::size_t depth, const std::string& members) {
  const std::string separator = members.empty() ? "" : ", ";
  // The outer object is one level, and the member adds depth - 1 arrays. object_nested_to(3,
  // "\"a\": 1") gives {"a": 1, "deep": [[]]}. depth must be at least 1.
  return "{" + members + separator + "\"deep\": " + nested_arrays(depth - 1) + "}";
}

void make_sparse_file(const std::string& path, long long size) {
  write_text_file(path, "");
  std::error_code ec;
  std::filesystem::resize_file(fs_path(path), static_cast<std::uintmax_t>(size), ec);
  // A failed resize becomes a non-fatal test failure naming the path.
  EXPECT_FALSE(ec) << path << ": " << ec.message();
}

void write_json_file(const std::string& path, const std::string& text) {
  if (text == kOversize) {
    // 16 * 1024 * 1024 + 1 is 16777217 bytes.
    make_sparse_file(path, 16 * 1024 * 1024 + 1);
  } else {
    write_text_file(path, text);
  }
}

}  // namespace zelvo::launcher::test
