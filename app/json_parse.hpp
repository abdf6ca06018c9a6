#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/limits.hpp"

namespace zelvo::launcher {

enum class JsonStatus {
  Parsed,      // the document is in out
  Unreadable,  // the file could not be opened or read
  Invalid,     // not JSON (comments are not JSON either)
  Refused,     // over the size or the nesting limit
};

// Parses text without exceptions and without comments. Text longer than
// max_bytes or nested deeper than kMaxJsonDepth is refused before anything is
// built. For every outcome but Parsed, reason (when given) gets an English
// text such as "nested deeper than 64 levels"; out is then left unchanged.
JsonStatus parse_json(std::string_view text, std::size_t max_bytes, nlohmann::json& out,
                      std::string* reason = nullptr);
JsonStatus parse_json(std::string_view text, std::size_t max_bytes, nlohmann::ordered_json& out,
                      std::string* reason = nullptr);

// The form of the lenient document parsers: true when text parsed. False
// otherwise; refused (when given) then holds the reason if the text was over
// the limits and is empty if it was merely not JSON, so a caller can tell a
// hostile document from an unusable one.
bool parse_json_lenient(std::string_view text, std::size_t max_bytes, nlohmann::json& out,
                        std::string* refused);

// Reads the file at path (at most kMaxJsonFileBytes) and parses it as above.
JsonStatus read_json_file(const std::string& path, nlohmann::json& out,
                          std::string* reason = nullptr);
JsonStatus read_json_file(const std::string& path, nlohmann::ordered_json& out,
                          std::string* reason = nullptr);

// "16 MiB", "64 MiB": a byte limit as the log states it.
std::string limit_text(std::size_t bytes);

}  // namespace zelvo::launcher
