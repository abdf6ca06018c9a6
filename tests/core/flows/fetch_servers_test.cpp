/*
 * Tests fetch_servers against a loopback TLS node that serves online.php and servers.json with a
 * status and body each test can change, plus a ping.txt answer. The fixture registers the
 * handlers, starts the server and runs select_host so the core has a node before any test body
 * runs. Each test then calls fetch_servers and checks three things: the list it hands over through
 * take_servers, the exact log lines and the core's status snapshot. Statuses are atomics and
 * bodies sit under mutex_, because the handlers run on the server's threads while the test thread
 * changes them.
 */
#include "core/flows/fetch_servers.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/flows/select_host.hpp"
#include "net/curl_http_client.hpp"
#include "tests/support/fake_job_context.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/hostile_input.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/patient_curl_client.hpp"
#include "tests/support/tls_test_server.hpp"

namespace zelvo::launcher {
namespace {

using test::LogCapture;
using test::TlsTestServer;

// fetch_servers against a loopback CDN node; each resource answers with the
// status and body set by the test (kEndless: a body that never ends).
class FetchServersTest : public ::testing::Test {
 protected:
  static constexpr const char* kEndless = "<endless>";

  FetchServersTest() {
    // One handler serves both resources: the pair's pointer chooses which status atomic it answers
    // with, and the ".php" suffix chooses the body.
    for (const auto& [path, status] : {std::pair{"/cdn-ru/launcher/online.php", &online_status_},
                                       std::pair{"/cdn-ru/launcher/servers.json",
                                                 &static_status_}}) {
      server_.server().Get(path, [this, status](const httplib::Request& req,
                                                httplib::Response& res) {
        // Taken before the body is read, so a concurrent set_online_body or set_static_body cannot
        // change the string while it is copied into the response.
        std::lock_guard<std::mutex> lock(mutex_);
        res.status = status->load();
        const std::string& body = req.path.ends_with(".php") ? online_body_ : static_body_;
        if (body != kEndless) {
          res.set_content(body, "application/json");
          return;
        }
        // Each call writes 1 << 20 = 1,048,576 bytes, '[' on the first call and spaces after, and
        // never reports an end. The body therefore only stops when the client refuses it, which
        // happens past 64 MiB, around the 64th piece.
        res.set_chunked_content_provider("application/json",
                                         [](std::size_t offset, httplib::DataSink& sink) {
                                           const std::string piece(1 << 20, offset == 0 ? '[' : ' ');
                                           return sink.write(piece.data(), piece.size());
                                         });
      });
    }
    // A node that answers ping.txt is one select_host can pick; the constructor expects it to
    // succeed.
    server_.server().Get("/cdn-ru/launcher/ping.txt",
                         [](const httplib::Request&, httplib::Response& res) {
                           res.set_content("pong", "text/plain");
                         });
    // Started before select_host, which sends its requests to this server.
    server_.start();
    core_.set_region("ru");
    EXPECT_TRUE(select_host(core_));
  }

  // "<unchanged>" marks the case where take_servers hands over no list, so it is not confused with
  // a new empty list.
  std::vector<std::string> addresses() {
    std::vector<ServerEntry> list;
    if (!core_.take_servers(list)) return {"<unchanged>"};
    std::vector<std::string> out;
    for (const ServerEntry& s : list) out.push_back(s.address);
    return out;
  }

  // Called in cdn_'s initializer; that works only because server_ is declared, and so constructed,
  // before cdn_.
  CdnConfig node_config() const {
    CdnConfig cdn;
    cdn.nodes = {server_.url("/cdn-ru")};
    return cdn;
  }
  void set_online_body(const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    online_body_ = body;
  }
  void set_static_body(const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    static_body_ = body;
  }

