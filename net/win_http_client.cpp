/*
 * Implements the launcher's HTTP client on WinHTTP in asynchronous mode. Each call builds a
 * Transfer: start() checks the session and the cancel flag, open_and_send() opens, sends and
 * receives hop by hop while following redirects itself, read_text() or read_to_sink() pull the
 * body, and finish() closes the handles and copies the message into the client's last error. Every
 * asynchronous step waits in step() on a Pending shared with on_status through a heap-held
 * shared_ptr that the callback frees when WinHTTP closes the request. cancel() closes every
 * registered request under active_mutex, and HTTPS chains are checked against the Windows roots
 * and an optional PEM file.
 */
#include "net/win_http_client.hpp"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <memory>
#include <vector>

#include "app/limits.hpp"
#include "app/log.hpp"
#include "app/os.hpp"
#include "app/url.hpp"
#include "app/win_text.hpp"
#include "net/http_common.hpp"
#include "net/http_status.hpp"

namespace zelvo::launcher {

namespace {

using Clock = std::chrono::steady_clock;

using http::kMaxHostChars;
using http::kMaxPathChars;
using http::kMaxRedirects;
using http::Method;
using http::verb_of;

// A CA file larger than 1 MiB is refused before it is read whole.
constexpr std::size_t kMaxCaFileBytes = 1024 * 1024;

// Why a request was ended before it completed.
enum class Abort { None, Cancelled, TimedOut };

// What WinHttpConnect and WinHttpOpenRequest need for one hop.
struct Target {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query, without a fragment
};

// Splits an absolute http(s) URL; false with an English reason.
bool crack_url(const std::string& url, Target& target, std::string& reason) {
  std::size_t scheme_end = url.find("://");
  // escape_url gets the position where path, query or fragment begin after the authority (0 when
  // there is no scheme), before the URL is widened to UTF-16.
  const std::string escaped = escape_url(
      url, scheme_end == std::string::npos ? 0 : url.find_first_of("/?#", scheme_end + 3));
  const std::wstring wide = utf8_to_utf16(escaped);
  // Fixed buffers with room for a terminator; WinHttpCrackUrl copies each part into them and
  // writes the lengths back in characters.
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
  // The query counts toward this limit, since WinHttpOpenRequest takes path and query together.
  if (target.path.size() > kMaxPathChars) {
    reason = "path and query longer than 2047 characters";
    return false;
  }
  return true;
}

// The URL a Location header leads to, relative forms resolved against from.
std::string resolve_location(const std::string& from, const std::string& location) {
  // A location holding "://" is absolute and taken as it is.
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
  // This first call only learns the value's size in bytes; a header that is absent fails with an
  // error other than ERROR_INSUFFICIENT_BUFFER.
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  // One extra character leaves room for the terminator; the size returned on success excludes it,
  // hence the resize below.
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                            WINHTTP_NO_HEADER_INDEX) == 0) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

bool is_followed_redirect(DWORD status) {
  // Other 3xx answers, such as 304, go back to the caller as they are.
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
  // Each BEGIN marker opens a block up to the next END marker; a block that does not decode or add
  // is skipped, and a BEGIN without an END ends the scan.
  for (std::size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at + 1)) {
    const std::size_t end = pem.find(kEnd, at);
    if (end == std::string::npos) break;
    const std::string block = pem.substr(at, end + kEnd.size() - at);
    DWORD size = 0;
    // The first call asks for the decoded size, the second decodes into a buffer of that size.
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
  // A file with no usable certificate gives no store, so extra_roots stays null and only the
  // Windows roots apply.
  if (count == 0) {
    ::CertCloseStore(store, 0);
    reason = "no PEM certificate in the file";
    return nullptr;
  }
  return store;
}

// State of one request shared with WinHTTP's callback thread. The worker
// waits on it; WinHTTP keeps its own reference until the handle is gone, so
// a request abandoned on cancel or time-out can still complete safely, and
// the read buffer stays valid for a read that is still in flight.
struct Pending {
  std::mutex mutex;
  std::condition_variable signal;
  // Set by on_status when the step in flight ends, cleared by step() before each new one.
  bool done = false;
  // Set by cancel(); once set, every later step fails at once.
  bool cancelled = false;
  DWORD error = 0;
  // Bytes reported by the last DATA_AVAILABLE or READ_COMPLETE.
  DWORD bytes = 0;
  std::vector<char> buffer;
};

// The callback's reference, released when WinHTTP closes the request.
using PendingRef = std::shared_ptr<Pending>;

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  // Handles without a context value, such as the session and the connections, are ignored.
  if (context == 0) return;
  auto* ref = reinterpret_cast<PendingRef*>(context);
  // HANDLE_CLOSING is the last notification for a request: a step still waiting is woken with a
  // cancelled error, and the callback's shared_ptr is released here.
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    {
      std::lock_guard<std::mutex> lock((*ref)->mutex);
      if (!(*ref)->done) {
        (*ref)->done = true;
        (*ref)->error = ERROR_WINHTTP_OPERATION_CANCELLED;
      }
    }
    (*ref)->signal.notify_all();
    delete ref;
    return;
  }
  Pending& p = **ref;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        // For DATA_AVAILABLE, info points to the number of bytes ready; for READ_COMPLETE, length
        // holds the bytes read.
        p.bytes = info != nullptr ? *static_cast<DWORD*>(info) : 0;
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        p.bytes = length;
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        p.error = info != nullptr ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_GEN_FAILURE;
        // A zero error is replaced so that step() never takes a failed request for a success.
        if (p.error == 0) p.error = ERROR_GEN_FAILURE;
        break;
      default:
        // Every other notification leaves the waiting step asleep.
        return;
    }
    p.done = true;
  }
  p.signal.notify_all();
}

}  // namespace

