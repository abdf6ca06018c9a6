// WinHttpClient against real loopback servers running natively outside Wine
// (the CTest fixture of tests/support/native_server.sh).
#include "net/win_http_client.hpp"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/os.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/native_server.hpp"
#include "tests/support/string_sink.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"

namespace zelvo::launcher {
namespace {

using Clock = std::chrono::steady_clock;
using test::letters;
using test::LogCapture;
using test::NativeServer;
using test::read_text_file;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::AnyOf;
using ::testing::EndsWith;
using ::testing::StartsWith;

// Whole milliseconds since a steady-clock point, truncated; tests compare it with EXPECT_GE to
// show a time-out was not cut short.
long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Requests whose time-out is not what a test is about get far more time
// than they need, so a busy machine never fails them.
constexpr int kHeadMs = 60000;
// The wait under test; the server's stalls last two minutes, so the error
// text tells whether the client gave up by its own wait.
constexpr int kWaitMs = 2000;

// Fixture for tests against the shared native server. SetUp skips the test when no server is
// described, and each test gets its own temporary folder. seen() asks the server through a
// separate client, so cancelling the client under test never disturbs the counting.
class WinHttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::load_native_server(server_)) GTEST_SKIP() << "no native test server (ZELVO_FIXTURE_INFO)";
  }
  std::string url(const std::string& path) const { return server_.https + path; }

  // A tag of this process for a stalling route's path, so that seen() counts
  // only this test's requests on the shared server.
  static std::string tag(const std::string& name) {
    // The process id keeps the paths of concurrently running test processes apart, so their
    // requests are not counted together.
    return name + "-" + std::to_string(GetCurrentProcessId());
  }
  // How many requests whose path ends in "/" + tag the server received.
  // One thread at a time; it has a client of its own.
  int seen(const std::string& tag) {
    // Created on first use and kept, so later polls reuse one client.
    if (!probe_) probe_ = std::make_unique<WinHttpClient>(server_.ca);
    std::string body;
    // The third argument of get is in seconds: 60 here, while 1 in the stall test gives a wait of
    // 1000 ms. A failed probe counts as -1.
    return probe_->get(url("/seen/" + tag), body, 60) ? std::atoi(body.c_str()) : -1;
  }
  // Until the server has received count requests tagged tag (or tags).
  bool wait_until_seen(const std::vector<std::string>& tags, int count) {
    // Polls every 100 ms until the sum over the tags is exactly count, or until kEventDeadline
    // passes; a probe that fails adds -1 to the sum.
    return test::wait_until(
        [&] {
          int total = 0;
          for (const std::string& t : tags) total += seen(t);
          return total == count;
        },
        test::kEventDeadline, std::chrono::milliseconds(100));
  }

  NativeServer server_;
  TempDir dir_;
  std::unique_ptr<WinHttpClient> probe_;
};

TEST_F(WinHttpClientTest, GetAndHeadFollowTheStatusRules) {
  struct Case {
    const char* verb;
    std::string path;
    bool ok;
    std::string body_or_error;  // the body on success, the start of the error otherwise
  };
  // A chain of 3 redirects is followed and one of 12 is not, so the redirect limit lies between
  // them. A 2100-character path fails before sending. HEAD counts 404 as success but 500 as
  // failure, and an unnamed code such as 418 is described as HTTP error.
  const std::vector<Case> cases = {
      {"GET", "/text", true, "hello"},
      {"GET", "/redirect/chain/3", true, "end of chain"},
      {"GET", "/redirect/relative", true, "relative target"},
      {"GET", "/status/404", false, "GET " + url("/status/404") + " returned HTTP 404 (Not Found)"},
      {"GET", "/status/500", false,
       "GET " + url("/status/500") + " returned HTTP 500 (Internal Server Error)"},
      {"GET", "/status/418", false, "GET " + url("/status/418") + " returned HTTP 418 (HTTP error)"},
      {"GET", "/redirect/chain/12", false, "receive GET response failed for " + url("/redirect/chain/12")},
      {"GET", "/" + std::string(2100, 'x'), false, "cannot open GET request for "},
      {"HEAD", "/text", true, ""},
      {"HEAD", "/status/404", true, ""},
      {"HEAD", "/status/500", false,
       "HEAD " + url("/status/500") + " returned HTTP 500 (Internal Server Error)"},
  };
  WinHttpClient client(server_.ca);
  ASSERT_EQ(client.last_error(), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " " + c.path.substr(0, 40));
    // Prefilled so the body check proves get replaces it; it is checked only for GET successes.
    std::string body = "previous";
    // GET takes its wait in seconds and head in milliseconds, hence kHeadMs.
    const bool ok = std::string(c.verb) == "GET" ? client.get(url(c.path), body, 15)
                                                 : client.head(url(c.path), kHeadMs);
    EXPECT_EQ(ok, c.ok) << client.last_error();
    if (c.ok) {
      EXPECT_EQ(client.last_error(), "");
      if (std::string(c.verb) == "GET") {
        EXPECT_EQ(body, c.body_or_error);
      }
    } else {
      // Only the start is fixed; what follows is the system's own text.
      EXPECT_THAT(client.last_error(), StartsWith(c.body_or_error));
    }
  }
}

