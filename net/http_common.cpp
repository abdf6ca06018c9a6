/*
 * Holds the pieces the HTTP clients share: verbs for error texts, the sorting of HTTP statuses
 * into retryable and final failures, a sink that streams a body into a file with progress, and URL
 * origins. The origins key a mutex-guarded record of which servers spoke HTTP/2, which decides how
 * many fetches run at once. LastError keeps one mutex-guarded English text. download_to_file runs
 * a FileSink through fetch() and then finish() to close the file.
 */
#include "net/http_common.hpp"

#include <cstdarg>
#include <cstdio>

#include "app/json_parse.hpp"
#include "app/limits.hpp"
#include "app/os.hpp"

namespace zelvo::launcher {

const char* http::verb_of(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Download: return "download";
  }
  return "";
}

// For example, 503, 408 and 429 are Transient (retryable), while 404 or 403 are Status.
FetchFailure http::failure_of_status(long status) {
  const bool transient = status >= 500 || status == 408 || status == 429;
  return transient ? FetchFailure::Transient : FetchFailure::Status;
}

http::FileSink::FileSink(const std::string& path, const ProgressFn& progress)
    : path_(path), progress_(progress) {}

bool http::FileSink::begin(const DownloadStart& start) {
  total_ = start.length;
  // The file is opened here and not in the constructor, so it is created only once a 2xx answer
  // arrives; total_ is -1 when no Content-Length came.
  if (file_.open_write(path_, false)) return true;
  failure_ = "cannot create file " + path_ + ": " + last_os_error_text() +
             " (check free disk space and write permissions)";
  return false;
}

bool http::FileSink::write(const char* data, std::size_t size) {
  if (!file_.write(data, size)) {
    failure_ = "cannot write to " + path_ + " after " + std::to_string(received_) +
               " byte(s): " + last_os_error_text() + " (disk full?)";
    return false;
  }
  received_ += static_cast<std::int64_t>(size);
  // A false from progress stops the transfer and is reported as a user cancel.
  if (progress_ && !progress_(received_, total_)) {
    failure_ = "download cancelled by user";
    return false;
  }
  return true;
}

bool http::FileSink::finish() {
  // Succeeds when the file was never opened (no 2xx answer came), so only a failed close is
  // reported.
  if (!file_.is_open() || file_.close()) return true;
  failure_ = "cannot write to " + path_ + " after " + std::to_string(received_) +
             " byte(s): " + last_os_error_text() + " (disk full?)";
  return false;
}

bool http::download_to_file(IHttpClient& client, LastError& error, const std::string& url,
                            const std::string& path, const ProgressFn& progress) {
  FileSink sink(path, progress);
  const bool ok = client.fetch(url, ResumeFrom{}, sink).ok;
  // A close failure replaces the result only when the fetch succeeded; a failed fetch keeps the
  // error the client already set.
  if (!sink.finish() && ok) {
    error.set("%s", sink.failure().c_str());
    return false;
  }
  return ok;
}

std::string http::origin_of(const std::string& url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return {};
  std::string origin = url.substr(0, url.find_first_of("/?#", scheme_end + 3));
  for (char& c : origin) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // An IPv6 address holds colons of its own; the port follows its ']'.
  const std::size_t host_start = scheme_end + 3;
  const std::size_t bracket = origin.find(']', host_start);
  const std::size_t colon = origin.find(':', bracket == std::string::npos ? host_start : bracket);
  // Only "https" gets 443; every other scheme gets 80.
  if (colon == std::string::npos) origin += origin.compare(0, scheme_end, "https") == 0 ? ":443" : ":80";
  return origin;
}

void http::ServerProtocols::record(const std::string& url, bool http2) {
  const std::string origin = origin_of(url);
  if (origin.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  http2_[origin] = http2;
}

// Unknown origins, and origins whose latest answer came over HTTP/1.1, give 1, because record()
// overwrites the entry with each answer.
int http::ServerProtocols::streams(const std::string& url) const {
  const std::string origin = origin_of(url);
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = http2_.find(origin);
  return it != http2_.end() && it->second ? kMaxStreams : 1;
}

void LastError::set(const char* format, ...) {
  char buffer[768];
  va_list args;
  va_start(args, format);
  // Longer texts are cut to 767 characters, and an encoding error leaves the text empty;
  // formatting happens before the lock so it is held only for the assignment.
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
  // Downloads get the same text FileSink uses when progress stops them.
  if (method == http::Method::Download) {
    set("download cancelled by user");
  } else {
    set("%s %s cancelled", http::verb_of(method), url.c_str());
  }
}

void LastError::set_too_large(const std::string& url, std::size_t limit) {
  set("read GET body failed for %s: response larger than %s", url.c_str(), limit_text(limit).c_str());
}

}  // namespace zelvo::launcher
