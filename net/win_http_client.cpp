#include "net/win_http_client.hpp"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/log.hpp"
#include "app/os.hpp"
#include "app/url.hpp"
#include "app/win_text.hpp"

namespace zelvo::launcher {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const wchar_t* kUserAgent = L"ZelvoLauncher/1.0";
constexpr DWORD kMaxHostChars = 255;
constexpr DWORD kMaxPathChars = 2047;
constexpr int kMaxRedirects = 10;
constexpr std::size_t kMaxCaFileBytes = 1024 * 1024;

enum class Method { Get, Head, Download };

const char* verb_of(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Download: return "download";
  }
  return "";
}

// Why the watchdog ended a request before the worker did.
enum class Abort { None, Cancelled, TimedOut };

struct Target {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query, without a fragment
};

// Splits an absolute http(s) URL; false with an English reason.
bool crack_url(const std::string& url, Target& target, std::string& reason) {
  std::size_t scheme_end = url.find("://");
  const std::string escaped = escape_url(
      url, scheme_end == std::string::npos ? 0 : url.find_first_of("/?#", scheme_end + 3));
  const std::wstring wide = utf8_to_utf16(escaped);
  wchar_t host[kMaxHostChars + 1] = {};
  wchar_t path[kMaxPathChars + 1] = {};
  wchar_t extra[kMaxPathChars + 1] = {};
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = kMaxHostChars + 1;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = kMaxPathChars + 1;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = kMaxPathChars + 1;
  if (wide.empty() || ::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) == 0) {
    reason = win32_error_text(::GetLastError());
    return false;
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    reason = "only http and https URLs are supported";
    return false;
  }
  if (parts.dwHostNameLength == 0) {
    reason = "the URL names no host";
    return false;
  }
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host.assign(host, parts.dwHostNameLength);
  target.port = parts.nPort;
  std::wstring query(extra, parts.dwExtraInfoLength);
  if (const std::size_t hash = query.find(L'#'); hash != std::wstring::npos) query.resize(hash);
  target.path.assign(path, parts.dwUrlPathLength);
  if (target.path.empty()) target.path = L"/";
  target.path += query;
  if (target.path.size() > kMaxPathChars) {
    reason = "path and query longer than 2047 characters";
    return false;
  }
  return true;
}

// The URL a Location header leads to, relative forms resolved against from.
std::string resolve_location(const std::string& from, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  const std::size_t scheme_end = from.find("://");
  if (scheme_end == std::string::npos) return location;
  if (location.rfind("//", 0) == 0) return from.substr(0, scheme_end + 1) + location;
  const std::size_t authority_end = from.find_first_of("/?#", scheme_end + 3);
  const std::string origin = from.substr(0, authority_end);
  if (!location.empty() && location.front() == '/') return origin + location;
  // Relative to the folder of the current path.
  const std::string path =
      authority_end == std::string::npos ? "/" : from.substr(authority_end, from.find_first_of("?#", authority_end) - authority_end);
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

bool starts_with_https(const std::string& url) {
  return url.size() >= 8 && (url[0] | 0x20) == 'h' && (url[1] | 0x20) == 't' &&
         (url[2] | 0x20) == 't' && (url[3] | 0x20) == 'p' && (url[4] | 0x20) == 's' && url[5] == ':';
}

std::optional<std::wstring> query_header(HINTERNET request, DWORD info) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                            WINHTTP_NO_HEADER_INDEX) == 0) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

bool is_followed_redirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Certificates of a PEM file in a memory store; null when there are none.
HCERTSTORE load_pem_store(const std::string& pem, std::string& reason) {
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (store == nullptr) {
    reason = win32_error_text(::GetLastError());
    return nullptr;
  }
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int count = 0;
  for (std::size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at + 1)) {
    const std::size_t end = pem.find(kEnd, at);
    if (end == std::string::npos) break;
    const std::string block = pem.substr(at, end + kEnd.size() - at);
    DWORD size = 0;
    if (::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                               CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr) == 0) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                               CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) != 0 &&
        ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                           CERT_STORE_ADD_ALWAYS, nullptr) != 0) {
      ++count;
    }
  }
  if (count == 0) {
    ::CertCloseStore(store, 0);
    reason = "no PEM certificate in the file";
    return nullptr;
  }
  return store;
}

}  // namespace

