#include "net/curl_http_client.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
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
// Body bytes a fetch holds for its caller before its stream is paused.
constexpr std::size_t kQueuedBodyBytes = 4 * 1024 * 1024;
// The caller is woken for its body once this much is held, or once the
// first held byte waited kBodyHoldMs: one wake-up, write and digest update
// per many pieces instead of per piece, where the pieces come fast.
constexpr std::size_t kBodyWakeBytes = 256 * 1024;
constexpr long long kBodyHoldMs = 10;
// Connections the shared multi handle keeps open for later fetches.
constexpr long kKeptConnections = 64;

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
  struct Mux;

  // State of the request in flight on a lane, read and written by the
  // libcurl callbacks.
  struct Transfer {
    Method method = Method::Get;
    std::string url;
    std::string text;  // a GET's body, handed to the caller at the end
    std::int64_t asked_offset = 0;
    Stage stage = Stage::Connecting;
    long status = 0;
    bool has_location = false;
    std::string location;
    std::string etag;
    std::string last_modified;
    std::string content_range;
    std::int64_t received = 0;
    Clock::time_point last_activity;
    bool reported = false;  // a message is already recorded
    FetchFailure failure = FetchFailure::None;
    bool conditional = false;  // a GET with validators: a 304 is an answer
    std::size_t text_limit = kMaxTextResourceBytes;  // of a GET's body
  };

  // Why a transfer on the shared multi handle ended before libcurl ended it.
  enum class Cut { None, Stalled, Overdue, Cancelled, Aborted };

  // How a request on a lane ended for its caller. Abandoned: cancel() came
  // first; the caller may no longer touch the lane, which the driver gives
  // back once it is out of the multi handle.
  enum class Ran { Ok, Failed, Abandoned };

  // A fetch runs on the client's shared multi handle, driven by its thread;
  // its answer reaches the caller's thread through this, in order: where the
  // body starts, the body's bytes, the end. Guarded by mutex, except the
  // two requests the caller makes, which the driver reads in callbacks.
  struct Delivery {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<DownloadStart> start;
    std::string body;  // received, not yet taken by the caller
    bool body_told = false;  // the caller was woken for body
    Clock::time_point held_since;  // when body's first byte came
    bool paused = false;  // the stream waits until the caller catches up
    bool done = false;
    CURLcode result = CURLE_OK;
    Cut cut = Cut::None;
    // The caller left when cancel() came before the driver ended the
    // transfer; the driver gives the lane back once it did.
    bool abandoned = false;
    std::atomic<bool> abort{false};   // the caller wants it ended (its sink refused)
    std::atomic<bool> resume{false};  // the caller caught up: unpause the stream
  };

  // One request's worth of libcurl state (an easy handle). A lane serves one
  // request at a time; requests running at once take a lane each.
  struct Lane {
    Impl* owner = nullptr;
    CURL* easy = nullptr;
    curl_slist* request_headers = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    LastError error;
    Transfer t;
    Delivery delivery;
    int wait_ms = 0;   // the longest wait for data, 0 for none
    int total_ms = 0;  // the longest request, 0 for none
    Clock::time_point started;

    ~Lane() {
      if (easy != nullptr) curl_easy_cleanup(easy);
      curl_slist_free_all(request_headers);
    }

    void record(FetchFailure failure, const char* format, ...)
        __attribute__((format(ZELVO_PRINTF_FORMAT, 3, 4))) {
      char buffer[768];
      va_list args;
      va_start(args, format);
      if (std::vsnprintf(buffer, sizeof buffer, format, args) < 0) buffer[0] = '\0';
      va_end(args);
      error.set("%s", buffer);
      t.failure = failure;
      t.reported = true;
    }

    // Connected (the connect time-out bounded that); the waits for data start now.
    static int on_prereq(void* userp, char*, char*, int, int) {
      Transfer& t = static_cast<Lane*>(userp)->t;
      t.stage = Stage::Sent;
      t.last_activity = Clock::now();
      return CURL_PREREQFUNC_OK;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* userp) {
      auto* lane = static_cast<Lane*>(userp);
      Transfer& t = lane->t;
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
        t.etag.clear();
        t.last_modified.clear();
        t.content_range.clear();
      } else if (iequals_prefix(line, "location:")) {
        t.has_location = true;
        t.location = trimmed(line.substr(9));
      } else if (iequals_prefix(line, "etag:")) {
        t.etag = trimmed(line.substr(5));
      } else if (iequals_prefix(line, "last-modified:")) {
        t.last_modified = trimmed(line.substr(14));
      } else if (iequals_prefix(line, "content-range:")) {
        t.content_range = trimmed(line.substr(14));
      } else if (line == "\r\n" || line == "\n") {
        if (t.status >= 100 && t.status < 200) return length;
        // libcurl follows every 3xx that names a Location.
        if (t.status >= 300 && t.status < 400 && t.has_location) {
          if (!lane->redirect_allowed()) return 0;
          t.stage = Stage::Connecting;
          return length;
        }
        if (t.method != Method::Head && !lane->begin_body()) return 0;
        // A sink may take its time to get ready; the wait for data starts now.
        t.last_activity = Clock::now();
      }
      return length;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* userp) {
      auto* lane = static_cast<Lane*>(userp);
      Transfer& t = lane->t;
      const std::size_t length = size * count;
      t.last_activity = Clock::now();
      if (lane->owner->cancelled.load()) return 0;
      if (t.stage != Stage::Body && !lane->begin_body()) return 0;
      try {
        if (t.method == Method::Get) {
          if (length > t.text_limit - t.text.size()) {
            lane->report_too_large();
            return 0;
          }
          t.text.append(data, length);
          return length;
        }
        return lane->queue_piece(data, length);
      } catch (...) {
        lane->record(FetchFailure::Other, "%s: out of memory while receiving %s", verb_of(t.method),
                     t.url.c_str());
        return 0;
      }
    }

    // A piece of a fetch's body for the caller's thread; the stream pauses
    // while the caller holds more than kQueuedBodyBytes (libcurl then hands
    // the same piece again once it resumes).
    std::size_t queue_piece(const char* data, std::size_t length) {
      if (delivery.abort.load()) return 0;
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(delivery.mutex);
        if (delivery.body.size() >= kQueuedBodyBytes) {
          delivery.paused = true;
          return CURL_WRITEFUNC_PAUSE;
        }
        if (delivery.body.empty()) delivery.held_since = t.last_activity;
        delivery.body.append(data, length);
        wake = !delivery.body_told && delivery.body.size() >= kBodyWakeBytes;
        if (wake) delivery.body_told = true;
      }
      if (wake) delivery.ready.notify_one();
      return length;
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
      record(FetchFailure::Other, "receive %s response failed for %s: refused redirect from HTTPS to %s",
             verb_of(t.method), t.url.c_str(), shown.c_str());
      return false;
    }

    void report_too_large() {
      error.set_too_large(t.url, t.text_limit);
      t.reported = true;
      t.failure = FetchFailure::Other;
      // Up to the limit was held; give it back at once.
      std::string().swap(t.text);
    }

    // Where the body of a 206 answer starts, from its Content-Range
    // ("bytes 100-199/200"); -1 when it cannot be read.
    std::int64_t range_start() const {
      std::string_view range = t.content_range;
      if (!iequals_prefix(range, "bytes ")) return -1;
      range.remove_prefix(6);
      std::int64_t first = 0;
      const auto [end, ec] = std::from_chars(range.data(), range.data() + range.size(), first);
      if (ec != std::errc() || end == range.data() || end == range.data() + range.size() || *end != '-')
        return -1;
      return first;
    }

    // The final response's headers are complete: check the status, and for a
    // download tell the sink where the body starts.
    bool begin_body() {
      t.stage = Stage::Body;
      if (t.status == 304 && t.conditional) return true;
      if (t.status < 200 || t.status > 399) {
        record(t.method == Method::Head ? FetchFailure::Status : http::failure_of_status(t.status),
               "%s %s returned HTTP %lu (%s)", verb_of(t.method), t.url.c_str(),
               static_cast<unsigned long>(t.status), http_status_text(t.status));
        return false;
      }
      if (t.method == Method::Head) return true;
      curl_off_t length = -1;
      if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        length = -1;
      if (t.method == Method::Get) {
        if (length > static_cast<curl_off_t>(t.text_limit)) {
          report_too_large();
          return false;
        }
        return true;
      }
      DownloadStart start;
      start.status = static_cast<int>(t.status);
      start.length = length >= 0 ? static_cast<std::int64_t>(length) : -1;
      start.etag = t.etag;
      start.last_modified = t.last_modified;
      if (t.status == 206) {
        start.offset = range_start();
        if (start.offset != t.asked_offset) {
          record(FetchFailure::WrongRange,
                 "download %s answered a range from byte %lld instead of %lld", t.url.c_str(),
                 static_cast<long long>(start.offset), static_cast<long long>(t.asked_offset));
          return false;
        }
      }
      {
        std::lock_guard<std::mutex> lock(delivery.mutex);
        delivery.start = start;
      }
      delivery.ready.notify_one();
      return true;
    }

    // Checks the URL against the request-line limits and hands it to libcurl.
    bool set_url(const std::string& url) {
      const char* verb = verb_of(t.method);
      const std::size_t scheme_end = url.find("://");
      if (scheme_end == std::string::npos) {
        record(FetchFailure::Other, "cannot open %s request for %s: %s", verb, url.c_str(),
               curl_url_strerror(CURLUE_BAD_SCHEME));
        return false;
      }
      const std::string scheme = url.substr(0, scheme_end);
      if (!iequals_prefix(scheme, "http") ||
          (scheme.size() != 4 && !(scheme.size() == 5 && (scheme[4] == 's' || scheme[4] == 'S')))) {
        record(FetchFailure::Other, "cannot open %s request for %s: %s", verb, url.c_str(),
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
        record(FetchFailure::Other, "cannot open %s request for %s: %s", verb, url.c_str(),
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
        record(FetchFailure::Other, "cannot open %s request for %s: %s", verb, url.c_str(),
               curl_url_strerror(rc));
        return false;
      }
      if (host_chars > http::kMaxHostChars) {
        record(FetchFailure::Other, "cannot open %s request for %s: %s", verb, url.c_str(),
               "host name longer than 255 characters");
        return false;
      }
      if (utf16_length(path) > http::kMaxPathChars) {
        record(FetchFailure::Other, "cannot open %s request for %s: %s", verb, url.c_str(),
               "path and query longer than 2047 characters");
        return false;
      }
      if (curl_easy_setopt(easy, CURLOPT_URL, escaped.c_str()) != CURLE_OK) {
        record(FetchFailure::Other, "cannot open %s request for %s: %s", verb, url.c_str(),
               curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        return false;
      }
      return true;
    }

    // Runs the prepared request on the client's shared multi handle, its
    // thread doing the network work; a download's body goes to sink on this
    // thread as it arrives. wait > 0 fails the request once it received
    // nothing for that long after connecting, total > 0 once it took that
    // long in all; libcurl's own time-outs cover the rest. cancel() ends it
    // at once.
    Ran run_shared(Mux& mux, int wait, int total, DownloadSink* sink);
    // run_shared on the client's multi handle, for a request without a sink.
    Ran perform(int wait, int total);

    bool finish_ok() {
      if (t.method == Method::Head) {
        long code = 0;
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) code = 0;
        if (code < 200 || code > 499) {
          record(FetchFailure::Status, "HEAD %s returned HTTP %lu (%s)", t.url.c_str(),
                 static_cast<unsigned long>(code), http_status_text(code));
          return false;
        }
        return true;
      }
      // A 3xx whose Location libcurl did not follow (an empty one) is itself the answer.
      if (t.stage != Stage::Body) return begin_body();
      return true;
    }

    void report_failure(CURLcode result) {
      const char* text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
      const char* verb = verb_of(t.method);
      const char* url = t.url.c_str();
      if (result == CURLE_URL_MALFORMAT || result == CURLE_UNSUPPORTED_PROTOCOL ||
          result == CURLE_FAILED_INIT) {
        record(FetchFailure::Other, "cannot open %s request for %s: %s", verb, url, text);
      } else if (t.stage == Stage::Connecting ||
                 (t.stage == Stage::Sent && result == CURLE_SEND_ERROR)) {
        record(failure_before_answer(result), "send %s failed for %s: %s", verb, url, text);
      } else if (t.stage != Stage::Body) {
        record(FetchFailure::Transient, "receive %s response failed for %s: %s", verb, url, text);
      } else if (t.method == Method::Get) {
        record(FetchFailure::Transient, "read GET body failed for %s: %s", url, text);
      } else if (result == CURLE_BAD_CONTENT_ENCODING || result == CURLE_OUT_OF_MEMORY) {
        record(FetchFailure::Other, "download read failed for %s after %lld byte(s): %s", url,
               static_cast<long long>(t.received), text);
      } else {
        record(FetchFailure::Transient, "download interrupted for %s after %lld byte(s): %s", url,
               static_cast<long long>(t.received), text);
      }
    }

    // A request that never got an answer: the node is gone, or the
    // connection broke on the way.
    static FetchFailure failure_before_answer(CURLcode result) {
      switch (result) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_OPERATION_TIMEDOUT:
          return FetchFailure::NodeDown;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_TOO_MANY_REDIRECTS:
          return FetchFailure::Other;
        default:
          return FetchFailure::Transient;
      }
    }

    // Common start of the transfers: false (with the message recorded) when
    // the request cannot be set up.
    bool prepare(Method method, const std::string& url) {
      t = Transfer{};
      t.method = method;
      t.url = url;
      error.clear();
      curl_easy_setopt(easy, CURLOPT_RANGE, nullptr);
      curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 0L);
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, owner->headers);
      curl_slist_free_all(request_headers);
      request_headers = nullptr;
      if (owner->cancelled.load()) {
        error.set_cancelled(t.method, t.url);
        t.failure = FetchFailure::Cancelled;
        return false;
      }
      // libcurl refuses a downgrade too, whatever the Location spells;
      // redirect_allowed() sees it first and names it.
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                       iequals_prefix(url, "https:") ? "https" : "http,https");
      return set_url(url);
    }

    // The client's headers and extra, for this request only; false (with the
    // message recorded) when there is no memory for them.
    bool add_headers(const std::vector<std::string>& extra) {
      curl_slist* list = nullptr;
      bool ok = true;
      for (curl_slist* h = owner->headers; h != nullptr && ok; h = h->next) {
        curl_slist* more = curl_slist_append(list, h->data);
        ok = more != nullptr;
        if (ok) list = more;
      }
      for (const std::string& header : extra) {
        curl_slist* more = ok ? curl_slist_append(list, header.c_str()) : nullptr;
        ok = more != nullptr;
        if (ok) list = more;
      }
      request_headers = list;
      if (!ok) {
        record(FetchFailure::Other, "cannot open %s request for %s: %s", verb_of(t.method),
               t.url.c_str(), curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        return false;
      }
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request_headers);
      return true;
    }

    // Asks for the bytes from resume.offset on, guarded by its validator.
    bool ask_range(const ResumeFrom& resume) {
      if (resume.offset <= 0 && resume.length <= 0) return true;
      t.asked_offset = resume.offset > 0 ? resume.offset : 0;
      std::string range = std::to_string(t.asked_offset) + "-";
      if (resume.length > 0) range += std::to_string(t.asked_offset + resume.length - 1);
      std::vector<std::string> extra;
      if (!resume.validator.empty()) extra.push_back("If-Range: " + resume.validator);
      if (!add_headers(extra)) return false;
      if (curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str()) != CURLE_OK) {
        record(FetchFailure::Other, "cannot open download request for %s: %s", t.url.c_str(),
               curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        return false;
      }
      return true;
    }

    // A GET that a 304 may answer: the kept copy's validators.
    bool ask_if_changed(const DocumentValidators& held) {
      std::vector<std::string> extra;
      if (!held.etag.empty()) extra.push_back("If-None-Match: " + held.etag);
      if (!held.last_modified.empty()) extra.push_back("If-Modified-Since: " + held.last_modified);
      t.conditional = !extra.empty();
      return extra.empty() || add_headers(extra);
    }
  };

  // The shared multi handle of the fetches and the thread that drives it:
  // fetches to one server share its connections, as many streams of one
  // connection where the server speaks HTTP/2. A fetch's caller waits on its
  // lane's Delivery; the driver adds and removes the handles, times the
  // waits for data and ends what cancel() or the caller ends.
  struct Mux {
    Impl* owner = nullptr;
    CURLM* multi = nullptr;
    std::thread thread;
    std::mutex mutex;            // incoming and closing
    std::vector<Lane*> incoming;
    bool closing = false;
    std::vector<Lane*> active;   // the driver's own

    ~Mux() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
      }
      if (multi != nullptr) curl_multi_wakeup(multi);
      if (thread.joinable()) thread.join();
      if (multi != nullptr) curl_multi_cleanup(multi);
    }

    bool start(Impl* impl) {
      owner = impl;
      multi = curl_multi_init();
      if (multi == nullptr) return false;
      curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
      curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kKeptConnections);
      thread = std::thread([this] { drive(); });
      return true;
    }

    void submit(Lane* lane) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        incoming.push_back(lane);
      }
      curl_multi_wakeup(multi);
    }

    void wake() { curl_multi_wakeup(multi); }

    // Hands a lane back to its caller: its handle is out of the multi handle.
    void end(Lane* lane, CURLcode result, Cut cut) {
      if (cut != Cut::None) {
        // A paused stream hands what libcurl holds for it to the callback,
        // which refuses it: removed while paused, libcurl would never free it.
        lane->delivery.abort.store(true);
        bool paused = false;
        {
          std::lock_guard<std::mutex> lock(lane->delivery.mutex);
          paused = lane->delivery.paused;
        }
        if (paused) curl_easy_pause(lane->easy, CURLPAUSE_CONT);
      }
      curl_multi_remove_handle(multi, lane->easy);
      std::erase(active, lane);
      bool abandoned = false;
      {
        std::lock_guard<std::mutex> lock(lane->delivery.mutex);
        lane->delivery.done = true;
        lane->delivery.result = result;
        lane->delivery.cut = cut;
        abandoned = lane->delivery.abandoned;
      }
      if (abandoned) {
        owner->give_back(lane);
      } else {
        lane->delivery.ready.notify_one();
      }
    }

    void drive() {
      for (;;) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (closing && incoming.empty() && active.empty()) return;
          for (Lane* lane : incoming) {
            lane->started = Clock::now();
            lane->t.last_activity = lane->started;
            active.push_back(lane);
            if (curl_multi_add_handle(multi, lane->easy) != CURLM_OK) end(lane, CURLE_FAILED_INIT, Cut::None);
          }
          incoming.clear();
        }
        const bool cancelled = owner->cancelled.load();
        for (Lane* lane : std::vector<Lane*>(active)) {
          if (cancelled) {
            end(lane, CURLE_OK, Cut::Cancelled);
          } else if (lane->delivery.abort.load()) {
            end(lane, CURLE_OK, Cut::Aborted);
          } else if (lane->delivery.resume.exchange(false)) {
            {
              std::lock_guard<std::mutex> lock(lane->delivery.mutex);
              lane->delivery.paused = false;
            }
            lane->t.last_activity = Clock::now();
            curl_easy_pause(lane->easy, CURLPAUSE_CONT);
          }
        }
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
          if (msg->msg != CURLMSG_DONE) continue;
          for (Lane* lane : active) {
            if (lane->easy == msg->easy_handle) {
              end(lane, msg->data.result, Cut::None);
              break;
            }
          }
        }
        if (mc != CURLM_OK) {
          for (Lane* lane : std::vector<Lane*>(active)) {
            std::snprintf(lane->error_buffer, sizeof lane->error_buffer, "%s", curl_multi_strerror(mc));
            end(lane, CURLE_OUT_OF_MEMORY, Cut::None);
          }
        }
        long long poll_ms = 1000;
        const Clock::time_point now = Clock::now();
        for (Lane* lane : std::vector<Lane*>(active)) {
          Delivery& d = lane->delivery;
          bool paused = false;
          bool wake = false;
          {
            std::lock_guard<std::mutex> lock(d.mutex);
            paused = d.paused;
            // Bytes that came slowly reach the caller in time all the same.
            if (!d.body.empty() && !d.body_told) {
              const long long held = milliseconds_between(d.held_since, now);
              wake = held >= kBodyHoldMs;
              if (wake) {
                d.body_told = true;
              } else {
                poll_ms = std::min(poll_ms, kBodyHoldMs - held);
              }
            }
          }
          if (wake) d.ready.notify_one();
          if (lane->total_ms > 0) {
            const long long spent = milliseconds_between(lane->started, now);
            if (spent >= lane->total_ms) {
              end(lane, CURLE_OK, Cut::Overdue);
              continue;
            }
            poll_ms = std::min(poll_ms, lane->total_ms - spent);
          }
          // A paused stream waits on its caller, not on the server.
          if (lane->wait_ms <= 0 || paused || lane->t.stage == Stage::Connecting) continue;
          const long long idle = milliseconds_between(lane->t.last_activity, now);
          if (idle >= lane->wait_ms) {
            end(lane, CURLE_OK, Cut::Stalled);
          } else {
            poll_ms = std::min(poll_ms, lane->wait_ms - idle);
          }
        }
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(poll_ms), nullptr);
      }
    }
  };

  std::string ca_file;
  HttpTimeouts timeouts;
  std::string system_ca_bundle;
  std::vector<X509*> extra_cas;
  bool use_extra_cas = false;
  curl_slist* headers = nullptr;
  bool ready = false;

  std::mutex lanes_mutex;  // guards lanes and idle
  std::vector<std::unique_ptr<Lane>> lanes;
  std::vector<Lane*> idle;
  std::atomic<bool> cancelled{false};
  LastError error;
  http::ServerProtocols protocols;
  std::once_flag mux_started;
  std::unique_ptr<Mux> mux;  // made by the first fetch

  ~Impl() {
    mux.reset();
    lanes.clear();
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

  std::unique_ptr<Lane> make_lane() {
    auto lane = std::make_unique<Lane>();
    lane->owner = this;
    lane->easy = curl_easy_init();
    if (lane->easy == nullptr) return nullptr;
    CURL* e = lane->easy;
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A cancelled request must not wait for its name lookup to end.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, http::kUserAgent);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(http::kMaxRedirects));
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, lane->error_buffer);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!system_ca_bundle.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, system_ca_bundle.c_str());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Lane::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, lane.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Lane::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, lane.get());
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Impl::on_open_socket);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Lane::on_prereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, lane.get());
    if (use_extra_cas) {
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Impl::on_ssl_ctx);
      curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
    }
    return lane;
  }

  // A lane for one request: an idle one (with its open connection) or a new one.
  Lane* acquire() {
    std::lock_guard<std::mutex> lock(lanes_mutex);
    if (!idle.empty()) {
      Lane* lane = idle.back();
      idle.pop_back();
      return lane;
    }
    std::unique_ptr<Lane> lane = ready ? make_lane() : nullptr;
    if (!lane) return nullptr;
    lanes.push_back(std::move(lane));
    return lanes.back().get();
  }

  // Ends a request: its text becomes the client's last error.
  void release(Lane* lane) {
    error.set("%s", lane->error.text().c_str());
    std::lock_guard<std::mutex> lock(lanes_mutex);
    idle.push_back(lane);
  }

  // A request that could not get a lane.
  void no_lane() {
    error.set("%s", ready ? "curl: out of memory" : "curl session is not initialized");
  }

  // Wakes the driver and every caller waiting on a lane.
  void wake_all() {
    std::lock_guard<std::mutex> lock(lanes_mutex);
    if (mux) mux->wake();
    for (const auto& lane : lanes) {
      { std::lock_guard<std::mutex> waiting(lane->delivery.mutex); }
      lane->delivery.ready.notify_all();
    }
  }

  // An abandoned lane, once the driver is done with it.
  void give_back(Lane* lane) {
    std::lock_guard<std::mutex> lock(lanes_mutex);
    idle.push_back(lane);
  }

  // The shared multi handle, started on first use; null when it cannot be.
  Mux* shared_mux() {
    std::call_once(mux_started, [this] {
      auto made = std::make_unique<Mux>();
      if (made->start(this)) {
        std::lock_guard<std::mutex> lock(lanes_mutex);
        mux = std::move(made);
      }
    });
    return mux.get();
  }

  // Which protocol the server of the lane's last answer spoke.
  void note_protocol(Lane& lane) {
    long version = 0;
    if (curl_easy_getinfo(lane.easy, CURLINFO_HTTP_VERSION, &version) != CURLE_OK || version == 0) return;
    protocols.record(lane.t.url, version == CURL_HTTP_VERSION_2_0);
  }
};

