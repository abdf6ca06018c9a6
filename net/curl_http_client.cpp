#include "net/curl_http_client.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "net/http_common.hpp"
#include "net/http_status.hpp"

namespace zelvo::launcher {
namespace {

using Clock = std::chrono::steady_clock;

using http::Method;
using http::verb_of;

constexpr long kReceiveBufferBytes = 256 * 1024;

// How far the current request got; a failure is reported for that step.
enum class Stage { Connecting, Sent, Headers, Body };

bool iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

long long milliseconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The absolute address a Location header leads to from base, resolved the way
// libcurl resolves it when it follows; empty when it cannot be resolved.
std::string redirect_target(const char* base, const std::string& location) {
  std::string target;
  CURLU* url = curl_url();
  if (url == nullptr) return target;
  char* full = nullptr;
  if (curl_url_set(url, CURLUPART_URL, base, 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) ==
          CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK) {
    target = full;
  }
  curl_free(full);
  curl_url_cleanup(url);
  return target;
}

// Length in UTF-16 units, the unit the URL limits are counted in.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace

struct CurlHttpClient::Impl {
  // State of the request in flight, read and written by the libcurl callbacks.
  struct Transfer {
    Method method = Method::Get;
    std::string url;
    std::string* body = nullptr;
    const std::string* path = nullptr;
    const ProgressFn* progress = nullptr;
    int fd = -1;
    Stage stage = Stage::Connecting;
    long status = 0;
    bool has_location = false;
    std::string location;
    std::int64_t received = 0;
    std::int64_t total = -1;
    Clock::time_point last_activity;
    bool reported = false;  // a message is already recorded
  };

  std::string ca_file;
  HttpTimeouts timeouts;
  std::vector<X509*> extra_cas;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  std::mutex transfer_mutex;  // one transfer at a time on the shared handle
  std::atomic<bool> cancelled{false};
  LastError error;
  Transfer t;

  ~Impl() {
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    for (X509* cert : extra_cas) X509_free(cert);
  }

  bool load_extra_cas(std::string& reason) {
    BIO* bio = BIO_new_file(ca_file.c_str(), "r");
    if (bio == nullptr) {
      reason = errno_text(errno);
      ERR_clear_error();
      return false;
    }
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) extra_cas.push_back(cert);
    BIO_free(bio);
    ERR_clear_error();  // the end of the file reads as an error
    if (extra_cas.empty()) {
      reason = "no PEM certificate in the file";
      return false;
    }
    return true;
  }

  // Adds the operator CA to the store libcurl filled from the system's bundle.
  static CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* userp) {
    auto* self = static_cast<Impl*>(userp);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    for (X509* cert : self->extra_cas) X509_STORE_add_cert(store, cert);
    ERR_clear_error();  // a CA already in the store is not a failure
    return CURLE_OK;
  }

