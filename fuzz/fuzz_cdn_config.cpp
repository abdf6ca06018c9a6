// cdn.json: any text is taken whole, with non-empty nodes, or refused whole
// with a reason and the built-in values kept.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "net/cdn_config.hpp"

using namespace zelvo::launcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CdnConfig base = default_cdn_config();
  CdnConfig out;
  std::string error;
  const bool taken = parse_cdn_config(fuzz::text_of(data, size), base, out, error);
  fuzz::check(taken == error.empty(), "a refused file has a reason, a taken one none");
  if (!taken) {
    fuzz::check(out.nodes == base.nodes && out.geo_probe == base.geo_probe &&
                    out.ca_file == base.ca_file,
                "a refused file keeps the built-in values");
    return 0;
  }
  for (const std::string& node : out.nodes) fuzz::check(!node.empty(), "no node is empty");
  return 0;
}
