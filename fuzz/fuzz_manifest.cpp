// files.json: any text parses; every entry names a path, and a refused
// document gives an empty manifest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/manifest.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace zelvo::launcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string refused;
  const FileManifest manifest = FileManifest::parse(fuzz::text_of(data, size), &refused);
  fuzz::check(refused.empty() || (manifest.files.empty() && manifest.base_url.empty()),
              "a refused document gives an empty manifest");
  for (const ManifestEntry& entry : manifest.files) {
    fuzz::check(!entry.path.empty(), "every entry names a path");
  }
  return 0;
}
