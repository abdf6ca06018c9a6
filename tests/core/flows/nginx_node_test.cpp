// The nginx configuration the README gives operators for a CDN node
// (docs/nginx/cdn-node.conf), run by Debian's nginx on loopback with only its
// names and paths changed, against the launcher's own flows: host
// selection, a signed update.json and files.json, the game files, and a cut
// download continued with a range.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/flows/check_update.hpp"
#include "core/flows/run_play.hpp"
#include "core/flows/select_host.hpp"
#include "files/file_digest.hpp"
#include "files/partial_downloads.hpp"
#include "net/curl_http_client.hpp"
#include "tests/support/fake_job_context.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/patient_curl_client.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"
#include "tools/cdn_cli.hpp"
#include "tools/dev_tls.hpp"

// Declared so posix_spawn can hand nginx the test's own environment.
extern char** environ;

namespace zelvo::launcher {
namespace {

using test::FakePlatform;
using test::LogCapture;
using test::read_text_file;
using test::TempDir;
using test::write_text_file;

// Debian's nginx binary; SetUp skips every test of the fixture when it is not executable here.
constexpr const char* kNginx = "/usr/sbin/nginx";
// Read from the source tree rather than a copy, so the test runs exactly the file the README
// shows.
const std::string kConfig = std::string(ZELVO_SOURCE_DIR) + "/docs/nginx/cdn-node.conf";

// Runs the CDN tool in-process; a non-zero exit becomes a test failure carrying its stderr, and
// stdout is returned either way.
std::string cli(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(run_cdn_cli(args, out, err, {}), 0) << err.str();
  return out.str();
}

// Binding to port 0 lets the kernel pick a free loopback port, read back with getsockname; the
// socket is closed so nginx can bind that port. Returns 0 when bind or getsockname fails, which
// SetUp rejects.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// Readiness probe: true only when a TCP connect to the loopback port succeeds; a port nobody
// listens on is refused at once.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// The README's server block with its names and paths put to this test's:
// the listen lines become one on loopback, the certificate and the root ours.
std::string local_config(const std::string& text, int port, const DevTlsFiles& tls, const std::string& root) {
  std::istringstream in(text);
  std::string out;
  bool listened = false;
  for (std::string line; std::getline(in, line);) {
    // Strips only leading spaces; a line of nothing but spaces becomes empty because the start is
    // then line.size().
    const std::string trimmed = line.substr(line.find_first_not_of(' ') == std::string::npos
                                                ? line.size()
                                                : line.find_first_not_of(' '));
    // rfind(prefix, 0) == 0 is a prefix test. The trailing spaces in the prefixes keep
    // "ssl_certificate " from matching "ssl_certificate_key".
    if (trimmed.rfind("listen ", 0) == 0) {
      // Only the first listen line is emitted. A config listening on, say, both IPv4 and IPv6
      // still gets a single loopback listen, and the rest are dropped.
      if (!listened) out += "    listen 127.0.0.1:" + std::to_string(port) + " ssl http2;\n";
      listened = true;
    } else if (trimmed.rfind("ssl_certificate ", 0) == 0) {
      out += "    ssl_certificate " + tls.server_cert + ";\n";
    } else if (trimmed.rfind("ssl_certificate_key ", 0) == 0) {
      out += "    ssl_certificate_key " + tls.server_key + ";\n";
    } else if (trimmed.rfind("root ", 0) == 0) {
      out += "    root " + root + ";\n";
    } else {
      out += line + "\n";
    }
  }
  return out;
}

// Each test gets a fresh tree: source files, a signed node tree, and its own nginx started in
// SetUp and stopped in TearDown.
class NginxNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kNginx, X_OK) != 0) GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";
    std::string error;
    // Generates a CA and a server certificate; the CA is what both the curl client and the raw
    // httplib probes trust.
    ASSERT_TRUE(ensure_dev_tls(dir_.file("tls"), tls_, error)) << error;

    write_text_file(source("gta_sa.exe"), "MZ the game");
    write_text_file(source("data/big.img"), big_);
    write_text_file(node("ping.txt"), "ok\n");
    write_text_file(node("servers.json"), R"([{"name":"Main","address":"127.0.10.1","port":7777}])");
    // The node serves byte-for-byte copies of the source files under pc/files/, so the manifest's
    // digests match what nginx sends.
    for (const char* file : {"gta_sa.exe", "data/big.img"})
      write_text_file(node("pc/files/") + file, read_text_file(source(file)));
    write_text_file(node("linux/ZelvoLauncher"), "the next build");
    // The chunk index is named after big_'s MD5 only so the Cache-Control test can address it.
    write_text_file(node("pc/files/.chunks/") + md5_hex(big_) + ".idx", "an index");
    public_key_ = cli({"keygen", dir_.file("keys")});
    // keygen prints the public key followed by a newline, which is removed here.
    public_key_.pop_back();
    cli({"manifest", dir_.file("src"), "--protect", "**", "--out", node("pc/files.json"), "--sign",
         dir_.file("keys/zelvo-signing.key")});
    // Version 99.0 with a signature is what makes check_update report update_available below.
    cli({"update", "--tag", "linux", "--version", "99.0", "--url", "/launcher/linux/ZelvoLauncher", "--out",
         node("update.json"), "--sign", dir_.file("keys/zelvo-signing.key"), node("linux/ZelvoLauncher")});
    write_text_file(dir_.file("outside.txt"), "not for the web");
    // A symlink from inside the served root to a file outside it, used to check that nginx refuses
    // to follow links out.
    std::filesystem::create_symlink(dir_.file("outside.txt"), node("linked.txt"));

    port_ = free_port();
    ASSERT_GT(port_, 0);
    const std::string prefix = dir_.file("nginx/");
    std::filesystem::create_directories(prefix);
    write_text_file(prefix + "node.conf", local_config(read_text_file(kConfig), port_, tls_, dir_.file("node")));
    // As root, user root keeps the workers from switching to nginx's default user, who could not
    // read the temporary tree. The pid file and logs sit under the prefix, away from system paths.
    write_text_file(prefix + "nginx.conf",
                    std::string(::geteuid() == 0 ? "user root;\n" : "") +
                        "worker_processes 1;\n"
                        "pid " + prefix + "nginx.pid;\n"
                        "error_log " + prefix + "error.log;\n"
                        "events { worker_connections 256; }\n"
                        "http {\n"
                        "  access_log " + prefix + "access.log;\n"
                        "  include " + prefix + "node.conf;\n"
                        "}\n");
    // daemon off keeps nginx in the foreground as this process's direct child, so waitpid and kill
    // reach it.
    std::vector<std::string> args = {kNginx, "-p", prefix, "-c", prefix + "nginx.conf", "-g", "daemon off;"};
    std::vector<char*> argv;
    // argv points into args, so args must stay alive until posix_spawn has returned.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&nginx_, kNginx, nullptr, nullptr, argv.data(), environ), 0);
    // Up when it accepts; a configuration it refuses ends it at once.
    for (int i = 0; i < 3000 && !accepts(port_); ++i) {
      int status = 0;
      if (::waitpid(nginx_, &status, WNOHANG) == nginx_) {
        // The child was already reaped, so TearDown must not signal that pid again.
        nginx_ = 0;
        FAIL() << "nginx refused the configuration: " << read_text_file(prefix + "error.log");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(accepts(port_)) << read_text_file(prefix + "error.log");
    // 30000 ms timeouts, so a slow nginx on a loaded machine does not fail the flows.
    client_ = std::make_unique<test::PatientCurlClient>(tls_.ca_cert, HttpTimeouts{30000, 30000});
  }

  void TearDown() override {
    // core_ is built on client_, so it goes first. nginx is then stopped and reaped, leaving no
    // zombie and freeing the port.
    core_.reset();
    client_.reset();
    if (nginx_ > 0) {
      ::kill(nginx_, SIGTERM);
      ::waitpid(nginx_, nullptr, 0);
    }
  }

  std::string source(const std::string& rel) const { return dir_.file("src/" + rel); }
  std::string node(const std::string& rel) const { return dir_.file("node/launcher/" + rel); }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // Each call replaces core_, so a reference returned by an earlier call must not be used after
  // the next one. signed_documents.json lives in the test directory and outlives the core, which
  // is how the second core can revalidate kept copies.
  test::FakeJobContext& make_core(IPlatform& platform) {
    CdnConfig cdn;
    cdn.nodes = {base()};
    cdn.geo_probe = base() + "/geo";
    cdn.ca_file = tls_.ca_cert;
    cdn.trust = {public_key_, dir_.file("signed_documents.json")};
    core_ = std::make_unique<test::FakeJobContext>(*client_, platform, cdn);
    core_->set_region("RU");
    return *core_;
  }

  // Uses a fresh verifying client per call; returns 0 when no response came at all.
  int status_of(const std::string& path, const std::string& method = "GET") {
    httplib::SSLClient raw("127.0.0.1", port_);
    raw.set_ca_cert_path(tls_.ca_cert.c_str());
    raw.enable_server_certificate_verification(true);
    const httplib::Result result = method == "HEAD" ? raw.Head(path.c_str()) : raw.Get(path.c_str());
    return result ? result->status : 0;
  }

  // Empty when there was no response or the header is absent.
  std::string header_of(const std::string& path, const char* name) {
    httplib::SSLClient raw("127.0.0.1", port_);
    raw.set_ca_cert_path(tls_.ca_cert.c_str());
    raw.enable_server_certificate_verification(true);
    const httplib::Result result = raw.Head(path.c_str());
    return result ? result->get_header_value(name) : std::string();
  }
  std::string etag_of(const std::string& path) { return header_of(path, "ETag"); }

  TempDir dir_;
  DevTlsFiles tls_;
  // 3 × 1048576 + 7 = 3145735 bytes: larger than the 1 MiB partial left below, and ends in text
  // that a truncated copy would lack.
  const std::string big_ = std::string(3 << 20, 'b') + "the end";
  std::string public_key_;
  int port_ = 0;
  // 0 means there is no nginx child to stop.
  pid_t nginx_ = 0;
  // Typed as the base class but holding a PatientCurlClient.
  std::unique_ptr<CurlHttpClient> client_;
  std::unique_ptr<test::FakeJobContext> core_;
};

