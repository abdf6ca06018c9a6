/*
 * Checks CurlHttpClient against a local TLS test server, and against nginx over HTTP/2 where one
 * can be started. It covers the status rules and error texts of head, get and download, redirects
 * that leave HTTPS, progress and cancel, idle and overall time-outs, size and URL limits,
 * certificate checks, connection reuse and close-on-exec, and the fetch API with resumes, ranges,
 * failure classes and slow sinks. The fixture registers every route in its constructor and only
 * then starts the server. Routes that hold a request back wait on server_.wait_for_stop, so
 * stopping the server releases them. Handlers run on server threads, so the state they write
 * (last_headers_, doc_version_) is guarded by mutex_. A cancel stays in force until reset_cancel,
 * so each test that cancels resets it before making more requests.
 */
#include "net/curl_http_client.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "files/file_digest.hpp"
#include "tests/support/hostile_input.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/nginx_test_server.hpp"
#include "tests/support/string_sink.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_test_server.hpp"
#include "tests/support/wait.hpp"

namespace zelvo::launcher {
namespace {

using test::letters;
using test::StringSink;
using test::TempDir;
using test::TlsTestServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Requests whose time-out is not what a test is about get far more time
// than they need, so a busy machine never fails them.
constexpr int kTextSeconds = 60;
// head takes its wait in milliseconds while get takes seconds, so the two generous waits are kept
// as separate constants in those units.
constexpr int kHeadMs = 60000;
// The waits under test. A wait also bounds the connection's set-up, which a
// sanitizer build on a busy machine may take seconds for, hence their length.
// Whatever the server holds back, it holds back far longer (kStall), so the
// error text tells whether the client gave up by its own wait or was ended
// otherwise; no test times the client with a stopwatch beyond "not before
// its wait".
constexpr int kWaitMs = 10000;
// Six times kWaitMs: a client that stops after about 10 s must have stopped by its own wait, and
// its error text says so.
constexpr std::chrono::seconds kStall{60};
// Pieces far more often than a download's wait, and more of them than fit
// in one wait.
constexpr int kSteadyWaitMs = 10000;
// 110 pieces with a 100 ms pause before each piece but the first make 109 pauses, about 10.9 s,
// which is longer than the 10 s wait; yet no single gap comes near it.
constexpr std::size_t kSteadyPieces = 110;
constexpr std::chrono::milliseconds kSteadyPause{100};

class CurlHttpClientTest : public ::testing::Test {
 protected:
  CurlHttpClientTest() {
    auto& s = server_.server();
    // The captured digits become the status, and the fixed body lets tests see whether an error
    // page leaks into a caller's body or file.
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("status body", "text/plain");
    });
    // Stores the request headers for the header checks; the lock is needed because the test thread
    // reads them.
    s.Get("/text", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      last_headers_ = req.headers;
      res.set_content("hello", "text/plain");
    });
    s.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(big_, "application/octet-stream");
    });
    // Sends big_ in pieces of 50,000 bytes with no Content-Length, so a download sees a total of
    // -1; the 3,145,851 bytes take 62 full pieces and one of 45,851 bytes.
    s.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [this](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset >= big_.size()) {
                                           sink.done();
                                           return true;
                                         }
                                         const std::size_t n = std::min<std::size_t>(
                                             50000, big_.size() - offset);
                                         sink.write(big_.data() + offset, n);
                                         return true;
                                       });
    });
    // 1000 bytes, then silence until the server stops (at most kStall).
    s.Get("/stall-body", [this](const httplib::Request&, httplib::Response& res) {
      // Announces 2000 bytes but sends only the first 1000, then blocks until the server stops;
      // returning false then ends the connection with the body short.
      res.set_content_provider(2000, "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                   sink.write(big_.data(), 1000);
                                   return true;
                                 }
                                 server_.wait_for_stop(kStall);
                                 return false;
                               });
    });
    s.Get("/stall-headers", [this](const httplib::Request&, httplib::Response& res) {
      server_.wait_for_stop(kStall);
      res.set_content("late", "text/plain");
    });
    // kSteadyPieces pieces kSteadyPause apart: the whole transfer outlasts a
    // wait of kSteadyWaitMs, no pause comes near it.
    s.Get("/slow-steady", [this](const httplib::Request&, httplib::Response& res) {
      // Announces 11,000 bytes and writes 100 at each offset; a pause that ends because the server
      // is stopping returns false and cuts the transfer.
      res.set_content_provider(kSteadyPieces * 100, "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0 &&
                                     server_.wait_for_stop(kSteadyPause))
                                   return false;
                                 sink.write(big_.data() + offset, 100);
                                 return true;
                               });
    });
    // One byte, then one more after each pause, count bytes in all.
    auto drip = [this](std::chrono::milliseconds pause, std::size_t count) {
      return [this, pause, count](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "text/plain", [this, pause, count](std::size_t offset, httplib::DataSink& sink) {
              if (offset == count) {
                sink.done();
                return true;
              }
              if (offset > 0 && server_.wait_for_stop(pause)) return false;
              return sink.write("x", 1);
            });
      };
    };
    // /drip sends a byte and then waits for kStall, a transfer stuck after data began; /drip-fast
    // sends 100 bytes 100 ms apart, about 9.9 s in all, never idle for long.
    s.Get("/drip", drip(kStall, 4));
    s.Get("/drip-fast", drip(std::chrono::milliseconds(100), 100));
    // A body without end, as fast as the client takes it.
    s.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      // Writes 1 MiB from the start of big_ on every call and never calls done, so only the client
      // can end it.
      res.set_chunked_content_provider("application/json",
                                       [this](std::size_t, httplib::DataSink& sink) {
                                         return sink.write(big_.data(), 1 << 20);
                                       });
    });
    // Announces one byte more than a text resource may hold.
    s.Get("/too-long", [this](const httplib::Request&, httplib::Response& res) {
      // Each write is the whole of big_, or the remainder up to one byte past
      // kMaxTextResourceBytes, which is also the announced length.
      res.set_content_provider(kMaxTextResourceBytes + 1, "application/json",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 const std::size_t n = std::min<std::size_t>(
                                     big_.size(), kMaxTextResourceBytes + 1 - offset);
                                 return sink.write(big_.data(), n);
                               });
    });
    // Serves big_ with the ETag "v1" and honours Range requests; the variant below passes false
    // and answers every request with the whole file.
    s.Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
      test::answer_file(req, res, big_, "\"v1\"");
    });
    s.Get("/file-without-ranges", [this](const httplib::Request& req, httplib::Response& res) {
      test::answer_file(req, res, big_, "\"v1\"", false);
    });
    // A range that starts elsewhere than asked.
    s.Get("/wrong-range", [](const httplib::Request& req, httplib::Response& res) {
      // Clearing the parsed ranges keeps httplib from slicing the content itself, so the fixed 206
      // from byte 0 goes out whatever range was asked for.
      const_cast<httplib::Ranges&>(req.ranges).clear();
      res.status = 206;
      res.set_header("Content-Range", "bytes 0-9/100");
      res.set_content("0123456789", "application/octet-stream");
    });
    // Announces the whole file, sends a tenth and closes the connection.
    s.Get("/cut", [this](const httplib::Request&, httplib::Response& res) {
      // Announces the full 3,145,851 bytes, writes a tenth (314,585 bytes) on the first call and
      // returns false on the next, which closes the connection.
      res.set_content_provider(big_.size(), "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 return sink.write(big_.data(), big_.size() / 10);
                               });
    });
    // A document as a static server gives it: validators, and a 304 to a
    // request that names the current version.
    s.Get("/doc", [this](const httplib::Request& req, httplib::Response& res) {
      // The lock guards both the header capture and doc_version_, which the revalidation test
      // bumps while the server runs.
      std::lock_guard<std::mutex> lock(mutex_);
      last_headers_ = req.headers;
      const std::string etag = "\"doc-" + std::to_string(doc_version_) + "\"";
      const std::string modified = "Sun, 0" + std::to_string(doc_version_) + " Nov 2026 08:49:37 GMT";
      res.set_header("ETag", etag);
      res.set_header("Last-Modified", modified);
      // Only an exact ETag match earns a 304; If-Modified-Since is recorded with the other headers
      // but not consulted.
      if (req.get_header_value("If-None-Match") == etag) {
        res.status = 304;
        return;
      }
      res.set_content("document " + std::to_string(doc_version_), "application/json");
    });
    server_.start();
  }

  // The idle wait is kWaitMs here, so timeout error texts can name that number.
  CurlHttpClient make_client(const std::string& ca_file) {
    return CurlHttpClient(ca_file, HttpTimeouts{kWaitMs});
  }

  // 3,145,851 bytes: enough for several progress calls and several 50,000-byte chunks.
  std::string big_ = letters(3 * 1024 * 1024 + 123);
  TlsTestServer server_;
  TempDir dir_;
  std::mutex mutex_;
  httplib::Headers last_headers_;
  int doc_version_ = 1;
};

