#include "tests/support/tls_test_server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/wait.hpp"
#include "tools/dev_tls.hpp"

namespace zelvo::launcher::test {

TlsTestServer::TlsTestServer(Scheme scheme) : scheme_(scheme) {
  if (scheme == Scheme::Https) {
    DevTlsFiles files;
    std::string error;
    if (!ensure_dev_tls(certs_.path(), files, error)) {
      ADD_FAILURE() << "test certificates: " << error;
      server_ = std::make_unique<httplib::Server>();
    } else {
      ca_file_ = files.ca_cert;
      server_ = std::make_unique<httplib::SSLServer>(files.server_cert.c_str(),
                                                     files.server_key.c_str());
    }
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Many sequential requests share one connection, as a CDN allows, however
  // long a busy machine takes between them (a connection closed as idle
  // while the client reuses it fails that request). An idle one holds up
  // stop() until it times out: clients go before their server.
  server_->set_keep_alive_max_count(100000);
  server_->set_keep_alive_timeout(30);
  // A TLS handshake under a sanitizer or Wine on a busy machine is slow.
  server_->set_read_timeout(60, 0);
  server_->set_write_timeout(60, 0);
  // Tests leave requests hanging until the server stops (a stalled body, a
  // cancelled transfer), each holding a thread; the others must still be served.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard<std::mutex> lock(mutex_);
    peers_.emplace(req.remote_addr, req.remote_port);
    requests_.push_back(req.method + " " + req.path);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) ADD_FAILURE() << "test server cannot bind to 127.0.0.1";
}

TlsTestServer::~TlsTestServer() { stop(); }

void TlsTestServer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void TlsTestServer::start() {
  if (port_ <= 0 || thread_.joinable()) return;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  if (!wait_until([this] { return server_->is_running(); })) {
    ADD_FAILURE() << "test server not running";
  }
}

std::string TlsTestServer::base_url() const {
  return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(port_);
}

bool TlsTestServer::wait_for_stop(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return stop_signal_.wait_for(lock, timeout, [this] { return stopping_; });
}

std::size_t TlsTestServer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peers_.size();
}

std::vector<std::string> TlsTestServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void answer_file(const httplib::Request& req, httplib::Response& res, const std::string& content,
                 const std::string& etag, bool ranges) {
  // The library slices the content for the ranges left in the request, which
  // is its own for this call.
  auto& asked = const_cast<httplib::Ranges&>(req.ranges);
  if (!ranges || (req.has_header("If-Range") && req.get_header_value("If-Range") != etag)) {
    asked.clear();
  }
  if (!etag.empty()) res.set_header("ETag", etag);
  res.set_content(content, "application/octet-stream");
}

std::string refused_base_url() {
  // A port the kernel just handed out and took back: nothing listens there.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0) ::close(fd);
  if (port == 0) ADD_FAILURE() << "no free port for a refused connection";
  return "https://127.0.0.1:" + std::to_string(port);
}

}  // namespace zelvo::launcher::test
