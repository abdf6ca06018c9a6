/*
 * Implements a one-shot test barrier and a scripted HTTP client that answers from per-URL tables.
 * Every call first goes through begin(), which records it, clears the last error, runs the hook
 * outside the lock and then checks the cancel flag. find_response then looks the URL up with its
 * "t=" parameter removed. download() writes the stored content to a file in chunk_size_ pieces
 * with progress callbacks, while fetch() feeds a DownloadSink and honours resume offsets, ETags,
 * scripted cuts and failure counts. cancel() sets a sticky flag that fails the current and later
 * calls and wakes a stalled GET.
 */
#include "tests/support/fake_http_client.hpp"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/support/wait.hpp"

namespace zelvo::launcher::test {

void Gate::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Marking entry and notifying before blocking lets a wait_entered() caller, sleeping on the same
  // condition variable, wake up.
  entered_ = true;
  signal_.notify_all();
  signal_.wait(lock, [this] { return open_; });
}

void Gate::open() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // open_ is never reset, so every later wait() returns at once.
    open_ = true;
  }
  signal_.notify_all();
}

void Gate::wait_entered() {
  std::unique_lock<std::mutex> lock(mutex_);
  signal_.wait(lock, [this] { return entered_; });
}

bool Gate::entered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entered_;
}

// Example: "a?t=5&x=1" keeps only "x=1" and gives "a?x=1"; "a?t=5" keeps nothing and gives "a".
// Running pos up to url.size() inclusive lets the last parameter be read.
std::string FakeHttpClient::strip_time_query(const std::string& url) {
  const std::size_t q = url.find('?');
  if (q == std::string::npos) return url;
  std::string kept;
  std::size_t pos = q + 1;
  while (pos <= url.size()) {
    std::size_t end = url.find('&', pos);
    if (end == std::string::npos) end = url.size();
    const std::string param = url.substr(pos, end - pos);
    // Only pieces starting with "t=" are dropped, so "tx=1" stays; empty pieces from "&&" or a
    // trailing "&" vanish.
    if (param.rfind("t=", 0) != 0 && !param.empty()) {
      kept += kept.empty() ? "" : "&";
      kept += param;
    }
    pos = end + 1;
  }
  return kept.empty() ? url.substr(0, q) : url.substr(0, q + 1) + kept;
}

void FakeHttpClient::set_get(const std::string& url, const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  gets_[strip_time_query(url)] = GetResponse{true, body, ""};
}

void FakeHttpClient::set_get_failure(const std::string& url, const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  gets_[strip_time_query(url)] = GetResponse{false, "", error};
}

void FakeHttpClient::set_get_stalled(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  gets_[strip_time_query(url)] = GetResponse{false, "", "", true};
}

void FakeHttpClient::set_head(const std::string& url, bool reachable, const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The error text is stored only for an unreachable host.
  heads_[strip_time_query(url)] = HeadResponse{reachable, reachable ? "" : error};
}

void FakeHttpClient::set_download(const std::string& url, const std::string& content) {
  set_download(url, Download{content, true, ""});
}

void FakeHttpClient::set_download(const std::string& url, const Download& response) {
  std::lock_guard<std::mutex> lock(mutex_);
  downloads_[strip_time_query(url)] = response;
}

void FakeHttpClient::set_download_failure(const std::string& url, const std::string& error) {
  // Empty content with an error: download() creates an empty file and then fails, and fetch()
  // fails on every attempt with FetchFailure::Transient after delivering nothing.
  set_download(url, Download{"", true, error});
}

void FakeHttpClient::set_chunk_size(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A chunk of zero would make the write loops spin forever, so it is raised to 1.
  chunk_size_ = std::max<std::size_t>(bytes, 1);
}

void FakeHttpClient::set_down_prefix(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  down_prefix_ = prefix;
}

void FakeHttpClient::set_hook(Hook hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<FakeHttpClient::Call> FakeHttpClient::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeHttpClient::urls(const std::string& method) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const Call& c : calls_) {
    if (c.method == method) out.push_back(strip_time_query(c.url));
  }
  return out;
}

