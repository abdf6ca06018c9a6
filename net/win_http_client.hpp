#pragma once

#include <memory>
#include <string>

#include "net/http_client.hpp"

namespace zelvo::launcher {

// IHttpClient on WinHTTP. Certificates and host names are verified against
// the Windows certificate store; the CA certificates in ca_file (PEM) are
// trusted as extra roots. Redirects are followed up to 10 times, never from
// HTTPS to HTTP. Transfers may run from several threads at once; WinHTTP
// keeps their connections open for the next ones and speaks HTTP/2 where
// the server and the system offer it.
class WinHttpClient : public IHttpClient {
 public:
  explicit WinHttpClient(std::string ca_file = {}, HttpTimeouts timeouts = {});
  ~WinHttpClient() override;
  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;

  // The given seconds bound each wait (resolve, connect, send, every receive).
  bool get(const std::string& url, std::string& body, int timeout_seconds) override;
  bool get_document(const std::string& url, const DocumentValidators& held, std::string& body,
                    int timeout_seconds, DocumentAnswer& answer,
                    std::size_t max_bytes) override;
  // The given milliseconds bound the whole probe.
  bool head(const std::string& url, int timeout_ms) override;
  bool download(const std::string& url, const std::string& path,
                const ProgressFn& progress) override;
  FetchResult fetch(const std::string& url, const ResumeFrom& resume, DownloadSink& sink) override;
  int multiplexed_streams(const std::string& url) const override;
  std::string last_error() const override;
  // Closes the requests in flight, which then ends with a "cancelled" error
  // at once, even where closing a handle does not interrupt a blocked call.
  void cancel() override;
  void reset_cancel() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelvo::launcher
