// A CDN whose update.json and files.json are signed by the operator, made
// with zelvo-cdn (keygen, manifest --sign, update --sign) and served by
// zelvo-cdn serve on loopback HTTPS; the launcher's flows read it through
// the libcurl client.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/version.hpp"
#include "core/flows/check_update.hpp"
#include "core/flows/run_play.hpp"
#include "core/flows/run_self_update.hpp"
#include "core/flows/select_host.hpp"
#include "files/file_digest.hpp"
#include "net/curl_http_client.hpp"
#include "net/document_copy.hpp"
#include "net/signed_document.hpp"
#include "platform/linux_platform.hpp"
#include "tests/support/fake_job_context.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/hostile_input.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/patient_curl_client.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"
#include "tools/cdn_cli.hpp"
#include "tools/cdn_documents.hpp"
#include "tools/cdn_server.hpp"
#include "tools/cdn_signing.hpp"

namespace zelvo::launcher {
namespace {

using test::FakePlatform;
using test::LogCapture;
using test::path_exists;
using test::read_text_file;
using test::TempDir;
using test::write_text_file;

const std::string kNewer = std::string(kLauncherVersion) + ".1";
const std::string kRefusedPlay =
    "Не удалось проверить подлинность списка файлов игры. Ничего не загружено, игра не запущена.";

std::string cli(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = run_cdn_cli(args, out, err, {});
  EXPECT_EQ(code, 0) << err.str();
  return out.str();
}

class SignedCdnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text_file(source("gta_sa.exe"), "the game");
    write_text_file(source("data/main.scm"), "the script");
    for (const char* file : {"gta_sa.exe", "data/main.scm"})
      write_text_file(node("pc/files/") + file, read_text_file(source(file)));
    write_text_file(node("ping.txt"), "ok\n");
    new_build_ = "#!/bin/sh\ntouch '" + dir_.file("started") + "'\n";
    write_text_file(node("linux/ZelvoLauncher"), new_build_);

    key_file_ = dir_.file("keys/zelvo-signing.key");
    public_key_ = cli({"keygen", dir_.file("keys")});
    public_key_.pop_back();  // the line end
    publish_manifest();
    publish_update();

    std::string error;
    ASSERT_TRUE(server_.start({dir_.file("root"), 0, dir_.file("tls")},
                              [this](const std::string& line) {
                                std::lock_guard<std::mutex> lock(mutex_);
                                requests_.push_back(line);
                              },
                              error))
        << error;
    client_ = std::make_unique<test::PatientCurlClient>(server_.ca_file());
  }

  void TearDown() override {
    core_.reset();
    client_.reset();  // no idle connection holds the server's stop
    server_.stop();
  }

  std::string source(const std::string& rel) const { return dir_.file("src/" + rel); }
  std::string node(const std::string& rel) const { return dir_.file("root/cdn-ru/launcher/" + rel); }
  std::string game(const std::string& rel) const { return dir_.file("game/" + rel); }

  void publish_manifest() {
    cli({"manifest", dir_.file("src"), "--protect", "**", "--out", node("pc/files.json"), "--sign",
         key_file_});
  }
  void publish_update() {
    cli({"update", "--tag", "linux", "--version", kNewer, "--url", "/launcher/linux/ZelvoLauncher",
         "--out", node("update.json"), "--sign", key_file_, node("linux/ZelvoLauncher")});
  }

  // The core as the launcher builds it, trusting public_key ("" for none).
  test::FakeJobContext& make_core(IPlatform& platform, const std::string& public_key) {
    CdnConfig cdn;
    cdn.nodes = {server_.base_url() + "/cdn-ru"};
    cdn.geo_probe = server_.base_url() + "/geo";
    cdn.ca_file = server_.ca_file();
    cdn.trust = {public_key, dir_.file("signed_documents.json")};
    core_ = std::make_unique<test::FakeJobContext>(*client_, platform, cdn);
    core_->set_region("RU");
    EXPECT_TRUE(select_host(*core_));
    return *core_;
  }

  void play(test::FakeJobContext& core) {
    ServerEntry server;
    server.address = "127.0.10.1";
    run_play(core, "Nick", server, /*restore_files=*/true);
  }

  // The server logs a request once its answer has gone out, which may be
  // after the launcher took it: waits (for an event, with a generous
  // deadline) until at least count requests naming part were logged.
  std::size_t requests_logged(const std::string& part, std::size_t count) {
    test::wait_until([&] { return requests_for(part).size() >= count; });
    return requests_for(part).size();
  }

