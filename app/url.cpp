/*
 * URL string helpers: join_url joins a base and a relative part, the two query helpers append one
 * parameter, choosing '?' or '&' by whether the URL already holds a '?', and escape_url
 * percent-encodes everything from a given offset on.
 */
#include "app/url.hpp"

#include <chrono>
#include <string_view>

namespace zelvo::launcher {

std::string join_url(const std::string& base, const std::string& rel) {
  if (base.empty()) return rel;
  if (base.back() == '/') {
    // Only one leading slash of rel is dropped, so "a/" with "//b" gives "a//b".
    if (!rel.empty() && rel.front() == '/') return base + rel.substr(1);
    return base + rel;
  }
  if (rel.empty()) return base;
  if (rel.front() == '/') return base + rel;
  return base + "/" + rel;
}

std::string add_time_query(const std::string& url) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return url + (url.find('?') == std::string::npos ? "?t=" : "&t=") + std::to_string(ms);
}

std::string add_digest_query(const std::string& url, const std::string& md5) {
  return url + (url.find('?') == std::string::npos ? "?md5=" : "&md5=") + md5;
}

std::string escape_url(const std::string& url, std::size_t path_start) {
  static const char* hex = "0123456789ABCDEF";
  // The part before path_start, such as the scheme and host, is copied unchanged; substr throws
  // when path_start exceeds the URL's size.
  std::string out = url.substr(0, path_start);
  for (std::size_t i = path_start; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (c <= 0x20 || c >= 0x7F || std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) !=
                                      std::string_view::npos) {
      out += '%';
      // Each byte becomes two uppercase hex digits, high nibble first: a space (0x20) becomes
      // "%20", and each byte of a multi-byte UTF-8 character is encoded on its own.
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace zelvo::launcher