struct WinHttpClient::Impl {
  // One transfer in flight. Its request is closed by the worker when it
  // ends, or by cancel() from another thread, whichever comes first.
  struct Transfer {
    Method method = Method::Get;
    std::string url;  // as the caller gave it: every message names it
    HINTERNET connect = nullptr;
    HINTERNET request = nullptr;
    std::shared_ptr<Pending> pending;
    // Set only when a total time is given; it then bounds all steps together.
    std::optional<Clock::time_point> deadline;
    // Bound on each single wait; 0 for none.
    int wait_ms = 0;
    int total_ms = 0;
    // Why the request was ended here; it decides the message and the failure class.
    Abort abort = Abort::None;
    std::wstring headers;  // added to the request: a range and its validator
    LastError error;       // this transfer's failure; the client's on return
    FetchFailure failure = FetchFailure::None;
  };

  HttpTimeouts timeouts;
  HINTERNET session = nullptr;
  // The operator's CA certificates from ca_file, or null when none were loaded.
  HCERTSTORE extra_roots = nullptr;
  // Guards active and the closing of their requests. Transfers run from
  // several threads at once; WinHTTP keeps their connections for reuse.
  std::mutex active_mutex;
  // Points at the stack Transfers of running calls; close_request() removes each before its
  // Transfer goes away.
  std::vector<Transfer*> active;
  // Set by cancel(), cleared by reset_cancel(): every transfer fails until then.
  std::atomic<bool> cancelled{false};
  LastError error;
  http::ServerProtocols protocols;

  ~Impl() {
    if (session != nullptr) ::WinHttpCloseHandle(session);
    if (extra_roots != nullptr) ::CertCloseStore(extra_roots, 0);
  }

  void cancel() {
    cancelled.store(true);
    // open() checks the flag under this lock: a request is either closed
    // here or never starts.
    std::lock_guard<std::mutex> lock(active_mutex);
    // A request closed by an earlier cancel() stays listed with a null handle until its worker
    // removes it.
    for (Transfer* t : active) {
      if (t->request == nullptr) continue;
      {
        std::lock_guard<std::mutex> state(t->pending->mutex);
        // step() checks cancelled before done, so a woken worker reports a cancel whichever
        // notification reaches it first.
        t->pending->cancelled = true;
      }
      t->pending->signal.notify_all();
      ::WinHttpCloseHandle(t->request);
      t->request = nullptr;
    }
  }

  void close_request(Transfer& t) {
    std::lock_guard<std::mutex> lock(active_mutex);
    // Holding active_mutex means this and cancel() never close the same handle twice: whichever
    // runs first nulls it.
    if (t.request != nullptr) ::WinHttpCloseHandle(t.request);
    t.request = nullptr;
    std::erase(active, &t);
  }

  void close(Transfer& t) {
    close_request(t);
    // The connection handle is never seen by cancel(), so it is closed outside the lock.
    if (t.connect != nullptr) ::WinHttpCloseHandle(t.connect);
    t.connect = nullptr;
  }

  // The text of a failed step: the system's, or why the request was ended.
  std::string failure_text(const Transfer& t, DWORD code) const {
    switch (t.abort) {
      case Abort::Cancelled: return "cancelled";
      case Abort::TimedOut:
        // Tells the overall deadline from a single wait: past the deadline the message names
        // total_ms, before it wait_ms.
        if (t.deadline && Clock::now() >= *t.deadline) {
          return "operation timed out after " + std::to_string(t.total_ms) + " ms in total";
        }
        return "operation timed out: no answer for " + std::to_string(t.wait_ms) + " ms";
      case Abort::None: break;
    }
    return win32_error_text(code);
  }