std::int64_t FakeHttpClient::delivered(const std::string& url) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = delivered_.find(strip_time_query(url));
  return it == delivered_.end() ? 0 : it->second;
}

int FakeHttpClient::cancel_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancel_count_;
}

bool FakeHttpClient::cancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

bool FakeHttpClient::begin(const Call& call) {
  Hook hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    last_error_.clear();
    // Copied under the lock and run outside it, so the hook may block or call back into the fake.
    hook = hook_;
  }
  if (hook) hook(call);
  // The cancel check follows the hook, so a hook that calls cancel() fails this very call.
  return !fail_if_cancelled(call);
}

bool FakeHttpClient::fail_if_cancelled(const Call& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!cancelled_) return false;
  last_error_ = call.method == "DOWNLOAD" ? std::string("download cancelled by user")
                                          : call.method + " " + call.url + " cancelled";
  return true;
}

void FakeHttpClient::set_error(const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_error_ = error;
}

template <typename Response>
bool FakeHttpClient::find_response(const std::map<std::string, Response>& responses,
                                   const char* method, const std::string& url, Response& out) {
  {
    // The lock is released before set_error, which takes mutex_ itself.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = responses.find(strip_time_query(url));
    if (it != responses.end()) {
      out = it->second;
      return true;
    }
  }
  // The error names the URL as given, including any "t=" parameter.
  set_error(std::string(kNoResponse) + " " + method + " " + url);
  return false;
}

bool FakeHttpClient::get(const std::string& url, std::string& body, int timeout_seconds) {
  body.clear();
  const Call call{"GET", url, timeout_seconds, "", {}};
  if (!begin(call)) return false;
  GetResponse response;
  if (!find_response(gets_, "GET", url, response)) return false;
  if (response.stalled) {
    // Bounded, so a test of code that never cancels fails instead of hanging.
    bool ended = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Returns true as soon as cancelled_ is set, or false after kEventDeadline.
      ended = cancel_signal_.wait_for(lock, kEventDeadline, [this] { return cancelled_; });
    }
    if (!ended) set_error("fake: stalled GET " + url + " was never cancelled");
    // When cancelled this replaces the error with "GET <url> cancelled"; after a timeout the
    // never-cancelled error stays.
    fail_if_cancelled(call);
    return false;
  }
  if (!response.ok) {
    set_error(response.error);
    return false;
  }
  body = response.body;
  return true;
}

bool FakeHttpClient::head(const std::string& url, int timeout_ms) {
  if (!begin(Call{"HEAD", url, timeout_ms, "", {}})) return false;
  HeadResponse response;
  if (!find_response(heads_, "HEAD", url, response)) return false;
  if (!response.ok) set_error(response.error);
  return response.ok;
}

bool FakeHttpClient::download(const std::string& url, const std::string& path,
                              const ProgressFn& progress) {
  const Call call{"DOWNLOAD", url, 0, path, {}};
  if (!begin(call)) return false;
  Download response;
  if (!find_response(downloads_, "DOWNLOAD", url, response)) return false;
  std::size_t chunk = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    chunk = chunk_size_;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    set_error("cannot create file " + path + ": " + std::strerror(errno));
    return false;
  }
  const std::int64_t total =
      response.content_length ? static_cast<std::int64_t>(response.content.size()) : -1;
  std::int64_t written = 0;
  bool ok = true;
  // Empty content writes nothing and never calls progress, but the file is still created.
  while (written < static_cast<std::int64_t>(response.content.size())) {
    const std::size_t n =
        std::min(chunk, response.content.size() - static_cast<std::size_t>(written));
    std::fwrite(response.content.data() + written, 1, n, file);
    written += static_cast<std::int64_t>(n);
    // The chunk is already written when progress refuses or a cancel is seen; both end with the
    // same error text.
    if ((progress && !progress(written, total)) || fail_if_cancelled(call)) {
      set_error("download cancelled by user");
      ok = false;
      break;
    }
  }
  std::fclose(file);
  // A scripted error is reported only once all content is written and the file closed; a cancel
  // takes precedence.
  if (ok && !response.error.empty()) {
    set_error(response.error);
    ok = false;
  }
  return ok;
}

