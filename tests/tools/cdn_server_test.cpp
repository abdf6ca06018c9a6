// The local CDN server answering the launcher's own HTTP client and a raw
// HTTP client for what the launcher does not send (ranges, escaping paths).
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/curl_http_client.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"
#include "tools/cdn_server.hpp"

namespace zelvo::launcher {
namespace {

using test::read_text_file;
using test::TempDir;
using test::write_text_file;

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
  return s;
}

// One TLS connection to the server on loopback, handshake done (or not:
// connected() says), with the blocking calls of a plain client.
class TlsConnection {
 public:
  explicit TlsConnection(int port) {
    // A write to a closed connection must fail, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    context_ = SSL_CTX_new(TLS_client_method());
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (context_ == nullptr || fd_ < 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      return;
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    connected_ = SSL_connect(ssl_) == 1;
  }
  ~TlsConnection() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
    if (context_ != nullptr) SSL_CTX_free(context_);
  }
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;
  bool connected() const { return connected_; }

 protected:
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  bool connected_ = false;
};

// A TLS client that completes its handshake and then sends its request one
// byte every 100 ms and never ends it, as a bad line or an attacker would.
class SlowClient : public TlsConnection {
 public:
  explicit SlowClient(int port) : TlsConnection(port) {
    if (!connected_) return;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    trickle_ = std::thread([this] {
      const std::string request = "GET /cdn-ru/launcher/ping.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
      for (std::size_t i = 0; !stop_; ++i) {
        const char byte = i < request.size() ? request[i] : 'x';
        if (!alive(SSL_write(ssl_, &byte, 1))) break;
        // Session tickets come after the handshake; the end of the stream
        // or an error means the server closed the connection.
        char ignored[256];
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0 && !alive(SSL_read(ssl_, ignored, sizeof ignored))) break;
      }
      closed_ = !stop_;
    });
  }
  ~SlowClient() {
    stop_ = true;
    if (trickle_.joinable()) trickle_.join();
  }
  // Waits up to the bound for the server to close the connection.
  bool closed_by_server(std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!closed_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return closed_;
  }
  bool closed() const { return closed_; }

 private:
  // Whether the connection is still open after an SSL call returned result.
  bool alive(int result) const {
    if (result > 0) return true;
    const int error = SSL_get_error(ssl_, result);
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> closed_{false};
  std::thread trickle_;
};

// A TLS client that keeps one connection for all its requests, so the test
// knows that no request went out on a new one.
class OneConnectionClient : public TlsConnection {
 public:
  using TlsConnection::TlsConnection;
  // The body of a GET of path on this connection; false when the server
  // closed it or did not answer 200 with a Content-Length.
  bool get(const std::string& path, std::string& body) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (!connected_ || SSL_write(ssl_, request.data(), static_cast<int>(request.size())) <= 0) return false;
    std::string received;
    std::size_t head_end = std::string::npos;
    std::size_t length = 0;
    while (true) {
      if (head_end == std::string::npos && (head_end = received.find("\r\n\r\n")) != std::string::npos) {
        const std::string head = received.substr(0, head_end);
        const std::size_t at = head.find("Content-Length: ");
        if (head.rfind("HTTP/1.1 200", 0) != 0 || at == std::string::npos) return false;
        length = std::stoul(head.substr(at + 16));
        head_end += 4;
      }
      if (head_end != std::string::npos && received.size() >= head_end + length) {
        body = received.substr(head_end, length);
        return true;
      }
      char buffer[4096];
      const int n = SSL_read(ssl_, buffer, sizeof buffer);
      if (n <= 0) return false;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  }
};

class CdnServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text_file(root.file("cdn-ru/launcher/ping.txt"), "ok\n");
    write_text_file(root.file("cdn-eu/launcher/ping.txt"), "ok\n");
    write_text_file(root.file("cdn-ru/launcher/pc/files/models/big.img"), big);
    write_text_file(root.file("cdn-ru/launcher/empty.txt"), "");
    write_text_file(outside.file("secret.txt"), "not for the web");
    std::filesystem::create_symlink(outside.file("secret.txt"), root.file("cdn-ru/link.txt"));

    CdnServerOptions options;
    options.root = root.path();
    options.tls_dir = certs.file("tls");
    std::string error;
    ASSERT_TRUE(server.start(options, [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(log_mutex);
      log.push_back(line);
    }, error)) << error;
    ASSERT_GT(server.port(), 0);
  }

  // The server's threads log into this fixture: they end before it does.
  void TearDown() override { server.stop(); }

  std::string url(const std::string& path) const { return server.base_url() + path; }

  std::unique_ptr<httplib::SSLClient> raw_client() const {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port());
    client->set_ca_cert_path(server.ca_file());
    client->enable_server_certificate_verification(true);
    return client;
  }

  std::vector<std::string> log_lines() {
    std::lock_guard<std::mutex> lock(log_mutex);
    return log;
  }

  TempDir root;
  TempDir outside;
  TempDir certs;
  const std::string big = pattern(300000);
  CdnServer server;
  std::mutex log_mutex;
  std::vector<std::string> log;
};

