#include "tools/cdn_server.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "tools/dev_tls.hpp"

namespace zelvo::launcher {

namespace fs = std::filesystem;

// The deadline of each TLS connection for its handshake and for each of its
// requests until the answer starts, found through the SSL object the library
// makes for the connection: from the first step of its handshake until it is
// freed. A watcher shuts the socket of a connection past its deadline down,
// which ends the read its thread waits in; the library then closes it.
class RequestDeadlines {
 public:
  explicit RequestDeadlines(std::chrono::milliseconds limit)
      : limit_(limit), watcher_([this] { watch_loop(); }) {}
  ~RequestDeadlines() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    watcher_.join();
  }
  RequestDeadlines(const RequestDeadlines&) = delete;
  RequestDeadlines& operator=(const RequestDeadlines&) = delete;

  // Every connection made with ctx is watched. It must outlive them all.
  void watch(SSL_CTX* ctx) {
    SSL_CTX_set_ex_data(ctx, context_index(), this);
    SSL_CTX_set_info_callback(ctx, &RequestDeadlines::on_info);
  }
  // The request on ssl has arrived: no deadline while it is answered.
  void answering(const SSL* ssl) { arm(ssl, false); }
  // Its answer went out: the next request on the connection has the full time.
  void answered(const SSL* ssl) { arm(ssl, true); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    int fd = -1;
    Clock::time_point deadline;
    bool armed = true;
  };

  static int context_index() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
  }
  static int connection_index() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &RequestDeadlines::on_free);
    return index;
  }

  static void on_info(const SSL* ssl, int where, int) {
    if ((where & SSL_CB_HANDSHAKE_START) == 0 || SSL_get_ex_data(ssl, connection_index()) != nullptr) return;
    auto* self = static_cast<RequestDeadlines*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), context_index()));
    if (self == nullptr) return;
    SSL_set_ex_data(const_cast<SSL*>(ssl), connection_index(), self);
    self->started(ssl);
  }
  // Runs in SSL_free, before the library closes the socket: its number is
  // never shut down once another connection may have it.
  static void on_free(void* parent, void* self, CRYPTO_EX_DATA*, int, long, void*) {
    if (self != nullptr) static_cast<RequestDeadlines*>(self)->ended(static_cast<const SSL*>(parent));
  }

  void started(const SSL* ssl) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connections_[ssl] = Connection{SSL_get_fd(ssl), Clock::now() + limit_, true};
    }
    changed_.notify_all();
  }
  void ended(const SSL* ssl) {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(ssl);
  }
  void arm(const SSL* ssl, bool armed) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto it = connections_.find(ssl);
      if (it == connections_.end()) return;
      it->second.armed = armed;
      it->second.deadline = Clock::now() + limit_;
    }
    changed_.notify_all();
  }

  void watch_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      const Clock::time_point now = Clock::now();
      Clock::time_point next = Clock::time_point::max();
      for (auto& [ssl, connection] : connections_) {
        if (!connection.armed) continue;
        if (connection.deadline <= now) {
          ::shutdown(connection.fd, SHUT_RDWR);
          connection.armed = false;
        } else {
          next = std::min(next, connection.deadline);
        }
      }
      if (next == Clock::time_point::max()) {
        changed_.wait(lock);
      } else {
        changed_.wait_until(lock, next);
      }
    }
  }

  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<const SSL*, Connection> connections_;
  bool stopping_ = false;
  std::thread watcher_;
};

// Spreads the bodies of all answers over a line of a given rate: each piece
// waits for the moment the line is free, so many connections share the rate
// as they would share a slow line. Stop ends every wait.
class LinePace {
 public:
  explicit LinePace(std::int64_t bytes_per_second) : rate_(bytes_per_second) {}

  // False once stopping.
  bool take(std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    const auto start = std::max(now, line_free_);
    line_free_ = start + std::chrono::microseconds(static_cast<std::int64_t>(bytes) * 1000000 / rate_);
    stopped_signal_.wait_until(lock, start, [this] { return stopping_; });
    return !stopping_;
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    stopped_signal_.notify_all();
  }

 private:
  const std::int64_t rate_;
  std::mutex mutex_;
  std::condition_variable stopped_signal_;
  std::chrono::steady_clock::time_point line_free_{};
  bool stopping_ = false;
};

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// Connections served at once; one more waits for a free thread.
constexpr std::size_t kConnectionThreads = 64;

bool is_inside(const fs::path& root, const fs::path& path) {
  const std::string r = root.string();
  const std::string p = path.string();
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 &&
                    (r.back() == '/' || p[r.size()] == '/'));
}

