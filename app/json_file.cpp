#include "app/json_file.hpp"

namespace zelvo::launcher {

std::string dump_json_file_text(const nlohmann::json& value) {
  // Invalid UTF-8 in a value is replaced rather than thrown about.
  const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace zelvo::launcher