TEST_F(CdnServerTest, AnswersTheLauncherClientWithTheCaItCreated) {
  EXPECT_EQ(server.ca_file(), certs.file("tls") + "/ca.pem");
  CurlHttpClient client(server.ca_file());

  EXPECT_TRUE(client.head(url("/cdn-ru/launcher/ping.txt"), 60000)) << client.last_error();
  std::string body;
  ASSERT_TRUE(client.get(url("/cdn-eu/launcher/ping.txt"), body, 60)) << client.last_error();
  EXPECT_EQ(body, "ok\n");
  body.clear();
  EXPECT_TRUE(client.get(url("/cdn-ru/launcher/empty.txt"), body, 60)) << client.last_error();
  EXPECT_EQ(body, "");

  const std::string dest = certs.file("big.img");
  std::int64_t last_total = 0;
  ASSERT_TRUE(client.download(url("/cdn-ru/launcher/pc/files/models/big.img"), dest,
                              [&](std::int64_t, std::int64_t total) {
                                last_total = total;
                                return true;
                              }))
      << client.last_error();
  EXPECT_EQ(read_text_file(dest), big);
  EXPECT_EQ(last_total, static_cast<std::int64_t>(big.size()));  // Content-Length was sent

  body.clear();
  EXPECT_FALSE(client.get(url("/cdn-ru/launcher/servers.json"), body, 60));
  EXPECT_FALSE(client.get(url("/cdn-ru/launcher"), body, 60));  // folders are not listed
}

TEST_F(CdnServerTest, HeadAndRangesCarryExactLengths) {
  auto client = raw_client();
  auto head = client->Head("/cdn-ru/launcher/pc/files/models/big.img");
  ASSERT_TRUE(head) << httplib::to_string(head.error());
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(big.size()));
  EXPECT_EQ(head->body, "");

  const std::string etag = head->get_header_value("ETag");
  const std::string modified = head->get_header_value("Last-Modified");
  EXPECT_EQ(etag.size() > 2 && etag.front() == '"' && etag.back() == '"', true) << etag;
  EXPECT_THAT(modified, ::testing::EndsWith(" GMT"));

  struct RangeCase {
    std::string range;
    int status;
    std::string body;
    std::string content_range;
    std::string if_range = "";
  };
  const std::vector<RangeCase> cases = {
      // A continued download: the range holds while the file is the same.
      {"bytes=1000-", 206, big.substr(1000), "bytes 1000-299999/300000", etag},
      {"bytes=1000-", 206, big.substr(1000), "bytes 1000-299999/300000", modified},
      {"bytes=1000-", 200, big, "", "\"another-version\""},
      {"bytes=10-19", 206, big.substr(10, 10), "bytes 10-19/300000"},
      {"bytes=299990-", 206, big.substr(299990), "bytes 299990-299999/300000"},
      {"bytes=-5", 206, big.substr(299995), "bytes 299995-299999/300000"},
      {"bytes=299999-400000", 206, big.substr(299999), "bytes 299999-299999/300000"},
      {"bytes=300000-", 416, "", "bytes */300000"},
      {"bytes=0-0,5-5", 200, big, ""},  // several ranges: the whole file
  };
  for (const auto& c : cases) {
    httplib::Headers headers{{"Range", c.range}};
    if (!c.if_range.empty()) headers.emplace("If-Range", c.if_range);
    auto res = client->Get("/cdn-ru/launcher/pc/files/models/big.img", headers);
    ASSERT_TRUE(res) << c.range;
    EXPECT_EQ(res->status, c.status) << c.range;
    EXPECT_TRUE(res->body == c.body) << c.range << ": " << res->body.size() << " bytes";
    EXPECT_EQ(res->get_header_value("Content-Range"), c.content_range) << c.range;
  }
}

