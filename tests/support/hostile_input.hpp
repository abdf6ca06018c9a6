#pragma once

#include <cstddef>
#include <string>

namespace zelvo::launcher::test {

// depth nested arrays around inner: nested_arrays(2, "1") is "[[1]]".
std::string nested_arrays(std::size_t depth, const std::string& inner = "");

// A JSON object with the given members text (may be empty) and one more member
// "deep" holding arrays nested so that the document is depth levels deep.
std::string object_nested_to(std::size_t depth, const std::string& members = "");

// Makes path a file of size bytes without writing them (a sparse file).
void make_sparse_file(const std::string& path, long long size);

// Writes text to path; kOversize instead makes it a sparse file one byte over
// the 16 MiB limit of JSON files.
inline constexpr const char* kOversize = "<one byte over 16 MiB>";
void write_json_file(const std::string& path, const std::string& text);

}  // namespace zelvo::launcher::test