TEST_F(WinHttpClientTest, UnusableUrlsFailAtSetUp) {
  WinHttpClient client(server_.ca);
  std::string body;
  // An ftp url, text that is no url and an empty string each fail when the request is opened,
  // before anything is sent.
  for (const std::string bad : {"ftp://localhost/file", "not a url", ""}) {
    EXPECT_FALSE(client.get(bad, body, 1)) << bad;
    EXPECT_THAT(client.last_error(), StartsWith("cannot open GET request for " + bad + ": ")) << bad;
  }
  // An empty progress callback is allowed; the bare scheme fails at the same open step.
  EXPECT_FALSE(client.download("https://", dir_.file("x"), {}));
  EXPECT_THAT(client.last_error(), StartsWith("cannot open download request for https://: "));
}

TEST_F(WinHttpClientTest, RedirectFromHttpsToHttpIsRefusedAndLogged) {
  WinHttpClient client(server_.ca);
  LogCapture log;
  std::string body;
  // The redirect target is plain HTTP on the same server. The refusal is both the error of the
  // call and a log line.
  EXPECT_FALSE(client.get(url("/redirect/http"), body, 15));
  EXPECT_EQ(client.last_error(), "receive GET response failed for " + url("/redirect/http") +
                                     ": refused redirect from HTTPS to " + server_.http + "/text");
  // The same line as CurlHttpClient's.
  EXPECT_TRUE(log.has("http: refused redirect from " + url("/redirect/http") + " to " + server_.http +
                      "/text (HTTPS to HTTP)"));
  // Plain HTTP itself is fine.
  ASSERT_TRUE(client.get(server_.http + "/text", body, 15)) << client.last_error();
  EXPECT_EQ(body, "plain http");
}

TEST_F(WinHttpClientTest, DownloadStreamsToANonAsciiPathWithProgress) {
  struct Case {
    std::string path;
    std::int64_t size;
    bool announced;  // Content-Length sent
  };
  // Content-Length is reported as the total when it is sent, and -1 otherwise. /bytes/0 may make
  // no progress call, in which case previous stays 0, equal to its size.
  const std::vector<Case> cases = {
      {"/bytes/300000", 300000, true},
      {"/chunked/100000", 100000, false},
      {"/bytes/0", 0, true},
  };
  WinHttpClient client(server_.ca);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string target = dir_.file("Загрузки/файл.bin");
    // The download does not create folders, as DownloadFailuresNameTheirStep shows, so the
    // Cyrillic folder is made first to test non-ASCII names end to end.
    create_directories(dir_.file("Загрузки"));
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    ASSERT_TRUE(client.download(url(c.path), target, [&](std::int64_t received, std::int64_t total) {
      calls.emplace_back(received, total);
      return true;
    })) << client.last_error();
    EXPECT_EQ(read_text_file(target), letters(static_cast<std::size_t>(c.size)));
    std::int64_t previous = 0;
    // Each report must grow strictly, and the last must equal the file size.
    for (const auto& [received, total] : calls) {
      EXPECT_GT(received, previous);
      previous = received;
      EXPECT_EQ(total, c.announced ? c.size : -1);
    }
    EXPECT_EQ(previous, c.size);
  }
}

