// z/verify_cache.bin: any file loads. An odd first byte makes the rest a
// record area sealed as the launcher seals it (the older format when the
// second bit is set too), so the fuzzer reaches both record readers behind
// the integrity digest. Whatever loads is saved and loads back the same.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "files/verify_cache.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace zelvo::launcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest = fuzz::text_of(data + 1, size - 1);
  const bool legacy = (data[0] & 2) != 0;
  const std::string bytes =
      (data[0] & 1) != 0 ? seal_verify_cache(rest, legacy ? kLegacyVerifyCacheMagic : kVerifyCacheMagic) : rest;
  const std::string path = fuzz::scratch_file("verify_cache.bin", bytes);
  VerifyCache cache(path);
  const bool upgraded = !cache.records().empty() && bytes.compare(0, 4, kLegacyVerifyCacheMagic) == 0;
  fuzz::check(!cache.dirty() || cache.records().empty() || upgraded, "a damaged cache is emptied");
  for (const auto& [entry_path, record] : cache.records()) {
    fuzz::check(!entry_path.empty() && !record.md5.empty(), "every record has a path and a digest");
    fuzz::check(record.legacy == upgraded, "the older format's records are marked as such");
  }
  if (cache.records().empty() || upgraded) return 0;
  std::map<std::string, VerifyCache::Record> before = cache.records();
  // Stored again as the same records: the file round-trips.
  for (auto& [entry_path, record] : before) cache.store(entry_path, record.stamp, record.md5);
  fuzz::check(cache.save(), "a loaded cache is saved");
  const VerifyCache again(path);
  fuzz::check(again.records().size() == before.size(), "a saved cache loads back");
  for (const auto& [entry_path, record] : again.records()) {
    const auto it = before.find(entry_path);
    fuzz::check(it != before.end() && it->second.stamp == record.stamp && it->second.md5 == record.md5,
                "a saved cache loads back the same records");
  }
  return 0;
}