CurlHttpClient::Impl::Ran CurlHttpClient::Impl::Lane::perform(int wait, int total) {
  Mux* mux = owner->shared_mux();
  if (mux == nullptr) {
    record(FetchFailure::Other, "cannot open %s request for %s: %s", verb_of(t.method), t.url.c_str(),
           curl_easy_strerror(CURLE_FAILED_INIT));
    return Ran::Failed;
  }
  return run_shared(*mux, wait, total, nullptr);
}

CurlHttpClient::Impl::Ran CurlHttpClient::Impl::Lane::run_shared(Mux& mux, int wait, int total,
                                                                  DownloadSink* sink) {
  error_buffer[0] = '\0';
  wait_ms = wait;
  total_ms = total;
  Delivery& d = delivery;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.start.reset();
    // A paused stream's buffer is not kept for the next request.
    if (d.body.capacity() > 2 * kBodyWakeBytes) std::string().swap(d.body);
    d.body.clear();
    d.body_told = false;
    d.paused = false;
    d.done = false;
    d.result = CURLE_OK;
    d.cut = Cut::None;
    d.abandoned = false;
  }
  d.abort.store(false);
  d.resume.store(false);
  mux.submit(this);

  // The sink is told everything in order, on this thread; once it refused,
  // the rest only drains while the driver ends the transfer.
  bool sink_failed = false;
  std::string sink_error;
  std::int64_t delivered = 0;
  std::string taken;
  const auto refuse = [&] {
    sink_failed = true;
    sink_error = sink->failure();
    d.abort.store(true);
    mux.wake();
  };
  std::unique_lock<std::mutex> lock(d.mutex);
  for (;;) {
    d.ready.wait(lock, [&] {
      return d.start.has_value() || d.body_told || d.done || owner->cancelled.load();
    });
    // Cancelled: the caller goes at once, whatever the driver is busy with.
    if (!d.done && owner->cancelled.load()) {
      d.abandoned = true;
      lock.unlock();
      d.abort.store(true);
      mux.wake();
      return Ran::Abandoned;
    }
    if (d.start) {
      const DownloadStart start = *d.start;
      d.start.reset();
      lock.unlock();
      if (!sink_failed && !sink->begin(start)) refuse();
      lock.lock();
      continue;
    }
    // A transfer ended early (cancelled, stalled, refused) delivers no more.
    if (d.done && (d.cut != Cut::None || owner->cancelled.load())) {
      d.body.clear();
      break;
    }
    if (!d.body.empty()) {
      // Everything held at once; the driver fills the other buffer meanwhile.
      taken.clear();
      taken.swap(d.body);
      d.body_told = false;
      const bool catch_up = d.paused;
      lock.unlock();
      if (catch_up) {
        d.resume.store(true);
        mux.wake();
      }
      if (!sink_failed) {
        if (sink->write(taken.data(), taken.size())) {
          delivered += static_cast<std::int64_t>(taken.size());
        } else {
          refuse();
        }
      }
      lock.lock();
      continue;
    }
    break;
  }
  CURLcode result = d.result;
  const Cut cut = d.cut;
  lock.unlock();

  t.received = delivered;
  if (t.reported) return Ran::Failed;
  if (sink_failed) {
    record(FetchFailure::Sink, "%s", sink_error.c_str());
    return Ran::Failed;
  }
  // A callback that saw the cancel stops the transfer with a write error.
  if (cut == Cut::Cancelled || (result != CURLE_OK && owner->cancelled.load())) {
    error.set_cancelled(t.method, t.url);
    t.failure = FetchFailure::Cancelled;
    return Ran::Failed;
  }
  if (cut == Cut::Stalled) {
    result = CURLE_OPERATION_TIMEDOUT;
    std::snprintf(error_buffer, sizeof error_buffer, "Operation timed out: no data received for %d ms",
                  wait);
  } else if (cut == Cut::Overdue) {
    result = CURLE_OPERATION_TIMEDOUT;
    std::snprintf(error_buffer, sizeof error_buffer,
                  "Operation timed out: no complete answer within %d ms", total);
  }
  if (result != CURLE_OK) {
    report_failure(result);
    return Ran::Failed;
  }
  if (!finish_ok()) return Ran::Failed;
  // A 3xx whose Location libcurl did not follow is the answer: its start is
  // only known now.
  std::optional<DownloadStart> start;
  {
    std::lock_guard<std::mutex> guard(d.mutex);
    start.swap(d.start);
  }
  if (start && sink != nullptr && !sink->begin(*start)) {
    record(FetchFailure::Sink, "%s", sink->failure().c_str());
    return Ran::Failed;
  }
  return Ran::Ok;
}

