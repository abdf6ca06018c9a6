/*
 * Reads the fixture server's info file, named by ZELVO_FIXTURE_INFO, into a NativeServer and turns
 * its host paths into Wine paths.
 */
#include "tests/support/native_server.hpp"

#include <cstdlib>
#include <map>
#include <sstream>

#include "tests/support/temp_dir.hpp"

namespace zelvo::launcher::test {

bool load_native_server(NativeServer& out) {
  const char* info = std::getenv("ZELVO_FIXTURE_INFO");
  if (info == nullptr || *info == '\0') return false;
  std::map<std::string, std::string> values;
  std::istringstream lines(read_text_file(info));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    // Lines without '=' are skipped, a later duplicate key wins, and a value keeps any further
    // '='.
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // The server runs outside Wine, where drive Z: is the host's root.
  out.https = values["https"];
  out.ca = "Z:" + values["ca"];
  out.http = values["http"];
  out.other = values["other"];
  out.other_ca = "Z:" + values["other_ca"];
  out.cdn_root = "Z:" + values["cdn_root"];
  // Missing keys read as empty strings; only a missing https URL counts as failure.
  return !out.https.empty();
}

}  // namespace zelvo::launcher::test