struct WinHttpClient::Impl {
  // Ends the request in flight from another thread: on cancel(), or when
  // its overall deadline passes. Closing a WinHTTP handle makes the call
  // blocked on it return at once.
  class Watchdog {
   public:
    Watchdog() : thread_([this] { run(); }) {}
    ~Watchdog() {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      wake_.notify_all();
      thread_.join();
    }

    void begin(HINTERNET request, std::optional<Clock::time_point> deadline) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        request_ = request;
        deadline_ = deadline;
        reason_ = Abort::None;
      }
      wake_.notify_all();
    }

    // The request is the caller's again (to close) unless it was aborted.
    Abort end() {
      std::lock_guard<std::mutex> lock(mutex_);
      request_ = nullptr;
      deadline_.reset();
      return reason_;
    }

    Abort reason() const {
      std::lock_guard<std::mutex> lock(mutex_);
      return reason_;
    }

    void cancel() {
      std::lock_guard<std::mutex> lock(mutex_);
      abort_locked(Abort::Cancelled);
    }

   private:
    void abort_locked(Abort why) {
      if (request_ == nullptr) return;
      reason_ = why;
      ::WinHttpCloseHandle(request_);
      request_ = nullptr;
    }

    void run() {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stop_) {
        if (request_ != nullptr && deadline_) {
          if (Clock::now() >= *deadline_) {
            abort_locked(Abort::TimedOut);
            continue;
          }
          wake_.wait_until(lock, *deadline_);
        } else {
          wake_.wait(lock);
        }
      }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    HINTERNET request_ = nullptr;
    std::optional<Clock::time_point> deadline_;
    Abort reason_ = Abort::None;
    std::thread thread_;  // last: starts once everything above exists
  };

  // One transfer in flight; its handles are closed when it ends.
  struct Transfer {
    Method method = Method::Get;
    std::string url;  // as the caller gave it: every message names it
    HINTERNET connect = nullptr;
    HINTERNET request = nullptr;
    std::optional<Clock::time_point> deadline;
    int total_ms = 0;
  };

  WinHttpLimits limits;
  HINTERNET session = nullptr;
  HCERTSTORE extra_roots = nullptr;
  Watchdog watchdog;
  std::mutex transfer_mutex;  // one transfer at a time
  mutable std::mutex error_mutex;
  std::string error;

  ~Impl() {
    if (session != nullptr) ::WinHttpCloseHandle(session);
    if (extra_roots != nullptr) ::CertCloseStore(extra_roots, 0);
  }

  void set_error(const char* format, ...) __attribute__((format(gnu_printf, 2, 3))) {
    char buffer[768];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(error_mutex);
    error = buffer;
  }

  void clear_error() {
    std::lock_guard<std::mutex> lock(error_mutex);
    error.clear();
  }

  // The text of a failed WinHTTP call, or why the watchdog ended it.
  std::string failure_text(const Transfer& t, DWORD code) const {
    switch (watchdog.reason()) {
      case Abort::Cancelled: return "cancelled";
      case Abort::TimedOut:
        return "operation timed out after " + std::to_string(t.total_ms) + " ms in total";
      case Abort::None: break;
    }
    return win32_error_text(code);
  }

  void close(Transfer& t) {
    if (t.request != nullptr && watchdog.end() == Abort::None) ::WinHttpCloseHandle(t.request);
    t.request = nullptr;
    if (t.connect != nullptr) ::WinHttpCloseHandle(t.connect);
    t.connect = nullptr;
  }

  // The chain must end at a root of the Windows store or at one of ca_file;
  // the host name, validity dates and usage are checked either way.
  bool server_certificate_trusted(HINTERNET request, const std::wstring& host, std::string& reason) {
    PCCERT_CONTEXT server = nullptr;
    DWORD size = sizeof server;
    if (::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) == 0 ||
        server == nullptr) {
      reason = "no server certificate: " + win32_error_text(::GetLastError());
      return false;
    }
    HCERTSTORE others = ::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
    if (others != nullptr) {
      ::CertAddStoreToCollection(others, extra_roots, 0, 0);
      if (server->hCertStore != nullptr) ::CertAddStoreToCollection(others, server->hCertStore, 0, 0);
    }
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof chain_para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    bool ok = ::CertGetCertificateChain(nullptr, server, nullptr, others, &chain_para, 0, nullptr,
                                        &chain) != 0;
    if (!ok) reason = "certificate chain: " + win32_error_text(::GetLastError());
    bool own_root = false;
    if (ok && chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
      const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
      PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
      if (PCCERT_CONTEXT found = ::CertFindCertificateInStore(
              extra_roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr)) {
        own_root = true;
        ::CertFreeCertificateContext(found);
      }
    }
    if (ok) {
      HTTPSPolicyCallbackData ssl{};
      ssl.cbStruct = sizeof ssl;
      ssl.dwAuthType = AUTHTYPE_SERVER;
      ssl.fdwChecks = own_root ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0;
      ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
      CERT_CHAIN_POLICY_PARA policy{};
      policy.cbSize = sizeof policy;
      policy.dwFlags = own_root ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0;
      policy.pvExtraPolicyPara = &ssl;
      CERT_CHAIN_POLICY_STATUS status{};
      status.cbSize = sizeof status;
      ok = ::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) != 0 &&
           status.dwError == 0;
      if (!ok) reason = "server certificate not trusted: " + win32_error_text(status.dwError);
    }
    if (chain != nullptr) ::CertFreeCertificateChain(chain);
    if (others != nullptr) ::CertCloseStore(others, 0);
    ::CertFreeCertificateContext(server);
    return ok;
  }

  // Opens, sends and receives the request for url, following redirects.
  // False with the message recorded; true with t.request holding the final
  // response and status set.
  bool open_and_send(Transfer& t, int wait_ms, DWORD& status) {
    const char* verb = verb_of(t.method);
    const char* url = t.url.c_str();
    std::string current = t.url;
    for (int hop = 0;; ++hop) {
      Target target;
      std::string reason;
      if (!crack_url(current, target, reason)) {
        set_error("cannot open %s request for %s: %s", verb, url, reason.c_str());
        return false;
      }
      t.connect = ::WinHttpConnect(session, target.host.c_str(), target.port, 0);
      if (t.connect == nullptr) {
        set_error("cannot open %s request for %s: %s", verb, url,
                  win32_error_text(::GetLastError()).c_str());
        return false;
      }
      const DWORD flags = WINHTTP_FLAG_REFRESH | (target.secure ? WINHTTP_FLAG_SECURE : 0);
      t.request = ::WinHttpOpenRequest(t.connect, t.method == Method::Head ? L"HEAD" : L"GET",
                                       target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
      if (t.request == nullptr) {
        set_error("cannot open %s request for %s: %s", verb, url,
                  win32_error_text(::GetLastError()).c_str());
        close(t);
        return false;
      }
      if (wait_ms > 0) ::WinHttpSetTimeouts(t.request, wait_ms, wait_ms, wait_ms, wait_ms);
      // Redirects are followed here, so none can lead from HTTPS to HTTP.
      DWORD feature = WINHTTP_DISABLE_REDIRECTS;
      ::WinHttpSetOption(t.request, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature);
      const bool check_chain = target.secure && extra_roots != nullptr;
      if (check_chain) {
        // The handshake accepts the operator's CA; the chain is then checked below.
        DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        ::WinHttpSetOption(t.request, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);
      }
      watchdog.begin(t.request, t.deadline);

      if (::WinHttpSendRequest(t.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                               0, 0, 0) == 0) {
        set_error("send %s failed for %s: %s", verb, url, failure_text(t, ::GetLastError()).c_str());
        close(t);
        return false;
      }
      if (check_chain && !server_certificate_trusted(t.request, target.host, reason)) {
        set_error("send %s failed for %s: %s", verb, url, reason.c_str());
        close(t);
        return false;
      }
      if (::WinHttpReceiveResponse(t.request, nullptr) == 0) {
        set_error("receive %s response failed for %s: %s", verb, url,
                  failure_text(t, ::GetLastError()).c_str());
        close(t);
        return false;
      }
      DWORD size = sizeof status;
      if (::WinHttpQueryHeaders(t.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                WINHTTP_NO_HEADER_INDEX) == 0) {
        status = 0;
      }
      if (!is_followed_redirect(status)) return true;
      const std::optional<std::wstring> location = query_header(t.request, WINHTTP_QUERY_LOCATION);
      // A redirect without a target is itself the answer.
      if (!location || location->empty()) return true;
      const std::string next = resolve_location(current, utf16_to_utf8(*location));
      close(t);
      if (starts_with_https(current) && !starts_with_https(next)) {
        log_printf("http: refused redirect from HTTPS to HTTP: %s -> %s", current.c_str(), next.c_str());
        set_error("receive %s response failed for %s: refused redirect from HTTPS to HTTP (%s)", verb,
                  url, next.c_str());
        return false;
      }
      if (hop + 1 >= kMaxRedirects) {
        set_error("receive %s response failed for %s: more than %d redirects", verb, url,
                  kMaxRedirects);
        return false;
      }
      current = next;
    }
  }

  bool start(Transfer& t, Method method, const std::string& url, int total_ms) {
    t.method = method;
    t.url = url;
    t.total_ms = total_ms;
    if (total_ms > 0) t.deadline = Clock::now() + std::chrono::milliseconds(total_ms);
    clear_error();
    if (session == nullptr) {
      set_error("WinHTTP session is not initialized");
      return false;
    }
    return true;
  }

  bool read_text(Transfer& t, std::string& body) {
    for (;;) {
      DWORD available = 0;
      if (::WinHttpQueryDataAvailable(t.request, &available) == 0) {
        set_error("read GET body failed for %s: %s", t.url.c_str(),
                  failure_text(t, ::GetLastError()).c_str());
        return false;
      }
      if (available == 0) return true;
      if (static_cast<long long>(body.size()) + available > limits.text_max_bytes) {
        set_error("read GET body failed for %s: the response is larger than %lld bytes",
                  t.url.c_str(), limits.text_max_bytes);
        return false;
      }
      const std::size_t before = body.size();
      body.resize(before + available);
      DWORD read = 0;
      if (::WinHttpReadData(t.request, body.data() + before, available, &read) == 0) {
        body.resize(before);
        set_error("read GET body failed for %s: %s", t.url.c_str(),
                  failure_text(t, ::GetLastError()).c_str());
        return false;
      }
      body.resize(before + read);
    }
  }

  bool read_to_file(Transfer& t, const std::string& path, const ProgressFn& progress) {
    const char* url = t.url.c_str();
    std::int64_t total = -1;
    if (const auto length = query_header(t.request, WINHTTP_QUERY_CONTENT_LENGTH)) {
      const std::string text = utf16_to_utf8(*length);
      std::int64_t value = -1;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && end == text.data() + text.size() && value >= 0) total = value;
    }
    File file;
    if (!file.open_write(path, false)) {
      set_error("cannot create file %s: %s (check free disk space and write permissions)",
                path.c_str(), last_os_error_text().c_str());
      return false;
    }
    std::int64_t received = 0;
    std::vector<char> buffer;
    for (;;) {
      DWORD available = 0;
      if (::WinHttpQueryDataAvailable(t.request, &available) == 0) {
        set_error("download interrupted for %s after %lld byte(s): %s", url,
                  static_cast<long long>(received), failure_text(t, ::GetLastError()).c_str());
        return false;
      }
      if (available == 0) break;
      buffer.resize(available);
      DWORD read = 0;
      if (::WinHttpReadData(t.request, buffer.data(), available, &read) == 0) {
        set_error("download read failed for %s after %lld byte(s): %s", url,
                  static_cast<long long>(received), failure_text(t, ::GetLastError()).c_str());
        return false;
      }
      if (read == 0) continue;
      if (!file.write(buffer.data(), read)) {
        set_error("cannot write to %s after %lld byte(s): %s (disk full?)", path.c_str(),
                  static_cast<long long>(received), last_os_error_text().c_str());
        return false;
      }
      received += read;
      if (progress && !progress(received, total)) {
        set_error("download cancelled by user");
        return false;
      }
    }
    if (!file.close()) {
      set_error("cannot write to %s after %lld byte(s): %s (disk full?)", path.c_str(),
                static_cast<long long>(received), last_os_error_text().c_str());
      return false;
    }
    // A connection closed early ends like a complete body; the announced
    // length tells them apart.
    if (total >= 0 && received != total) {
      set_error("download interrupted for %s after %lld byte(s): %s", url,
                static_cast<long long>(received), "the connection closed before the announced length");
      return false;
    }
    return true;
  }
};

