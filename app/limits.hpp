#pragma once

#include <cstddef>

namespace zelvo::launcher {

// Limits of what the launcher and its tools read from files and from the CDN.
// They live in the ground layer because the HTTP client, which stops a
// transfer at the limit, and the parsers of net/ and files/, which refuse a
// document beyond it, must agree.

// An accepted JSON document is at most this deep, so printing or copying it
// can recurse without risk to the stack.
inline constexpr int kMaxJsonDepth = 64;
// Settings and other JSON files on disk.
inline constexpr std::size_t kMaxJsonFileBytes = std::size_t{16} * 1024 * 1024;
// CDN text resources (server list, update.json, files manifest): the largest
// body IHttpClient::get keeps and the largest document their parsers take.
inline constexpr std::size_t kMaxTextResourceBytes = std::size_t{64} * 1024 * 1024;

}  // namespace zelvo::launcher