  // Starts one asynchronous step with start() and waits for its completion,
  // for cancel(), for the wait time-out or for the overall deadline. False
  // with the error code (0 when the request was ended here, t.abort says why).
  template <typename Start>
  bool step(Transfer& t, Start start, DWORD& code) {
    Pending& p = *t.pending;
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      if (p.cancelled) {
        t.abort = Abort::Cancelled;
        code = 0;
        return false;
      }
      // Resetting before start() keeps a completion of the previous step from ending this one.
      p.done = false;
      p.error = 0;
      p.bytes = 0;
    }
    if (!start()) {
      // A step that fails to start brings no callback, so the error is read on this thread at
      // once; a cancel that raced with it still takes precedence.
      code = ::GetLastError();
      std::lock_guard<std::mutex> lock(p.mutex);
      if (p.cancelled) t.abort = Abort::Cancelled;
      return false;
    }
    std::unique_lock<std::mutex> lock(p.mutex);
    std::optional<Clock::time_point> until = t.deadline;
    if (t.wait_ms > 0) {
      // The wait ends at the earlier of the deadline and wait_ms from now: with 10 s per wait and
      // 3 s left overall, it ends after 3 s.
      const Clock::time_point wait_end = Clock::now() + std::chrono::milliseconds(t.wait_ms);
      if (!until || wait_end < *until) until = wait_end;
    }
    const auto finished = [&p] { return p.done || p.cancelled; };
    const bool in_time = until ? p.signal.wait_until(lock, *until, finished)
                               : (p.signal.wait(lock, finished), true);
    // Checked before the time-out and the result, so a cancel wins even when the step also
    // completed.
    if (p.cancelled) {
      t.abort = Abort::Cancelled;
      code = 0;
      return false;
    }
    if (!in_time) {
      lock.unlock();
      t.abort = Abort::TimedOut;
      code = 0;
      // Closing the request makes WinHTTP abandon the step; later callbacks still reach Pending
      // through their own reference.
      close_request(t);
      return false;
    }
    code = p.error;
    return p.error == 0;
  }

  // The chain must end at a root of the Windows store or at one of ca_file;
  // the host name, validity dates, usage and every signature are checked.
  bool server_certificate_trusted(HINTERNET request, const std::wstring& host, std::string& reason) {
    PCCERT_CONTEXT server = nullptr;
    DWORD size = sizeof server;
    // The certificate the server presented in the handshake, available once the request was sent.
    if (::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) == 0 ||
        server == nullptr) {
      reason = "no server certificate: " + win32_error_text(::GetLastError());
      return false;
    }
    // Extra certificates for building the chain: the operator's roots and the intermediates the
    // server sent.
    HCERTSTORE others = ::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
    if (others != nullptr) {
      if (extra_roots != nullptr) ::CertAddStoreToCollection(others, extra_roots, 0, 0);
      if (server->hCertStore != nullptr) ::CertAddStoreToCollection(others, server->hCertStore, 0, 0);
    }
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof chain_para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    bool ok = ::CertGetCertificateChain(nullptr, server, nullptr, others, &chain_para, 0, nullptr,
                                        &chain) != 0;
    if (!ok) reason = "certificate chain: " + win32_error_text(::GetLastError());
    bool own_root = false;
    // own_root holds only when the chain built ends in a certificate found in extra_roots; the
    // root is the last element of the first simple chain.
    if (ok && extra_roots != nullptr && chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
      const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
      PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
      if (PCCERT_CONTEXT found = ::CertFindCertificateInStore(
              extra_roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr)) {
        own_root = true;
        ::CertFreeCertificateContext(found);
      }
    }
    if (ok) {
      // Revocation cannot be checked offline; an untrusted root is fine only
      // when it is the operator's. Anything else (a bad signature, a chain
      // to a look-alike root) is refused.
      DWORD tolerated = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
      if (own_root) tolerated |= CERT_TRUST_IS_UNTRUSTED_ROOT;
      const DWORD errors = chain->TrustStatus.dwErrorStatus & ~tolerated;
      if (errors != 0) {
        char hex[16];
        // The remaining CERT_TRUST_* bits go into the message as one hexadecimal number.
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(errors));
        reason = std::string("server certificate not trusted: chain status ") + hex;
        ok = false;
      }
    }
    if (ok) {
      HTTPSPolicyCallbackData ssl{};
      ssl.cbStruct = sizeof ssl;
      ssl.dwAuthType = AUTHTYPE_SERVER;
      // The SSL policy checks the server name against host; the unknown-CA allowance is given only
      // when the root is one of the operator's, as in the chain check above.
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

  // Opens the request for target and hands it to cancel() and the callback.
  bool open(Transfer& t, const Target& target) {
    // One connect handle per hop; close() releases it before the next hop or at the end.
    t.connect = ::WinHttpConnect(session, target.host.c_str(), target.port, 0);
    if (t.connect == nullptr) return false;
    // WINHTTP_FLAG_REFRESH skips cached answers; the secure flag selects TLS for https targets.
    const DWORD flags = WINHTTP_FLAG_REFRESH | (target.secure ? WINHTTP_FLAG_SECURE : 0);
    HINTERNET request = ::WinHttpOpenRequest(t.connect, t.method == Method::Head ? L"HEAD" : L"GET",
                                             target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (request == nullptr) return false;
    // Redirects are followed here, so none can lead from HTTPS to HTTP.
    DWORD feature = WINHTTP_DISABLE_REDIRECTS;
    ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature);
    if (target.secure && extra_roots != nullptr) {
      // The handshake accepts the operator's CA; the chain is checked after it.
      DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
      ::WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);
    }
    // All four WinHTTP time-outs (resolve, connect, send, receive) get wait_ms, a second bound
    // beside step()'s own wait.
    if (t.wait_ms > 0) ::WinHttpSetTimeouts(request, t.wait_ms, t.wait_ms, t.wait_ms, t.wait_ms);
    t.pending = std::make_shared<Pending>();
    // The callback's own reference, freed by on_status on HANDLE_CLOSING; Pending thus outlives
    // this Transfer when WinHTTP calls back later.
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(new PendingRef(t.pending));
    if (::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) == 0) {
      const DWORD error = ::GetLastError();
      // Without a context value the closing callback cannot free the reference, so it is freed
      // here; the error code is restored for the caller's message.
      delete reinterpret_cast<PendingRef*>(context);
      ::WinHttpCloseHandle(request);
      ::SetLastError(error);
      return false;
    }
    std::lock_guard<std::mutex> lock(active_mutex);
    // A cancel() that ran before this lock found no handle to close, so the flag is checked under
    // the same lock and the request is closed here instead; close() later releases t.connect.
    if (cancelled.load()) {
      ::WinHttpCloseHandle(request);
      t.abort = Abort::Cancelled;
      return false;
    }
    t.request = request;
    active.push_back(&t);
    return true;
  }

  // Opens, sends and receives the request for t.url, following redirects.
  // False with the message recorded; true with t.request holding the final
  // response and status set.
  bool open_and_send(Transfer& t, DWORD& status) {
    const char* verb = verb_of(t.method);
    const char* url = t.url.c_str();
    std::string current = t.url;
    // Each hop opens a new request; the messages always name the caller's URL, not the hop's.
    for (int hop = 0;; ++hop) {
      Target target;
      std::string reason;
      // Failures before an answer default to Other; the steps below refine the class.
      t.failure = FetchFailure::Other;
      if (!crack_url(current, target, reason)) {
        t.error.set("cannot open %s request for %s: %s", verb, url, reason.c_str());
        return false;
      }
      if (!open(t, target)) {
        t.error.set("cannot open %s request for %s: %s", verb, url,
                    win32_error_text(::GetLastError()).c_str());
        close(t);
        return false;
      }
      DWORD code = 0;
      HINTERNET request = t.request;
      const wchar_t* headers = t.headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : t.headers.c_str();
      // -1L tells WinHTTP the header text is null-terminated.
      const DWORD headers_length = t.headers.empty() ? 0 : static_cast<DWORD>(-1L);
      if (!step(t, [&] {
            return ::WinHttpSendRequest(request, headers, headers_length, WINHTTP_NO_REQUEST_DATA,
                                        0, 0, 0) != 0;
          }, code)) {
        // A failed send is classified by its code, so an unreachable node or a time-out reads as
        // NodeDown.
        t.failure = failure_before_answer(t, code);
        t.error.set("send %s failed for %s: %s", verb, url, failure_text(t, code).c_str());
        close(t);
        return false;
      }
      // The chain is checked after the handshake and before any response is received, so nothing
      // from a refused server reaches the caller.
      if (target.secure && !server_certificate_trusted(request, target.host, reason)) {
        t.error.set("send %s failed for %s: %s", verb, url, reason.c_str());
        close(t);
        return false;
      }
      if (!step(t, [&] { return ::WinHttpReceiveResponse(request, nullptr) != 0; }, code)) {
        t.failure = FetchFailure::Transient;
        t.error.set("receive %s response failed for %s: %s", verb, url, failure_text(t, code).c_str());
        close(t);
        return false;
      }
      t.failure = FetchFailure::None;
      DWORD size = sizeof status;
      if (::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                WINHTTP_NO_HEADER_INDEX) == 0) {
        // An unreadable status counts as 0, which every caller treats as a failure.
        status = 0;
      }
      // Where the system cannot tell (before Windows 10 1607, Wine), HTTP/1.1.
      DWORD protocol = 0;
      DWORD protocol_size = sizeof protocol;
      if (::WinHttpQueryOption(request, WINHTTP_OPTION_HTTP_PROTOCOL_USED, &protocol, &protocol_size) == 0)
        protocol = 0;
      // Records per URL whether HTTP/2 was used; multiplexed_streams() reads it back.
      protocols.record(current, (protocol & WINHTTP_PROTOCOL_FLAG_HTTP2) != 0);
      if (!is_followed_redirect(status)) return true;
      const std::optional<std::wstring> location = query_header(request, WINHTTP_QUERY_LOCATION);
      // A redirect without a target is itself the answer.
      if (!location || location->empty()) return true;
      const std::string next = resolve_location(current, utf16_to_utf8(*location));
      // The redirect's handles are released before its target is checked or opened.
      close(t);
      // The rest of the exchange would travel in the clear, open to anyone
      // on the way. Logged here, as the callers log only their own failures.
      if (starts_with_https(current) && !starts_with_https(next)) {
        log_printf("http: refused redirect from %s to %s (HTTPS to HTTP)", current.c_str(), next.c_str());
        t.failure = FetchFailure::Other;
        t.error.set("receive %s response failed for %s: refused redirect from HTTPS to %s", verb, url,
                    next.c_str());
        return false;
      }
      // hop counts the redirect answers seen so far; once it reaches the cap, the chain ends in
      // failure instead of opening another hop.
      if (hop + 1 >= kMaxRedirects) {
        t.failure = FetchFailure::Other;
        t.error.set("receive %s response failed for %s: more than %d redirects", verb, url,
                  kMaxRedirects);
        return false;
      }
      current = next;
    }
  }

  bool start(Transfer& t, Method method, const std::string& url, int wait_ms, int total_ms) {
    t.method = method;
    t.url = url;
    // A negative wait means no per-wait bound.
    t.wait_ms = wait_ms > 0 ? wait_ms : 0;
    t.total_ms = total_ms;
    // Without total_ms there is no deadline, and only wait_ms bounds each step.
    if (total_ms > 0) t.deadline = Clock::now() + std::chrono::milliseconds(total_ms);
    if (session == nullptr) {
      t.failure = FetchFailure::Other;
      t.error.set("WinHTTP session is not initialized");
      return false;
    }
    // The flag from an earlier cancel() fails every call until reset_cancel().
    if (cancelled.load()) {
      t.abort = Abort::Cancelled;
      return false;
    }
    return true;
  }

  // Ends a transfer: a cancel overrides a failed step's message, and the
  // transfer's text becomes the client's last error.
  void finish(Transfer& t, bool ok) {
    // A cancelled step may have failed with a system error; the cancel message replaces it so
    // callers see FetchFailure::Cancelled.
    if (!ok && t.abort == Abort::Cancelled) {
      t.error.set_cancelled(t.method, t.url);
      t.failure = FetchFailure::Cancelled;
    }
    close(t);
    // last_error() then reports the transfer that finished last.
    error.set("%s", t.error.text().c_str());
  }

  // A request that never got an answer: the node is gone, or the
  // connection broke on the way.
  static FetchFailure failure_before_answer(const Transfer& t, DWORD code) {
    // A wait that timed out here means no answer came, counted like a node that cannot be reached.
    if (t.abort == Abort::TimedOut) return FetchFailure::NodeDown;
    switch (code) {
      case ERROR_WINHTTP_CANNOT_CONNECT:
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      case ERROR_WINHTTP_TIMEOUT:
        return FetchFailure::NodeDown;
      // TLS and URL failures count as Other; any code not listed counts as Transient.
      case ERROR_WINHTTP_SECURE_FAILURE:
      case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      case ERROR_WINHTTP_INVALID_URL:
        return FetchFailure::Other;
      default:
        return FetchFailure::Transient;
    }
  }

  // The next piece of the body into t.pending->buffer: its size, 0 at the
  // end, -1 on failure (code set).
  long long read_piece(Transfer& t, DWORD& code, bool& read_failed) {
    HINTERNET request = t.request;
    Pending& p = *t.pending;
    read_failed = false;
    // WinHttpQueryDataAvailable completes with DATA_AVAILABLE, whose count the callback leaves in
    // p.bytes; 0 means the body has ended.
    if (!step(t, [&] { return ::WinHttpQueryDataAvailable(request, nullptr) != 0; }, code)) return -1;
    const DWORD available = p.bytes;
    if (available == 0) return 0;
    // The buffer grows to the announced amount; READ_COMPLETE then reports how many bytes actually
    // arrived.
    p.buffer.resize(available);
    if (!step(t, [&] { return ::WinHttpReadData(request, p.buffer.data(), available, nullptr) != 0; },
              code)) {
      read_failed = true;
      return -1;
    }
    return p.bytes;
  }

  // A body over limit is refused as soon as it is announced or passes the
  // limit, and what was held of it is given back.
  bool read_text(Transfer& t, std::string& body, std::size_t limit = kMaxTextResourceBytes) {
    // A Content-Length above limit is refused before reading; a malformed one is ignored and the
    // loop's own check applies.
    if (const auto length = query_header(t.request, WINHTTP_QUERY_CONTENT_LENGTH)) {
      const std::string text = utf16_to_utf8(*length);
      std::uint64_t value = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && end == text.data() + text.size() && value > limit) {
        return report_too_large(t, body, limit);
      }
    }
    for (;;) {
      DWORD code = 0;
      bool read_failed = false;
      const long long n = read_piece(t, code, read_failed);
      if (n < 0) {
        t.error.set("read GET body failed for %s: %s", t.url.c_str(), failure_text(t, code).c_str());
        return false;
      }
      if (n == 0) return true;
      // body.size() never exceeds limit, so the subtraction cannot wrap: with limit 100, 90 held
      // and 20 arriving, 20 > 10 refuses the body.
      if (static_cast<std::size_t>(n) > limit - body.size()) {
        return report_too_large(t, body, limit);
      }
      body.append(t.pending->buffer.data(), static_cast<std::size_t>(n));
    }
  }

  bool report_too_large(Transfer& t, std::string& body, std::size_t limit) {
    t.error.set_too_large(t.url, limit);
    std::string().swap(body);
    return false;
  }

  std::string header_text(const Transfer& t, DWORD info) {
    const std::optional<std::wstring> value = query_header(t.request, info);
    return value ? utf16_to_utf8(*value) : std::string();
  }

  // The final answer's headers for the sink, with where its body starts.
  bool start_of_body(Transfer& t, DWORD status, std::int64_t asked_offset, DownloadStart& start) {
    start.status = static_cast<int>(status);
    const std::string length = header_text(t, WINHTTP_QUERY_CONTENT_LENGTH);
    std::int64_t value = -1;
    // Content-Length must be all digits and non-negative; otherwise length stays -1 and the sink
    // learns no size.
    const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), value);
    if (!length.empty() && ec == std::errc() && end == length.data() + length.size() && value >= 0)
      start.length = value;
    start.etag = header_text(t, WINHTTP_QUERY_ETAG);
    start.last_modified = header_text(t, WINHTTP_QUERY_LAST_MODIFIED);
    if (status != 206) return true;
    // "bytes 100-199/200"
    const std::string range = header_text(t, WINHTTP_QUERY_CONTENT_RANGE);
    std::int64_t first = -1;
    // For "bytes 100-199/200" first is 100; a missing or malformed header leaves -1, which never
    // matches an asked offset of 0 or more.
    if (range.rfind("bytes ", 0) == 0) {
      const char* begin = range.data() + 6;
      const auto [stop, error_code] = std::from_chars(begin, range.data() + range.size(), first);
      if (error_code != std::errc() || stop == begin || *stop != '-') first = -1;
    }
    start.offset = first;
    // A 206 that starts elsewhere fails as WrongRange; other statuses returned before this check.
    if (first == asked_offset) return true;
    t.failure = FetchFailure::WrongRange;
    t.error.set("download %s answered a range from byte %lld instead of %lld", t.url.c_str(),
                static_cast<long long>(first), static_cast<long long>(asked_offset));
    return false;
  }

  bool read_to_sink(Transfer& t, DWORD status, std::int64_t asked_offset, DownloadSink& sink) {
    const char* url = t.url.c_str();
    DownloadStart start;
    if (!start_of_body(t, status, asked_offset, start)) return false;
    // The sink sees status, length, validators and offset before any body byte, and may refuse
    // them.
    if (!sink.begin(start)) {
      t.failure = FetchFailure::Sink;
      t.error.set("%s", sink.failure().c_str());
      return false;
    }
    std::int64_t received = 0;
    for (;;) {
      DWORD code = 0;
      bool read_failed = false;
      const long long n = read_piece(t, code, read_failed);
      if (n < 0) {
        t.failure = FetchFailure::Transient;
        // read_failed tells a failed read from a failed wait for data, so the message says which
        // one it was.
        t.error.set(read_failed ? "download read failed for %s after %lld byte(s): %s"
                                : "download interrupted for %s after %lld byte(s): %s",
                    url, static_cast<long long>(received), failure_text(t, code).c_str());
        return false;
      }
      if (n == 0) break;
      if (!sink.write(t.pending->buffer.data(), static_cast<std::size_t>(n))) {
        t.failure = FetchFailure::Sink;
        t.error.set("%s", sink.failure().c_str());
        return false;
      }
      received += n;
    }
    // A connection closed early ends like a complete body; the announced
    // length tells them apart.
    if (start.length >= 0 && received != start.length) {
      t.failure = FetchFailure::Transient;
      t.error.set("download interrupted for %s after %lld byte(s): %s", url,
                  static_cast<long long>(received), "the connection closed before the announced length");
      return false;
    }
    return true;
  }
};