TEST_F(WinHttpClientTest, DownloadFailuresNameTheirStep) {
  WinHttpClient client(server_.ca);
  EXPECT_FALSE(client.download(url("/status/404"), dir_.file("a.bin"), {}));
  EXPECT_EQ(client.last_error(), "download " + url("/status/404") + " returned HTTP 404 (Not Found)");
  // A refused status leaves no file behind.
  EXPECT_FALSE(test::path_exists(dir_.file("a.bin")));

  const std::string unwritable = dir_.file("missing/folder/a.bin");
  EXPECT_FALSE(client.download(url("/bytes/10"), unwritable, {}));
  // Win32 error 3 is ERROR_PATH_NOT_FOUND, caused by the missing folder.
  EXPECT_THAT(client.last_error(), StartsWith("cannot create file " + unwritable + ": Win32 error 3"));
  EXPECT_THAT(client.last_error(), HasSubstr("(check free disk space and write permissions)"));
}

TEST_F(WinHttpClientTest, ProgressReturningFalseKeepsTheFirstChunkOnly) {
  WinHttpClient client(server_.ca);
  const std::string target = dir_.file("part.bin");
  std::int64_t first = -1;
  EXPECT_FALSE(client.download(url("/bytes/300000"), target, [&](std::int64_t received, std::int64_t) {
    first = received;
    return false;
  }));
  EXPECT_EQ(client.last_error(), "download cancelled by user");
  ASSERT_GT(first, 0);
  // The file keeps exactly the bytes reported in the single progress call, so a false return stops
  // the download before anything more is written.
  EXPECT_EQ(read_text_file(target), letters(300000).substr(0, static_cast<std::size_t>(first)));
}

TEST_F(WinHttpClientTest, StalledServersFailAtTheirTimeOut) {
  HttpTimeouts timeouts;
  // Only the download wait is shortened, to 2000 ms. The server sends 1000 bytes of /stall-body
  // and then holds for two minutes, so the error must come from the client.
  timeouts.download_wait_ms = kWaitMs;
  WinHttpClient client(server_.ca, timeouts);

  Clock::time_point start = Clock::now();
  EXPECT_FALSE(client.download(url("/stall-body"), dir_.file("stall.bin"), {}));
  // Its own wait, or (under Wine) the socket's receive time-out set to it.
  const std::string own_wait =
      ": operation timed out: no answer for " + std::to_string(kWaitMs) + " ms";
  EXPECT_THAT(client.last_error(), StartsWith("download interrupted for " + url("/stall-body") +
                                              " after 1000 byte(s): "));
  // 10060 is WSAETIMEDOUT, the socket's own time-out.
  EXPECT_THAT(client.last_error(), AnyOf(EndsWith(own_wait), EndsWith(": Win32 error 10060")));
  EXPECT_GE(elapsed_ms(start), kWaitMs);

  std::string body;
  // A wait of 1 second: the headers never come, so the error ends in 1000 ms.
  EXPECT_FALSE(client.get(url("/stall-headers"), body, 1));
  // Wine waits for the answer inside the send step, Windows in the receive step.
  EXPECT_THAT(client.last_error(),
              AnyOf(StartsWith("send GET failed for " + url("/stall-headers")),
                    StartsWith("receive GET response failed for " + url("/stall-headers"))));
  EXPECT_THAT(client.last_error(), EndsWith(": operation timed out: no answer for 1000 ms"));
}

