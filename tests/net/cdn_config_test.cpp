/*
 * Checks how the launcher's CDN configuration is formed: the built-in defaults, parse_cdn_config
 * laying a JSON text over a base config, and load_cdn_config picking a file and falling back to
 * the defaults. The parse tables show that a text either applies all its members or changes
 * nothing: on rejection, out ends equal to the base and error holds the reason, which is empty
 * exactly on success. The loader looks at ZELVO_CDN_CONFIG first and otherwise at cdn.json in the
 * folder it is given. It resolves a relative ca_file against that folder and logs one line for
 * each file it ignores. Because the loader reads the process environment, the fixture clears that
 * variable when it is destroyed.
 */
#include "net/cdn_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "net/host_selection.hpp"
#include "tests/support/hostile_input.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

using test::LogCapture;
using test::TempDir;

// The order of the nodes is checked as well as their regions: the RU node must come first, then
// the EU one.
TEST(CdnConfig, DefaultsAreAnRuThenAnEuHttpsNode) {
  const CdnConfig cdn = default_cdn_config();
  ASSERT_EQ(cdn.nodes.size(), 2u);
  EXPECT_EQ(region_of_url(cdn.nodes[0]), "RU");
  EXPECT_EQ(region_of_url(cdn.nodes[1]), "EU");
  for (const std::string& url : {cdn.nodes[0], cdn.nodes[1], cdn.geo_probe}) {
    EXPECT_TRUE(url.starts_with("https://")) << url;
    // A trailing slash would double up once a path such as "/launcher/ping.txt" is appended to a
    // node URL.
    EXPECT_FALSE(url.ends_with("/")) << url;
  }
  EXPECT_EQ(cdn.ca_file, "");
}