// A launcher that keeps a copy of a document asks whether it changed; the
// answer to the copy it holds has no body.
TEST_F(CdnServerTest, ConditionalRequestsGetA304ForTheVersionHeld) {
  auto client = raw_client();
  const std::string path = "/cdn-ru/launcher/pc/files/models/big.img";
  auto first = client->Get(path);
  ASSERT_TRUE(first);
  const std::string etag = first->get_header_value("ETag");
  const std::string modified = first->get_header_value("Last-Modified");
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"the tag held", {{"If-None-Match", etag}}, 304},
      {"in a list, weak", {{"If-None-Match", "\"old\", W/" + etag}}, 304},
      {"any", {{"If-None-Match", "*"}}, 304},
      {"another tag", {{"If-None-Match", "\"old\""}}, 200},
      {"another tag wins over the date", {{"If-None-Match", "\"old\""}, {"If-Modified-Since", modified}}, 200},
      {"the date held", {{"If-Modified-Since", modified}}, 304},
      {"another date", {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = client->Get(path, c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body.size(), c.status == 304 ? 0u : big.size());
    EXPECT_EQ(res->get_header_value("ETag"), etag);
  }
  // The launcher's own client takes the 304 as the answer it is.
  CurlHttpClient launcher(server.ca_file());
  std::string body;
  DocumentAnswer answer;
  ASSERT_TRUE(launcher.get_document(url(path), {etag, modified}, body, 5, answer, kMaxTextResourceBytes)) << launcher.last_error();
  EXPECT_TRUE(answer.not_modified);
  EXPECT_EQ(body, "");
}

TEST_F(CdnServerTest, NothingOutsideTheRootIsServed) {
  auto client = raw_client();
  for (const char* path : {"/../" , "/cdn-ru/../../secret.txt", "/%2e%2e/secret.txt",
                           "/cdn-ru/%2E%2E/%2e%2e/secret.txt", "/cdn-ru/link.txt"}) {
    auto res = client->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 403) << path;
    EXPECT_EQ(res->body.find("not for the web"), std::string::npos) << path;
  }
  auto missing = client->Get("/cdn-ru/launcher/nothing.txt");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(CdnServerTest, AFifoInTheTreeIsNotFoundWithoutWaitingForAWriter) {
  const std::string fifo = root.file("cdn-ru/launcher/pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto client = raw_client();
  client->set_read_timeout(2, 0);
  auto res = client->Get("/cdn-ru/launcher/pipe");
  // Lets a server stuck opening the FIFO go on, so the test ends either way.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 404);
}

TEST_F(CdnServerTest, LogsOneLinePerRequest) {
  auto client = raw_client();
  ASSERT_TRUE(client->Get("/cdn-ru/launcher/ping.txt"));
  ASSERT_TRUE(client->Get("/cdn-ru/launcher/nothing.txt"));
  ASSERT_TRUE(client->Get("/cdn-ru/launcher/ping.txt", {{"Range", "bytes=0-0"}}));
  server.stop();  // the last line is written before the answer's end is seen
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "GET /cdn-ru/launcher/ping.txt -> 200",
                             "GET /cdn-ru/launcher/nothing.txt -> 404",
                             "GET /cdn-ru/launcher/ping.txt range=bytes=0-0 -> 206",
                         }));
}

TEST_F(CdnServerTest, OnlyTheOwnerCanReadTheServerKey) {
  const struct {
    const char* file;
    mode_t mode;
  } cases[] = {{"server-key.pem", 0600}, {"server.pem", 0644}, {"ca.pem", 0644}};
  for (const auto& c : cases) {
    struct stat st {};
    ASSERT_EQ(::stat((certs.file("tls") + "/" + c.file).c_str(), &st), 0) << c.file;
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.file;
  }
}

TEST_F(CdnServerTest, ReusesItsCertificatesOnTheNextStart) {
  const std::string ca = read_text_file(server.ca_file());
  server.stop();
  CdnServerOptions options;
  options.root = root.path();
  options.tls_dir = certs.file("tls");
  std::string error;
  ASSERT_TRUE(server.start(options, {}, error)) << error;
  EXPECT_EQ(read_text_file(server.ca_file()), ca);
  std::string body;
  CurlHttpClient client(server.ca_file());
  EXPECT_TRUE(client.get(url("/cdn-ru/launcher/ping.txt"), body, 60)) << client.last_error();
}

// Slow clients each hold a connection, but not the server: others are
// answered meanwhile (the library's pool has only eight threads).
TEST_F(CdnServerTest, EightSlowClientsDoNotHoldUpTheOthers) {
  // A deadline no run of this test reaches, however slow the machine.
  server.stop();
  CdnServerOptions options;
  options.root = root.path();
  options.tls_dir = certs.file("tls");
  options.request_deadline_ms = 3600 * 1000;
  std::string error;
  ASSERT_TRUE(server.start(options, {}, error)) << error;
  std::vector<std::unique_ptr<SlowClient>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<SlowClient>(server.port()));
    ASSERT_TRUE(slow.back()->connected()) << i;
  }
  CurlHttpClient client(server.ca_file(), HttpTimeouts{30000, 30000});
  std::string body;
  EXPECT_TRUE(client.get(url("/cdn-eu/launcher/ping.txt"), body, 30)) << client.last_error();
  EXPECT_EQ(body, "ok\n");
  for (const auto& s : slow) EXPECT_FALSE(s->closed()) << "their deadline is far";
}