// head accepts 404 as a valid answer but not 500, while get and download accept only success; the
// code 418 has no reason phrase in the client's table and shows as "HTTP error".
TEST_F(CurlHttpClientTest, StatusRulesPerOperation) {
  CurlHttpClient client(server_.ca_file());
  struct Case {
    std::string op;
    int status;
    bool ok;
    std::string message;  // with the URL in place of "URL"
  };
  const std::vector<Case> cases = {
      {"head", 200, true, ""},
      {"head", 404, true, ""},
      {"head", 500, false, "HEAD URL returned HTTP 500 (Internal Server Error)"},
      {"get", 200, true, ""},
      {"get", 418, false, "GET URL returned HTTP 418 (HTTP error)"},
      {"get", 404, false, "GET URL returned HTTP 404 (Not Found)"},
      {"download", 503, false, "download URL returned HTTP 503 (Service Unavailable)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + " " + std::to_string(c.status));
    const std::string url = server_.url("/status/" + std::to_string(c.status));
    const std::string file = dir_.file(c.op + std::to_string(c.status));
    // body starts non-empty, so a failed get must be seen to clear it.
    std::string body = "stale";
    bool ok = false;
    if (c.op == "head") ok = client.head(url, kHeadMs);
    if (c.op == "get") ok = client.get(url, body, kTextSeconds);
    if (c.op == "download") ok = client.download(url, file, {});
    EXPECT_EQ(ok, c.ok);
    std::string expected = c.message;
    // Only the first "URL" in the template is replaced, which is enough because each message
    // contains it once.
    if (const auto at = expected.find("URL"); at != std::string::npos) expected.replace(at, 3, url);
    EXPECT_EQ(client.last_error(), expected);
    if (c.op == "get") {
      EXPECT_EQ(body, c.ok ? "status body" : "");
    }
    // A refused download writes no file, not even the error page.
    if (c.op == "download") {
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
}

TEST_F(CurlHttpClientTest, SendsUserAgentAndNoCacheHeaders) {
  CurlHttpClient client(server_.ca_file());
  std::string body;
  ASSERT_TRUE(client.get(server_.url("/text"), body, kTextSeconds)) << client.last_error();
  EXPECT_EQ(body, "hello");
  std::lock_guard<std::mutex> lock(mutex_);
  auto header = [this](const char* name) {
    const auto it = last_headers_.find(name);
    return it == last_headers_.end() ? std::string("<none>") : it->second;
  };
  // Every request carries the launcher's User-Agent and asks caches along the way not to answer
  // from stored copies.
  EXPECT_EQ(header("User-Agent"), "ZelvoLauncher/1.0");
  EXPECT_EQ(header("Cache-Control"), "no-cache");
  EXPECT_EQ(header("Pragma"), "no-cache");
}

// The launcher's content must not travel in the clear once it left over HTTPS:
// every redirect to HTTP is refused, however it is spelled or reached, and
// the log names it; redirects that stay on HTTPS (or start on HTTP) are followed.
TEST_F(CurlHttpClientTest, RedirectsFromHttpsToHttpAreRefused) {
  // A second server speaks plain HTTP; its /to-https sends the client to the HTTPS /to-http,
  // giving the chain HTTP -> HTTPS -> HTTP.
  TlsTestServer plain(TlsTestServer::Scheme::Http);
  plain.server().Get("/target", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("over plain http", "text/plain");
  });
  plain.server().Get("/to-https", [this](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server_.url("/to-http"), 302);
  });
  plain.start();
  const std::string http_target = plain.url("/target");
  const std::string upper = "HTTP" + http_target.substr(4);
  auto redirect = [this](const char* path, std::string location, int status = 302) {
    server_.server().Get(path, [location, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", location);
    });
  };
  redirect("/to-http", http_target);
  redirect("/to-http-301", http_target, 301);
  redirect("/to-http-upper", upper);
  // A relative Location resolves against the HTTPS origin and must be followed.
  redirect("/to-https", "/text");
  redirect("/to-https-absolute", server_.url("/text"));
  CurlHttpClient client(server_.ca_file());

  struct Case {
    std::string start;
    std::string refused_to;  // empty: followed to the answer "hello" or "over plain http"
  };
  const std::vector<Case> cases = {
      {server_.url("/to-http"), http_target},
      {server_.url("/to-http-301"), http_target},
      {server_.url("/to-http-upper"), http_target},
      {plain.url("/to-https"), http_target},  // HTTP -> HTTPS -> HTTP
      {server_.url("/to-https"), ""},
      {server_.url("/to-https-absolute"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    for (const std::string op : {"GET", "HEAD", "download"}) {
      SCOPED_TRACE(op);
      test::LogCapture log;
      const std::string file = dir_.file("redirected.txt");
      // The file is removed before each operation, so the final exists check sees only what this
      // operation wrote.
      std::filesystem::remove(file);
      std::string body;
      bool ok = false;
      if (op == "GET") ok = client.get(c.start, body, kTextSeconds);
      if (op == "HEAD") ok = client.head(c.start, kHeadMs);
      if (op == "download") ok = client.download(c.start, file, {});
      // A redirect that stays on HTTPS must reach "hello"; only GET has a body to compare.
      if (c.refused_to.empty()) {
        EXPECT_TRUE(ok) << client.last_error();
        if (op == "GET") {
          EXPECT_EQ(body, "hello");
        }
        continue;
      }
      EXPECT_FALSE(ok);
      EXPECT_THAT(client.last_error(),
                  HasSubstr("refused redirect from HTTPS to " + c.refused_to));
      EXPECT_TRUE(log.contains("http: refused redirect from "));
      EXPECT_TRUE(log.contains(" to " + c.refused_to + " (HTTPS to HTTP)"));
      EXPECT_EQ(body, "");
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
  // The plain server sees only its /to-https route (GET, HEAD, and GET again for the download);
  // /target is never requested, so the client refuses the hop before it connects.
  EXPECT_EQ(plain.requests(), (std::vector<std::string>{"GET /to-https", "HEAD /to-https",
                                                        "GET /to-https"}))
      << "nothing was fetched from the plain HTTP target";
}

// Content-Length gives the total, and the chunked route, which has none, gives -1; got must rise
// strictly with each call and end at the file's size.
TEST_F(CurlHttpClientTest, DownloadReportsTotalOrMinusOne) {
  CurlHttpClient client(server_.ca_file());
  for (const auto& [path, total] : {std::pair{"/big", static_cast<std::int64_t>(big_.size())},
                                    std::pair{"/chunked", std::int64_t{-1}}}) {
    SCOPED_TRACE(path);
    const std::string file = dir_.file("out.bin");
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    ASSERT_TRUE(client.download(server_.url(path), file, [&](std::int64_t got, std::int64_t all) {
      calls.emplace_back(got, all);
      return true;
    })) << client.last_error();
    EXPECT_EQ(test::read_text_file(file), big_);
    ASSERT_FALSE(calls.empty());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].second, total);
      if (i > 0) {
        EXPECT_GT(calls[i].first, calls[i - 1].first);
      }
    }
    EXPECT_EQ(calls.back().first, static_cast<std::int64_t>(big_.size()));
    EXPECT_EQ(client.last_error(), "");
  }
}

// Returning false from the first progress call stops the transfer, and the file then holds exactly
// the bytes that call reported.
TEST_F(CurlHttpClientTest, CancelledDownloadKeepsExactlyTheFirstChunk) {
  CurlHttpClient client(server_.ca_file());
  const std::string file = dir_.file("partial.bin");
  std::int64_t first = -1;
  EXPECT_FALSE(client.download(server_.url("/big"), file, [&](std::int64_t got, std::int64_t) {
    first = got;
    return false;
  }));
  EXPECT_EQ(client.last_error(), "download cancelled by user");
  ASSERT_GT(first, 0);
  ASSERT_LT(first, static_cast<std::int64_t>(big_.size()));
  EXPECT_EQ(test::read_text_file(file), big_.substr(0, static_cast<std::size_t>(first)));
}

// The error text names the 1000 bytes that did arrive and the wait in milliseconds, and the file
// keeps those bytes.
TEST_F(CurlHttpClientTest, DownloadFailsAfterOneWaitWithoutData) {
  CurlHttpClient client = make_client(server_.ca_file());
  const std::string file = dir_.file("stall.bin");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.download(server_.url("/stall-body"), file, {}));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(client.last_error(),
            "download interrupted for " + server_.url("/stall-body") +
                " after 1000 byte(s): Operation timed out: no data received for " +
                std::to_string(kWaitMs) + " ms");
  EXPECT_EQ(test::read_text_file(file), big_.substr(0, 1000));
  // Only a lower bound is checked: the client must not give up before its wait.
  EXPECT_GE(took, std::chrono::milliseconds(kWaitMs));
}

// The wait counts idle time, not the whole transfer: about 10.9 s of steady 100-byte pieces
// outlast the 10 s wait and still succeed.
TEST_F(CurlHttpClientTest, DownloadThatKeepsReceivingIsNotCut) {
  CurlHttpClient client(server_.ca_file(), HttpTimeouts{kSteadyWaitMs});
  const std::string file = dir_.file("steady.bin");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(client.download(server_.url("/slow-steady"), file, {})) << client.last_error();
  EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kSteadyWaitMs));
  EXPECT_EQ(test::read_text_file(file), big_.substr(0, kSteadyPieces * 100));
}

