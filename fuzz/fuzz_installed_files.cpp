// The record of the installed files (z/installed_files.json): any file loads
// (what it cannot use is dropped), and what loads is saved and loaded back
// unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/installed_files.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace zelvo::launcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::scratch_file("installed_files.json", fuzz::text_of(data, size));
  InstalledFiles installed(path);
  installed.record("fuzz/added.dat", "0123456789abcdef0123456789abcdef");
  fuzz::check(installed.save(), "a record saves");
  fuzz::check(InstalledFiles(path).digests() == installed.digests(), "a loaded record round-trips");
  return 0;
}