  std::vector<std::string> requests_for(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& line : requests_)
      if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
  }

  TempDir dir_;
  std::string key_file_;
  std::string public_key_;
  std::string new_build_;
  CdnServer server_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::unique_ptr<CurlHttpClient> client_;
  std::unique_ptr<test::FakeJobContext> core_;
};

TEST_F(SignedCdnTest, SignedCdnServesPlayAndTheSelfUpdate) {
  FakePlatform platform(game(""));
  test::FakeJobContext& core = make_core(platform, public_key_);
  LogCapture log;
  play(core);
  ASSERT_EQ(core.snapshot().phase, CorePhase::Closing) << core.snapshot().message;
  EXPECT_EQ(read_text_file(game("gta_sa.exe")), "the game");
  EXPECT_EQ(read_text_file(game("data/main.scm")), "the script");
  EXPECT_EQ(platform.launches().size(), 1u);
  EXPECT_TRUE(log.contains("play: /launcher/pc/files.json signature verified as pc/files.json, issued="));
  EXPECT_EQ(requests_logged("/launcher/pc/files.json.sig", 1), 1u);

  TempDir install;
  const std::string exe = install.file("ZelvoLauncher");
  write_text_file(exe, "old build");
  LinuxPlatform linux_platform("", exe);
  test::FakeJobContext& updating = make_core(linux_platform, public_key_);
  check_update(updating);
  ASSERT_TRUE(updating.snapshot().update_available);
  EXPECT_EQ(updating.snapshot().update_version, kNewer);
  run_self_update(updating);
  EXPECT_EQ(updating.snapshot().phase, CorePhase::Closing) << updating.snapshot().message;
  EXPECT_EQ(read_text_file(exe), new_build_);
  EXPECT_TRUE(test::wait_until([this] { return path_exists(dir_.file("started")); }))
      << "the new build was started";

  // Both documents' times were kept for the rollback check.
  IssuedLedger ledger(dir_.file("signed_documents.json"));
  EXPECT_GT(ledger.newest("pc/files.json"), 0);
  EXPECT_GT(ledger.newest("update.json"), 0);
}