// Each ends by its own time-out, long before the server would answer.
TEST_F(CurlHttpClientTest, GetAndHeadWaitsAreBounded) {
  CurlHttpClient client(server_.ca_file());
  std::string body;
  EXPECT_FALSE(client.get(server_.url("/stall-body"), body, kWaitMs / 1000));
  EXPECT_EQ(client.last_error(), "read GET body failed for " + server_.url("/stall-body") +
                                     ": Operation timed out: no data received for " +
                                     std::to_string(kWaitMs) + " ms");
  EXPECT_FALSE(client.head(server_.url("/stall-headers"), kWaitMs));
  EXPECT_THAT(client.last_error(),
              StartsWith("receive HEAD response failed for " + server_.url("/stall-headers") +
                         ": Operation timed out"));
}

TEST_F(CurlHttpClientTest, ConnectionRefusedIsASendFailure) {
  CurlHttpClient client(server_.ca_file());
  // Nothing listens at the refused address, so every operation fails while sending, and each error
  // text names its own operation.
  const std::string url = test::refused_base_url() + "/launcher/ping.txt";
  std::string body;
  EXPECT_FALSE(client.get(url, body, kTextSeconds));
  EXPECT_THAT(client.last_error(), StartsWith("send GET failed for " + url + ": "));
  EXPECT_FALSE(client.head(url, kHeadMs));
  EXPECT_THAT(client.last_error(), StartsWith("send HEAD failed for " + url + ": "));
  EXPECT_FALSE(client.download(url, dir_.file("x"), {}));
  EXPECT_THAT(client.last_error(), StartsWith("send download failed for " + url + ": "));
}

