// The demo tree served by the local CDN server carries the launcher through
// host selection, the server list and a whole Play run.
#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/version.hpp"
#include "core/flows/fetch_servers.hpp"
#include "core/flows/run_play.hpp"
#include "core/flows/select_host.hpp"
#include "core/launcher_core.hpp"
#include "files/file_digest.hpp"
#include "files/manifest.hpp"
#include "net/curl_http_client.hpp"
#include "net/update_info.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/patient_curl_client.hpp"
#include "tests/support/temp_dir.hpp"
#include "tools/cdn_server.hpp"
#include "tools/demo_tree.hpp"

namespace zelvo::launcher {
namespace {

using test::FakePlatform;
using test::LogCapture;
using test::read_text_file;
using test::TempDir;

// Fixture whose tests share one demo tree, written once per suite, while each test starts its own
// CdnServer over that tree and keeps its TLS files in its own certs folder.
class DemoTreeTest : public ::testing::Test {
 protected:
  // With a second argument of 0, write_demo_tree writes no large packs; the DemoTreeLarge test
  // shows 65 giving packs and 0 removing them.
  static void SetUpTestSuite() {
    tree = new TempDir;
    std::string error;
    ASSERT_TRUE(write_demo_tree(tree->path(), 0, error)) << error;
  }
  static void TearDownTestSuite() {
    // Reset to null so no later code is left holding a pointer to the deleted folder.
    delete tree;
    tree = nullptr;
  }

  void SetUp() override {
    std::string error;
    // The server is started per test, so every test talks to a fresh server over the same shared
    // tree.
    ASSERT_TRUE(server.start({tree->path(), 0, certs.file("tls")}, {}, error)) << error;
  }

  // Built only after SetUp, since base_url() comes from the running server; the RU node is listed
  // first and the EU node second.
  CdnConfig cdn() const {
    const std::string base = server.base_url();
    // The geo probe answers, so automatic mode prefers the EU node.
    return CdnConfig{{base + "/cdn-ru", base + "/cdn-eu"}, base + "/geo.ico", server.ca_file()};
  }

