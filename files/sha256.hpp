#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace zelvo::launcher {

using Sha256Digest = std::array<unsigned char, 32>;

// Incremental SHA-256 (FIPS 180-4) on the system's cryptography library:
// OpenSSL on POSIX systems (sha256_openssl.cpp), BCrypt on Windows
// (sha256_bcrypt.cpp). The digest of each chunk of a chunk index.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when the library failed; the digest is then unusable.
  bool update(const void* data, std::size_t size);
  // The digest of everything given since construction or the last finish,
  // and a fresh start for the next one. False when the library failed at
  // any point (digest is then unspecified).
  bool finish(Sha256Digest& digest);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// SHA-256 of bytes; false when the library failed.
bool sha256_of(const void* data, std::size_t size, Sha256Digest& digest);
// 64 lowercase hex characters.
std::string sha256_hex(const Sha256Digest& digest);
// Reads 64 hex characters (lower case only, as the tools write them).
bool parse_sha256_hex(const std::string& text, Sha256Digest& digest);

}  // namespace zelvo::launcher
