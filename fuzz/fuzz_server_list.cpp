// servers.json / online.php: any text parses; every entry can be joined or
// shown, and a refused document gives no entry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "net/server_list.hpp"

using namespace zelvo::launcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string refused;
  const std::vector<ServerEntry> servers = parse_server_list(fuzz::text_of(data, size), &refused);
  fuzz::check(refused.empty() || servers.empty(), "a refused document gives no entry");
  for (const ServerEntry& s : servers) {
    fuzz::check(!s.address.empty(), "every entry has an address");
    fuzz::check(s.enabled || !s.online, "a disabled server is never online");
  }
  return 0;
}