  // Members are destroyed in reverse order, so server goes before certs and stops while its TLS
  // folder still exists.
  static TempDir* tree;
  TempDir certs;
  CdnServer server;
};

TempDir* DemoTreeTest::tree = nullptr;

TEST_F(DemoTreeTest, LauncherSelectsAHostLoadsServersAndPlays) {
  struct RegionCase {
    std::string forced_region;
    std::string node;
  };
  // An empty region leaves automatic mode, which picks EU because the probe answers, while "ru"
  // forces the first node.
  for (const RegionCase& c : {RegionCase{"", "/cdn-eu"}, RegionCase{"ru", "/cdn-ru"}}) {
    SCOPED_TRACE("region '" + c.forced_region + "'");
    TempDir game;
    test::PatientCurlClient client(server.ca_file());
    FakePlatform platform(game.path());
    LauncherCore core(client, platform, cdn());
    if (!c.forced_region.empty()) core.set_region(c.forced_region);
    LogCapture log;

    std::promise<bool> selected;
    // The flows run on the core's job thread, and fetch_servers runs only after a host was
    // selected; the promise carries the outcome back, and get() blocks until the job ends.
    core.post_job([&] {
      const bool ok = select_host(core);
      if (ok) fetch_servers(core);
      selected.set_value(ok);
    });
    ASSERT_TRUE(selected.get_future().get()) << core.snapshot().message;
    EXPECT_EQ(core.current_host(), server.base_url() + c.node);
    // The demo tree has no online.php (the next test checks this), so loading servers must fall
    // back to servers.json.
    EXPECT_TRUE(log.has("servers: online.php unavailable, trying servers.json"));

    std::vector<ServerEntry> servers;
    ASSERT_TRUE(core.take_servers(servers));
    // The demo list holds four servers, two online and one disabled.
    ASSERT_EQ(servers.size(), 4u);
    int up = 0;
    int disabled = 0;
    for (const auto& s : servers) {
      up += s.online ? 1 : 0;
      disabled += s.enabled ? 0 : 1;
    }
    EXPECT_EQ(up, 2);
    EXPECT_EQ(disabled, 1);

    std::promise<void> played;
    core.post_job([&] {
      // run_play uses the first listed server, whose port 7777 must reach the fake platform's
      // single launch record.
      run_play(core, "Tester", servers[0], false);
      played.set_value();
    });
    played.get_future().get();
    EXPECT_EQ(core.snapshot().phase, CorePhase::Closing) << core.snapshot().message;
    ASSERT_EQ(platform.launches().size(), 1u);
    EXPECT_EQ(platform.launches()[0].server.port, 7777);

    // The manifest is read from the RU copy whichever node served it, which works because the next
    // test shows both regions' copies match byte for byte.
    const FileManifest manifest =
        FileManifest::parse(read_text_file(tree->file("cdn-ru/launcher/pc/files.json")));
    ASSERT_GE(manifest.files.size(), 8u);
    for (const auto& entry : manifest.files)
      EXPECT_EQ(md5_file(game.file(entry.path)), entry.md5) << entry.path;
  }
}

TEST_F(DemoTreeTest, TreeHasBothRegionsWithTheSameRealContent) {
  const auto manifest_text = read_text_file(tree->file("cdn-ru/launcher/pc/files.json"));
  const FileManifest manifest = FileManifest::parse(manifest_text);
  EXPECT_EQ(manifest.base_url, "");
  std::int64_t total = 0;
  bool has_exe = false;
  bool nested = false;
  bool any_protected = false;
  for (const auto& entry : manifest.files) {
    total += entry.size;
    has_exe = has_exe || entry.path == "gta_sa.exe";
    // Only paths with two or more slashes count as nested: for "a/b/c", find gives 1 and rfind
    // gives 3, while for "a/b" both give 1 and with no slash both are npos.
    nested = nested || entry.path.find('/') != entry.path.rfind('/');
    any_protected = any_protected || entry.is_protected;
  }
  EXPECT_TRUE(has_exe);
  EXPECT_TRUE(nested);
  EXPECT_TRUE(any_protected);
  EXPECT_GT(total, 2 * 1024 * 1024);

  // Each of these files must be non-empty and identical under both region folders.
  for (const char* rel : {"ping.txt", "servers.json", "update.json", "pc/files.json"}) {
    const std::string ru = read_text_file(tree->file(std::string("cdn-ru/launcher/") + rel));
    EXPECT_FALSE(ru.empty()) << rel;
    EXPECT_EQ(read_text_file(tree->file(std::string("cdn-eu/launcher/") + rel)), ru) << rel;
  }
  EXPECT_FALSE(std::filesystem::exists(tree->file("cdn-ru/launcher/online.php")));

  // The published build is the one described, and it is not newer than the launcher.
  const std::string update = read_text_file(tree->file("cdn-eu/launcher/update.json"));
  // For both platform tags, the update entry's url is resolved under cdn-eu, and the file there
  // must match the md5 it lists.
  for (const char* tag : {"pc", "linux"}) {
    UpdateInfo info;
    ASSERT_TRUE(parse_update_info(update, tag, info)) << tag;
    EXPECT_EQ(md5_file(tree->file("cdn-eu" + info.url)), info.md5) << tag;
    EXPECT_FALSE(is_newer_version(info.version, kLauncherVersion)) << tag;
  }

  // Writing again over an existing tree gives the same tree.
  std::string error;
  // Writing the tree again must be repeatable: the manifest must come out byte-identical to the
  // first one.
  ASSERT_TRUE(write_demo_tree(tree->path(), 0, error)) << error;
  EXPECT_EQ(read_text_file(tree->file("cdn-ru/launcher/pc/files.json")), manifest_text);
}

// The large packs of --large are listed like every game file, and a tree
// written again without them lists and keeps none.
TEST(DemoTreeLarge, PacksAreListedAndGoAwayWithoutTheOption) {
  TempDir tree;
  std::string error;
  // The manifest is parsed again on each call, so the result reflects the latest write.
  auto packs = [&] {
    std::vector<std::pair<std::string, std::int64_t>> found;
    const FileManifest manifest =
        FileManifest::parse(read_text_file(tree.file("cdn-eu/launcher/pc/files.json")));
    for (const auto& entry : manifest.files)
      if (entry.path.starts_with("models/large/")) found.emplace_back(entry.path, entry.size);
    return found;
  };
  // A value of 65 gives a 64 MiB pack (64 << 20 = 67108864 bytes) plus a 1 MiB pack for the rest.
  ASSERT_TRUE(write_demo_tree(tree.path(), 65, error)) << error;
  EXPECT_EQ(packs(), (std::vector<std::pair<std::string, std::int64_t>>{
                         {"models/large/pack_1.img", 64LL << 20}, {"models/large/pack_2.img", 1LL << 20}}));
  EXPECT_EQ(md5_file(tree.file("cdn-eu/launcher/pc/files/models/large/pack_2.img")),
            md5_file(tree.file("cdn-ru/launcher/pc/files/models/large/pack_2.img")));

  // Writing again with 0 must drop the packs from the manifest and delete their folder from disk.
  ASSERT_TRUE(write_demo_tree(tree.path(), 0, error)) << error;
  EXPECT_TRUE(packs().empty());
  EXPECT_FALSE(std::filesystem::exists(tree.file("cdn-eu/launcher/pc/files/models/large")));
}

}  // namespace
}  // namespace zelvo::launcher
