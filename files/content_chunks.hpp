#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/file_digest.hpp"
#include "files/sha256.hpp"

namespace zelvo::launcher {

class Md5;

// Sizes of content-defined chunks. A cut falls where a rolling hash of the
// last 64 bytes has its top bits clear: harder to hit before avg_size, easier
// after it (normalised chunking), never before min_size, always at max_size.
// So an insertion or deletion moves only the chunks it touches, and every
// system cuts the same bytes the same way.
struct ChunkParams {
  std::uint32_t min_size = 16 * 1024;
  std::uint32_t avg_size = 64 * 1024;   // a power of two
  std::uint32_t max_size = 256 * 1024;

  // The sizes a chunk index may name: 1 KiB <= min < avg < max <= 16 MiB,
  // avg a power of two.
  bool valid() const;
  bool operator==(const ChunkParams&) const = default;
};

// One chunk of a file.
struct Chunk {
  std::int64_t offset = 0;
  std::uint32_t length = 0;
  Sha256Digest digest{};
};

// Length of the chunk that starts at data: the first cut point within
// [0, size). Unless data ends the stream, size must be at least max_size.
std::size_t next_cut(const unsigned char* data, std::size_t size, const ChunkParams& params);

// Cuts a stream into chunks and digests each one, fed in pieces of any size.
class ContentChunker {
 public:
  explicit ContentChunker(ChunkParams params);
  ~ContentChunker();
  ContentChunker(const ContentChunker&) = delete;
  ContentChunker& operator=(const ContentChunker&) = delete;

  // Appends every chunk the bytes complete to out; false when the digest
  // library failed.
  bool update(const void* data, std::size_t size, std::vector<Chunk>& out);
  // Appends the chunks of the rest. An empty stream has no chunk.
  bool finish(std::vector<Chunk>& out);

 private:
  bool emit(std::size_t length, std::vector<Chunk>& out);

  const ChunkParams params_;
  std::vector<unsigned char> buffer_;
  std::size_t start_ = 0;       // first byte of buffer_ not yet in a chunk
  std::int64_t offset_ = 0;     // its offset in the stream
  Sha256 sha_;
};

// The chunks of a file, read once; md5 (when given) is fed the same bytes.
// False when it cannot be read, or when stop (if given) said so.
bool chunk_file(const std::string& path, const ChunkParams& params, std::vector<Chunk>& out,
                const StopFn& stop = {}, Md5* md5 = nullptr);

// The chunks of a file of the game folder, opened without following a link
// at its name or waiting on a FIFO or device. A large file is cut into up to
// threads parts of equal size, each chunked on a thread of its own as if it
// were a file: a part's first chunks may differ from what one pass cuts, but
// content-defined cuts fall into step again after a chunk or two, and every
// chunk's digest is still that of its bytes, so the list serves to find the
// chunks this file shares with another version. False when it cannot be
// read, or when stop (if given) said so.
bool chunk_game_file(const std::string& path, const ChunkParams& params, std::size_t threads,
                     std::vector<Chunk>& out, const StopFn& stop = {});

}  // namespace zelvo::launcher
