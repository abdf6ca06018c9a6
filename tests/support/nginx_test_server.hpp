#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace zelvo::launcher::test {

// Debian's nginx serving a folder over HTTPS with HTTP/2 on 127.0.0.1, for
// tests that need a real HTTP/2 server (the in-process one speaks HTTP/1.1
// only). Files get an ETag and Last-Modified, and single ranges guarded by
// If-Range, as any static server gives them. When nginx is not installed,
// available() is false and why_not() says so: the tests skip.
class NginxTestServer {
 public:
  // extra is added to the server block (locations, headers).
  explicit NginxTestServer(std::string root, const std::string& extra = "");
  ~NginxTestServer();
  NginxTestServer(const NginxTestServer&) = delete;
  NginxTestServer& operator=(const NginxTestServer&) = delete;

  bool available() const { return pid_ > 0; }
  const std::string& why_not() const { return why_not_; }
  std::string url(const std::string& path) const;
  const std::string& ca_file() const { return ca_file_; }

  // One line per answered request, as "<connection> <protocol> <status>
  // <request uri> <body bytes>"; waits until count lines are there (up to
  // the event deadline: nginx writes a line once the answer went out).
  std::vector<std::string> access_log(std::size_t count) const;

 private:
  bool start(const std::string& extra);

  TempDir dir_;
  std::string root_;
  std::string ca_file_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string why_not_;
};

}  // namespace zelvo::launcher::test