TEST_F(CurlHttpClientTest, UrlLimitsAndBadUrlsFailAtSetUp) {
  CurlHttpClient client(server_.ca_file());
  // 2047 characters of path and query pass: "/" plus 2046; "/p?" plus 2044 is also 2047, and one
  // more character in either gives 2048 and fails.
  const std::string longest_path = "/" + std::string(2046, 'p');
  const std::string too_long = "path and query longer than 2047 characters";
  struct Case {
    std::string url;
    std::string reason;  // empty: the set-up passes
  };
  const std::vector<Case> cases = {
      {server_.url(longest_path), ""},
      {server_.url("/p?" + std::string(2044, 'q')), ""},
      {server_.url(longest_path + "q"), too_long},
      {server_.url("/p?" + std::string(2045, 'q')), too_long},
      {"https://" + std::string(256, 'h') + "/x", "host name longer than 255 characters"},
      {"not a url", "Bad scheme"},
      {"ftp://127.0.0.1/file", "Unsupported protocol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 40) + " length " + std::to_string(c.url.size()));
    std::string body;
    EXPECT_FALSE(client.get(c.url, body, kTextSeconds));
    // A URL that passes the set-up reaches the server, which answers 404 for these unknown paths,
    // so the failure comes from the status.
    if (c.reason.empty()) {
      EXPECT_EQ(client.last_error(),
                ("GET " + c.url + " returned HTTP 404 (Not Found)").substr(0, 767));
      continue;
    }
    // Messages are cut to 767 bytes, as long URLs would otherwise flood the log.
    for (const std::string op : {"GET", "HEAD", "download"}) {
      bool ok = true;
      if (op == "GET") ok = client.get(c.url, body, kTextSeconds);
      if (op == "HEAD") ok = client.head(c.url, kHeadMs);
      if (op == "download") ok = client.download(c.url, dir_.file("x"), {});
      EXPECT_FALSE(ok);
      EXPECT_EQ(client.last_error(),
                ("cannot open " + op + " request for " + c.url + ": " + c.reason).substr(0, 767));
    }
  }
}

TEST_F(CurlHttpClientTest, FileFailuresNameThePath) {
  CurlHttpClient client(server_.ca_file());
  const std::string missing = dir_.file("no/such/folder/file.bin");
  // The missing folder is reported with the path and the system's text; /dev/full then shows a
  // write error after zero bytes.
  EXPECT_FALSE(client.download(server_.url("/big"), missing, {}));
  EXPECT_EQ(client.last_error(), "cannot create file " + missing +
                                     ": No such file or directory (check free disk space and "
                                     "write permissions)");

  EXPECT_FALSE(client.download(server_.url("/big"), "/dev/full", {}));
  EXPECT_EQ(client.last_error(),
            "cannot write to /dev/full after 0 byte(s): No space left on device (disk full?)");
}

TEST_F(CurlHttpClientTest, CertificatesAreVerified) {
  std::string body;
  // With no CA file, the test server's certificate, signed by the test CA, fails verification.
  CurlHttpClient without_ca;
  EXPECT_FALSE(without_ca.get(server_.url("/text"), body, kTextSeconds));
  EXPECT_THAT(without_ca.last_error(), StartsWith("send GET failed for " + server_.url("/text")));
  EXPECT_THAT(without_ca.last_error(), HasSubstr("certificate"));

  CurlHttpClient with_ca(server_.ca_file());
  EXPECT_TRUE(with_ca.get(server_.url("/text"), body, kTextSeconds)) << with_ca.last_error();
  // The certificate names 127.0.0.1 and localhost.
  const std::string by_name = "https://localhost:" + std::to_string(server_.port()) + "/text";
  EXPECT_TRUE(with_ca.get(by_name, body, kTextSeconds)) << with_ca.last_error();
}

TEST_F(CurlHttpClientTest, OperatorCaIsTrustedNextToTheSystemStore) {
  // "system" stands for the machine's trust store: it knows only this server's CA.
  TlsTestServer system_signed;
  system_signed.server().Get("/text", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("system", "text/plain");
  });
  system_signed.start();
  std::string body;

  // No operator CA and only the second server's CA as the system store: that server is reached,
  // and the fixture's server fails.
  CurlHttpClient system_only({}, {}, system_signed.ca_file());
  EXPECT_TRUE(system_only.get(system_signed.url("/text"), body, kTextSeconds))
      << system_only.last_error();
  EXPECT_FALSE(system_only.get(server_.url("/text"), body, kTextSeconds));

  // With both CAs, each server's certificate verifies, so the operator CA works alongside the
  // store rather than replacing it.
  CurlHttpClient both(server_.ca_file(), {}, system_signed.ca_file());
  EXPECT_TRUE(both.get(system_signed.url("/text"), body, kTextSeconds)) << both.last_error();
  EXPECT_EQ(body, "system");
  EXPECT_TRUE(both.get(server_.url("/text"), body, kTextSeconds)) << both.last_error();
  EXPECT_EQ(body, "hello");
}

