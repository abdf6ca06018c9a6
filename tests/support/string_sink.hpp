#pragma once

#include <cstddef>
#include <string>

#include "net/http_client.hpp"

namespace zelvo::launcher::test {

// A sink that keeps what it receives, for tests of IHttpClient::fetch.
// begin_failure or write_failure (non-empty) make begin or write refuse.
struct StringSink : DownloadSink {
  bool begin(const DownloadStart& s) override {
    start = s;
    ++begins;
    return begin_failure.empty();
  }
  bool write(const char* data, std::size_t size) override {
    body.append(data, size);
    return write_failure.empty();
  }
  std::string failure() const override { return begin_failure.empty() ? write_failure : begin_failure; }

  DownloadStart start;
  int begins = 0;
  std::string body;
  std::string begin_failure;
  std::string write_failure;
};

}  // namespace zelvo::launcher::test