TEST_F(WinHttpClientTest, TextRequestsHaveADeadline) {
  HttpTimeouts deadline;
  // A total deadline of 1500 ms for text requests, apart from the per-read wait; /trickle keeps
  // each read short but lasts a minute.
  deadline.text_total_ms = 1500;
  WinHttpClient slow_client(server_.ca, deadline);
  std::string body;
  // Every piece arrives well within the wait; the whole takes a minute.
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(slow_client.get(url("/trickle"), body, 15));
  // On a busy machine the deadline may come before the answer does.
  EXPECT_THAT(slow_client.last_error(),
              AnyOf(StartsWith("send GET failed for " + url("/trickle")),
                    StartsWith("receive GET response failed for " + url("/trickle")),
                    StartsWith("read GET body failed for " + url("/trickle"))));
  EXPECT_THAT(slow_client.last_error(), EndsWith(": operation timed out after 1500 ms in total"));
  EXPECT_GE(elapsed_ms(start), 1500);
}

TEST_F(WinHttpClientTest, TextBodiesStopAt64MiB) {
  WinHttpClient client(server_.ca);
  // Announced over the limit, and without an announced length.
  for (const char* path : {"/too-long", "/endless"}) {
    SCOPED_TRACE(path);
    std::string body = "previous";
    // Both a Content-Length above the limit and an unannounced endless body are cut at 64 MiB. The
    // body is left empty rather than holding a partial read.
    EXPECT_FALSE(client.get(url(path), body, 15));
    EXPECT_EQ(client.last_error(), "read GET body failed for " + url(path) + ": response larger than 64 MiB");
    EXPECT_EQ(body, "");
  }
  std::string body;
  ASSERT_TRUE(client.get(url("/bytes/1000"), body, 15)) << client.last_error();
  EXPECT_EQ(body, letters(1000));
}

// cancel() comes from the UI thread while the worker waits inside WinHTTP
// for a server that would hold the request for minutes; later transfers fail
// at once until the cancel is reset.
TEST_F(WinHttpClientTest, CancelEndsARunningRequest) {
  WinHttpClient client(server_.ca);
  struct Case {
    std::string name;
    std::string tag;
    std::function<bool()> request;
    std::string error;
  };
  std::string body;
  // The paths end in a tag so the canceller can wait until the server has the request. cancel()
  // then lands while the client is inside WinHTTP, not before the request starts.
  const std::string trickle = "/trickle/" + tag("cancel-download");
  const std::string get = "/stall-headers/" + tag("cancel-get");
  const std::string head = "/stall-headers/" + tag("cancel-head");
  const std::vector<Case> cases = {
      {"download of a trickle", tag("cancel-download"),
       [&] { return client.download(url(trickle), dir_.file("t.bin"), {}); },
       "download cancelled by user"},
      {"get without an answer", tag("cancel-get"), [&] { return client.get(url(get), body, 15); },
       "GET " + url(get) + " cancelled"},
      {"head without an answer", tag("cancel-head"),
       [&] { return client.head(url(head), kHeadMs); }, "HEAD " + url(head) + " cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cancels from another thread, as the UI thread would, once the server has counted the
    // request.
    std::thread canceller([&] {
      EXPECT_TRUE(wait_until_seen({c.tag}, 1));
      client.cancel();
    });
    const bool ok = c.request();
    canceller.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(client.last_error(), c.error);

    // The cancel stays in force: a second call fails with the same error and the server still
    // counts one request, so nothing was sent.
    EXPECT_FALSE(c.request()) << "still cancelled";
    EXPECT_EQ(client.last_error(), c.error);
    EXPECT_EQ(seen(c.tag), 1) << "a cancelled client sends nothing";
    // Without this reset, every later request of this client would keep failing.
    client.reset_cancel();
  }
  ASSERT_TRUE(client.get(url("/text"), body, 15)) << client.last_error();
  EXPECT_EQ(body, "hello");
}

TEST_F(WinHttpClientTest, CertificatesAreCheckedAgainstTheStoreAndTheConfiguredCa) {
  struct Case {
    std::string name;
    std::string ca_file;
    std::string base;
    bool ok;
  };
  // Without a CA file the fixture's server is not trusted, and a configured CA does not vouch for
  // a server signed by another one.
  const std::vector<Case> cases = {
      {"configured CA", server_.ca, server_.https, true},
      {"unknown CA", "", server_.other, false},
      {"another CA configured", server_.ca, server_.other, false},
      {"unreadable CA file", dir_.file("missing.pem"), server_.other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WinHttpClient client(c.ca_file);
    std::string body;
    EXPECT_EQ(client.get(c.base + "/text", body, 15), c.ok) << client.last_error();
    if (!c.ok) {
      EXPECT_THAT(client.last_error(), StartsWith("send GET failed for " + c.base + "/text: "));
    }
  }
  WinHttpClient unreadable(dir_.file("missing.pem"));
  // A CA file that cannot be read is reported by the constructor through last_error, before any
  // request.
  EXPECT_THAT(unreadable.last_error(), StartsWith("cannot read CA file " + dir_.file("missing.pem")));
}

}  // namespace
}  // namespace zelvo::launcher