// The base carries its own nodes and geo_probe, so each case can tell a value taken from the text
// from one kept from the base; an unknown member such as "comment" is ignored, not rejected.
TEST(CdnConfig, ParseAppliesEachValidMemberAndRejectsTheRest) {
  CdnConfig base;
  base.nodes = {"https://base-ru/cdn-ru"};
  base.geo_probe = "https://geo/icon";
  struct Case {
    std::string name;
    std::string text;
    bool ok;
    std::vector<std::string> nodes;
    std::string geo_probe;
    std::string ca_file;
  };
  const std::vector<Case> cases = {
      {"all members", R"({"nodes":["https://a/cdn-eu","https://b"],"geo_probe":"https://g",
         "ca_file":"ca.pem","comment":"ignored"})",
       true, {"https://a/cdn-eu", "https://b"}, "https://g", "ca.pem"},
      {"every member optional", "{}", true, base.nodes, base.geo_probe, ""},
      {"only nodes", R"({"nodes":["https://x"]})", true, {"https://x"}, base.geo_probe, ""},
      {"nodes not an array", R"({"nodes":"https://x"})", false, base.nodes, base.geo_probe, ""},
      {"node not a string", R"({"nodes":["https://x",1]})", false, base.nodes, base.geo_probe,
       ""},
      {"empty node", R"({"nodes":[""]})", false, base.nodes, base.geo_probe, ""},
      {"geo_probe not a string", R"({"geo_probe":true})", false, base.nodes, base.geo_probe, ""},
      {"ca_file not a string", R"({"nodes":["https://x"],"ca_file":{}})", false, base.nodes,
       base.geo_probe, ""},
      {"root not an object", R"(["https://x"])", false, base.nodes, base.geo_probe, ""},
      {"not json", "{nodes:", false, base.nodes, base.geo_probe, ""},
      {"comments are not json", "{/* c */}", false, base.nodes, base.geo_probe, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CdnConfig out;
    // out starts with a value that no case expects, so every case also proves that
    // parse_cdn_config writes nodes on failure as well as on success.
    out.nodes = {"garbage"};
    std::string error;
    // A rejected text is expected to leave out with the base's nodes and geo_probe and an empty
    // ca_file, never a mix of the text's members and the base's.
    EXPECT_EQ(parse_cdn_config(c.text, base, out, error), c.ok);
    EXPECT_EQ(error.empty(), c.ok);
    EXPECT_EQ(out.nodes, c.nodes);
    EXPECT_EQ(out.geo_probe, c.geo_probe);
    EXPECT_EQ(out.ca_file, c.ca_file);
  }
}

// The key is 44 base64 characters with one pad, which decode to 32 bytes, the length of an Ed25519
// public key; substr(4) keeps 40 characters, still valid base64 but only 29 bytes, so only the
// length can reject it.
TEST(CdnConfig, TrustedKeyMustBeAnEd25519PublicKey) {
  const std::string key = "kWvkQxojkMLht1SN23L/n9Arwqvnmjy6j4NH5krOAUY=";
  CdnConfig base;
  base.trust.public_key = "HJtN7QblFEHg1JoyPeS5Ur4ev8k1SJSooGKGQmtFXg4=";
  const struct {
    std::string text;
    bool ok;
    std::string key;
  } cases[] = {
      {R"({"trusted_key":")" + key + R"("})", true, key},
      {"{}", true, base.trust.public_key},
      {R"({"trusted_key":""})", false, base.trust.public_key},
      {R"({"trusted_key":")" + key.substr(4) + R"("})", false, base.trust.public_key},
      {R"({"trusted_key":"not base64 at all"})", false, base.trust.public_key},
      {R"({"trusted_key":["x"]})", false, base.trust.public_key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CdnConfig out;
    std::string error;
    EXPECT_EQ(parse_cdn_config(c.text, base, out, error), c.ok);
    // Every rejected trusted_key gives the same message, whether it is empty, too short, not
    // base64 or not a string, and out then keeps the base's key.
    EXPECT_EQ(error, c.ok ? "" : "\"trusted_key\" is not a base64 Ed25519 public key");
    EXPECT_EQ(out.trust.public_key, c.key);
  }
}

class LoadCdnConfigTest : public ::testing::Test {
 protected:
  // Clearing the variable on destruction stops a test that sets it from steering load_cdn_config
  // in later tests of the same process.
  ~LoadCdnConfigTest() override { test::unset_env("ZELVO_CDN_CONFIG"); }
  TempDir dir_;
};

TEST_F(LoadCdnConfigTest, FileNextToTheExecutableWithCaRelativeToIt) {
  // The variable is also cleared first, so a value inherited from the shell that runs the tests
  // cannot pick another file.
  test::unset_env("ZELVO_CDN_CONFIG");
  test::write_text_file(dir_.file("cdn.json"),
                        R"({"nodes":["https://127.0.0.1:1/cdn-ru"],"ca_file":"certs/ca.pem",
                            "trusted_key":"kWvkQxojkMLht1SN23L/n9Arwqvnmjy6j4NH5krOAUY="})");
  test::write_text_file(dir_.file("certs/ca.pem"), "pem");
  const CdnConfig cdn = load_cdn_config(dir_.path());
  EXPECT_EQ(cdn.nodes, std::vector<std::string>{"https://127.0.0.1:1/cdn-ru"});
  EXPECT_EQ(cdn.geo_probe, default_cdn_config().geo_probe);
  // The relative "certs/ca.pem" is resolved against the folder that holds cdn.json, not against
  // the working directory.
  EXPECT_EQ(cdn.ca_file, dir_.file("certs/ca.pem"));
  EXPECT_EQ(cdn.trust.public_key, "kWvkQxojkMLht1SN23L/n9Arwqvnmjy6j4NH5krOAUY=");
  // The ledger path is derived from the folder even though the file never names it.
  EXPECT_EQ(cdn.trust.ledger_file, dir_.file("signed_documents.json"));
}

// Both files exist, and only the named one may be read; its absolute ca_file comes back unchanged.
TEST_F(LoadCdnConfigTest, EnvironmentVariableWinsOverTheFileNextToTheExecutable) {
  test::write_text_file(dir_.file("cdn.json"), R"({"nodes":["https://beside"]})");
  test::write_text_file(dir_.file("elsewhere/my.json"),
                        R"({"nodes":["https://named"],"ca_file":"/abs/ca.pem"})");
  test::set_env("ZELVO_CDN_CONFIG", dir_.file("elsewhere/my.json"));
  const CdnConfig cdn = load_cdn_config(dir_.path());
  EXPECT_EQ(cdn.nodes, std::vector<std::string>{"https://named"});
  EXPECT_EQ(cdn.ca_file, "/abs/ca.pem");
}

// Three cases: no file at all, which gives the defaults without a log line; a cdn.json that fails
// to parse, which gives one line naming the path and the reason; and a named file that is absent,
// which also gives one line.
TEST_F(LoadCdnConfigTest, MissingOrBadFilesFallBackToTheDefaults) {
  const CdnConfig defaults = default_cdn_config();
  test::unset_env("ZELVO_CDN_CONFIG");
  {
    LogCapture log;
    const CdnConfig cdn = load_cdn_config(dir_.path());
    EXPECT_EQ(cdn.nodes, defaults.nodes);
    EXPECT_EQ(cdn.trust.public_key, defaults.trust.public_key);
    // The ledger still sits in the given folder when no config file is found.
    EXPECT_EQ(cdn.trust.ledger_file, dir_.file("signed_documents.json"));
    EXPECT_TRUE(log.lines().empty());
  }
  test::write_text_file(dir_.file("cdn.json"), R"({"nodes":[1]})");
  {
    LogCapture log;
    EXPECT_EQ(load_cdn_config(dir_.path()).nodes, defaults.nodes);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"cdn config: ignoring " + dir_.file("cdn.json") +
                                       ": \"nodes\" holds an element that is not a non-empty "
                                       "string"});
  }
  // A missing named file is logged, unlike a missing cdn.json beside the executable.
  test::set_env("ZELVO_CDN_CONFIG", dir_.file("absent.json"));
  {
    LogCapture log;
    EXPECT_EQ(load_cdn_config(dir_.path()).nodes, defaults.nodes);
    EXPECT_EQ(log.lines().size(), 1u);
  }
}

// Each text holds a valid nodes member, so getting the defaults back shows that the whole file was
// dropped for breaking a limit rather than for a bad member.
TEST_F(LoadCdnConfigTest, FilesOverTheLimitsAreIgnoredWithTheirReason) {
  const CdnConfig defaults = default_cdn_config();
  const std::string nodes = R"("nodes": ["https://planted"])";
  const std::string path = dir_.file("cdn.json");
  test::set_env("ZELVO_CDN_CONFIG", path);
  struct Case {
    std::string name;
    std::string text;
    std::string reason;
  };
  // 65 levels is one past the limit of 64; 80,000 levels must give the same reason, so the check
  // does not depend on how far the text goes past the limit.
  for (const Case& c : {Case{"65 levels", test::object_nested_to(65, nodes), "nested deeper than 64 levels"},
                        Case{"80,000 levels", test::object_nested_to(80000, nodes),
                             "nested deeper than 64 levels"},
                        Case{"over 16 MiB", test::kOversize, "larger than 16 MiB"}}) {
    SCOPED_TRACE(c.name);
    test::write_json_file(path, c.text);
    LogCapture log;
    EXPECT_EQ(load_cdn_config(dir_.path()).nodes, defaults.nodes);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"cdn config: ignoring " + path + ": " + c.reason});
  }
}

}  // namespace
}  // namespace zelvo::launcher
