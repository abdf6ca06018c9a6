#pragma once

#include <string>

namespace zelvo::launcher::test {

// What the native loopback servers of the Windows tests' CTest fixture
// publish (see fixture_server.cpp); host paths already reached through Z:.
struct NativeServer {
  std::string https;     // base URL of the main HTTPS server
  std::string ca;        // PEM of the CA of its certificate
  std::string http;      // base URL of a plain HTTP server
  std::string other;     // an HTTPS server whose CA no client trusts
  std::string other_ca;  // PEM of that CA
  std::string cdn_root;  // folder served under https + "/cdn"
};

// False when the tests run without the fixture (ZELVO_FIXTURE_INFO unset).
bool load_native_server(NativeServer& out);

}  // namespace zelvo::launcher::test