  // libcurl opens its sockets inheritable; a game started meanwhile must not
  // hold the connection to the CDN.
  static curl_socket_t on_open_socket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  // Connected (the connect time-out bounded that); the waits for data start now.
  static int on_prereq(void* userp, char*, char*, int, int) {
    Transfer& t = static_cast<Impl*>(userp)->t;
    t.stage = Stage::Sent;
    t.last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* userp) {
    auto* self = static_cast<Impl*>(userp);
    Transfer& t = self->t;
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    t.last_activity = Clock::now();
    if (t.stage != Stage::Body) t.stage = Stage::Headers;
    if (line.starts_with("HTTP/")) {
      const std::size_t space = line.find(' ');
      t.status = 0;
      for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
           i < line.size() && line[i] >= '0' && line[i] <= '9' && t.status < 1000; ++i)
        t.status = t.status * 10 + (line[i] - '0');
      t.has_location = false;
      t.location.clear();
    } else if (iequals_prefix(line, "location:")) {
      t.has_location = true;
      t.location = trimmed(line.substr(9));
    } else if (line == "\r\n" || line == "\n") {
      if (t.status >= 100 && t.status < 200) return length;
      // libcurl follows every 3xx that names a Location.
      if (t.status >= 300 && t.status < 400 && t.has_location) {
        if (!self->redirect_allowed()) return 0;
        t.stage = Stage::Connecting;
        return length;
      }
      if (t.method != Method::Head && !self->begin_body()) return 0;
    }
    return length;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* userp) {
    auto* self = static_cast<Impl*>(userp);
    Transfer& t = self->t;
    const std::size_t length = size * count;
    t.last_activity = Clock::now();
    if (self->cancelled.load()) return 0;
    if (t.stage != Stage::Body && !self->begin_body()) return 0;
    try {
      if (t.method == Method::Get) {
        if (length > kMaxTextResourceBytes - t.body->size()) {
          self->report_too_large();
          return 0;
        }
        t.body->append(data, length);
        return length;
      }
      const std::int64_t before = t.received;
      std::size_t written = 0;
      while (written < length) {
        const ssize_t n = ::write(t.fd, data + written, length - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          const int code = n < 0 ? errno : ENOSPC;
          self->error.set("cannot write to %s after %lld byte(s): %s (disk full?)",
                          t.path->c_str(), static_cast<long long>(before),
                          errno_text(code).c_str());
          t.reported = true;
          return 0;
        }
        written += static_cast<std::size_t>(n);
      }
      t.received += static_cast<std::int64_t>(length);
      if (*t.progress && !(*t.progress)(t.received, t.total)) {
        self->error.set("download cancelled by user");
        t.reported = true;
        return 0;
      }
      return length;
    } catch (...) {
      self->error.set("%s: out of memory while receiving %s", verb_of(t.method), t.url.c_str());
      t.reported = true;
      return 0;
    }
  }

  // A redirect may not leave HTTPS: the rest of the exchange would travel in
  // the clear, open to anyone on the way. The refusal is logged here, as the
  // callers log only their own failures.
  bool redirect_allowed() {
    // An empty Location is not followed: the 3xx itself is the answer.
    if (t.location.empty()) return true;
    char* current = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK ||
        current == nullptr || !iequals_prefix(current, "https:"))
      return true;
    const std::string target = redirect_target(current, t.location);
    if (iequals_prefix(target, "https:")) return true;
    const std::string shown = target.empty() ? t.location : target;
    log_printf("http: refused redirect from %s to %s (HTTPS to HTTP)", current, shown.c_str());
    error.set("receive %s response failed for %s: refused redirect from HTTPS to %s",
              verb_of(t.method), t.url.c_str(), shown.c_str());
    t.reported = true;
    return false;
  }

  void report_too_large() {
    error.set_too_large(t.url);
    t.reported = true;
    // Up to the limit was held; give it back at once.
    std::string().swap(*t.body);
  }

  // The final response's headers are complete: check the status, and for a
  // download learn the size and create the file.
  bool begin_body() {
    t.stage = Stage::Body;
    if (t.status < 200 || t.status > 399) {
      error.set("%s %s returned HTTP %lu (%s)", verb_of(t.method), t.url.c_str(),
                static_cast<unsigned long>(t.status), http_status_text(t.status));
      t.reported = true;
      return false;
    }
    if (t.method == Method::Head) return true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
      length = -1;
    if (t.method == Method::Get) {
      if (length > static_cast<curl_off_t>(kMaxTextResourceBytes)) {
        report_too_large();
        return false;
      }
      return true;
    }
    t.total = length >= 0 ? static_cast<std::int64_t>(length) : -1;
    t.fd = ::open(t.path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (t.fd < 0) {
      error.set("cannot create file %s: %s (check free disk space and write permissions)",
                t.path->c_str(), errno_text(errno).c_str());
      t.reported = true;
      return false;
    }
    return true;
  }

  // Checks the URL against the request-line limits and hands it to libcurl.
  bool set_url(const std::string& url) {
    const char* verb = verb_of(t.method);
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos) {
      error.set("cannot open %s request for %s: %s", verb, url.c_str(),
                curl_url_strerror(CURLUE_BAD_SCHEME));
      return false;
    }
    const std::string scheme = url.substr(0, scheme_end);
    if (!iequals_prefix(scheme, "http") ||
        (scheme.size() != 4 && !(scheme.size() == 5 && (scheme[4] == 's' || scheme[4] == 'S')))) {
      error.set("cannot open %s request for %s: %s", verb, url.c_str(),
                curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
      return false;
    }
    std::size_t path_start = url.find_first_of("/?#", scheme_end + 3);
    if (path_start == std::string::npos) path_start = url.size();
    const std::size_t fragment = url.find('#', path_start);
    const std::string path =
        url.substr(path_start, fragment == std::string::npos ? std::string::npos : fragment - path_start);
    const std::string escaped = escape_url(url, path_start);

    CURLU* parsed = curl_url();
    if (parsed == nullptr) {
      error.set("cannot open %s request for %s: %s", verb, url.c_str(),
                curl_url_strerror(CURLUE_OUT_OF_MEMORY));
      return false;
    }
    char* host = nullptr;
    CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, escaped.c_str(), 0);
    if (rc == CURLUE_OK) rc = curl_url_get(parsed, CURLUPART_HOST, &host, 0);
    const std::size_t host_chars = host != nullptr ? utf16_length(host) : 0;
    curl_free(host);
    curl_url_cleanup(parsed);
    if (rc != CURLUE_OK) {
      error.set("cannot open %s request for %s: %s", verb, url.c_str(), curl_url_strerror(rc));
      return false;
    }
    if (host_chars > http::kMaxHostChars) {
      error.set("cannot open %s request for %s: %s", verb, url.c_str(),
                "host name longer than 255 characters");
      return false;
    }
    if (utf16_length(path) > http::kMaxPathChars) {
      error.set("cannot open %s request for %s: %s", verb, url.c_str(),
                "path and query longer than 2047 characters");
      return false;
    }
    if (curl_easy_setopt(easy, CURLOPT_URL, escaped.c_str()) != CURLE_OK) {
      error.set("cannot open %s request for %s: %s", verb, url.c_str(),
                curl_easy_strerror(CURLE_OUT_OF_MEMORY));
      return false;
    }
    return true;
  }

  // Runs the prepared request. wait_ms > 0 fails it once a connected request
  // received nothing for that long, total_ms > 0 once it took that long in
  // all; libcurl's own time-outs cover the rest. cancel() wakes the wait.
  bool perform(int wait_ms, int total_ms) {
    error_buffer[0] = '\0';
    const Clock::time_point started = Clock::now();
    t.last_activity = started;
    CURLcode result = CURLE_OK;
    enum class Cut { None, Stalled, Overdue, Cancelled } cut = Cut::None;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      error.set("cannot open %s request for %s: %s", verb_of(t.method), t.url.c_str(),
                curl_easy_strerror(CURLE_FAILED_INIT));
      return false;
    }
    int running = 1;
    while (true) {
      if (cancelled.load()) {
        cut = Cut::Cancelled;
        break;
      }
      const CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        result = CURLE_OUT_OF_MEMORY;
        std::snprintf(error_buffer, sizeof error_buffer, "%s", curl_multi_strerror(mc));
        break;
      }
      if (running == 0) break;
      const Clock::time_point now = Clock::now();
      long long poll_ms = 1000;
      if (wait_ms > 0 && t.stage != Stage::Connecting) {
        const long long idle = milliseconds_between(t.last_activity, now);
        if (idle >= wait_ms) {
          cut = Cut::Stalled;
          break;
        }
        poll_ms = std::min(poll_ms, wait_ms - idle);
      }
      if (total_ms > 0) {
        const long long spent = milliseconds_between(started, now);
        if (spent >= total_ms) {
          cut = Cut::Overdue;
          break;
        }
        poll_ms = std::min(poll_ms, total_ms - spent);
      }
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(poll_ms), nullptr);
    }
    if (cut == Cut::None && running == 0) {
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      }
    }
    // Removing an unfinished transfer closes its connection.
    curl_multi_remove_handle(multi, easy);
    if (t.fd >= 0) {
      ::close(t.fd);
      t.fd = -1;
    }
    if (t.reported) return false;
    // A callback that saw the cancel stops the transfer with a write error.
    if (cut == Cut::Cancelled || (result != CURLE_OK && cancelled.load())) {
      error.set_cancelled(t.method, t.url);
      return false;
    }
    if (cut == Cut::Stalled) {
      result = CURLE_OPERATION_TIMEDOUT;
      std::snprintf(error_buffer, sizeof error_buffer,
                    "Operation timed out: no data received for %d ms", wait_ms);
    } else if (cut == Cut::Overdue) {
      result = CURLE_OPERATION_TIMEDOUT;
      std::snprintf(error_buffer, sizeof error_buffer,
                    "Operation timed out: no complete answer within %d ms", total_ms);
    }
    if (result == CURLE_OK) return finish_ok();
    report_failure(result);
    return false;
  }

  bool finish_ok() {
    if (t.method == Method::Head) {
      long code = 0;
      if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) code = 0;
      if (code < 200 || code > 499) {
        error.set("HEAD %s returned HTTP %lu (%s)", t.url.c_str(), static_cast<unsigned long>(code),
                  http_status_text(code));
        return false;
      }
      return true;
    }
    // A 3xx whose Location libcurl did not follow (an empty one) is itself the answer.
    if (t.stage != Stage::Body) {
      const bool ok = begin_body();
      if (t.fd >= 0) {
        ::close(t.fd);
        t.fd = -1;
      }
      return ok;
    }
    return true;
  }

  void report_failure(CURLcode result) {
    const char* text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
    const char* verb = verb_of(t.method);
    const char* url = t.url.c_str();
    if (result == CURLE_URL_MALFORMAT || result == CURLE_UNSUPPORTED_PROTOCOL ||
        result == CURLE_FAILED_INIT) {
      error.set("cannot open %s request for %s: %s", verb, url, text);
    } else if (t.stage == Stage::Connecting ||
               (t.stage == Stage::Sent && result == CURLE_SEND_ERROR)) {
      error.set("send %s failed for %s: %s", verb, url, text);
    } else if (t.stage != Stage::Body) {
      error.set("receive %s response failed for %s: %s", verb, url, text);
    } else if (t.method == Method::Get) {
      error.set("read GET body failed for %s: %s", url, text);
    } else if (result == CURLE_BAD_CONTENT_ENCODING || result == CURLE_OUT_OF_MEMORY) {
      error.set("download read failed for %s after %lld byte(s): %s", url,
                static_cast<long long>(t.received), text);
    } else {
      error.set("download interrupted for %s after %lld byte(s): %s", url,
                static_cast<long long>(t.received), text);
    }
  }

  // Common start of the three transfers: false (with the message recorded) when
  // the request cannot be set up.
  bool prepare(Method method, const std::string& url) {
    t = Transfer{};
    t.method = method;
    t.url = url;
    error.clear();
    if (easy == nullptr || multi == nullptr) {
      error.set("curl session is not initialized");
      return false;
    }
    if (cancelled.load()) {
      error.set_cancelled(t.method, t.url);
      return false;
    }
    // libcurl refuses a downgrade too, whatever the Location spells;
    // redirect_allowed() sees it first and names it.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                     iequals_prefix(url, "https:") ? "https" : "http,https");
    return set_url(url);
  }
};

