#pragma once

#include <cstddef>
#include <mutex>
#include <string>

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
  void set_too_large(const std::string& url);

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace zelvo::launcher
