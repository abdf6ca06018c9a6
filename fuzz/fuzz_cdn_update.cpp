// zelvo-cdn update --into: any existing document is refused with a reason, or
// merged: the result holds the new entry, which the launcher reads back, and
// keeps every other entry unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/json_parse.hpp"
#include "files/file_digest.hpp"
#include "fuzz/fuzz_support.hpp"
#include "net/update_info.hpp"
#include "tools/cdn_documents.hpp"

using namespace zelvo::launcher;

// Only the tag's entry is replaced. Every other top-level entry of the fuzzed document must come
// through unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The static means the build file is written once per process. Its contents are what info.md5
  // must match further down.
  static const std::string build = fuzz::scratch_file("ZelvoLauncher.exe", "build 0.48");
  const std::string existing = fuzz::text_of(data, size);
  UpdateOptions options;
  options.tag = "pc";
  options.version = "0.48";
  options.url = "/launcher/pc/ZelvoLauncher.exe";
  options.file = build;
  // This path is rewritten on every run with the fuzzer's bytes, so the merge reads each input as
  // the existing document.
  options.into = fuzz::scratch_file("update.json", existing);

  std::string text;
  std::string error;
  if (!build_update(options, text, error)) {
    fuzz::check(!error.empty(), "a refused document has a reason");
    return 0;
  }
  UpdateInfo info;
  fuzz::check(parse_update_info(text, "pc", info) && info.version == options.version &&
                  info.url == options.url && info.md5 == md5_hex("build 0.48"),
              "the launcher reads the new entry back");

  nlohmann::ordered_json before;
  nlohmann::ordered_json after;
  // This is reached only after build_update merged the input, so a document it merges but the
  // launcher's own JSON reader refuses fails here.
  fuzz::check(parse_json(existing, kMaxJsonFileBytes, before) == JsonStatus::Parsed &&
                  parse_json(text, kMaxTextResourceBytes, after) == JsonStatus::Parsed,
              "a merged document and its result are JSON the launcher accepts");
  for (const auto& [key, value] : before.items()) {
    // The entry under the tag is the one the merge replaces, so it alone may differ.
    if (key == options.tag) continue;
    const auto it = after.find(key);
    fuzz::check(it != after.end() && *it == value, "every other entry is kept");
  }
  return 0;
}
