// The Windows tests' network peer, run natively (outside Wine) by a CTest
// fixture: three loopback servers and the routes the WinHttpClient and Play
// tests need. Writes "key=value" lines to DIR/info.txt once every server
// listens, serves DIR/cdn under /cdn (and under /held, where a test can hold a
// download), and runs until SIGTERM or SIGINT (or for at most 30 minutes, so
// a forgotten server ends by itself).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/limits.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_test_server.hpp"

namespace {

using zelvo::launcher::kMaxTextResourceBytes;
using zelvo::launcher::test::letters;
using zelvo::launcher::test::read_count;
using zelvo::launcher::test::read_text_file;
using zelvo::launcher::test::replace_text_file;
using zelvo::launcher::test::TlsTestServer;
using namespace std::chrono_literals;

constexpr int kLifetimeSeconds = 30 * 60;

// The served tree again under /held, for a test that holds a download: a
// file with a sibling FILE.allow goes out only up to the number of bytes
// that file names (the test raises it to let more go), and the server keeps
// in FILE.sent how many bytes of it the connection has taken so far.
void add_held_route(TlsTestServer& main, const std::string& cdn_root) {
  main.server().Get(R"(/held/(.+))", [&main, cdn_root](const httplib::Request& req,
                                                         httplib::Response& res) {
    const std::string path = cdn_root + "/" + req.matches[1].str();
    if (req.matches[1].str().find("..") != std::string::npos ||
        !std::filesystem::is_regular_file(path)) {
      res.status = 404;
      return;
    }
    const std::string data = read_text_file(path);
    if (!std::filesystem::exists(path + ".allow")) {
      res.set_content(data, "application/octet-stream");
      return;
    }
    replace_text_file(path + ".sent", "0");
    res.set_content_provider(
        data.size(), "application/octet-stream",
        [&main, path, data](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          std::size_t allowed = 0;
          while ((allowed = std::min(read_count(path + ".allow"), data.size())) <= offset) {
            if (main.wait_for_stop(20ms)) return false;
          }
          const std::size_t n = std::min<std::size_t>(64 * 1024, allowed - offset);
          if (!sink.write(data.data() + offset, n)) return false;
          replace_text_file(path + ".sent", std::to_string(offset + n));
          return true;
        });
  });
}

void add_routes(TlsTestServer& main, const std::string& http_base, const std::string& cdn_root) {
  httplib::Server& s = main.server();
  s.Get("/text", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello", "text/plain");
  });
  s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_content("status body", "text/plain");
  });
  s.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(letters(std::stoul(req.matches[1])), "application/octet-stream");
  });
  // The same bytes without Content-Length.
  s.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const std::string data = letters(std::stoul(req.matches[1]));
    res.set_chunked_content_provider("application/octet-stream",
                                     [data](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset >= data.size()) {
                                         sink.done();
                                         return true;
                                       }
                                       const std::size_t n = std::min<std::size_t>(30000, data.size() - offset);
                                       sink.write(data.data() + offset, n);
                                       return true;
                                     });
  });
  s.Get("/redirect/http", [http_base](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(http_base + "/text", 302);
  });
  s.Get(R"(/redirect/chain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int left = std::stoi(req.matches[1]);
    if (left == 0) {
      res.set_content("end of chain", "text/plain");
    } else {
      res.set_redirect("/redirect/chain/" + std::to_string(left - 1), 301);
    }
  });
  s.Get("/redirect/relative", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("target", 307);
  });
  s.Get("/redirect/target", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("relative target", "text/plain");
  });
  // How many requests so far (besides these) had a path ending in "/" + the
  // tag: tests end a route's path with a tag of their own to learn that
  // their request arrived, whatever other tests ask meanwhile.
  s.Get(R"(/seen/([\w-]+))", [&main](const httplib::Request& req, httplib::Response& res) {
    const std::string tail = "/" + req.matches[1].str();
    const std::vector<std::string> requests = main.requests();
    const auto count =
        std::count_if(requests.begin(), requests.end(), [&tail](const std::string& r) {
          return r.rfind("GET /seen/", 0) != 0 && r.size() >= tail.size() &&
                 r.compare(r.size() - tail.size(), tail.size(), tail) == 0;
        });
    res.set_content(std::to_string(count), "text/plain");
  });
  // No answer at all until the server stops.
  s.Get(R"(/stall-headers(/[\w-]+)?)", [&main](const httplib::Request&, httplib::Response& res) {
    main.wait_for_stop(120s);
    res.set_content("late", "text/plain");
  });
  // 1000 bytes of an announced 2000, then silence.
  s.Get(R"(/stall-body(/[\w-]+)?)", [&main](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(2000, "application/octet-stream",
                             [&main](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) {
                                 const std::string head = letters(1000);
                                 sink.write(head.data(), head.size());
                                 return true;
                               }
                               main.wait_for_stop(120s);
                               return false;
                             });
  });
  // A trickle: 100 bytes every 100 ms, 60 s in all.
  s.Get(R"(/trickle(/[\w-]+)?)", [&main](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(60000, "application/octet-stream",
                             [&main](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset > 0 && main.wait_for_stop(100ms)) return false;
                               const std::string piece = letters(100);
                               sink.write(piece.data(), piece.size());
                               return true;
                             });
  });
  // Announces one byte more than a text resource may hold.
  s.Get("/too-long", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kMaxTextResourceBytes + 1, "application/octet-stream",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               const std::string piece = letters(std::min<std::size_t>(
                                   1 << 20, kMaxTextResourceBytes + 1 - offset));
                               return sink.write(piece.data(), piece.size());
                             });
  });
  // A body without end, as fast as the client takes it.
  s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [piece = letters(1 << 20)](std::size_t, httplib::DataSink& sink) {
                                       return sink.write(piece.data(), piece.size());
                                     });
  });
  // A file as a static server gives it: an ETag and ranges guarded by If-Range.
  s.Get(R"(/file/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    zelvo::launcher::test::answer_file(req, res, letters(std::stoul(req.matches[1])), "\"v1\"");
  });
  s.Get(R"(/file-without-ranges/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    zelvo::launcher::test::answer_file(req, res, letters(std::stoul(req.matches[1])), "\"v1\"", false);
  });
  // A range that starts elsewhere than asked.
  s.Get("/wrong-range", [](const httplib::Request& req, httplib::Response& res) {
    const_cast<httplib::Ranges&>(req.ranges).clear();
    res.status = 206;
    res.set_header("Content-Range", "bytes 0-9/100");
    res.set_content("0123456789", "application/octet-stream");
  });
  // A document with validators: a request naming them gets a 304.
  s.Get("/doc", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("ETag", "\"doc-1\"");
    res.set_header("Last-Modified", "Sun, 01 Nov 2026 08:49:37 GMT");
    if (req.get_header_value("If-None-Match") == "\"doc-1\"" &&
        req.get_header_value("If-Modified-Since") == "Sun, 01 Nov 2026 08:49:37 GMT") {
      res.status = 304;
      return;
    }
    res.set_content("document 1", "application/json");
  });
  s.set_mount_point("/cdn", cdn_root);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zelvo_fixture_server DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Blocked before any thread starts, so only sigtimedwait below takes them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  TlsTestServer plain(TlsTestServer::Scheme::Http);
  TlsTestServer other;  // a CA no client is told about
  TlsTestServer main;
  const std::string http_base = "http://localhost:" + std::to_string(plain.port());
  plain.server().Get("/text", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("plain http", "text/plain");
  });
  other.server().Get("/text", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("other ca", "text/plain");
  });
  add_routes(main, http_base, dir + "/cdn");
  add_held_route(main, dir + "/cdn");
  // One request per connection: under Wine, WinHTTP reuses a kept-alive
  // connection the server has meanwhile closed as idle, and fails it.
  for (TlsTestServer* server : {&plain, &other, &main}) {
    server->server().set_keep_alive_max_count(1);
  }
  plain.start();
  other.start();
  main.start();

  {
    std::ostringstream info;
    info << "https=https://localhost:" << main.port() << "\n"
         << "ca=" << main.ca_file() << "\n"
         << "http=" << http_base << "\n"
         << "other=https://localhost:" << other.port() << "\n"
         << "other_ca=" << other.ca_file() << "\n"
         << "cdn_root=" << dir << "/cdn\n";
    replace_text_file(dir + "/info.txt", info.str());
  }
  std::fprintf(stderr, "fixture server: https port %d\n", main.port());

  const timespec lifetime{kLifetimeSeconds, 0};
  sigtimedwait(&signals, nullptr, &lifetime);
  main.stop();
  other.stop();
  plain.stop();
  return 0;
}