TEST_F(CurlHttpClientTest, RequestsShareOneConnection) {
  CurlHttpClient client(server_.ca_file());
  std::string body;
  // Eight requests of three kinds (five GETs, a HEAD, a download, one more GET) must all go over a
  // single kept-alive connection.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(client.get(server_.url("/text"), body, kTextSeconds));
  ASSERT_TRUE(client.head(server_.url("/status/404"), kHeadMs));
  ASSERT_TRUE(client.download(server_.url("/big"), dir_.file("k.bin"), {}));
  ASSERT_TRUE(client.get(server_.url("/text"), body, kTextSeconds));
  EXPECT_EQ(server_.requests().size(), 8u);
  EXPECT_EQ(server_.connections(), 1u);
}

// The descriptors of this process connected to port on 127.0.0.1, with
// whether each is close-on-exec.
std::vector<bool> connections_to(int port) {
  // Scans this process's open descriptors and keeps those whose peer is an IPv4 socket on the
  // given port; files, pipes and listening sockets fail getpeername and are skipped.
  std::vector<bool> close_on_exec;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return close_on_exec;
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    // Skips "." and ".." and the descriptor that the directory listing itself holds open.
    if (entry->d_name[0] == '.' || fd == ::dirfd(dir)) continue;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
        peer.sin_family == AF_INET && ntohs(peer.sin_port) == port) {
      close_on_exec.push_back((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    }
  }
  ::closedir(dir);
  return close_on_exec;
}

// A game started meanwhile must not inherit the connection to the CDN.
TEST_F(CurlHttpClientTest, ConnectionsAreCloseOnExec) {
  CurlHttpClient client(server_.ca_file());
  std::string body;
  ASSERT_TRUE(client.get(server_.url("/text"), body, kTextSeconds));
  // The server's accepted socket also lives in this process, but its peer is the client's
  // ephemeral port, so only the client's connection matches, and it must carry FD_CLOEXEC.
  EXPECT_EQ(connections_to(server_.port()), std::vector<bool>{true}) << "the kept-alive connection";
}

// Whatever the server does, a cancel ends the transfer (the server would
// hold it for a minute, the time-outs are as long); later ones fail at once
// until the cancel is reset.
TEST_F(CurlHttpClientTest, CancelEndsAnyTransfer) {
  CurlHttpClient client(server_.ca_file());
  struct Case {
    std::string op;
    std::string path;
    std::string message;  // with the URL in place of "URL"
  };
  const std::vector<Case> cases = {
      {"GET", "/drip", "GET URL cancelled"},
      {"GET", "/stall-headers", "GET URL cancelled"},
      {"HEAD", "/stall-headers", "HEAD URL cancelled"},
      {"download", "/drip", "download cancelled by user"},
      {"download", "/stall-body", "download cancelled by user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + " " + c.path);
    const std::string url = server_.url(c.path);
    std::string expected = c.message;
    if (const auto at = expected.find("URL"); at != std::string::npos) expected.replace(at, 3, url);
    // Runs the case's operation; download gets a progress callback that never stops it, so only
    // the cancel can end it.
    auto run = [&] {
      std::string body;
      if (c.op == "GET") return client.get(url, body, kTextSeconds);
      if (c.op == "HEAD") return client.head(url, kHeadMs);
      return client.download(url, dir_.file("cancelled.bin"), [](std::int64_t, std::int64_t) {
        return true;
      });
    };
    // The request count before the call lets the wait below know when the server holds this
    // request.
    const std::size_t asked = server_.requests().size();
    bool ok = true;
    // The transfer blocks, so it runs on its own thread while this thread calls cancel.
    std::thread transfer([&] { ok = run(); });
    // Cancelled while the server holds the request.
    EXPECT_TRUE(test::wait_until([&] { return server_.requests().size() > asked; }));
    client.cancel();
    transfer.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(client.last_error(), expected);

    // Without reset_cancel, a new call fails at once with the same message.
    EXPECT_FALSE(run()) << "still cancelled";
    EXPECT_EQ(client.last_error(), expected);
    client.reset_cancel();
  }
  std::string body;
  EXPECT_TRUE(client.get(server_.url("/text"), body, kTextSeconds)) << client.last_error();
  EXPECT_EQ(body, "hello");
}

// A text request that keeps receiving a byte now and then still ends.
TEST_F(CurlHttpClientTest, TextRequestsHaveAnOverallDeadline) {
  // The second timeout is an overall limit for text requests: /drip-fast takes about 9.9 s with
  // 100 ms gaps, far under the 10 s idle wait, yet it is cut at 1500 ms.
  CurlHttpClient client(server_.ca_file(), HttpTimeouts{kSteadyWaitMs, 1500});
  std::string body;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.get(server_.url("/drip-fast"), body, kTextSeconds));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(client.last_error(), "read GET body failed for " + server_.url("/drip-fast") +
                                     ": Operation timed out: no complete answer within 1500 ms");
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  // A download is never cut for its length.
  EXPECT_TRUE(client.download(server_.url("/slow-steady"), dir_.file("slow.bin"), {}));
}

// Both the endless chunked body and the announced length of 64 MiB plus one are refused, and body
// ends empty.
TEST_F(CurlHttpClientTest, TextBodiesStopAt64MiB) {
  CurlHttpClient client(server_.ca_file());
  for (const char* path : {"/endless", "/too-long"}) {
    SCOPED_TRACE(path);
    std::string body;
    EXPECT_FALSE(client.get(server_.url(path), body, kTextSeconds));
    EXPECT_EQ(client.last_error(),
              "read GET body failed for " + server_.url(path) + ": response larger than 64 MiB");
    EXPECT_EQ(body, "");
  }
  // Files have no such limit.
  EXPECT_TRUE(client.download(server_.url("/too-long"), dir_.file("long.bin"), {}));
  // A download of the same route succeeds and writes all 64 MiB plus one byte.
  EXPECT_EQ(std::filesystem::file_size(dir_.file("long.bin")), kMaxTextResourceBytes + 1);
}

}  // namespace
}  // namespace zelvo::launcher

