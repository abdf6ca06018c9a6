/*
 * Tests select_host with the patient curl client against a loopback TLS server that answers the
 * two region pings and a geo favicon. The fixture builds a CdnConfig in which each node and the
 * geo probe points either at that live server or at a base URL where connections are refused, so a
 * case picks what is "up" by choosing the base. Each test builds a FakeJobContext from the client,
 * a fake platform and that config, calls select_host once, then checks the chosen host, the status
 * snapshot and the captured log lines.
 */
#include "core/flows/select_host.hpp"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "net/curl_http_client.hpp"
#include "tests/support/fake_job_context.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/patient_curl_client.hpp"
#include "tests/support/tls_test_server.hpp"

namespace zelvo::launcher {
namespace {

using test::LogCapture;
using test::TlsTestServer;

// select_host with the real client against a loopback CDN whose nodes are
// paths carrying the region markers; a node or the geo site that is "down"
// is a URL where nothing listens.
class SelectHostTest : public ::testing::Test {
 protected:
  SelectHostTest() {
    // One regex route serves the ping for both region paths, so a node counts as up only when its
    // URL carries the live server's base.
    server_.server().Get(R"(/(cdn-ru|cdn-eu)/launcher/ping.txt)",
                         [](const httplib::Request&, httplib::Response& res) {
                           res.set_content("pong", "text/plain");
                         });
    server_.server().Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("icon", "image/x-icon");
    });
    server_.start();
  }

  // The region marker survives in the path whichever base is used; for example node("ru", false)
  // gives the refused base followed by "/cdn-ru".
  std::string node(const std::string& region, bool up) const {
    return (up ? server_.base_url() : down_) + "/cdn-" + region;
  }
  CdnConfig config(bool geo_up, bool ru_up, bool eu_up) const {
    CdnConfig cdn;
    cdn.nodes = {node("ru", ru_up), node("eu", eu_up)};
    // The geo probe counts as reachable only when it points at the live favicon; otherwise it goes
    // to the refused base like a down node.
    cdn.geo_probe = (geo_up ? server_.base_url() : down_) + "/favicon.ico";
    cdn.ca_file = server_.ca_file();
    return cdn;
  }

  TlsTestServer server_;
  // A base URL with nothing listening, shared by every node or probe a case marks as down.
  std::string down_ = test::refused_base_url();
  test::FakePlatform platform_;
};

