#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zelvo::launcher {

// Asked before each chunk of a digest; true stops it (a game file can take
// seconds, and closing the launcher must not wait for it).
using StopFn = std::function<bool()>;

// MD5 of the file content as 32 lowercase hex characters; "" when it cannot
// be opened or read, or when stop (if given) said so.
std::string md5_file(const std::string& path, const StopFn& stop = {});
// MD5 of bytes as 32 lowercase hex characters.
std::string md5_hex(const std::string& bytes);
// Size and last-write time (seconds since 1970) of a file; false for a
// missing path or a folder.
bool file_stat(const std::string& path, std::int64_t& size, std::int64_t& mtime);
// The path exists and is not a folder.
bool file_exists(const std::string& path);

}  // namespace zelvo::launcher
