// z/verify_cache.bin: any file loads. An odd first byte makes the rest a
// record area sealed as the launcher seals it, so the fuzzer reaches the
// record reader behind the integrity digest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/verify_cache.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace zelvo::launcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest = fuzz::text_of(data + 1, size - 1);
  const std::string bytes = (data[0] & 1) != 0 ? seal_verify_cache(rest) : rest;
  VerifyCache cache(fuzz::scratch_file("verify_cache.bin", bytes));
  fuzz::check(!cache.dirty() || cache.records().empty(), "a damaged cache is emptied");
  for (const auto& [path, record] : cache.records()) {
    fuzz::check(!path.empty() && !record.md5.empty(), "every record has a path and a digest");
  }
  return 0;
}