std::string content_type_for(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// Request paths arrive percent-decoded; control bytes would break the log line.
std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

void answer_text(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// "<mtime>-<size>" in hex, quoted: changes whenever the file does.
std::string entity_tag(const struct stat& st) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(st.st_mtim.tv_sec),
                static_cast<unsigned long long>(st.st_size));
  return tag;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string http_date(std::time_t seconds) {
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7],
                utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

// If-None-Match: "*" or a list of tags, weak ones compared weakly.
bool names_tag(const std::string& header, const std::string& etag) {
  std::size_t at = 0;
  while (at < header.size()) {
    const std::size_t comma = header.find(',', at);
    std::string tag = header.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    tag.erase(0, tag.find_first_not_of(" \t"));
    tag.erase(tag.find_last_not_of(" \t") + 1);
    if (tag.rfind("W/", 0) == 0) tag.erase(0, 2);
    if (tag == "*" || tag == etag) return true;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return false;
}

void serve_file(const fs::path& root, const std::shared_ptr<LinePace>& pace, const httplib::Request& req,
                httplib::Response& res) {
  fs::path target = root;
  std::size_t start = 0;
  const std::string& path = req.path;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    if (segment == ".." || segment.find('\0') != std::string::npos) {
      answer_text(res, 403, "forbidden");
      return;
    }
    if (!segment.empty() && segment != ".") target /= segment;
    start = end + 1;
  }

  std::error_code ec;
  const fs::path resolved = fs::canonical(target, ec);
  if (ec) {
    answer_text(res, 404, "not found");
    return;
  }
  // A link may still point out of the tree.
  if (!is_inside(root, resolved)) {
    answer_text(res, 403, "forbidden");
    return;
  }
  // O_NONBLOCK: opening a FIFO in the tree must not hold the request forever.
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (fs::is_directory(resolved, ec))
      answer_text(res, 404, "not found");
    else
      answer_text(res, 403, "forbidden");
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    answer_text(res, 404, "not found");
    return;
  }
  std::FILE* raw = ::fdopen(fd, "rb");
  if (!raw) {
    ::close(fd);
    answer_text(res, 403, "forbidden");
    return;
  }
  std::shared_ptr<std::FILE> file(raw, std::fclose);
  const auto size = static_cast<std::size_t>(st.st_size);
  // The library answers ranges reaching past the end with a bogus length
  // and garbles multipart answers: one starting past the end is refused, a
  // longer one is cut to the file, several are ignored (the whole file is
  // sent, as a server may). The request object is the server's own for this
  // call, so adjusting it in place is safe.
  auto& ranges = const_cast<httplib::Ranges&>(req.ranges);
  if (ranges.size() > 1) ranges.clear();
  // Validators as a static web server gives them, so a launcher can continue
  // a cut download; a range whose If-Range names another version of the
  // file gets the whole file.
  const std::string etag = entity_tag(st);
  const std::string modified = http_date(st.st_mtim.tv_sec);
  res.set_header("ETag", etag);
  res.set_header("Last-Modified", modified);
  // A client that holds this version gets no body (If-None-Match wins over
  // If-Modified-Since, as in RFC 9110).
  const bool holds_it = req.has_header("If-None-Match")
                            ? names_tag(req.get_header_value("If-None-Match"), etag)
                            : req.has_header("If-Modified-Since") &&
                                  req.get_header_value("If-Modified-Since") == modified;
  if (holds_it) {
    res.status = 304;
    return;
  }
  if (req.has_header("If-Range")) {
    const std::string wanted = req.get_header_value("If-Range");
    if (wanted != etag && wanted != modified) ranges.clear();
  }
  for (auto& [first, last] : ranges) {
    const bool satisfiable = first >= 0 ? static_cast<std::size_t>(first) < size &&
                                              (last < 0 || last >= first)
                                        : last > 0 && size > 0;
    if (!satisfiable) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    const auto end = static_cast<ssize_t>(size) - 1;
    if (first >= 0 && last > end) last = end;
    if (first < 0 && last > end + 1) last = end + 1;
  }
  const std::string type = content_type_for(resolved);
  // The status stays unset: the library then answers 206 or 416 for ranges.
  if (size == 0) {
    res.set_content(std::string(), type);
    return;
  }
  res.set_content_provider(
      size, type, [file, pace](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // Small pieces on a paced line, so that many answers share it evenly.
        std::vector<char> buffer(std::min(length, pace ? kChunk / 4 : kChunk));
        if (pace && !pace->take(buffer.size())) return false;
        if (::fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return false;
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        // A file that shrank while being sent ends the connection.
        return n > 0 && sink.write(buffer.data(), n);
      });
}

}  // namespace

