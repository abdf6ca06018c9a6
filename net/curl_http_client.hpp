#pragma once

#include <memory>
#include <string>

#include "net/http_client.hpp"

namespace zelvo::launcher {

// IHttpClient on libcurl. Certificates and host names are verified against
// the system's trust store, plus the operator CA in ca_file when given.
// Handles are kept for the whole run, so requests to the same host reuse
// their connections (and TLS sessions). Fetches run on one shared multi
// handle driven by a thread of the client: on HTTP/2, which is used where
// the server offers it, fetches running at once become streams of one
// connection; on HTTP/1.1 each gets a connection of its own. Their bodies
// reach the sinks on the callers' threads.
class CurlHttpClient : public IHttpClient {
 public:
  // system_ca_bundle replaces libcurl's default trust store file (empty: the default).
  explicit CurlHttpClient(std::string ca_file = {}, HttpTimeouts timeouts = {},
                          std::string system_ca_bundle = {});
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  // The given seconds bound each wait (connect, response, every pause in the
  // body); text_total_ms the whole request.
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
  // Wakes the transfers in flight, which then end with a "cancelled" error.
  void cancel() override;
  void reset_cancel() override;

 private:
  struct Impl;
  class LaneLease;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelvo::launcher