namespace zelvo::launcher {
namespace {

// A resumed request asks for the rest of the file; the server's answer says
// whether it sent that rest or the whole file again.
TEST_F(CurlHttpClientTest, FetchAsksForTheRestGuardedByTheValidator) {
  // Each case sets the resume offset and validator; the sink's start must report what the server
  // actually sent, so 200 means the whole file again from offset 0.
  CurlHttpClient client(server_.ca_file());
  struct Case {
    const char* name;
    std::string path;
    ResumeFrom resume;
    int status;
    std::int64_t offset;
  };
  const std::int64_t size = static_cast<std::int64_t>(big_.size());
  const std::vector<Case> cases = {
      {"whole file", "/file", {}, 200, 0},
      {"range with the same validator", "/file", {1000, "\"v1\""}, 206, 1000},
      {"range without a validator", "/file", {size - 1, ""}, 206, size - 1},
      {"changed validator", "/file", {1000, "\"v0\""}, 200, 0},
      {"server that ignores ranges", "/file-without-ranges", {1000, "\"v1\""}, 200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSink sink;
    const FetchResult result = client.fetch(server_.url(c.path), c.resume, sink);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.failure, FetchFailure::None);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.start.status, c.status);
    EXPECT_EQ(sink.start.offset, c.offset);
    // The announced length is what remains from the offset: size - 1 for the last-byte resume.
    EXPECT_EQ(sink.start.length, size - c.offset);
    EXPECT_EQ(sink.start.etag, "\"v1\"");
    EXPECT_TRUE(sink.body == big_.substr(static_cast<std::size_t>(c.offset)));
  }
}

// A delta asks for bounded ranges, the first may start at byte 0; a server
// that ignores ranges sends the whole file, which its start tells.
TEST_F(CurlHttpClientTest, FetchAsksForBoundedRanges) {
  // The third ResumeFrom member bounds the range; {size - 10, 10} asks for exactly the last ten
  // bytes.
  CurlHttpClient client(server_.ca_file());
  const std::int64_t size = static_cast<std::int64_t>(big_.size());
  const std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {{0, 1000}, {5000, 1}, {size - 10, 10}};
  for (const auto& [offset, length] : ranges) {
    SCOPED_TRACE(offset);
    StringSink sink;
    const FetchResult result = client.fetch(server_.url("/file"), ResumeFrom{offset, "", length}, sink);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(sink.start.status, 206);
    EXPECT_EQ(sink.start.offset, offset);
    EXPECT_EQ(sink.start.length, length);
    EXPECT_TRUE(sink.body == big_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
  }
  StringSink whole;
  // A server that ignores ranges answers 200 from offset 0 with the whole file, so the caller must
  // read start rather than assume its range.
  ASSERT_TRUE(client.fetch(server_.url("/file-without-ranges"), ResumeFrom{0, "", 1000}, whole).ok);
  EXPECT_EQ(whole.start.status, 200);
  EXPECT_EQ(whole.start.offset, 0);
  EXPECT_TRUE(whole.body == big_);
}

TEST_F(CurlHttpClientTest, FetchFailuresSayWhetherARetryMayHelp) {
  CurlHttpClient client = make_client(server_.ca_file());
  struct Case {
    const char* name;
    std::string url;
    ResumeFrom resume;
    FetchFailure failure;
    std::string error_start;  // with the URL in place of "URL"
    // A non-empty sink_failure makes the sink refuse writes with that text, which then becomes the
    // fetch's error.
    std::string sink_failure = "";
  };
  // Refused connections count as NodeDown, a 503 or a cut or stalled body as Transient, a 404 as
  // Status, a misplaced range as WrongRange, and a refusing sink as Sink.
  const std::vector<Case> cases = {
      {"refused connection", test::refused_base_url() + "/x", {}, FetchFailure::NodeDown, "send download failed for URL: "},
      {"503", server_.url("/status/503"), {}, FetchFailure::Transient, "download URL returned HTTP 503 (Service Unavailable)"},
      {"404", server_.url("/status/404"), {}, FetchFailure::Status, "download URL returned HTTP 404 (Not Found)"},
      {"cut body", server_.url("/cut"), {}, FetchFailure::Transient, "download interrupted for URL after "},
      {"stalled body", server_.url("/stall-body"), {}, FetchFailure::Transient, "download interrupted for URL after 1000 byte(s): "},
      {"range from elsewhere", server_.url("/wrong-range"), {5, "\"v1\""}, FetchFailure::WrongRange,
       "download URL answered a range from byte 0 instead of 5"},
      {"sink refuses", server_.url("/file"), {}, FetchFailure::Sink, "disk on fire", "disk on fire"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSink sink;
    sink.write_failure = c.sink_failure;
    const FetchResult result = client.fetch(c.url, c.resume, sink);
    std::string expected = c.error_start;
    if (const auto at = expected.find("URL"); at != std::string::npos) expected.replace(at, 3, c.url);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_THAT(result.error, StartsWith(expected));
    EXPECT_EQ(client.last_error(), result.error);
  }
}

// Several threads fetch at once, each on a connection of its own, and the
// next round reuses those connections.
TEST_F(CurlHttpClientTest, ParallelFetchesReuseTheirConnections) {
  // The first round's connections stay open however slowly it ends (the
  // fixture's server closes an idle one after 1 s); the client below closes
  // them before the server stops.
  server_.server().set_keep_alive_timeout(30);
  CurlHttpClient client(server_.ca_file());
  constexpr int kThreads = 4;
  for (int round = 0; round < 2; ++round) {
    std::vector<StringSink> sinks(kThreads);
    std::vector<FetchResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // Each thread has its own sink and result slot; only the client is shared.
      threads.emplace_back([&, i] { results[i] = client.fetch(server_.url("/file"), {}, sinks[i]); });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
      EXPECT_TRUE(results[i].ok) << results[i].error;
      EXPECT_TRUE(sinks[i].body == big_);
    }
  }
  EXPECT_EQ(server_.requests().size(), 2u * kThreads);
  // Eight requests on at most four connections means the second round reused the first round's.
  EXPECT_LE(server_.connections(), static_cast<std::size_t>(kThreads));
}

TEST_F(CurlHttpClientTest, CancelEndsEveryParallelFetch) {
  CurlHttpClient client(server_.ca_file());
  constexpr int kThreads = 4;
  std::vector<StringSink> sinks(kThreads);
  std::vector<FetchResult> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Even threads stall before headers and odd ones mid-body, so the cancel must reach both
      // states.
      results[i] = client.fetch(server_.url(i % 2 ? "/stall-body" : "/stall-headers"), {}, sinks[i]);
    });
  }
  // Cancelling only once all four requests have arrived ensures that each fetch is inside its
  // transfer.
  EXPECT_TRUE(test::wait_until([&] { return server_.requests().size() == kThreads; }));
  client.cancel();
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_FALSE(results[i].ok);
    EXPECT_EQ(results[i].failure, FetchFailure::Cancelled);
    EXPECT_EQ(results[i].error, "download cancelled by user");
  }
}

