#pragma once

#include <functional>
#include <string>

namespace zelvo::launcher {

// Asked before each chunk of a digest; true stops it (a game file can take
// seconds, and closing the launcher must not wait for it).
using StopFn = std::function<bool()>;

// MD5 of the file content as 32 lowercase hex characters; "" when it cannot
// be opened or read, or when stop (if given) said so.
std::string md5_file(const std::string& path, const StopFn& stop = {});
// As md5_file, for a file of the game folder: only a regular file with a
// single link is read, and a link at path is not followed (File::open_plain).
std::string md5_plain_file(const std::string& path, const StopFn& stop = {});
// MD5 of bytes as 32 lowercase hex characters.
std::string md5_hex(const std::string& bytes);

}  // namespace zelvo::launcher
