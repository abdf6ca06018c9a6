// update.json: any text parses, a usable entry has a version and a url; the
// version comparison, on the two halves of the input, is a strict order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "net/update_info.hpp"

using namespace zelvo::launcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::text_of(data, size);
  UpdateInfo info;
  std::string refused;
  const bool found = parse_update_info(text, "linux", info, &refused);
  fuzz::check(!found || (!info.version.empty() && !info.url.empty()),
              "a usable entry has a version and a url");
  fuzz::check(refused.empty() || !found, "a refused document holds no entry");

  const std::string a = text.substr(0, size / 2);
  const std::string b = text.substr(size / 2);
  fuzz::check(!is_newer_version(a, a), "no version is newer than itself");
  fuzz::check(!(is_newer_version(a, b) && is_newer_version(b, a)),
              "of two versions at most one is newer");
  return 0;
}
