/*
 * Computes MD5 digests of files and byte strings, and converts SHA-256 digests to and from
 * lowercase hex. Both file variants open the file in their own way and then share md5_of_open. It
 * reads 64 KiB at a time and asks stop before every read; a stop, a read error or a hashing
 * failure gives an empty string.
 */
#include "files/file_digest.hpp"

#include <vector>

#include "app/os.hpp"
#include "files/md5.hpp"
#include "files/sha256.hpp"

namespace zelvo::launcher {

namespace {

constexpr std::size_t kChunk = 65536;

std::string md5_of_open(File& file, const StopFn& stop) {
  Md5 md5;
  // Per call: the digests run on short-lived threads, and a thread_local with
  // a destructor can crash as its thread ends under MinGW.
  std::vector<char> buffer(kChunk);
  for (;;) {
    if (stop && stop()) return {};
    const std::int64_t n = file.read(buffer.data(), buffer.size());
    // A negative count is a read error; zero is the end of the file.
    if (n < 0) return {};
    if (n == 0) break;
    if (!md5.update(buffer.data(), static_cast<std::size_t>(n))) return {};
  }
  return md5.finish_hex();
}

}  // namespace

std::string hex_lower(const unsigned char* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Each byte becomes two characters, high nibble first: 0xa5 gives "a5".
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 0x0f];
  }
  return out;
}

std::string md5_file(const std::string& path, const StopFn& stop) {
  File file;
  return file.open_read(path) ? md5_of_open(file, stop) : std::string();
}

std::string md5_plain_file(const std::string& path, const StopFn& stop) {
  File file;
  return file.open_plain(path) ? md5_of_open(file, stop) : std::string();
}

std::string md5_hex(const std::string& bytes) {
  Md5 md5;
  if (!md5.update(bytes.data(), bytes.size())) return {};
  return md5.finish_hex();
}

bool sha256_of(const void* data, std::size_t size, Sha256Digest& digest) {
  Sha256 sha;
  return sha.update(data, size) && sha.finish(digest);
}

std::string sha256_hex(const Sha256Digest& digest) { return hex_lower(digest.data(), digest.size()); }

bool parse_sha256_hex(const std::string& text, Sha256Digest& digest) {
  // Exactly two characters per digest byte, and only lowercase hex is accepted, so uppercase input
  // is refused.
  if (text.size() != digest.size() * 2) return false;
  const auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = nibble(text[2 * i]);
    const int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // For example, high 0xa and low 0x5 give the byte 0xa5.
    digest[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

}  // namespace zelvo::launcher