CurlHttpClient::CurlHttpClient(std::string ca_file, HttpTimeouts timeouts,
                               std::string system_ca_bundle)
    : impl_(std::make_unique<Impl>()) {
  static std::once_flag global_init;
  static CURLcode global_result = CURLE_OK;
  std::call_once(global_init, [] { global_result = curl_global_init(CURL_GLOBAL_DEFAULT); });

  Impl& d = *impl_;
  d.ca_file = std::move(ca_file);
  d.timeouts = timeouts;
  if (global_result != CURLE_OK) {
    d.error.set("curl init failed: %s", curl_easy_strerror(global_result));
    return;
  }
  d.easy = curl_easy_init();
  d.multi = curl_multi_init();
  d.headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  if (d.headers != nullptr) {
    if (curl_slist* more = curl_slist_append(d.headers, "Pragma: no-cache")) d.headers = more;
  }
  if (d.easy == nullptr || d.multi == nullptr || d.headers == nullptr) {
    d.error.set("curl init failed: %s", curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    if (d.easy != nullptr) curl_easy_cleanup(d.easy);
    if (d.multi != nullptr) curl_multi_cleanup(d.multi);
    d.easy = nullptr;
    d.multi = nullptr;
    return;
  }
  CURL* e = d.easy;
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A cancelled request must not wait for its name lookup to end.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, http::kUserAgent);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, d.headers);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(http::kMaxRedirects));
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, d.error_buffer);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!system_ca_bundle.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, system_ca_bundle.c_str());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &d);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Impl::on_open_socket);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Impl::on_prereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &d);
  if (!d.ca_file.empty()) {
    std::string reason;
    if (d.load_extra_cas(reason)) {
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Impl::on_ssl_ctx);
      curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &d);
    } else {
      d.error.set("cannot read CA file %s: %s", d.ca_file.c_str(), reason.c_str());
    }
  }
}