// A request that does not arrive within its deadline ends its connection.
// A paced line carries all answers together at its rate: two downloads side
// by side take at least as long as their sum at that rate. Only a lower bound
// is checked, which no busy machine can break.
TEST(CdnServerLineRate, AnswersTogetherKeepToTheRate) {
  TempDir root;
  TempDir certs;
  const std::string body = pattern(256 * 1024);
  write_text_file(root.file("a.bin"), body);
  write_text_file(root.file("b.bin"), body);
  CdnServerOptions options;
  options.root = root.path();
  options.tls_dir = certs.file("tls");
  options.line_rate = 1024 * 1024;
  CdnServer server;
  std::string error;
  ASSERT_TRUE(server.start(options, {}, error)) << error;

  const auto started = std::chrono::steady_clock::now();
  auto fetch = [&](const std::string& name) {
    CurlHttpClient client(server.ca_file());
    std::string got;
    const bool ok = client.get(server.base_url() + "/" + name, got, 600);
    return ok ? got : std::string();
  };
  auto a = std::async(std::launch::async, fetch, "a.bin");
  auto b = std::async(std::launch::async, fetch, "b.bin");
  EXPECT_EQ(a.get(), body);
  EXPECT_EQ(b.get(), body);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500 - 50))
      << "512 KiB at 1 MiB/s";
  server.stop();
}

// Stopping a paced server ends the answers waiting for the line.
TEST(CdnServerLineRate, StopEndsAnAnswerWaitingForTheLine) {
  TempDir root;
  TempDir certs;
  write_text_file(root.file("slow.bin"), pattern(4 * 1024 * 1024));
  CdnServerOptions options;
  options.root = root.path();
  options.tls_dir = certs.file("tls");
  options.line_rate = 1024;
  CdnServer server;
  std::string error;
  ASSERT_TRUE(server.start(options, {}, error)) << error;
  CurlHttpClient client(server.ca_file());
  std::atomic<bool> receiving{false};
  auto fetch = std::async(std::launch::async, [&] {
    return client.download(server.base_url() + "/slow.bin", certs.file("slow.bin"),
                           [&](std::int64_t received, std::int64_t) {
                             if (received > 0) receiving = true;
                             return true;
                           });
  });
  // The first piece goes out at once; the next waits for the line.
  const bool began = test::wait_until([&] { return receiving.load(); });
  server.stop();
  ASSERT_TRUE(began);
  EXPECT_FALSE(fetch.get()) << "cut off, not completed";
}

TEST(CdnServerDeadline, ARequestThatDoesNotArriveInTimeIsCutOff) {
  TempDir root;
  TempDir certs;
  write_text_file(root.file("cdn-ru/launcher/ping.txt"), "ok\n");
  CdnServer server;
  CdnServerOptions options;
  options.root = root.path();
  options.tls_dir = certs.file("tls");
  options.request_deadline_ms = 300;
  std::string error;
  ASSERT_TRUE(server.start(options, {}, error)) << error;
  SlowClient slow(server.port());
  ASSERT_TRUE(slow.connected());
  EXPECT_TRUE(slow.closed_by_server(std::chrono::seconds(60)));

  server.stop();

  // Each request on a kept-alive connection gets the deadline anew: one
  // connection lives longer than the deadline, its pauses between requests
  // each well within it (and within the 2 s the server keeps an idle
  // connection).
  options.request_deadline_ms = 5000;
  ASSERT_TRUE(server.start(options, {}, error)) << error;
  OneConnectionClient client(server.port());
  ASSERT_TRUE(client.connected());
  const auto opened = std::chrono::steady_clock::now();
  int answered = 0;
  while (std::chrono::steady_clock::now() - opened < std::chrono::milliseconds(options.request_deadline_ms + 1000)) {
    std::string body;
    ASSERT_TRUE(client.get("/cdn-ru/launcher/ping.txt", body)) << "after " << answered << " answer(s)";
    EXPECT_EQ(body, "ok\n");
    ++answered;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  options.request_deadline_ms = 0;
  CdnServer invalid;
  EXPECT_FALSE(invalid.start(options, {}, error));
  EXPECT_EQ(error, "invalid request deadline 0 ms");
}

}  // namespace
}  // namespace zelvo::launcher
