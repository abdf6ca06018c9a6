#include "app/url.hpp"

#include <chrono>

namespace zelvo::launcher {

std::string join_url(const std::string& base, const std::string& rel) {
  if (base.empty()) return rel;
  if (base.back() == '/') {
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

}  // namespace zelvo::launcher
