#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "app/os.hpp"
#include "net/http_client.hpp"

namespace zelvo::launcher {

// What the two HTTP clients (curl_http_client.cpp, win_http_client.cpp) keep
// alike: the limits of a request, the words of their messages and the last
// error text.
namespace http {

inline constexpr const char* kUserAgent = "ZelvoLauncher/1.0";
// In UTF-16 units, as WinHTTP counts them.
inline constexpr std::size_t kMaxHostChars = 255;
inline constexpr std::size_t kMaxPathChars = 2047;  // path and query
inline constexpr int kMaxRedirects = 10;

enum class Method { Get, Head, Download };

// "GET", "HEAD" or "download", as the messages name a transfer.
const char* verb_of(Method method);

// What a failed HTTP status means to a caller that may retry.
FetchFailure failure_of_status(long status);

// IHttpClient::download as a sink: the body goes into path, created (or
// emptied) when the answer starts, and progress is told after every chunk.
class FileSink : public DownloadSink {
 public:
  FileSink(const std::string& path, const ProgressFn& progress);
  bool begin(const DownloadStart& start) override;
  bool write(const char* data, std::size_t size) override;
  std::string failure() const override { return failure_; }
  // Closes the file; false (failure() says why) when its last bytes could
  // not be written.
  bool finish();

 private:
  const std::string& path_;
  const ProgressFn& progress_;
  File file_;
  std::int64_t received_ = 0;
  std::int64_t total_ = -1;
  std::string failure_;
};

// "scheme://host:port" of an absolute URL in lower case, the default port
// written out: the key of a server's connections. Empty when url has none.
std::string origin_of(const std::string& url);

// Which servers answered over HTTP/2, for IHttpClient::multiplexed_streams.
class ServerProtocols {
 public:
  void record(const std::string& url, bool http2);
  int streams(const std::string& url) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, bool> http2_;
};

}  // namespace http

class LastError;

namespace http {

// IHttpClient::download of both clients: fetch into a FileSink; a file that
// cannot be completed becomes the client's error.
bool download_to_file(IHttpClient& client, LastError& error, const std::string& url,
                      const std::string& path, const ProgressFn& progress);

}  // namespace http

// The English text of an HTTP client's last failure (IHttpClient::last_error):
// written by the transfer, read from any thread.
class LastError {
 public:
  // printf-style; a text longer than 767 bytes is cut there.
  void set(const char* format, ...) __attribute__((format(ZELVO_PRINTF_FORMAT, 2, 3)));
  void clear();
  std::string text() const;

  // The transfer of url was ended by cancel().
  void set_cancelled(http::Method method, const std::string& url);
  // The body of a GET of url passed kMaxTextResourceBytes.
  void set_too_large(const std::string& url, std::size_t limit = kMaxTextResourceBytes);

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace zelvo::launcher
