// client_config.json: any file reads as a known font and window mode; the
// launcher's two writes then read back, and every member the game wrote (in
// a file the launcher accepts) survives them unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/json_parse.hpp"
#include "config/client_config.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace zelvo::launcher;
using nlohmann::json;

namespace {

// Every member of before other than the skipped ones stands unchanged in after.
void check_kept(const json& before, const json& after, std::initializer_list<const char*> skipped) {
  for (const auto& [key, value] : before.items()) {
    bool skip = false;
    // A key equal to any skipped name is left out of the comparison.
    for (const char* s : skipped) skip = skip || key == s;
    if (skip) continue;
    const auto it = after.find(key);
    fuzz::check(it != after.end() && *it == value, "a member of the game survives the writes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::text_of(data, size);
  const std::string& game = fuzz::scratch_dir();
  const std::string path = fuzz::scratch_file("client_config.json", text);

  std::string font;
  std::string mode;
  std::string id;
  // The result is ignored. Even for a file it cannot use, font must come out as a known id, as the
  // next check requires.
  ClientConfig::read_font(game, font);
  fuzz::check(validate_font(font, id) && id == font, "the font read is a known id");
  fuzz::check(ClientConfig::read_window_mode(game, mode), "the window mode can always be read");
  fuzz::check(normalize_window_mode(mode) == mode, "the window mode read is a known mode");

  json before;
  // accepted decides whether the member checks below run. Only a file that parses as a JSON object
  // within kMaxJsonFileBytes has members the writes must keep.
  const bool accepted =
      parse_json(text, kMaxJsonFileBytes, before) == JsonStatus::Parsed && before.is_object();

  // Both writes go to the same file, so the second must keep what the first wrote.
  fuzz::check(ClientConfig::write_font(game, "tahoma"), "the font can be written");
  fuzz::check(ClientConfig::write_window_mode(game, "borderless"), "the mode can be written");
  fuzz::check(ClientConfig::read_font(game, font) && font == "tahoma", "the font reads back");
  fuzz::check(ClientConfig::read_window_mode(game, mode) && mode == "borderless",
              "the mode reads back");

  json after;
  // Even a file that was not accepted must end up as an object the launcher reads once both writes
  // are done.
  fuzz::check(read_json_file(path, after) == JsonStatus::Parsed && after.is_object(),
              "the written file is a JSON object the launcher accepts");
  if (!accepted) return 0;
  // font, window and version are skipped at the top level. The writes set font and window.mode,
  // and a version that is not an integer may be replaced. The other members of window are checked
  // next.
  check_kept(before, after, {"font", "window", "version"});
  const auto window = before.find("window");
  if (window != before.end() && window->is_object()) {
    // If after has no window, operator[] inserts a null there. Any member of the old window then
    // fails find.
    check_kept(*window, after["window"], {"mode"});
  }
  const auto version = before.find("version");
  // Only an integer version must be kept; another kind may be replaced by the writes.
  if (version != before.end() && version->is_number_integer()) {
    fuzz::check(after["version"] == *version, "an integer version is kept");
  }
  return 0;
}