TEST_F(SignedCdnTest, UnverifiedFileListStopsPlayBeforeAnyDownload) {
  // What a thief of the CDN node would publish: another gta_sa.exe, with
  // files.json listing its digest.
  const auto replace_game = [this] {
    write_text_file(node("pc/files/gta_sa.exe"), "planted code");
    std::string manifest = read_text_file(node("pc/files.json"));
    const std::string good = md5_hex("the game");
    manifest.replace(manifest.find(good), good.size(), md5_hex("planted code"));
    manifest.replace(manifest.find("\"size\": 8"), 9, "\"size\": 12");
    write_text_file(node("pc/files.json"), manifest);
  };
  const auto older_signed_manifest = [this] {
    ManifestOptions options;
    options.game_dir = dir_.file("src");
    options.issued = 1000;
    std::string text;
    std::string error;
    ASSERT_TRUE(build_manifest(options, {}, text, error)) << error;
    ASSERT_TRUE(write_signed_file(node("pc/files.json"), text, "pc/files.json", key_file_, error)) << error;
  };
  const struct {
    const char* name;
    std::function<void()> change;
    std::string reason;
  } cases[] = {
      {"altered files.json with matching digests", replace_game,
       "the signature does not match the document as pc/files.json and the trusted key"},
      {"no files.json.sig", [this] { std::filesystem::remove(node("pc/files.json.sig")); },
       "no signature: GET " + server_.base_url() + "/cdn-ru/launcher/pc/files.json.sig returned HTTP 404 (Not Found)"},
      {"signed by another key",
       [this] {
         cli({"keygen", dir_.file("thief")});
         cli({"sign", "--key", dir_.file("thief/zelvo-signing.key"), node("pc/files.json")});
       },
       "the signature does not match the document as pc/files.json and the trusted key"},
      {"an older signed file list served again", older_signed_manifest,
       "issued 1000 is older than "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(game(""));
    // The launcher accepted the current list once; then the node changes.
    FakePlatform platform(game(""));
    const std::size_t before = requests_for("/launcher/pc/files/").size();
    play(make_core(platform, public_key_));
    // Both game files of that run, once the server has logged them.
    const std::size_t downloads = requests_logged("/launcher/pc/files/", before + 2);
    std::filesystem::remove_all(game(""));
    c.change();

    test::FakeJobContext& core = make_core(platform, public_key_);
    LogCapture log;
    play(core);
    const CoreStatus status = core.snapshot();
    EXPECT_EQ(status.phase, CorePhase::Error);
    EXPECT_EQ(status.message, kRefusedPlay);
    EXPECT_EQ(requests_for("/launcher/pc/files/").size(), downloads) << "nothing downloaded";
    EXPECT_FALSE(path_exists(game("gta_sa.exe")));
    EXPECT_EQ(platform.launches().size(), 1u) << "only the first, accepted run started the game";
    EXPECT_TRUE(log.contains("play: reason: " + c.reason)) << c.reason;
    EXPECT_TRUE(log.has("play: url=" + server_.base_url() + "/cdn-ru/launcher/pc/files.json"));
    EXPECT_TRUE(log.contains("play hint: "));
    EXPECT_TRUE(log.has("ERROR: " + kRefusedPlay));
    publish_manifest();
    write_text_file(node("pc/files/gta_sa.exe"), "the game");
  }
}

TEST_F(SignedCdnTest, UnverifiedUpdateIsNotOffered) {
  const struct {
    const char* name;
    std::function<void()> change;
    std::string reason;
  } cases[] = {
      {"another build's digest written in",
       [this] {
         std::string text = read_text_file(node("update.json"));
         const std::string good = md5_hex(new_build_);
         text.replace(text.find(good), good.size(), md5_hex("planted build"));
         write_text_file(node("update.json"), text);
       },
       "the signature does not match the document as update.json and the trusted key"},
      {"no update.json.sig", [this] { std::filesystem::remove(node("update.json.sig")); },
       "no signature: GET " + server_.base_url() + "/cdn-ru/launcher/update.json.sig returned HTTP 404 (Not Found)"},
      {"garbage in update.json.sig", [this] { write_text_file(node("update.json.sig"), "<html>"); },
       "the signature is not base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    FakePlatform platform;
    test::FakeJobContext& core = make_core(platform, public_key_);
    LogCapture log;
    check_update(core);
    EXPECT_FALSE(core.snapshot().update_available);
    EXPECT_TRUE(log.contains("update: refusing update.json: " + c.reason)) << c.reason;
    EXPECT_FALSE(log.contains("update: local="));
    publish_update();
  }
}

// Each signed document served in the other's place, with its own valid
// signature (what a thief of a node can do without the key): refused, the
// rollback ledger untouched, and the honest document taken afterwards. The
// swapped-in document is the newer one, so a ledger it touched would refuse
// the honest one as a rollback.
TEST_F(SignedCdnTest, ASignedDocumentServedInTheOthersPlaceIsRefused) {
  const auto publish_dated = [this](std::int64_t files_issued, std::int64_t update_issued) {
    ManifestOptions manifest;
    manifest.game_dir = dir_.file("src");
    manifest.issued = files_issued;
    UpdateOptions update;
    update.tag = "linux";
    update.version = kNewer;
    update.url = "/launcher/linux/ZelvoLauncher";
    update.file = node("linux/ZelvoLauncher");
    update.issued = update_issued;
    std::string text;
    std::string error;
    ASSERT_TRUE(build_manifest(manifest, {}, text, error)) << error;
    write_text_file(node("pc/files.json"), text);
    ASSERT_TRUE(build_update(update, text, error)) << error;
    write_text_file(node("update.json"), text);
    cli({"sign", "--key", key_file_, node("pc/files.json")});
    cli({"sign", "--key", key_file_, node("update.json")});
  };
  const auto serve_as = [this](const std::string& from, const std::string& to) {
    write_text_file(node(to), read_text_file(node(from)));
    write_text_file(node(to + ".sig"), read_text_file(node(from + ".sig")));
  };
  const struct {
    const char* name;
    std::int64_t files_issued;
    std::int64_t update_issued;
    std::string from;
    std::string to;
  } cases[] = {
      {"update.json served as files.json", 1900000000, 2000000000, "update.json", "pc/files.json"},
      {"files.json served as update.json", 2000000000, 1900000000, "pc/files.json", "update.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.file("signed_documents.json"));
    std::filesystem::remove_all(game(""));
    publish_dated(c.files_issued, c.update_issued);
    const std::string honest = read_text_file(node(c.to));
    const std::string honest_sig = read_text_file(node(c.to + ".sig"));
    // The launcher has taken both honest documents once.
    FakePlatform platform(game(""));
    test::FakeJobContext& first = make_core(platform, public_key_);
    check_update(first);
    ASSERT_TRUE(first.snapshot().update_available);
    play(first);
    ASSERT_EQ(first.snapshot().phase, CorePhase::Closing) << first.snapshot().message;
    const std::string ledger = read_text_file(dir_.file("signed_documents.json"));
    ASSERT_FALSE(ledger.empty());

    serve_as(c.from, c.to);
    test::FakeJobContext& swapped = make_core(platform, public_key_);
    LogCapture log;
    if (c.to == "pc/files.json") {
      play(swapped);
      EXPECT_EQ(swapped.snapshot().phase, CorePhase::Error);
      EXPECT_EQ(swapped.snapshot().message, kRefusedPlay);
      EXPECT_TRUE(log.contains("play: reason: the signature does not match the document as pc/files.json"));
      EXPECT_EQ(platform.launches().size(), 1u);
    } else {
      check_update(swapped);
      EXPECT_FALSE(swapped.snapshot().update_available);
      EXPECT_TRUE(log.contains("update: refusing update.json: the signature does not match the document as update.json"));
    }
    EXPECT_EQ(read_text_file(dir_.file("signed_documents.json")), ledger) << "a refused document is not recorded";

    // The honest document is served again and taken.
    write_text_file(node(c.to), honest);
    write_text_file(node(c.to + ".sig"), honest_sig);
    test::FakeJobContext& restored = make_core(platform, public_key_);
    check_update(restored);
    EXPECT_TRUE(restored.snapshot().update_available);
    play(restored);
    EXPECT_EQ(restored.snapshot().phase, CorePhase::Closing) << restored.snapshot().message;
  }
  publish_manifest();
  publish_update();
}

// A signature is 88 characters: a node that sends megabytes in its place is
// cut off as soon as it announces them, before they are read.
TEST_F(SignedCdnTest, AHugeSignatureFileIsRefusedBeforeItIsRead) {
  test::make_sparse_file(node("pc/files.json.sig"), 100LL << 20);
  FakePlatform platform(game(""));
  test::FakeJobContext& core = make_core(platform, public_key_);
  LogCapture log;
  play(core);
  EXPECT_EQ(core.snapshot().phase, CorePhase::Error);
  EXPECT_EQ(core.snapshot().message, kRefusedPlay);
  EXPECT_TRUE(log.has("play: reason: no signature: read GET body failed for " + server_.base_url() +
                      "/cdn-ru/launcher/pc/files.json.sig: response larger than 1024 bytes"));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("signed_documents.json")));
}

// The documents are asked for with the validators of the copies the
// launcher accepted last, kept in the game folder's z: unchanged ones come
// as 304 and the copies are used (checked again like fresh ones); a newly
// published one comes whole and replaces its copy.
TEST_F(SignedCdnTest, KeptCopiesAreRevalidatedAndReusedOnA304) {
  FakePlatform platform(game(""));
  test::FakeJobContext& first = make_core(platform, public_key_);
  check_update(first);  // no z folder yet: nothing kept
  EXPECT_FALSE(path_exists(game("z/update.json.copy")));
  play(first);
  ASSERT_EQ(first.snapshot().phase, CorePhase::Closing) << first.snapshot().message;
  check_update(first);
  ASSERT_TRUE(path_exists(game("z/files.json.copy")));
  ASSERT_TRUE(path_exists(game("z/update.json.copy")));

  test::FakeJobContext& second = make_core(platform, public_key_);
  LogCapture log;
  check_update(second);
  EXPECT_TRUE(second.snapshot().update_available);
  play(second);
  ASSERT_EQ(second.snapshot().phase, CorePhase::Closing) << second.snapshot().message;
  EXPECT_EQ(platform.launches().size(), 2u);
  for (const auto& [document, tag] : {std::pair<std::string, std::string>{"/launcher/update.json", "update"},
                                      {"/launcher/pc/files.json", "play"}}) {
    SCOPED_TRACE(document);
    EXPECT_EQ(requests_logged(document + " -> 304", 1), 1u);
    EXPECT_EQ(requests_logged(document + ".sig -> 304", 1), 1u);
    EXPECT_TRUE(log.has(tag + ": " + document + " not modified, using the kept copy"));
  }
  EXPECT_TRUE(log.contains("play: /launcher/pc/files.json signature verified as pc/files.json, issued="));

  // A new files.json, whose signature keeps the old one's validators (its
  // size and modification second, as when published within the second the
  // old one was): the first round's check fails on the kept signature, and
  // the second, unconditional one takes both.
  const auto signature_time = std::filesystem::last_write_time(node("pc/files.json.sig"));
  write_text_file(source("data/new.txt"), "a new file");
  write_text_file(node("pc/files/data/new.txt"), "a new file");
  publish_manifest();
  std::filesystem::last_write_time(node("pc/files.json"), signature_time + std::chrono::seconds(10));
  std::filesystem::last_write_time(node("pc/files.json.sig"), signature_time);
  test::FakeJobContext& third = make_core(platform, public_key_);
  play(third);
  ASSERT_EQ(third.snapshot().phase, CorePhase::Closing) << third.snapshot().message;
  EXPECT_EQ(read_text_file(game("data/new.txt")), "a new file");
  EXPECT_EQ(requests_logged("/launcher/pc/files.json -> 200", 3), 3u);
  EXPECT_EQ(requests_logged("/launcher/pc/files.json.sig -> 304", 2), 2u);
  DocumentCopy kept;
  ASSERT_TRUE(load_document_copy(game("z/files.json.copy"), kept));
  EXPECT_EQ(kept.document.bytes, read_text_file(node("pc/files.json")));
  EXPECT_EQ(kept.signature.bytes, read_text_file(node("pc/files.json.sig")));
}

// A kept copy is the player's file: one altered on disk costs a second,
// unconditional request instead of a refusal; one behind a link, or in a z
// folder that leads out of the game folder, is neither read nor written.
TEST_F(SignedCdnTest, DamagedOrLinkedCopiesAreNeitherTrustedNorFollowed) {
  const std::string outside = dir_.file("outside");
  const struct {
    const char* name;
    std::function<void()> change;
    int conditional_requests;  // answered 304 before the whole document came
  } cases[] = {
      {"document bytes altered",
       [this] {
         std::string copy = read_text_file(game("z/files.json.copy"));
         const std::size_t at = copy.find("gta_sa.exe");
         ASSERT_NE(at, std::string::npos);
         copy[at] = 'G';
         write_text_file(game("z/files.json.copy"), copy);
       },
       1},
      {"copy is a link out of the game folder",
       [&] {
         std::filesystem::create_directories(outside);
         std::filesystem::rename(game("z/files.json.copy"), outside + "/files.json.copy");
         std::filesystem::create_symlink(outside + "/files.json.copy", game("z/files.json.copy"));
       },
       0},
      {"z leads out of the game folder",
       [&] {
         std::filesystem::rename(game("z"), outside);
         std::filesystem::create_symlink(outside, game("z"));
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(game(""));
    std::filesystem::remove_all(outside);
    FakePlatform platform(game(""));
    play(make_core(platform, public_key_));
    c.change();
    const std::string outside_before =
        path_exists(outside + "/files.json.copy") ? read_text_file(outside + "/files.json.copy") : "";
    const std::size_t not_modified = requests_logged("/launcher/pc/files.json -> 304", 0);
    const std::size_t whole = requests_logged("/launcher/pc/files.json -> 200", 0);

    test::FakeJobContext& core = make_core(platform, public_key_);
    play(core);
    EXPECT_EQ(core.snapshot().phase, CorePhase::Closing) << core.snapshot().message;
    EXPECT_EQ(requests_logged("/launcher/pc/files.json -> 200", whole + 1) - whole, 1u);
    EXPECT_EQ(requests_logged("/launcher/pc/files.json -> 304", not_modified) - not_modified,
              static_cast<std::size_t>(c.conditional_requests));
    if (!outside_before.empty()) {
      EXPECT_EQ(read_text_file(outside + "/files.json.copy"), outside_before) << "never written through";
    }
    if (std::filesystem::is_symlink(game("z"))) continue;
    EXPECT_FALSE(std::filesystem::is_symlink(game("z/files.json.copy")));
    DocumentCopy kept;
    ASSERT_TRUE(load_document_copy(game("z/files.json.copy"), kept));
    EXPECT_EQ(kept.document.bytes, read_text_file(node("pc/files.json")));
  }
}

// Without a key the launcher behaves as it always did: signatures are
// neither fetched nor needed.
TEST_F(SignedCdnTest, WithoutAKeyUnsignedDocumentsAreTaken) {
  std::filesystem::remove(node("pc/files.json.sig"));
  std::filesystem::remove(node("update.json.sig"));
  FakePlatform platform(game(""));
  test::FakeJobContext& core = make_core(platform, "");
  check_update(core);
  EXPECT_TRUE(core.snapshot().update_available);
  play(core);
  EXPECT_EQ(core.snapshot().phase, CorePhase::Closing) << core.snapshot().message;
  // Plays here run to the hand-over of the game, and Closing is the phase such a run ends in.
  EXPECT_EQ(read_text_file(game("gta_sa.exe")), "the game");
  EXPECT_TRUE(requests_for(".sig").empty());
  EXPECT_FALSE(path_exists(dir_.file("signed_documents.json")));
}

}  // namespace
}  // namespace zelvo::launcher