TEST_F(NginxNodeTest, TheReadmeConfigurationServesTheLauncher) {
  // The README shows the file as it is.
  EXPECT_NE(read_text_file(std::string(ZELVO_SOURCE_DIR) + "/README.md").find(read_text_file(kConfig)),
            std::string::npos)
      << "README.md must show docs/nginx/cdn-node.conf unchanged";

  // What the launcher did not leave of a cut download of big.img: its first
  // megabyte, with the validator nginx gave it.
  TempDir game;
  // The ETag nginx gives big.img, stored in the record so the range request's validator matches.
  const std::string etag = etag_of("/launcher/pc/files/data/big.img");
  ASSERT_FALSE(etag.empty());
  // 1 << 20 = 1048576 bytes, the offset the log line below expects the download to continue from.
  write_text_file(partial_path(game.path(), "data/big.img"), big_.substr(0, 1 << 20));
  ASSERT_TRUE(save_part_info(partial_info_path(game.path(), "data/big.img"),
                             PartInfo{base() + "/launcher/pc/files/data/big.img", md5_hex(big_),
                                      static_cast<std::int64_t>(big_.size()), etag, ""}));

  FakePlatform platform(game.path());
  test::FakeJobContext& core = make_core(platform);
  LogCapture log;
  // Host selection must succeed against the single loopback node before the update and play flows
  // can use it.
  ASSERT_TRUE(select_host(core));
  check_update(core);
  EXPECT_TRUE(core.snapshot().update_available) << "the signed update.json was taken";
  ServerEntry server;
  server.address = "127.0.10.1";
  run_play(core, "Nick", server, /*restore_files=*/true);
  EXPECT_EQ(core.snapshot().phase, CorePhase::Closing) << core.snapshot().message;
  EXPECT_TRUE(log.contains("play: /launcher/pc/files.json signature verified as pc/files.json"));
  EXPECT_TRUE(log.has("play: continuing data/big.img from byte 1048576"));
  EXPECT_EQ(read_text_file(game.file("gta_sa.exe")), "MZ the game");
  EXPECT_TRUE(read_text_file(game.file("data/big.img")) == big_);
  // nginx logs a request once its answer has gone out, which may be after the
  // launcher took it.
  const std::string access_log = dir_.file("nginx/access.log");
  std::string access;
  // Waits for a 206 response to big.img, which shows the continuation was served as a range.
  EXPECT_TRUE(test::wait_until([&] {
    access = read_text_file(access_log);
    return access.find("/launcher/pc/files/data/big.img HTTP/2.0\" 206") != std::string::npos;
  })) << access;

  // The next start asks with the validators of the copies it kept: nginx
  // answers 304 and the kept documents are used.
  test::FakeJobContext& again = make_core(platform);
  ASSERT_TRUE(select_host(again));
  check_update(again);
  EXPECT_TRUE(again.snapshot().update_available);
  run_play(again, "Nick", server, /*restore_files=*/true);
  EXPECT_EQ(again.snapshot().phase, CorePhase::Closing) << again.snapshot().message;
  const std::vector<std::string> documents = {
      "/launcher/update.json", "/launcher/update.json.sig", "/launcher/pc/files.json",
      "/launcher/pc/files.json.sig"};
  std::string later;
  EXPECT_TRUE(test::wait_until([&] {
    // Only the lines the second start added, since access holds the log as it was after the first
    // run.
    later = read_text_file(access_log).substr(access.size());
    return std::all_of(documents.begin(), documents.end(), [&](const std::string& document) {
      return later.find(document + " HTTP/2.0\" 304") != std::string::npos;
    });
  })) << "each kept document answered with 304:\n" << later;
  // A query string would give each request a distinct URL, which caches in front of the node would
  // not share.
  EXPECT_EQ(later.find("?"), std::string::npos) << "no query defeats the caches";

  // What caches in front of the node are told: ask each time (an nginx
  // cache: keep until the end of this second); chunk indexes for good.
  EXPECT_EQ(header_of("/launcher/pc/files.json", "Cache-Control"), "no-cache");
  EXPECT_EQ(header_of("/launcher/pc/files/gta_sa.exe", "Cache-Control"), "no-cache");
  // Only checks that the header is present; its value is the node config's business.
  EXPECT_FALSE(header_of("/launcher/pc/files.json", "X-Accel-Expires").empty());
  EXPECT_EQ(header_of("/launcher/pc/files/.chunks/" + md5_hex(big_) + ".idx", "Cache-Control"),
            "public, max-age=31536000, immutable");

  // Nothing but the launcher's tree, only read, no listings, no links out.
  EXPECT_EQ(status_of("/launcher/ping.txt", "HEAD"), 200);
  // Directory requests get 404 rather than a listing, at the tree's root and above it.
  EXPECT_EQ(status_of("/launcher/"), 404);
  EXPECT_EQ(status_of("/"), 404);
  EXPECT_EQ(status_of("/launcher/linked.txt"), 404);
  // A path that climbs above the root is rejected as a bad request (400) before any file lookup.
  EXPECT_EQ(status_of("/../outside.txt"), 400);
}

}  // namespace
}  // namespace zelvo::launcher
