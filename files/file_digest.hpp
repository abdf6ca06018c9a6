#pragma once

#include <string>

// file_stat and file_exists, with which the digests' files are examined.
#include "app/os.hpp"

namespace zelvo::launcher {

// MD5 of the file content as 32 lowercase hex characters; "" when it cannot be opened.
std::string md5_file(const std::string& path);
// MD5 of bytes as 32 lowercase hex characters.
std::string md5_hex(const std::string& bytes);

}  // namespace zelvo::launcher