// A document the launcher keeps is asked for with its validators; a 304
// costs no body, and a changed document comes whole with its new ones.
TEST_F(CurlHttpClientTest, DocumentsAreRevalidatedWithTheHeldValidators) {
  CurlHttpClient client(server_.ca_file());
  const std::string url = server_.url("/doc");
  std::string body = "stale";
  DocumentAnswer answer;
  // The first call holds no validators, so it sends no If-None-Match; the answer returns the
  // server's ETag and Last-Modified.
  ASSERT_TRUE(client.get_document(url, {}, body, 5, answer, kMaxTextResourceBytes)) << client.last_error();
  EXPECT_EQ(body, "document 1");
  EXPECT_FALSE(answer.not_modified);
  EXPECT_EQ(answer.validators.etag, "\"doc-1\"");
  EXPECT_EQ(answer.validators.last_modified, "Sun, 01 Nov 2026 08:49:37 GMT");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(last_headers_.count("If-None-Match"), 0u);
    EXPECT_EQ(last_headers_.find("Cache-Control")->second, "no-cache");
  }

  const DocumentValidators held = answer.validators;
  ASSERT_TRUE(client.get_document(url, held, body, 5, answer, kMaxTextResourceBytes)) << client.last_error();
  EXPECT_TRUE(answer.not_modified);
  // A 304 leaves body empty and last_error clear.
  EXPECT_EQ(body, "");
  EXPECT_EQ(client.last_error(), "");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(last_headers_.find("If-None-Match")->second, "\"doc-1\"");
    EXPECT_EQ(last_headers_.find("If-Modified-Since")->second, "Sun, 01 Nov 2026 08:49:37 GMT");
    EXPECT_EQ(last_headers_.find("Cache-Control")->second, "no-cache");
    // After the version bump, the held validators are stale, so the next call gets a 200 with the
    // new body and an ETag ending in 2.
    doc_version_ = 2;
  }
  ASSERT_TRUE(client.get_document(url, held, body, 5, answer, kMaxTextResourceBytes)) << client.last_error();
  EXPECT_FALSE(answer.not_modified);
  EXPECT_EQ(body, "document 2");
  EXPECT_EQ(answer.validators.etag, "\"doc-2\"");
  // A body larger than the caller takes is refused (here announced larger).
  EXPECT_FALSE(client.get_document(url, {}, body, 5, answer, 9));
  EXPECT_EQ(client.last_error(), "read GET body failed for " + url + ": response larger than 9 bytes");
  // Likewise one sent without a length, once its bytes pass the limit.
  EXPECT_FALSE(client.get_document(server_.url("/chunked"), {}, body, 5, answer, 1024));
  EXPECT_EQ(client.last_error(),
            "read GET body failed for " + server_.url("/chunked") + ": response larger than 1024 bytes");

  // The status rules of get stay.
  EXPECT_FALSE(client.get_document(server_.url("/status/404"), held, body, 5, answer, kMaxTextResourceBytes));
  EXPECT_EQ(client.last_error(), "GET " + server_.url("/status/404") + " returned HTTP 404 (Not Found)");
  // A server that speaks HTTP/1.1 only gets one request per connection.
  EXPECT_EQ(client.multiplexed_streams(url), 1);
}

// A consumer slower than the network holds up its own stream only: the
// transfer pauses while its bytes wait and every byte arrives once, in order.
TEST_F(CurlHttpClientTest, ASlowSinkGetsEveryByteInOrder) {
  // Sleeps 20 ms whenever a write crosses a multiple of 512 KiB, which happens 6 times over the
  // 3,145,851-byte file.
  struct SlowSink : StringSink {
    bool write(const char* data, std::size_t size) override {
      // A pause after every 512 KiB: the client's queue fills meanwhile.
      if ((body.size() + size) / (512 * 1024) != body.size() / (512 * 1024))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return StringSink::write(data, size);
    }
  };
  CurlHttpClient client(server_.ca_file());
  SlowSink sink;
  const FetchResult result = client.fetch(server_.url("/file"), {}, sink);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(sink.body == big_);
}

// Against Debian's nginx over HTTP/2: fetches running at once share a
// connection as streams, with ranges, validators and cancel as on HTTP/1.1.
class CurlHttp2Test : public ::testing::Test {
 protected:
  // Writes 64 files, a document and a sparse 1 GiB file before nginx starts over the folder;
  // without nginx the test is skipped with its reason.
  void SetUp() override {
    for (int i = 0; i < kFiles; ++i) {
      test::write_text_file(dir_.file("www/f" + std::to_string(i) + ".bin"), content(i));
    }
    test::write_text_file(dir_.file("www/doc.json"), "{\"v\":1}");
    test::make_sparse_file(dir_.file("www/huge.bin"), 1LL << 30);
    nginx_ = std::make_unique<test::NginxTestServer>(dir_.file("www"));
    if (!nginx_->available()) GTEST_SKIP() << nginx_->why_not();
  }

  // Sizes grow by 7919 bytes per file plus the index's digits; f9 is 72,272 bytes, so its
  // 1000-byte resume leaves 71,272.
  static std::string content(int i) { return letters(1000 + 7919 * i) + std::to_string(i); }

  static constexpr int kFiles = 64;
  TempDir dir_;
  std::unique_ptr<test::NginxTestServer> nginx_;
};