CdnServer::CdnServer() = default;

CdnServer::~CdnServer() { stop(); }

bool CdnServer::start(const CdnServerOptions& options, RequestLogFn log, std::string& error) {
  if (server_) {
    error = "the server is already running";
    return false;
  }
  std::error_code ec;
  if (!fs::is_directory(options.root, ec)) {
    error = "not a folder: " + options.root;
    return false;
  }
  const fs::path root = fs::canonical(options.root, ec);
  if (ec) {
    error = "cannot open " + options.root + ": " + ec.message();
    return false;
  }
  if (options.port < 0 || options.port > 65535) {
    error = "invalid port " + std::to_string(options.port);
    return false;
  }
  if (options.tls_dir.empty()) {
    error = "no folder for the certificates";
    return false;
  }
  if (options.line_rate < 0) {
    error = "invalid line rate " + std::to_string(options.line_rate) + " bytes/s";
    return false;
  }
  if (options.request_deadline_ms <= 0) {
    error = "invalid request deadline " + std::to_string(options.request_deadline_ms) + " ms";
    return false;
  }
  // The server key must never be downloadable.
  const fs::path tls = fs::weakly_canonical(fs::absolute(options.tls_dir, ec), ec);
  if (!ec && is_inside(root, tls)) {
    error = "the certificate folder " + options.tls_dir + " must not be inside " + options.root;
    return false;
  }

  DevTlsFiles files;
  std::string tls_error;
  if (!ensure_dev_tls(options.tls_dir, files, tls_error)) {
    error = "cannot prepare certificates in " + options.tls_dir + ": " + tls_error;
    return false;
  }
  auto server =
      std::make_unique<httplib::SSLServer>(files.server_cert.c_str(), files.server_key.c_str());
  if (!server->is_valid()) {
    error = "cannot load the server certificate from " + options.tls_dir;
    return false;
  }

  // A thread per connection, and a deadline for each request: eight slow
  // clients (the library's default pool) must not stop every other one.
  auto deadlines = std::make_unique<RequestDeadlines>(std::chrono::milliseconds(options.request_deadline_ms));
  deadlines->watch(server->ssl_context());
  server->new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
  // SO_REUSEADDR only: the library's default would also let a second server
  // share a port that is already taken.
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Launchers keep one connection for all their requests. An idle one holds
  // up stop() until it times out, hence the short wait.
  server->set_keep_alive_max_count(100000);
  server->set_keep_alive_timeout(2);
  // Without it each answer after the first on a connection waits for the
  // client's delayed ACK, about 40 ms: a Play of 3,000 files takes minutes.
  server->set_tcp_nodelay(true);
  RequestDeadlines* watched = deadlines.get();
  if (options.line_rate > 0) pace_ = std::make_shared<LinePace>(options.line_rate);
  server->Get(".*", [root, watched, pace = pace_](const httplib::Request& req, httplib::Response& res) {
    watched->answering(req.ssl);
    serve_file(root, pace, req, res);
  });
  // Called once an answer has gone out.
  auto log_mutex = std::make_shared<std::mutex>();
  server->set_logger([log, log_mutex, watched](const httplib::Request& req, const httplib::Response& res) {
    watched->answered(req.ssl);
    if (!log) return;
    std::string line = req.method + " " + printable(req.path);
    if (req.has_header("Range")) line += " range=" + printable(req.get_header_value("Range"));
    line += " -> " + std::to_string(res.status);
    std::lock_guard<std::mutex> lock(*log_mutex);
    log(line);
  });

  int port = options.port;
  if (port == 0) {
    port = server->bind_to_any_port("127.0.0.1");
  } else if (!server->bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(options.port) +
            " (port in use or not allowed)";
    return false;
  }

  deadlines_ = std::move(deadlines);
  server_ = std::move(server);
  port_ = port;
  ca_file_ = files.ca_cert;
  thread_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
  for (int i = 0; i < 1000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return true;
}

void CdnServer::stop() {
  if (!server_) return;
  // Answers waiting for the paced line give up first.
  if (pace_) pace_->stop();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  // Every connection has ended: none is watched any more.
  server_.reset();
  deadlines_.reset();
  pace_.reset();
}

std::string CdnServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string default_tls_dir() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') return std::string(cache) + "/zelvo-cdn/tls";
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] ? home : ".") + "/.cache/zelvo-cdn/tls";
}

}  // namespace zelvo::launcher
