// zelvo-cdn globs: the input is a pattern and a path, split at the first line
// feed. Any pattern compiles or is refused with a reason, matching ends
// (scripts/fuzz gives each input a time-out), and a pattern without special
// characters matches exactly itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "tools/cdn_glob.hpp"

using namespace zelvo::launcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::text_of(data, size);
  const std::size_t cut = text.find('\n');
  const std::string pattern = text.substr(0, cut);
  const std::string path = cut == std::string::npos ? std::string() : text.substr(cut + 1);

  GlobPattern glob;
  std::string error;
  if (!GlobPattern::compile(pattern, glob, error)) {
    fuzz::check(!error.empty(), "a refused pattern has a reason");
    return 0;
  }
  const bool matched = glob.matches(path);
  if (pattern.find_first_of("*?[\\") == std::string::npos) {
    fuzz::check(matched == (pattern == path), "a plain pattern matches exactly itself");
  }
  return 0;
}