TEST_F(CurlHttp2Test, FetchesAtOnceAreStreamsOfOneConnection) {
  CurlHttpClient client(nginx_->ca_file());
  // Before any request, the client knows nothing about the host, so it reports a single stream.
  EXPECT_EQ(client.multiplexed_streams(nginx_->url("/f0.bin")), 1);  // nothing known yet
  std::vector<StringSink> sinks(kFiles);
  std::vector<FetchResult> results(kFiles);
  std::vector<std::thread> threads;
  for (int i = 0; i < kFiles; ++i) {
    threads.emplace_back([&, i] {
      results[i] = client.fetch(nginx_->url("/f" + std::to_string(i) + ".bin"), {}, sinks[i]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_TRUE(results[i].ok) << results[i].error;
    EXPECT_EQ(sinks[i].start.status, 200);
    EXPECT_TRUE(sinks[i].body == content(i)) << i;
  }
  std::set<std::string> connections;
  for (const std::string& line : nginx_->access_log(kFiles)) {
    EXPECT_THAT(line, HasSubstr(" HTTP/2.0 200 "));
    // The first field of each access log line serves as the connection's key; 64 requests on at
    // most two keys means they shared connections.
    connections.insert(line.substr(0, line.find(' ')));
  }
  EXPECT_LE(connections.size(), 2u);
  // The stream count is learned per host: kMaxStreams for the nginx host, and still 1 for a host
  // never contacted.
  EXPECT_EQ(client.multiplexed_streams(nginx_->url("/anything")), kMaxStreams);
  EXPECT_EQ(client.multiplexed_streams("https://other.example.org/"), 1);
}

TEST_F(CurlHttp2Test, RangesAndValidatorsHoldOnStreams) {
  CurlHttpClient client(nginx_->ca_file());
  const std::string url = nginx_->url("/f9.bin");
  StringSink whole;
  ASSERT_TRUE(client.fetch(url, {}, whole).ok);
  const std::string validator = whole.start.etag;
  ASSERT_FALSE(validator.empty());

  StringSink rest;
  ASSERT_TRUE(client.fetch(url, ResumeFrom{1000, validator}, rest).ok) << client.last_error();
  EXPECT_EQ(rest.start.status, 206);
  EXPECT_EQ(rest.start.offset, 1000);
  EXPECT_TRUE(rest.body == content(9).substr(1000));

  StringSink changed;
  // A validator that does not match gets the whole file with a 200 instead of the range.
  ASSERT_TRUE(client.fetch(url, ResumeFrom{1000, "\"another\""}, changed).ok);
  EXPECT_EQ(changed.start.status, 200);
  EXPECT_EQ(changed.start.offset, 0);
  EXPECT_TRUE(changed.body == content(9));

  StringSink bounded;
  ASSERT_TRUE(client.fetch(url, ResumeFrom{0, "", 100}, bounded).ok);
  EXPECT_EQ(bounded.start.status, 206);
  EXPECT_TRUE(bounded.body == content(9).substr(0, 100));

  StringSink missing;
  const FetchResult failed = client.fetch(nginx_->url("/missing.bin"), {}, missing);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.failure, FetchFailure::Status);
  EXPECT_EQ(failed.error, "download " + nginx_->url("/missing.bin") + " returned HTTP 404 (Not Found)");

  std::string body;
  DocumentAnswer answer;
  ASSERT_TRUE(client.get_document(nginx_->url("/doc.json"), {}, body, 5, answer, kMaxTextResourceBytes));
  ASSERT_FALSE(answer.validators.empty());
  ASSERT_TRUE(client.get_document(nginx_->url("/doc.json"), answer.validators, body, 5, answer, kMaxTextResourceBytes));
  EXPECT_TRUE(answer.not_modified);
  EXPECT_EQ(body, "");
}

// A stream whose consumer lags is paused and resumed until every byte is
// there, while the other streams of the connection go on.
TEST_F(CurlHttp2Test, ASlowSinkPausesItsStreamOnly) {
  struct SlowSink : StringSink {
    bool write(const char* data, std::size_t size) override {
      // Pauses 20 ms at each MiB boundary, 24 times over the 24 MiB file, while eight small
      // fetches must complete on the same client.
      if ((body.size() + size) / (1024 * 1024) != body.size() / (1024 * 1024))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return StringSink::write(data, size);
    }
  };
  const std::string big = letters(24 * 1024 * 1024 + 77);
  test::write_text_file(dir_.file("www/big.bin"), big);
  CurlHttpClient client(nginx_->ca_file());
  SlowSink slow;
  FetchResult slow_result;
  std::thread lagging([&] { slow_result = client.fetch(nginx_->url("/big.bin"), {}, slow); });
  for (int i = 0; i < 8; ++i) {
    StringSink other;
    ASSERT_TRUE(client.fetch(nginx_->url("/f" + std::to_string(i) + ".bin"), {}, other).ok) << client.last_error();
    EXPECT_TRUE(other.body == content(i));
  }
  lagging.join();
  ASSERT_TRUE(slow_result.ok) << slow_result.error;
  EXPECT_TRUE(slow.body == big);
}

TEST_F(CurlHttp2Test, CancelEndsEveryStreamAtOnce) {
  // Sinks slower than loopback: every stream is still running at the cancel.
  struct SlowSink : StringSink {
    // Each sink counts itself as started on its first write and keeps at most 16 bytes a write, so
    // the 1 GiB file never fills memory.
    std::atomic<int>* started = nullptr;
    bool write(const char* data, std::size_t size) override {
      if (body.empty()) ++*started;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      body.append(data, std::min<std::size_t>(size, 16));
      return true;
    }
  };
  CurlHttpClient client(nginx_->ca_file());
  constexpr int kStreams = 8;
  std::atomic<int> started{0};
  std::vector<SlowSink> sinks(kStreams);
  std::vector<FetchResult> results(kStreams);
  std::vector<std::thread> threads;
  for (int i = 0; i < kStreams; ++i) {
    sinks[i].started = &started;
    threads.emplace_back([&, i] {
      results[i] = client.fetch(nginx_->url("/huge.bin"), {}, sinks[i]);
    });
  }
  // Without the cancel these streams would run for hours: that they all end
  // as cancelled, each with a part of the file, shows the cancel reached them.
  ASSERT_TRUE(test::wait_until([&] { return started.load() == kStreams; }));
  client.cancel();
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kStreams; ++i) {
    EXPECT_FALSE(results[i].ok);
    EXPECT_EQ(results[i].failure, FetchFailure::Cancelled);
    // Each stream must stop as Cancelled with part of the file.
    EXPECT_FALSE(sinks[i].body.empty());
  }
  // The client works again once the next job lets it.
  client.reset_cancel();
  StringSink after;
  EXPECT_TRUE(client.fetch(nginx_->url("/f1.bin"), {}, after).ok) << client.last_error();
}

}  // namespace
}  // namespace zelvo::launcher
