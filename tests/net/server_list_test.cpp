/*
 * Tests parse_server_list, which turns a JSON server list into ServerEntry values. The list is
 * either a bare array or an object with a servers array. The tests cover fallback members, member
 * type rules, entries with a NUL, and the depth and size limits. same compares entries field by
 * field, and entry builds one that differs from the defaults only in its address.
 */
#include "net/server_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/http_client.hpp"
#include "tests/support/hostile_input.hpp"
#include "tests/support/log_capture.hpp"

namespace zelvo::launcher {
namespace {

// Compares ten fields of two entries.
bool same(const ServerEntry& a, const ServerEntry& b) {
  return a.id == b.id && a.name == b.name && a.address == b.address && a.port == b.port &&
         a.mode == b.mode && a.map == b.map && a.players == b.players &&
         a.maxplayers == b.maxplayers && a.enabled == b.enabled && a.online == b.online;
}

ServerEntry entry(std::string address) {
  ServerEntry e;
  e.address = std::move(address);
  return e;
}

TEST(ParseServerList, MemberRules) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<ServerEntry> expected;
  };
  // Every member is set, and the extra member in the text is ignored.
  ServerEntry full;
  full.id = "s1";
  full.name = "Zelvo #1";
  full.address = "localhost";
  full.port = 7778;
  full.mode = "RP";
  full.map = "LS";
  full.players = 12;
  full.maxplayers = 500;
  ServerEntry named_ip = entry("127.0.10.1");
  named_ip.name = "only ip";
  // A disabled server is also expected offline, even though its text says online is true.
  ServerEntry disabled = entry("a");
  disabled.enabled = false;
  disabled.online = false;
  ServerEntry offline_live = entry("b");
  offline_live.online = false;
  ServerEntry gamemode = entry("c");
  gamemode.mode = "DM";
  ServerEntry mode_first = entry("d");
  mode_first.mode = "RP";
  ServerEntry truncated = entry("e");
  // 4294967297 is 2^32 + 1, so cutting it to 32 bits leaves 1.
  truncated.players = static_cast<std::int32_t>(4294967297LL & 0xffffffff);
  truncated.maxplayers = -5;

  // Rules shown: address wins over ip, and an empty address falls back to ip. Members of the wrong
  // type, such as a string or float port, are ignored. online_live counts only when online is not
  // a boolean, and gamemode only when mode is empty. Entries without an address are dropped and
  // non-objects skipped, while order and duplicates stay. A non-array servers member, a scalar
  // root, invalid JSON or comments give an empty list.
  const std::vector<Case> cases = {
      {"all members", R"([{"id":"s1","name":"Zelvo #1","address":"localhost","port":7778,
         "mode":"RP","map":"LS","players":12,"maxplayers":500,"enabled":true,"online":true,
         "extra":[1]}])",
       {full}},
      {"ip only with defaults", R"([{"name":"only ip","ip":"127.0.10.1"}])", {named_ip}},
      {"empty address falls back to ip, string port ignored",
       R"({"servers":[{"address":"","ip":"127.0.10.2","port":"7778"}]})", {entry("127.0.10.2")}},
      {"address wins over ip", R"([{"address":"x","ip":"y"}])", {entry("x")}},
      {"float port and wrong types ignored",
       R"([{"address":"f","port":7777.5,"name":5,"players":"3","enabled":"no"}])", {entry("f")}},
      {"disabled is never online", R"([{"address":"a","enabled":false,"online":true}])",
       {disabled}},
      {"online_live used when online is not a boolean",
       R"([{"address":"b","online":"yes","online_live":false}])", {offline_live}},
      {"online wins over online_live", R"([{"address":"g","online":true,"online_live":false}])",
       {entry("g")}},
      {"gamemode when mode is empty", R"([{"address":"c","mode":"","gamemode":"DM"}])",
       {gamemode}},
      {"mode wins over gamemode", R"([{"address":"d","mode":"RP","gamemode":"DM"}])",
       {mode_first}},
      {"integers cut to 32 bits", R"([{"address":"e","players":4294967297,"maxplayers":-5}])",
       {truncated}},
      {"no address dropped, non-objects skipped, order and duplicates kept",
       R"({"servers":[{"name":"none"},1,"x",null,{"ip":"2"},{"ip":"1"},{"ip":"2"}],"other":1})",
       {entry("2"), entry("1"), entry("2")}},
      {"servers member not an array", R"({"servers":{"address":"a"}})", {}},
      {"scalar root", R"("servers")", {}},
      {"invalid json", R"([{"address":"a"})", {}},
      {"comments are not json", "[/* c */{\"address\":\"a\"}]", {}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ServerEntry> got = parse_server_list(c.text);
    // Sizes are asserted equal first, so the index below stays within both lists.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(same(got[i], c.expected[i])) << "entry " << i << " address=" << got[i].address;
    }
  }
}

// An entry with a NUL in its address or name is skipped with a logged reason, and the rest of the
// list still parses.
TEST(ParseServerList, NulInAddressOrNameMakesTheServerUnusable) {
  test::LogCapture log;
  const std::vector<ServerEntry> got = parse_server_list(
      R"([{"address":"127.0.10.1\u0000evil.example"},{"address":"127.0.10.2","name":"a\u0000b"},)"
      R"({"address":"127.0.10.3"}])");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].address, "127.0.10.3");
  EXPECT_TRUE(log.has("servers: skipping server address=127.0.10.1: a NUL character in its address or name"));
  EXPECT_TRUE(log.has("servers: skipping server address=127.0.10.2: a NUL character in its address or name"));
}

TEST(ParseServerList, DocumentsOverTheLimitsAreRefused) {
  // The open member x takes the nested arrays, and "}]" closes the object and the list. With 62
  // arrays the depth is 1 + 1 + 62 = 64, and with 63 it is 65.
  const std::string server = R"({"address":"a","x":)";
  struct Case {
    std::string name;
    std::string text;
    std::size_t count;
    std::string refused;
  };
  const std::vector<Case> cases = {
      {"64 levels", "[" + server + test::nested_arrays(62) + "}]", 1, ""},
      {"65 levels", "[" + server + test::nested_arrays(63) + "}]", 0, "nested deeper than 64 levels"},
      {"80,000 levels", test::nested_arrays(80000), 0, "nested deeper than 64 levels"},
      {"over 64 MiB", "[" + server + "\"" + std::string(kMaxTextResourceBytes, 'x') + "\"}]", 0,
       "larger than 64 MiB"},
      {"invalid is not refused", "[", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // refused starts stale, so each case shows it is overwritten.
    std::string refused = "stale";
    EXPECT_EQ(parse_server_list(c.text, &refused).size(), c.count);
    EXPECT_EQ(refused, c.refused);
  }
}

}  // namespace
}  // namespace zelvo::launcher