WinHttpClient::WinHttpClient(std::string ca_file, HttpTimeouts timeouts)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.timeouts = timeouts;
  // Asynchronous: the worker waits on its own condition, so cancel() and the
  // deadlines end a request at once even where closing a handle does not
  // interrupt a blocked call (Wine).
  const std::wstring agent = utf8_to_utf16(http::kUserAgent);
  d.session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (d.session == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    // Before Windows 8.1 the automatic proxy is not offered; take the configured one.
    d.session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  }
  // The reason stays in last_error() until the first call, which then fails in start() with its
  // own message.
  if (d.session == nullptr) {
    d.error.set("WinHttpOpen failed: %s", win32_error_text(::GetLastError()).c_str());
    return;
  }
  // Only ALL_COMPLETIONS and HANDLES notifications reach on_status; HANDLES brings the
  // HANDLE_CLOSING that frees each request's reference.
  if (::WinHttpSetStatusCallback(d.session, on_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    d.error.set("WinHttpOpen failed: %s", win32_error_text(::GetLastError()).c_str());
    ::WinHttpCloseHandle(d.session);
    d.session = nullptr;
    return;
  }
  // On HTTP/1.1 the Play's parallel transfers each want a connection of
  // their own; on HTTP/2 WinHTTP runs them as streams of one.
  DWORD connections = 16;
  ::WinHttpSetOption(d.session, WINHTTP_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof connections);
  // Not offered before Windows 10 1607; HTTP/1.1 then.
  DWORD http2 = WINHTTP_PROTOCOL_FLAG_HTTP2;
  ::WinHttpSetOption(d.session, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &http2, sizeof http2);
  // TLS 1.2 and 1.3 are asked for; where the system rejects the pair, TLS 1.2 alone is set.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (::WinHttpSetOption(d.session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols) == 0) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    ::WinHttpSetOption(d.session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  // A CA file that cannot be read or holds no certificate is reported through last_error(), and
  // the client still runs with the Windows roots only.
  if (!ca_file.empty()) {
    std::string pem;
    std::string reason;
    const ReadResult read = read_file(ca_file, pem, kMaxCaFileBytes);
    if (read != ReadResult::Ok) {
      d.error.set("cannot read CA file %s: %s", ca_file.c_str(),
                  read == ReadResult::TooLarge ? "larger than 1 MiB" : last_os_error_text().c_str());
    } else if ((d.extra_roots = load_pem_store(pem, reason)) == nullptr) {
      d.error.set("cannot read CA file %s: %s", ca_file.c_str(), reason.c_str());
    }
  }
}

