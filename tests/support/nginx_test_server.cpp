/*
 * Runs a real nginx for tests. The constructor checks that nginx exists, makes development TLS
 * files and tries start up to three times. start writes a config inside the server's own folder,
 * spawns nginx in the foreground and waits until its loopback port accepts connections. The
 * destructor terminates it. When nginx cannot run, why_not_ holds the reason. access_log polls the
 * log file until enough lines appear.
 */
#include "tests/support/nginx_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/wait.hpp"
#include "tools/dev_tls.hpp"

extern char** environ;

namespace zelvo::launcher::test {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// Binding port 0 makes the kernel choose a free port. The socket is closed so nginx can take that
// port. Answers 0 when socket or bind fails.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// True once something listens on the loopback port; start uses this as nginx's readiness signal.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// On any early return why_not_ says why, and no nginx runs.
NginxTestServer::NginxTestServer(std::string root, const std::string& extra) : root_(std::move(root)) {
  if (::access(kNginx, X_OK) != 0) {
    why_not_ = "no nginx (scripts/install-deps installs it)";
    return;
  }
  DevTlsFiles files;
  // The TLS files live under "tls" in the server's temporary folder.
  if (!ensure_dev_tls(dir_.file("tls"), files, why_not_)) return;
  ca_file_ = files.ca_cert;
  // A port taken between the probe and nginx's bind: another try.
  for (int attempt = 0; attempt < 3 && !start(extra); ++attempt) {
  }
}

bool NginxTestServer::start(const std::string& extra) {
  // Each attempt picks a fresh port.
  port_ = free_port();
  const std::string d = dir_.path();
  DevTlsFiles files;
  // Fills files with the certificate and key paths the config names.
  ensure_dev_tls(dir_.file("tls"), files, why_not_);
  std::ofstream conf(d + "/nginx.conf");
  // As root, nginx's workers would drop to a user that cannot read the test's folders.
  if (::geteuid() == 0) conf << "user root;\n";
  // Every path nginx writes to (logs, pid, temp folders) is inside the test folder. The access log
  // records connection number, protocol, status, URI and body bytes for access_log to read.
  // keepalive_requests lets one connection carry up to 100000 requests.
  conf << "worker_processes 1;\n"
       << "error_log " << d << "/error.log;\n"
       << "pid " << d << "/nginx.pid;\n"
       << "events { worker_connections 1024; }\n"
       << "http {\n"
       << "  log_format zelvo '$connection $server_protocol $status $request_uri $body_bytes_sent';\n"
       << "  access_log " << d << "/access.log zelvo;\n"
       << "  client_body_temp_path " << d << "/body;\n"
       << "  proxy_temp_path " << d << "/proxy;\n"
       << "  fastcgi_temp_path " << d << "/fastcgi;\n"
       << "  uwsgi_temp_path " << d << "/uwsgi;\n"
       << "  scgi_temp_path " << d << "/scgi;\n"
       << "  default_type application/octet-stream;\n"
       << "  keepalive_requests 100000;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port_ << " ssl http2;\n"
       << "    ssl_certificate " << files.server_cert << ";\n"
       << "    ssl_certificate_key " << files.server_key << ";\n"
       << "    root " << root_ << ";\n"
       << extra << "\n"
       << "  }\n"
       << "}\n";
  conf.close();
  const std::string prefix = d + "/";
  const std::string config = d + "/nginx.conf";
  // -p puts nginx's prefix in the folder. "daemon off;" keeps nginx in the foreground, so pid is
  // the process that waitpid and kill act on.
  std::vector<std::string> args = {kNginx, "-p", prefix, "-c", config, "-g", "daemon off;"};
  std::vector<char*> argv;
  // argv points into args, which must stay alive until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, kNginx, nullptr, nullptr, argv.data(), environ) != 0) {
    why_not_ = "cannot start nginx";
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // An early exit, such as a port taken meanwhile, fails this attempt with nginx's error log as
    // the reason.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      why_not_ = "nginx exited: " + file_text(d + "/error.log");
      return false;
    }
    // pid_ is stored only after a successful connect, so the destructor signals only a server that
    // listened.
    if (accepts(port_)) {
      pid_ = pid;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // A server that never listened is killed and reaped before giving up.
  why_not_ = "nginx did not listen within 20 s";
  return false;
}

NginxTestServer::~NginxTestServer() {
  // No stored pid means no nginx to stop.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string NginxTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Rereads the whole log on each 10 ms poll until it has at least count lines. If kEventDeadline
// passes first, it returns the lines it last read, possibly fewer than count.
std::vector<std::string> NginxTestServer::access_log(std::size_t count) const {
  std::vector<std::string> lines;
  wait_until([&] {
    lines.clear();
    std::istringstream text(file_text(dir_.file("access.log")));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines.size() >= count;
  }, kEventDeadline, std::chrono::milliseconds(10));
  return lines;
}

}  // namespace zelvo::launcher::test
