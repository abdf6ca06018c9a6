#pragma once

#include <cstddef>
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

// Where a download continues a file that is partly on disk, or the part of
// a file it asks for.
struct ResumeFrom {
  // > 0: only the bytes from this offset on are asked for (a range request).
  std::int64_t offset = 0;
  // The ETag or Last-Modified the earlier bytes came with, sent as If-Range:
  // a server whose file changed since then answers with the whole new file.
  std::string validator;
  // > 0: no more than this many bytes from offset on (a bounded range, such
  // as the chunks a delta fetches; offset may then be 0). A server that
  // ignores ranges answers with the whole file from byte 0.
  std::int64_t length = -1;
};

// The final response's headers, handed to the sink before its body.
struct DownloadStart {
  int status = 0;
  // Position of the body's first byte in the whole file: the asked offset
  // when the server answered the range, 0 when it sends the whole file.
  std::int64_t offset = 0;
  // Bytes of this body (Content-Length); -1 when not announced.
  std::int64_t length = -1;
  std::string etag;           // "" when the server sent none
  std::string last_modified;  // "" when the server sent none
};

// Receives a download's body, on the thread that called fetch().
class DownloadSink {
 public:
  virtual ~DownloadSink() = default;
  // Called once, before the body of a 2xx answer; false stops the transfer.
  virtual bool begin(const DownloadStart& start) = 0;
  // Called for each received chunk; false stops the transfer.
  virtual bool write(const char* data, std::size_t size) = 0;
  // English reason of the last false from begin() or write().
  virtual std::string failure() const = 0;
};

// The validators of a copy of a document the launcher keeps (its ETag and
// Last-Modified as the server sent them); both empty when it keeps none.
struct DocumentValidators {
  std::string etag;
  std::string last_modified;
  bool empty() const { return etag.empty() && last_modified.empty(); }
};

// The answer to IHttpClient::get_document.
struct DocumentAnswer {
  // 304: the kept copy is current; no body came.
  bool not_modified = false;
  // Of the body that came (200); empty on a 304 or when the server sent none.
  DocumentValidators validators;
};

// The most fetches worth running at once on multiplexed connections.
inline constexpr int kMaxStreams = 32;

// Why a fetch failed, as far as a caller that may retry needs to know.
enum class FetchFailure {
  None,
  Cancelled,   // cancel() ended it
  Transient,   // cut or stalled transfer, reset connection, HTTP 5xx, 408 or 429: worth a retry
  NodeDown,    // no connection at all (refused, unknown host, connect time-out)
  Status,      // any other unwanted HTTP status
  Sink,        // the sink refused (its failure() is the error)
  WrongRange,  // a range request answered with another range (Content-Range): ask for the whole
  Other,       // a URL that cannot be requested, a refused certificate or redirect
};

struct FetchResult {
  bool ok = false;
  FetchFailure failure = FetchFailure::None;
  int status = 0;     // HTTP status of the final answer, 0 when none came
  std::string error;  // English, the same text last_error() gave right after it
  bool retryable() const {
    return failure == FetchFailure::Transient || failure == FetchFailure::NodeDown;
  }
};

// All network traffic of the launcher. Synchronous; get, head and download
// come from the core's worker thread, fetch from several threads at once
// (the Play's parallel transfers: on HTTP/1.1 each on a connection of its
// own that later transfers reuse, on HTTP/2 many as streams of one
// connection); cancel may come from any thread. Failures return false and
// leave an English text in last_error() (the text of the transfer that ended
// last).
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
  // GET of a document the launcher keeps a copy of, so that caches on the
  // way may answer it: asks with Cache-Control: no-cache (a cache checks
  // with the origin first) and, when held is not empty, with If-None-Match
  // and If-Modified-Since. A 304 returns true with answer.not_modified and
  // an empty body; anything else as get(), with the body's validators, but
  // failing as soon as the body is announced or received larger than
  // max_bytes (at most kMaxTextResourceBytes). Implementations that keep no
  // validators fall back to get().
  virtual bool get_document(const std::string& url, const DocumentValidators& held,
                            std::string& body, int timeout_seconds, DocumentAnswer& answer,
                            std::size_t max_bytes) {
    (void)held;
    answer = DocumentAnswer{};
    (void)max_bytes;
    return get(url, body, timeout_seconds);
  }
  // HEAD probe; any answer 200-499 counts as reachable.
  virtual bool head(const std::string& url, int timeout_ms) = 0;
  // Streams the body into path; accepts HTTP 200-399.
  virtual bool download(const std::string& url, const std::string& path,
                        const ProgressFn& progress) = 0;
  // Streams the body into sink, asking for a range when resume.offset > 0;
  // accepts HTTP 200-399. Safe to call from several threads at once. Waits
  // for data as long as download does.
  virtual FetchResult fetch(const std::string& url, const ResumeFrom& resume,
                            DownloadSink& sink) = 0;
  // How many fetches of url's server are worth running at once: kMaxStreams
  // once an answer from it came over HTTP/2 (they then share a connection as
  // streams), 1 otherwise (a connection per fetch: the caller's own lanes).
  virtual int multiplexed_streams(const std::string& url) const {
    (void)url;
    return 1;
  }
  virtual std::string last_error() const = 0;
  // Fails the transfer in flight and every later one at once, until
  // reset_cancel(). Safe from any thread.
  virtual void cancel() = 0;
  // Lets transfers run again after cancel(); the core calls it before each job.
  virtual void reset_cancel() = 0;
};

}  // namespace zelvo::launcher