WinHttpClient::~WinHttpClient() = default;

bool WinHttpClient::get(const std::string& url, std::string& body, int timeout_seconds) {
  Impl& d = *impl_;
  body.clear();
  Impl::Transfer t;
  DWORD status = 0;
  bool ok = d.start(t, Method::Get, url, timeout_seconds > 0 ? timeout_seconds * 1000 : 0,
                    d.timeouts.text_total_ms) &&
            d.open_and_send(t, status);
  // Any status outside 200 to 399 fails; a 3xx that is not followed, such as 304, has its body
  // read.
  if (ok && (status < 200 || status > 399)) {
    t.error.set("GET %s returned HTTP %lu (%s)", url.c_str(), static_cast<unsigned long>(status),
                http_status_text(status));
    ok = false;
  } else if (ok) {
    ok = d.read_text(t, body);
  }
  d.finish(t, ok);
  return ok;
}

bool WinHttpClient::get_document(const std::string& url, const DocumentValidators& held_by_caller,
                                 std::string& body, int timeout_seconds, DocumentAnswer& answer,
                                 std::size_t max_bytes) {
  // held may be the answer's own validators.
  const DocumentValidators held = held_by_caller;
  Impl& d = *impl_;
  body.clear();
  // answer is reset only after held was copied, since the caller may pass answer.validators as
  // held_by_caller.
  answer = DocumentAnswer{};
  Impl::Transfer t;
  // WINHTTP_FLAG_REFRESH adds Cache-Control: no-cache to every request.
  if (!held.etag.empty()) t.headers += L"If-None-Match: " + utf8_to_utf16(held.etag);
  if (!held.last_modified.empty()) {
    if (!t.headers.empty()) t.headers += L"\r\n";
    t.headers += L"If-Modified-Since: " + utf8_to_utf16(held.last_modified);
  }
  DWORD status = 0;
  bool ok = d.start(t, Method::Get, url, timeout_seconds > 0 ? timeout_seconds * 1000 : 0,
                    d.timeouts.text_total_ms) &&
            d.open_and_send(t, status);
  // A 304 counts as not modified only when validators were sent; without them it falls through and
  // its body is read like any other 2xx or 3xx.
  if (ok && status == 304 && !held.empty()) {
    answer.not_modified = true;
  } else if (ok && (status < 200 || status > 399)) {
    t.error.set("GET %s returned HTTP %lu (%s)", url.c_str(), static_cast<unsigned long>(status),
                http_status_text(status));
    ok = false;
  } else if (ok) {
    answer.validators = DocumentValidators{d.header_text(t, WINHTTP_QUERY_ETAG),
                                           d.header_text(t, WINHTTP_QUERY_LAST_MODIFIED)};
    // The body limit is the smaller of max_bytes and kMaxTextResourceBytes.
    ok = d.read_text(t, body, std::min(max_bytes, kMaxTextResourceBytes));
  }
  // A failure leaves no validators behind for a body that was not received.
  if (!ok) answer = DocumentAnswer{};
  d.finish(t, ok);
  return ok;
}

