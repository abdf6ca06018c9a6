#pragma once

#include <memory>
#include <string>

#include "net/http_client.hpp"
#include "net/http_status.hpp"

namespace zelvo::launcher {

// Time limits of the transfers. The defaults are the launcher's; tests use shorter ones.
struct WinHttpLimits {
  // A download fails when no byte arrives for this long; one that keeps receiving is never cut.
  int download_wait_ms = 30000;
  // A text request (get) ends after this long in total, however the server trickles.
  int text_total_ms = 60000;
  // A text body larger than this is refused as soon as it passes the size.
  long long text_max_bytes = 64LL * 1024 * 1024;
};

// IHttpClient on WinHTTP. Certificates and host names are verified against
// the Windows certificate store; the CA certificates in ca_file (PEM) are
// trusted as extra roots. Redirects are followed up to 10 times, never from
// HTTPS to HTTP. cancel() ends a running request at once, from any thread.
class WinHttpClient : public IHttpClient {
 public:
  explicit WinHttpClient(std::string ca_file = {}, WinHttpLimits limits = {});
  ~WinHttpClient() override;
  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;

  // The given seconds bound each wait (resolve, connect, send, every receive).
  bool get(const std::string& url, std::string& body, int timeout_seconds) override;
  // The given milliseconds bound the whole probe.
  bool head(const std::string& url, int timeout_ms) override;
  bool download(const std::string& url, const std::string& path,
                const ProgressFn& progress) override;
  std::string last_error() const override;
  void cancel() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelvo::launcher