FetchResult FakeHttpClient::fetch(const std::string& url, const ResumeFrom& resume,
                                  DownloadSink& sink) {
  FetchResult result;
  const auto fail = [&](FetchFailure failure, const std::string& error) {
    set_error(error);
    result.failure = failure;
    result.error = error;
    return result;
  };
  Call call{"DOWNLOAD", url, 0, "", {}};
  call.resume = resume;
  if (!begin(call)) return fail(FetchFailure::Cancelled, "download cancelled by user");
  std::size_t chunk = 0;
  bool down = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    chunk = chunk_size_;
    down = !down_prefix_.empty() && url.rfind(down_prefix_, 0) == 0;
  }
  // The prefix is matched against the URL as given, before any response lookup.
  if (down) return fail(FetchFailure::NodeDown, "send download failed for " + url + ": Connection refused");
  Download response;
  if (!find_response(downloads_, "DOWNLOAD", url, response)) {
    // A missing response is reported as an HTTP status failure with the "no response" text.
    result.failure = FetchFailure::Status;
    result.error = last_error();
    return result;
  }
  bool fails = !response.error.empty();
  // Counted per stripped URL: with failures 2 the first two fetches fail (0<2, 1<2) and the third
  // succeeds; with -1 every fetch fails.
  if (fails && response.failures >= 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    fails = failed_fetches_[strip_time_query(url)]++ < response.failures;
  }
  const auto size = static_cast<std::int64_t>(response.content.size());
  DownloadStart start;
  start.status = 200;
  start.etag = response.etag;
  // A range is honoured only with an offset, ranges enabled, and no validator or one equal to a
  // non-empty ETag; otherwise the whole file is sent with 200. Example: 10 bytes, offset 4 gives
  // 206 with length 6; offset 10 gives 416.
  if (resume.offset > 0 && response.ranges &&
      (resume.validator.empty() || (!response.etag.empty() && resume.validator == response.etag))) {
    if (resume.offset >= size) {
      result.status = 416;
      return fail(FetchFailure::Status, "download " + url + " returned HTTP 416 (HTTP error)");
    }
    start.status = 206;
    start.offset = resume.offset;
  }
  result.status = start.status;
  start.length = response.content_length ? size - start.offset : -1;
  if (!sink.begin(start)) return fail(FetchFailure::Sink, sink.failure());
  // Example: size 10, cut_at 6, resume offset 4 delivers bytes 4 and 5 and then fails; a cut at or
  // before the offset delivers nothing.
  const std::int64_t end = fails && response.cut_at >= 0 ? std::min(response.cut_at, size) : size;
  for (std::int64_t at = start.offset; at < end;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunk), end - at));
    if (!sink.write(response.content.data() + at, n)) return fail(FetchFailure::Sink, sink.failure());
    at += static_cast<std::int64_t>(n);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted only after the sink accepted the bytes.
      delivered_[strip_time_query(url)] += static_cast<std::int64_t>(n);
    }
    if (fail_if_cancelled(call)) return fail(FetchFailure::Cancelled, "download cancelled by user");
  }
  // The scripted failure kind comes after the bytes up to the cut were delivered.
  if (fails) return fail(response.failure, response.error);
  result.ok = true;
  return result;
}

std::string FakeHttpClient::last_error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_error_;
}

void FakeHttpClient::cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count grows with each call; the notify outside the lock wakes a stalled GET.
    ++cancel_count_;
    cancelled_ = true;
  }
  cancel_signal_.notify_all();
}

void FakeHttpClient::reset_cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  // cancel_count_ is kept, so a test can still see how often cancel() ran.
  cancelled_ = false;
}

}  // namespace zelvo::launcher::test