  TlsTestServer server_;
  // Atomic because tests assign these directly without taking mutex_ while handlers read them.
  std::atomic<int> online_status_{200};
  std::atomic<int> static_status_{200};
  std::mutex mutex_;
  // The second entry uses "ip" rather than "address"; the first test expects both to be read as
  // addresses.
  std::string online_body_ = R"([{"address":"127.1.1.1"},{"ip":"127.2.2.2"}])";
  std::string static_body_ = R"({"servers":[{"address":"127.3.3.3"}]})";
  CdnConfig cdn_ = node_config();
  // client_ needs server_'s CA, and core_ needs client_, platform_ and cdn_, so this declaration
  // order must stay.
  test::PatientCurlClient client_{server_.ca_file()};
  test::FakePlatform platform_;
  test::FakeJobContext core_{client_, platform_, cdn_};
};

TEST_F(FetchServersTest, OnlinePhpFirstThenServersJson) {
  {
    LogCapture log;
    fetch_servers(core_);
    EXPECT_EQ(addresses(), (std::vector<std::string>{"127.1.1.1", "127.2.2.2"}));
    EXPECT_TRUE(log.has("servers: GET " + server_.url("/cdn-ru/launcher/online.php")));
    EXPECT_TRUE(log.has("servers: parsed 2 server(s)"));
    EXPECT_FALSE(log.contains("trying servers.json"));
    EXPECT_EQ(core_.snapshot().message, "Готово");
  }
  {
    // A 5xx on online.php makes the flow fall back to servers.json and still end Idle.
    online_status_ = 500;
    LogCapture log;
    fetch_servers(core_);
    EXPECT_EQ(addresses(), (std::vector<std::string>{"127.3.3.3"}));
    const std::vector<std::string> expected = {
        "servers: GET " + server_.url("/cdn-ru/launcher/online.php"),
        "servers: online.php unavailable, trying servers.json",
        "servers: parsed 1 server(s)",
    };
    EXPECT_EQ(log.lines(), expected);
    const CoreStatus status = core_.snapshot();
    EXPECT_EQ(status.phase, CorePhase::Idle);
    EXPECT_EQ(status.message, "Готово");
  }
}

TEST_F(FetchServersTest, BothFailingKeepsThePreviousList) {
  fetch_servers(core_);
  ASSERT_EQ(addresses(), (std::vector<std::string>{"127.1.1.1", "127.2.2.2"}));

  // Both fail; the log gives a reason and hints only for the fallback, and the list from the first
  // fetch stays in place.
  online_status_ = 404;
  static_status_ = 503;
  LogCapture log;
  fetch_servers(core_);

  EXPECT_EQ(addresses(), std::vector<std::string>{"<unchanged>"});
  const CoreStatus status = core_.snapshot();
  EXPECT_EQ(status.phase, CorePhase::Error);
  EXPECT_EQ(status.message, "Не удалось загрузить список серверов.");
  const std::string fallback = server_.url("/cdn-ru/launcher/servers.json");
  const std::vector<std::string> expected = {
      "servers: GET " + server_.url("/cdn-ru/launcher/online.php"),
      "servers: online.php unavailable, trying servers.json",
      "servers: url=" + fallback,
      "servers: reason: GET " + fallback + " returned HTTP 503 (Service Unavailable)",
      "servers hint: проверьте интернет и доступность CDN",
      "servers hint: online.php и servers.json оба недоступны на выбранном узле",
      "servers hint: перезапустите лаунчер для выбора другого CDN",
      "ERROR: Не удалось загрузить список серверов.",
  };
  EXPECT_EQ(log.lines(), expected);

  // The kept list is still the one shown; the next good fetch replaces it.
  online_status_ = 200;
  // static_status_ is still 503, but online.php succeeding is enough, so servers.json is never
  // asked.
  fetch_servers(core_);
  EXPECT_EQ(addresses(), (std::vector<std::string>{"127.1.1.1", "127.2.2.2"}));
}

TEST_F(FetchServersTest, UnusableDocumentGivesAnEmptyListNotAnError) {
  // "servers" is an object, not an array: it parses to zero entries with «Готово», not an error.
  set_online_body(R"({"servers":{"address":"a"}})");
  fetch_servers(core_);
  EXPECT_EQ(addresses(), std::vector<std::string>{});
  EXPECT_EQ(core_.snapshot().phase, CorePhase::Idle);
  EXPECT_EQ(core_.snapshot().message, "Готово");
}

// A list over the limits is a failed request, never an empty list with
// «Готово»: the fallback is tried, and when it is hostile too the user is told.
TEST_F(FetchServersTest, HostileListsCountAsFailedRequests) {
  const std::string online = server_.url("/cdn-ru/launcher/online.php");
  const std::string fallback = server_.url("/cdn-ru/launcher/servers.json");
  struct Case {
    std::string name;
    std::string body;
    std::string reason;  // what the log says of online.php
  };
  // The limit is 64 levels, so 65 is refused; 80,000 nested arrays must be refused the same way.
  // The endless body fails in the read instead, so it has no refusal line.
  const std::vector<Case> cases = {
      {"deep", test::object_nested_to(65), "servers: refusing " + online + ": nested deeper than 64 levels"},
      {"80,000 deep", test::nested_arrays(80000), "servers: refusing " + online + ": nested deeper than 64 levels"},
      {"endless", kEndless, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_online_body(c.body);
    set_static_body(R"({"servers":[{"address":"127.3.3.3"}]})");
    {
      LogCapture log;
      fetch_servers(core_);
      EXPECT_EQ(addresses(), (std::vector<std::string>{"127.3.3.3"}));
      if (!c.reason.empty()) {
        EXPECT_TRUE(log.has(c.reason));
      }
      EXPECT_TRUE(log.has("servers: online.php unavailable, trying servers.json"));
      EXPECT_EQ(core_.snapshot().message, "Готово");
    }
    set_static_body(c.body);
    {
      LogCapture log;
      fetch_servers(core_);
      EXPECT_EQ(addresses(), std::vector<std::string>{"<unchanged>"});
      EXPECT_EQ(core_.snapshot().phase, CorePhase::Error);
      EXPECT_EQ(core_.snapshot().message, "Не удалось загрузить список серверов.");
      // The endless body stops at the 64 MiB read limit; the nested ones stop at the depth check.
      EXPECT_TRUE(log.has(c.body == kEndless
                              ? "servers: reason: read GET body failed for " + fallback +
                                    ": response larger than 64 MiB"
                              : "servers: reason: nested deeper than 64 levels"));
    }
  }
}

}  // namespace
}  // namespace zelvo::launcher