WinHttpClient::WinHttpClient(std::string ca_file, WinHttpLimits limits)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.limits = limits;
  d.session = ::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  if (d.session == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    // Before Windows 8.1 the automatic proxy is not offered; take the configured one.
    d.session = ::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (d.session == nullptr) {
    d.set_error("WinHttpOpen failed: %s", win32_error_text(::GetLastError()).c_str());
    return;
  }
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (::WinHttpSetOption(d.session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols) == 0) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    ::WinHttpSetOption(d.session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  if (!ca_file.empty()) {
    std::string pem;
    std::string reason;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    if (!file_stat(ca_file, size, mtime) || size > static_cast<std::int64_t>(kMaxCaFileBytes) ||
        !read_file(ca_file, pem)) {
      d.set_error("cannot read CA file %s: %s", ca_file.c_str(),
                  size > static_cast<std::int64_t>(kMaxCaFileBytes) ? "larger than 1 MiB"
                                                                     : last_os_error_text().c_str());
    } else if ((d.extra_roots = load_pem_store(pem, reason)) == nullptr) {
      d.set_error("cannot read CA file %s: %s", ca_file.c_str(), reason.c_str());
    }
  }
}

WinHttpClient::~WinHttpClient() = default;

bool WinHttpClient::get(const std::string& url, std::string& body, int timeout_seconds) {
  std::lock_guard<std::mutex> lock(impl_->transfer_mutex);
  Impl& d = *impl_;
  body.clear();
  Impl::Transfer t;
  if (!d.start(t, Method::Get, url, d.limits.text_total_ms)) return false;
  const int wait_ms = timeout_seconds > 0 ? timeout_seconds * 1000 : 0;
  DWORD status = 0;
  if (!d.open_and_send(t, wait_ms, status)) return false;
  bool ok = true;
  if (status < 200 || status > 399) {
    d.set_error("GET %s returned HTTP %lu (%s)", url.c_str(), static_cast<unsigned long>(status),
                http_status_text(status));
    ok = false;
  } else {
    ok = d.read_text(t, body);
  }
  d.close(t);
  return ok;
}

bool WinHttpClient::head(const std::string& url, int timeout_ms) {
  std::lock_guard<std::mutex> lock(impl_->transfer_mutex);
  Impl& d = *impl_;
  Impl::Transfer t;
  if (!d.start(t, Method::Head, url, timeout_ms > 0 ? timeout_ms : 0)) return false;
  DWORD status = 0;
  if (!d.open_and_send(t, timeout_ms, status)) return false;
  d.close(t);
  if (status < 200 || status > 499) {
    d.set_error("HEAD %s returned HTTP %lu (%s)", url.c_str(), static_cast<unsigned long>(status),
                http_status_text(status));
    return false;
  }
  return true;
}

bool WinHttpClient::download(const std::string& url, const std::string& path,
                             const ProgressFn& progress) {
  std::lock_guard<std::mutex> lock(impl_->transfer_mutex);
  Impl& d = *impl_;
  Impl::Transfer t;
  if (!d.start(t, Method::Download, url, 0)) return false;
  DWORD status = 0;
  if (!d.open_and_send(t, d.limits.download_wait_ms, status)) return false;
  bool ok = true;
  if (status < 200 || status > 399) {
    d.set_error("download %s returned HTTP %lu (%s)", url.c_str(),
                static_cast<unsigned long>(status), http_status_text(status));
    ok = false;
  } else {
    ok = d.read_to_file(t, path, progress);
  }
  if (!ok && d.watchdog.reason() == Abort::Cancelled) d.set_error("download cancelled by user");
  d.close(t);
  return ok;
}

std::string WinHttpClient::last_error() const {
  std::lock_guard<std::mutex> lock(impl_->error_mutex);
  return impl_->error;
}

void WinHttpClient::cancel() { impl_->watchdog.cancel(); }

}  // namespace zelvo::launcher
