#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/limits.hpp"  // kMaxTextResourceBytes, the largest body get keeps

namespace zelvo::launcher {

// Called after every received chunk with the bytes so far and the announced
// total (-1 without Content-Length). Returning false stops the download.
using ProgressFn = std::function<bool(std::int64_t received, std::int64_t total)>;

// Time-outs of the transfers, the same for every implementation. The
// defaults are the launcher's; tests use shorter ones.
struct HttpTimeouts {
  // Upper bound of a download's wait for data (no byte received for this long
  // fails it); also its connect time-out. A download that keeps receiving is never cut.
  int download_wait_ms = 30000;
  // Upper bound of a whole GET, however the server paces its answer.
  int text_total_ms = 60000;
};

// All network traffic of the launcher. Synchronous, used from the core's
// worker thread only (cancel may come from the UI thread). Failures return
// false and leave an English text in last_error().
//
// Rules every implementation keeps: a redirect from HTTPS to HTTP is refused
// (and logged); cancel() ends the transfer in flight within 200 ms whatever
// the server does.
class IHttpClient {
 public:
  virtual ~IHttpClient() = default;
  // GET into memory; accepts HTTP 200-399. timeout_seconds bounds each wait;
  // the whole request ends within 60 s, and a body over
  // kMaxTextResourceBytes fails as soon as it passes the limit.
  virtual bool get(const std::string& url, std::string& body, int timeout_seconds) = 0;
  // HEAD probe; any answer 200-499 counts as reachable.
  virtual bool head(const std::string& url, int timeout_ms) = 0;
  // Streams the body into path; accepts HTTP 200-399.
  virtual bool download(const std::string& url, const std::string& path,
                        const ProgressFn& progress) = 0;
  virtual std::string last_error() const = 0;
  // Fails the transfer in flight and every later one at once, until
  // reset_cancel(). Safe from any thread.
  virtual void cancel() = 0;
  // Lets transfers run again after cancel(); the core calls it before each job.
  virtual void reset_cancel() = 0;
};

}  // namespace zelvo::launcher