namespace zelvo::launcher {
namespace {

// A resumed request asks for the rest of the file; the server's answer says
// whether it sent that rest or the whole file again.
TEST_F(WinHttpClientTest, FetchAsksForTheRestGuardedByTheValidator) {
  WinHttpClient client(server_.ca);
  constexpr std::int64_t kSize = 300000;
  struct Case {
    const char* name;
    std::string path;
    ResumeFrom resume;
    int status;
    std::int64_t offset;
  };
  // ResumeFrom holds an offset and a validator, and the range is honoured only when the server's
  // ETag still equals it. A changed validator, or a server that ignores ranges, yields 200 and the
  // whole file. So the sink's start must be checked for the offset it really got.
  const std::vector<Case> cases = {
      {"whole file", "/file/300000", {}, 200, 0},
      {"range with the same validator", "/file/300000", {1000, "\"v1\""}, 206, 1000},
      {"changed validator", "/file/300000", {1000, "\"v0\""}, 200, 0},
      {"server that ignores ranges", "/file-without-ranges/300000", {1000, "\"v1\""}, 200, 0},
  };
  const std::string whole = letters(kSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StringSink sink;
    const FetchResult result = client.fetch(url(c.path), c.resume, sink);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(sink.start.offset, c.offset);
    EXPECT_EQ(sink.start.length, kSize - c.offset);
    EXPECT_EQ(sink.start.etag, "\"v1\"");
    EXPECT_TRUE(sink.body == whole.substr(static_cast<std::size_t>(c.offset)));
  }
}

// A delta asks for bounded ranges, the first may start at byte 0.
TEST_F(WinHttpClientTest, FetchAsksForBoundedRanges) {
  WinHttpClient client(server_.ca);
  const std::string whole = letters(300000);
  const std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {{0, 1000}, {5000, 1}, {299990, 10}};
  for (const auto& [offset, length] : ranges) {
    SCOPED_TRACE(offset);
    test::StringSink sink;
    // An empty validator with a length asks for an exact range; {0, 1000} shows that a range from
    // byte 0 is still sent as a range and answered with 206.
    const FetchResult result = client.fetch(url("/file/300000"), ResumeFrom{offset, "", length}, sink);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(sink.start.status, 206);
    EXPECT_EQ(sink.start.offset, offset);
    EXPECT_EQ(sink.start.length, length);
    EXPECT_TRUE(sink.body == whole.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
  }
}

TEST_F(WinHttpClientTest, FetchFailuresSayWhetherARetryMayHelp) {
  // Built with kWaitMs as the first member of HttpTimeouts.
  WinHttpClient client(server_.ca, HttpTimeouts{kWaitMs});
  struct Case {
    const char* name;
    std::string path;
    ResumeFrom resume;
    FetchFailure failure;
    std::string error_start;
    std::string sink_failure = "";
  };
  // 503 and a stalled body are marked as failures a retry may fix, while 404 is not. A range that
  // starts elsewhere than asked is its own kind of failure. A sink error keeps the sink's own
  // text, and in every case last_error equals the result's error.
  const std::vector<Case> cases = {
      {"503", "/status/503", {}, FetchFailure::Transient, "download " + url("/status/503") + " returned HTTP 503"},
      {"404", "/status/404", {}, FetchFailure::Status, "download " + url("/status/404") + " returned HTTP 404"},
      {"stalled body", "/stall-body", {}, FetchFailure::Transient, "download interrupted for " + url("/stall-body")},
      {"range from elsewhere", "/wrong-range", {5, "\"v1\""}, FetchFailure::WrongRange,
       "download " + url("/wrong-range") + " answered a range from byte 0 instead of 5"},
      {"sink refuses", "/file/1000", {}, FetchFailure::Sink, "disk on fire", "disk on fire"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StringSink sink;
    sink.write_failure = c.sink_failure;
    const FetchResult result = client.fetch(url(c.path), c.resume, sink);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_THAT(result.error, StartsWith(c.error_start));
    EXPECT_EQ(client.last_error(), result.error);
  }
}

// Several threads fetch at once; a cancel ends every one of them.
TEST_F(WinHttpClientTest, ParallelFetchesAndTheirCancel) {
  WinHttpClient client(server_.ca);
  constexpr int kThreads = 4;
  std::vector<test::StringSink> sinks(kThreads);
  std::vector<FetchResult> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Four threads share one client; each needs its own sink and result slot.
    threads.emplace_back([&, i] { results[i] = client.fetch(url("/file/500000"), {}, sinks[i]); });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(results[i].ok) << results[i].error;
    EXPECT_TRUE(sinks[i].body == letters(500000));
  }

  threads.clear();
  const std::string body_tag = tag("parallel-body");
  const std::string headers_tag = tag("parallel-headers");
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Cleared inside the thread, before the fetch, so the first round's bodies are gone.
      sinks[i] = test::StringSink{};
      // Odd threads stall after the headers and even ones before them, so cancel() must end waits
      // in both steps.
      const std::string path = i % 2 ? "/stall-body/" + body_tag : "/stall-headers/" + headers_tag;
      results[i] = client.fetch(url(path), {}, sinks[i]);
    });
  }
  // Cancels only after all four requests have reached the server.
  EXPECT_TRUE(wait_until_seen({body_tag, headers_tag}, kThreads));
  client.cancel();
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i].failure, FetchFailure::Cancelled);
    EXPECT_EQ(results[i].error, "download cancelled by user");
  }
}

