/*
 * Parses JSON text or files into either json type within the limits of limits.hpp, without
 * exceptions. Every entry point funnels into parse_limited. It checks the byte size, then scans
 * the nesting with nesting_within, and only then lets nlohmann build the document. read_limited
 * reads the file first and maps each ReadResult to a JsonStatus. out is assigned only on Parsed.
 */
#include "app/json_parse.hpp"

#include "app/json_file.hpp"

namespace zelvo::launcher {

namespace {

// Deepest nesting of arrays and objects outside strings. Exact for valid
// JSON; on invalid text the parser stops at the first fault, and up to there
// the count is exact too, so nothing deeper than the limit is ever built.
bool nesting_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

void set_reason(std::string* reason, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
}

template <typename Json>
JsonStatus parse_limited(std::string_view text, std::size_t max_bytes, Json& out,
                         std::string* reason) {
  if (text.size() > max_bytes) {
    set_reason(reason, "larger than " + limit_text(max_bytes));
    return JsonStatus::Refused;
  }
  if (!nesting_within(text, kMaxJsonDepth)) {
    set_reason(reason, "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    return JsonStatus::Refused;
  }
  // No callback, allow_exceptions false and ignore_comments false: a syntax fault gives a
  // discarded value instead of a throw, and comments make the text invalid.
  Json parsed = Json::parse(text, nullptr, false, false);
  if (parsed.is_discarded()) {
    set_reason(reason, "not valid JSON");
    return JsonStatus::Invalid;
  }
  out = std::move(parsed);
  return JsonStatus::Parsed;
}

template <typename Json>
JsonStatus read_limited(const std::string& path, Json& out, std::string* reason) {
  std::string text;
  switch (read_file(path, text, kMaxJsonFileBytes)) {
    case ReadResult::Ok:
      // read_file already kept the text within kMaxJsonFileBytes, so here only the depth check or
      // the parse can refuse it.
      return parse_limited(text, kMaxJsonFileBytes, out, reason);
    case ReadResult::TooLarge:
      set_reason(reason, "larger than " + limit_text(kMaxJsonFileBytes));
      return JsonStatus::Refused;
    case ReadResult::Failed:
      break;
  }
  set_reason(reason, "cannot be read");
  return JsonStatus::Unreadable;
}

}  // namespace

JsonStatus parse_json(std::string_view text, std::size_t max_bytes, nlohmann::json& out,
                      std::string* reason) {
  return parse_limited(text, max_bytes, out, reason);
}

JsonStatus parse_json(std::string_view text, std::size_t max_bytes, nlohmann::ordered_json& out,
                      std::string* reason) {
  return parse_limited(text, max_bytes, out, reason);
}

bool parse_json_lenient(std::string_view text, std::size_t max_bytes, nlohmann::json& out,
                        std::string* refused) {
  std::string reason;
  const JsonStatus status = parse_limited(text, max_bytes, out, &reason);
  // Only a Refused outcome passes its reason on. An invalid text leaves refused empty, and a
  // parsed one clears it too.
  if (refused != nullptr) *refused = status == JsonStatus::Refused ? reason : std::string();
  return status == JsonStatus::Parsed;
}

JsonStatus read_json_file(const std::string& path, nlohmann::json& out, std::string* reason) {
  return read_limited(path, out, reason);
}

JsonStatus read_json_file(const std::string& path, nlohmann::ordered_json& out,
                          std::string* reason) {
  return read_limited(path, out, reason);
}

std::string limit_text(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  // 16777216 gives "16 MiB"; 1048577 is no whole number of MiB and gives "1048577 bytes", as does
  // 512.
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace zelvo::launcher
