#pragma once

#include <string>

#include "net/curl_http_client.hpp"

namespace zelvo::launcher::test {

// The launcher gives a node 2 s to answer its probe; a loopback server's TLS
// handshake under a sanitizer on a busy machine can take longer, and the node
// would count as down. Tests about which node answers, not how soon, use this
// client: a probe has a minute to answer. A node where nothing listens still
// fails at once.
class PatientCurlClient : public CurlHttpClient {
 public:
  static constexpr int kProbeMs = 60000;

  using CurlHttpClient::CurlHttpClient;
  bool head(const std::string& url, int) override { return CurlHttpClient::head(url, kProbeMs); }
};

}  // namespace zelvo::launcher::test