// A document the launcher keeps is asked for with its validators; a 304
// costs no body.
TEST_F(WinHttpClientTest, DocumentsAreRevalidatedWithTheHeldValidators) {
  WinHttpClient client(server_.ca);
  // Prefilled; a 304 must clear it.
  std::string body = "stale";
  DocumentAnswer answer;
  ASSERT_TRUE(client.get_document(url("/doc"), {}, body, 15, answer, kMaxTextResourceBytes)) << client.last_error();
  EXPECT_EQ(body, "document 1");
  EXPECT_FALSE(answer.not_modified);
  EXPECT_EQ(answer.validators.etag, "\"doc-1\"");
  EXPECT_EQ(answer.validators.last_modified, "Sun, 01 Nov 2026 08:49:37 GMT");
  // Sending back the validators just received makes the server answer 304: not_modified is set and
  // the body is empty.
  ASSERT_TRUE(client.get_document(url("/doc"), answer.validators, body, 15, answer, kMaxTextResourceBytes)) << client.last_error();
  EXPECT_TRUE(answer.not_modified);
  EXPECT_EQ(body, "");
  EXPECT_EQ(client.last_error(), "");
  // A body larger than the caller takes is refused.
  EXPECT_FALSE(client.get_document(url("/doc"), {}, body, 15, answer, 9));
  EXPECT_EQ(client.last_error(), "read GET body failed for " + url("/doc") + ": response larger than 9 bytes");
  // Held validators do not turn an error status into success.
  EXPECT_FALSE(client.get_document(url("/status/404"), {"\"x\"", ""}, body, 15, answer, kMaxTextResourceBytes));
  EXPECT_EQ(client.last_error(), "GET " + url("/status/404") + " returned HTTP 404 (Not Found)");
  // The fixture speaks HTTP/1.1: a connection per request.
  EXPECT_EQ(client.multiplexed_streams(url("/doc")), 1);
}

}  // namespace
}  // namespace zelvo::launcher