TEST_F(SelectHostTest, PicksTheFirstReachableNodeOfThePreferredRegion) {
  struct Case {
    std::string name;
    std::string forced;
    bool geo_up, ru_up, eu_up;
    std::vector<std::string> lines;  // expected in this order; NODE_RU/NODE_EU/GEO replaced
    std::string host;                // "ru" or "eu"
  };
  // Auto mode picks EU when the geo site answers and RU when it does not, and the "EU" case
  // expects a forced region to match regardless of case. An unknown region such as "de" falls back
  // to list order, where RU comes first.
  const std::vector<Case> cases = {
      {"auto, geo site answers", "", true, true, true,
       {"geo: GEO reachable in ", "host: using NODE_EU (EU)"}, "eu"},
      {"auto, geo site blocked", "", false, true, true,
       {"geo: GEO blocked/unreachable in ", "host: using NODE_RU (RU)"}, "ru"},
      {"forced ru, ru down", "ru", true, false, true,
       {"host: region forced to 'ru'", "host: NODE_RU -> not reachable",
        "host: using NODE_EU (EU)"},
       "eu"},
      {"forced EU", "EU", false, true, true,
       {"host: region forced to 'EU'", "host: using NODE_EU (EU)"}, "eu"},
      {"forced unknown region keeps list order", "de", true, true, true,
       {"host: region forced to 'de'", "host: using NODE_RU (RU)"}, "ru"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CdnConfig cdn = config(c.geo_up, c.ru_up, c.eu_up);
    // Each case gets a fresh client and core, so no chosen host or open connection carries over
    // from the previous case.
    test::PatientCurlClient client(cdn.ca_file);
    test::FakeJobContext core(client, platform_, cdn);
    core.set_region(c.forced);
    LogCapture log;

    ASSERT_TRUE(select_host(core));

    // config() always lists the RU node first and the EU node second, which lets the expected
    // region map to an index.
    const std::string host = c.host == "ru" ? cdn.nodes[0] : cdn.nodes[1];
    EXPECT_EQ(core.current_host(), host);
    const CoreStatus status = core.snapshot();
    EXPECT_EQ(status.phase, CorePhase::Idle);
    EXPECT_EQ(status.message, "Подключено через " + host);
    EXPECT_EQ(status.progress, 1.0f);

    const std::vector<std::string> lines = log.lines();
    std::size_t at = 0;
    // The expected line is taken by value so its placeholders can be replaced; each key is
    // substituted at its first occurrence only.
    for (std::string expected : c.lines) {
      for (const auto& [key, value] :
           {std::pair{"NODE_RU", cdn.nodes[0]}, {"NODE_EU", cdn.nodes[1]}, {"GEO", cdn.geo_probe}}) {
        if (const auto pos = expected.find(key); pos != std::string::npos)
          expected.replace(pos, std::string(key).size(), value);
      }
      while (at < lines.size() && !lines[at].starts_with(expected)) ++at;
      // The cursor moves only forward and stops on the match, so the expected lines must appear in
      // this order, though other lines may come between them.
      EXPECT_LT(at, lines.size()) << "missing or out of order: " << expected;
    }
    // The geo probe is logged only in auto mode; a forced region must skip it entirely.
    EXPECT_EQ(log.contains("geo: "), c.forced.empty());
  }
}

// The geo line must end with a non-negative millisecond count followed by "ms -> region eu".
// sscanf reads the integer, and found keeps the verdict of the last line that carries the prefix.
TEST_F(SelectHostTest, GeoLineShowsTimeAndRegion) {
  const CdnConfig cdn = config(true, true, true);
  test::PatientCurlClient client(cdn.ca_file);
  test::FakeJobContext core(client, platform_, cdn);
  LogCapture log;
  ASSERT_TRUE(select_host(core));
  bool found = false;
  for (const std::string& line : log.lines()) {
    int ms = -1;
    const std::string prefix = "geo: " + cdn.geo_probe + " reachable in ";
    if (!line.starts_with(prefix)) continue;
    found = std::sscanf(line.c_str() + prefix.size(), "%d ms -> region eu", &ms) == 1 &&
            line.ends_with(" ms -> region eu") && ms >= 0;
  }
  EXPECT_TRUE(found);
}

// With the geo site up but both nodes refused, selection fails and the last six log lines must
// match the summary, the four hints and the error exactly.
TEST_F(SelectHostTest, AllNodesDownFailsWithHints) {
  const CdnConfig cdn = config(true, false, false);
  test::PatientCurlClient client(cdn.ca_file);
  test::FakeJobContext core(client, platform_, cdn);
  LogCapture log;

  EXPECT_FALSE(select_host(core));

  EXPECT_EQ(core.current_host(), "");
  const CoreStatus status = core.snapshot();
  EXPECT_EQ(status.phase, CorePhase::Error);
  EXPECT_EQ(status.message, "CDN недоступны. Проверь интернет или попробуй позже.");
  const std::vector<std::string> tail = {
      "host: all 2 CDN node(s) unreachable",
      "host hint: проверьте интернет-соединение",
      "host hint: отключите VPN/прокси или смените DNS (например, 8.8.8.8)",
      "host hint: файрвол/антивирус может блокировать доступ к CDN",
      "host hint: попробуйте позже — CDN может быть временно недоступен",
      "ERROR: CDN недоступны. Проверь интернет или попробуй позже.",
  };
  const std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), tail.size());
  // ASSERT_GE above keeps this iterator arithmetic inside the vector; the cast gives the
  // subtraction a signed difference type.
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(tail.size()), lines.end()),
            tail);
}

// An empty node list fails with its own message rather than the unreachable-CDN one.
TEST_F(SelectHostTest, EmptyNodeListFails) {
  CdnConfig cdn = config(true, true, true);
  cdn.nodes.clear();
  test::PatientCurlClient client(cdn.ca_file);
  test::FakeJobContext core(client, platform_, cdn);
  EXPECT_FALSE(select_host(core));
  EXPECT_EQ(core.snapshot().phase, CorePhase::Error);
  EXPECT_EQ(core.snapshot().message, "Список CDN-узлов пуст.");
}

}  // namespace
}  // namespace zelvo::launcher