bool WinHttpClient::head(const std::string& url, int timeout_ms) {
  Impl& d = *impl_;
  Impl::Transfer t;
  DWORD status = 0;
  // timeout_ms bounds each wait and, when positive, the whole request.
  bool ok = d.start(t, Method::Head, url, timeout_ms, timeout_ms > 0 ? timeout_ms : 0) &&
            d.open_and_send(t, status);
  // Any status from 200 to 499 counts as an answer, so a 404 still returns true; no body is read.
  if (ok && (status < 200 || status > 499)) {
    t.error.set("HEAD %s returned HTTP %lu (%s)", url.c_str(), static_cast<unsigned long>(status),
                http_status_text(status));
    ok = false;
  }
  d.finish(t, ok);
  return ok;
}

bool WinHttpClient::download(const std::string& url, const std::string& path,
                             const ProgressFn& progress) {
  return http::download_to_file(*this, impl_->error, url, path, progress);
}

FetchResult WinHttpClient::fetch(const std::string& url, const ResumeFrom& resume,
                                 DownloadSink& sink) {
  Impl& d = *impl_;
  Impl::Transfer t;
  // Offset 100 with length 50 sends "Range: bytes=100-149", offset 100 alone sends "bytes=100-",
  // and offset 0 with length 50 sends "bytes=0-49".
  const std::int64_t first = resume.offset > 0 ? resume.offset : 0;
  if (resume.offset > 0 || resume.length > 0) {
    t.headers = L"Range: bytes=" + std::to_wstring(first) + L"-";
    if (resume.length > 0) t.headers += std::to_wstring(first + resume.length - 1);
    // With If-Range the server sends the whole resource instead of the range when the validator no
    // longer matches.
    if (!resume.validator.empty()) t.headers += L"\r\nIf-Range: " + utf8_to_utf16(resume.validator);
  }
  DWORD status = 0;
  FetchResult result;
  // Downloads bound each wait by download_wait_ms and have no overall deadline.
  result.ok = d.start(t, Method::Download, url, d.timeouts.download_wait_ms, 0) &&
              d.open_and_send(t, status);
  result.status = static_cast<int>(status);
  if (result.ok && (status < 200 || status > 399)) {
    t.error.set("download %s returned HTTP %lu (%s)", url.c_str(),
                static_cast<unsigned long>(status), http_status_text(status));
    // failure_of_status classifies the HTTP error for the caller.
    t.failure = http::failure_of_status(status);
    result.ok = false;
  } else if (result.ok) {
    result.ok = d.read_to_sink(t, status, first, sink);
  }
  d.finish(t, result.ok);
  if (!result.ok) {
    // A failure with no class recorded is reported as Other, so result.failure is never None when
    // ok is false.
    result.failure = t.failure == FetchFailure::None ? FetchFailure::Other : t.failure;
    result.error = t.error.text();
  }
  return result;
}

int WinHttpClient::multiplexed_streams(const std::string& url) const {
  return impl_->protocols.streams(url);
}

std::string WinHttpClient::last_error() const {
  return impl_->error.text();
}

void WinHttpClient::cancel() { impl_->cancel(); }

// Only clears the flag; requests closed by cancel() stay ended.
void WinHttpClient::reset_cancel() { impl_->cancelled.store(false); }

}  // namespace zelvo::launcher