CurlHttpClient::~CurlHttpClient() = default;

bool CurlHttpClient::get(const std::string& url, std::string& body, int timeout_seconds) {
  std::lock_guard<std::mutex> lock(impl_->transfer_mutex);
  Impl& d = *impl_;
  body.clear();
  if (!d.prepare(Method::Get, url)) return false;
  const long wait_ms = timeout_seconds > 0 ? static_cast<long>(timeout_seconds) * 1000L : 0L;
  d.t.body = &body;
  curl_easy_setopt(d.easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(d.easy, CURLOPT_TIMEOUT_MS, 0L);
  curl_easy_setopt(d.easy, CURLOPT_CONNECTTIMEOUT_MS, wait_ms);
  return d.perform(static_cast<int>(wait_ms), d.timeouts.text_total_ms);
}

bool CurlHttpClient::head(const std::string& url, int timeout_ms) {
  std::lock_guard<std::mutex> lock(impl_->transfer_mutex);
  Impl& d = *impl_;
  if (!d.prepare(Method::Head, url)) return false;
  const long limit_ms = timeout_ms > 0 ? timeout_ms : 0L;
  curl_easy_setopt(d.easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(d.easy, CURLOPT_TIMEOUT_MS, limit_ms);
  curl_easy_setopt(d.easy, CURLOPT_CONNECTTIMEOUT_MS, limit_ms);
  return d.perform(0, 0);
}

bool CurlHttpClient::download(const std::string& url, const std::string& path,
                              const ProgressFn& progress) {
  std::lock_guard<std::mutex> lock(impl_->transfer_mutex);
  Impl& d = *impl_;
  if (!d.prepare(Method::Download, url)) return false;
  const long wait_ms = d.timeouts.download_wait_ms > 0 ? d.timeouts.download_wait_ms : 0L;
  d.t.path = &path;
  d.t.progress = &progress;
  curl_easy_setopt(d.easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(d.easy, CURLOPT_TIMEOUT_MS, 0L);
  curl_easy_setopt(d.easy, CURLOPT_CONNECTTIMEOUT_MS, wait_ms);
  return d.perform(static_cast<int>(wait_ms), 0);
}

std::string CurlHttpClient::last_error() const {
  return impl_->error.text();
}

void CurlHttpClient::cancel() {
  impl_->cancelled.store(true);
  if (impl_->multi != nullptr) curl_multi_wakeup(impl_->multi);
}

void CurlHttpClient::reset_cancel() { impl_->cancelled.store(false); }

}  // namespace zelvo::launcher
