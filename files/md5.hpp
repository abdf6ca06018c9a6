#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace zelvo::launcher {

// Incremental MD5 (RFC 1321) on the system's cryptography library: OpenSSL
// on POSIX systems (md5_openssl.cpp), BCrypt on Windows (md5_bcrypt.cpp).
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  // False when the library failed; the digest is then unusable.
  bool update(const void* data, std::size_t size);
  // 32 lowercase hex characters; "" when the library failed at any point.
  std::string finish_hex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Two lowercase hex characters per byte, high nibble first.
std::string hex_lower(const unsigned char* bytes, std::size_t size);

}  // namespace zelvo::launcher