// Holds a lane for the duration of one request.
class CurlHttpClient::LaneLease {
 public:
  explicit LaneLease(Impl& impl) : impl_(impl), lane_(impl.acquire()) {}
  ~LaneLease() {
    if (lane_ != nullptr) impl_.release(lane_);
  }
  LaneLease(const LaneLease&) = delete;
  LaneLease& operator=(const LaneLease&) = delete;
  Impl::Lane* get() const { return lane_; }
  // The request was cancelled before the driver ended it: the lane is the
  // driver's to give back, and the client's error says it was cancelled.
  void abandon(http::Method method, const std::string& url) {
    impl_.error.set_cancelled(method, url);
    lane_ = nullptr;
  }

 private:
  Impl& impl_;
  Impl::Lane* lane_;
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
  d.system_ca_bundle = std::move(system_ca_bundle);
  if (global_result != CURLE_OK) {
    d.error.set("curl init failed: %s", curl_easy_strerror(global_result));
    return;
  }
  d.headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  if (d.headers != nullptr) {
    if (curl_slist* more = curl_slist_append(d.headers, "Pragma: no-cache")) d.headers = more;
  }
  d.ready = d.headers != nullptr;
  // The first lane is made now, so a client that cannot work says so at once.
  std::unique_ptr<Impl::Lane> first = d.ready ? d.make_lane() : nullptr;
  if (!first) {
    d.ready = false;
    d.error.set("curl init failed: %s", curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    return;
  }
  d.idle.push_back(first.get());
  d.lanes.push_back(std::move(first));
  if (!d.ca_file.empty()) {
    std::string reason;
    if (d.load_extra_cas(reason)) {
      d.use_extra_cas = true;
      curl_easy_setopt(d.lanes.front()->easy, CURLOPT_SSL_CTX_FUNCTION, &Impl::on_ssl_ctx);
      curl_easy_setopt(d.lanes.front()->easy, CURLOPT_SSL_CTX_DATA, &d);
    } else {
      d.error.set("cannot read CA file %s: %s", d.ca_file.c_str(), reason.c_str());
    }
  }
}

CurlHttpClient::~CurlHttpClient() = default;

bool CurlHttpClient::get(const std::string& url, std::string& body, int timeout_seconds) {
  body.clear();
  LaneLease lease(*impl_);
  Impl::Lane* lane = lease.get();
  if (lane == nullptr) {
    impl_->no_lane();
    return false;
  }
  if (!lane->prepare(Method::Get, url)) return false;
  const long wait_ms = timeout_seconds > 0 ? static_cast<long>(timeout_seconds) * 1000L : 0L;
  curl_easy_setopt(lane->easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(lane->easy, CURLOPT_TIMEOUT_MS, 0L);
  curl_easy_setopt(lane->easy, CURLOPT_CONNECTTIMEOUT_MS, wait_ms);
  const Impl::Ran ran = lane->perform(static_cast<int>(wait_ms), impl_->timeouts.text_total_ms);
  if (ran == Impl::Ran::Abandoned) {
    lease.abandon(Method::Get, url);
    return false;
  }
  body = std::move(lane->t.text);
  return ran == Impl::Ran::Ok;
}

bool CurlHttpClient::get_document(const std::string& url, const DocumentValidators& held_by_caller,
                                  std::string& body, int timeout_seconds, DocumentAnswer& answer,
                                  std::size_t max_bytes) {
  // held may be the answer's own validators.
  const DocumentValidators held = held_by_caller;
  body.clear();
  answer = DocumentAnswer{};
  LaneLease lease(*impl_);
  Impl::Lane* lane = lease.get();
  if (lane == nullptr) {
    impl_->no_lane();
    return false;
  }
  if (!lane->prepare(Method::Get, url) || !lane->ask_if_changed(held)) return false;
  lane->t.text_limit = std::min(max_bytes, kMaxTextResourceBytes);
  const long wait_ms = timeout_seconds > 0 ? static_cast<long>(timeout_seconds) * 1000L : 0L;
  curl_easy_setopt(lane->easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(lane->easy, CURLOPT_TIMEOUT_MS, 0L);
  curl_easy_setopt(lane->easy, CURLOPT_CONNECTTIMEOUT_MS, wait_ms);
  const Impl::Ran ran = lane->perform(static_cast<int>(wait_ms), impl_->timeouts.text_total_ms);
  if (ran == Impl::Ran::Abandoned) {
    lease.abandon(Method::Get, url);
    return false;
  }
  body = std::move(lane->t.text);
  if (ran != Impl::Ran::Ok) return false;
  impl_->note_protocol(*lane);
  answer.not_modified = lane->t.status == 304;
  if (!answer.not_modified) answer.validators = DocumentValidators{lane->t.etag, lane->t.last_modified};
  return true;
}

bool CurlHttpClient::head(const std::string& url, int timeout_ms) {
  LaneLease lease(*impl_);
  Impl::Lane* lane = lease.get();
  if (lane == nullptr) {
    impl_->no_lane();
    return false;
  }
  if (!lane->prepare(Method::Head, url)) return false;
  const long limit_ms = timeout_ms > 0 ? timeout_ms : 0L;
  curl_easy_setopt(lane->easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(lane->easy, CURLOPT_TIMEOUT_MS, limit_ms);
  curl_easy_setopt(lane->easy, CURLOPT_CONNECTTIMEOUT_MS, limit_ms);
  const Impl::Ran ran = lane->perform(0, 0);
  if (ran == Impl::Ran::Abandoned) lease.abandon(Method::Head, url);
  return ran == Impl::Ran::Ok;
}

bool CurlHttpClient::download(const std::string& url, const std::string& path,
                              const ProgressFn& progress) {
  return http::download_to_file(*this, impl_->error, url, path, progress);
}

FetchResult CurlHttpClient::fetch(const std::string& url, const ResumeFrom& resume,
                                  DownloadSink& sink) {
  FetchResult result;
  Impl::Mux* mux = impl_->ready ? impl_->shared_mux() : nullptr;
  LaneLease lease(*impl_);
  Impl::Lane* lane = mux != nullptr ? lease.get() : nullptr;
  if (lane == nullptr) {
    impl_->no_lane();
    result.failure = FetchFailure::Other;
    result.error = impl_->error.text();
    return result;
  }
  const long wait_ms = impl_->timeouts.download_wait_ms > 0 ? impl_->timeouts.download_wait_ms : 0L;
  if (lane->prepare(Method::Download, url) && lane->ask_range(resume)) {
    curl_easy_setopt(lane->easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(lane->easy, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(lane->easy, CURLOPT_CONNECTTIMEOUT_MS, wait_ms);
    // Fetches started together wait for the first connection to a server
    // and become its streams, instead of each opening one.
    curl_easy_setopt(lane->easy, CURLOPT_PIPEWAIT, 1L);
    const Impl::Ran ran = lane->run_shared(*mux, static_cast<int>(wait_ms), 0, &sink);
    if (ran == Impl::Ran::Abandoned) {
      lease.abandon(Method::Download, url);
      result.failure = FetchFailure::Cancelled;
      result.error = impl_->error.text();
      return result;
    }
    result.ok = ran == Impl::Ran::Ok;
    if (lane->t.status != 0) impl_->note_protocol(*lane);
  }
  result.status = static_cast<int>(lane->t.status);
  if (!result.ok) {
    result.failure = lane->t.failure == FetchFailure::None ? FetchFailure::Other : lane->t.failure;
    result.error = lane->error.text();
  }
  return result;
}

int CurlHttpClient::multiplexed_streams(const std::string& url) const {
  return impl_->protocols.streams(url);
}

std::string CurlHttpClient::last_error() const {
  return impl_->error.text();
}

void CurlHttpClient::cancel() {
  impl_->cancelled.store(true);
  impl_->wake_all();
}

void CurlHttpClient::reset_cancel() { impl_->cancelled.store(false); }

}  // namespace zelvo::launcher
