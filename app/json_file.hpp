#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

// read_file and write_file_atomically, with which these files are read and written.
#include "app/os.hpp"

namespace zelvo::launcher {

// The on-disk form of every JSON file the launcher writes: two-space indent,
// keys in byte order, raw UTF-8, CR LF line breaks, no final line break.
std::string dump_json_file_text(const nlohmann::json& value);

}  // namespace zelvo::launcher
