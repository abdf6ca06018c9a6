#include "net/http_common.hpp"

#include <cstdarg>
#include <cstdio>

#include "app/json_parse.hpp"
#include "app/limits.hpp"

namespace zelvo::launcher {

const char* http::verb_of(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Download: return "download";
  }
  return "";
}

void LastError::set(const char* format, ...) {
  char buffer[768];
  va_list args;
  va_start(args, format);
  if (std::vsnprintf(buffer, sizeof buffer, format, args) < 0) buffer[0] = '\0';
  va_end(args);
  std::lock_guard<std::mutex> lock(mutex_);
  text_ = buffer;
}

void LastError::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  text_.clear();
}

std::string LastError::text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

void LastError::set_cancelled(http::Method method, const std::string& url) {
  if (method == http::Method::Download) {
    set("download cancelled by user");
  } else {
    set("%s %s cancelled", http::verb_of(method), url.c_str());
  }
}

void LastError::set_too_large(const std::string& url) {
  set("read GET body failed for %s: response larger than %s", url.c_str(),
      limit_text(kMaxTextResourceBytes).c_str());
}

}  // namespace zelvo::launcher
