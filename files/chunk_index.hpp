#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/content_chunks.hpp"

namespace zelvo::launcher {

// Files of at least this size get a chunk index from zelvo-cdn manifest.
inline constexpr std::int64_t kChunkIndexMinFileBytes = std::int64_t{4} * 1024 * 1024;
// An index is at most this large (and at most a thousandth of its file).
inline constexpr std::size_t kMaxChunkIndexBytes = std::size_t{16} * 1024 * 1024;
// The folder of the indexes, at the top of the files' folder on the CDN.
inline constexpr const char* kChunkIndexFolder = ".chunks";

// The chunks of one version of a file, published beside it so a launcher
// holding another version fetches only the chunks it lacks. Binary, little
// endian:
//   "ZLVCHNK1"            8 bytes, the format (and the chunker's hash table)
//   file size             u64
//   file MD5              16 bytes
//   min, avg, max size    u32 each (ChunkParams)
//   chunk count           u32
//   per chunk             length u32, SHA-256 32 bytes
// Offsets follow from the lengths, so chunks can neither overlap nor leave
// gaps; the lengths add up to the file size.
struct ChunkIndex {
  std::int64_t file_size = 0;
  std::array<unsigned char, 16> file_md5{};
  ChunkParams params;
  std::vector<Chunk> chunks;

  std::string file_md5_hex() const;
};

inline constexpr std::size_t kChunkIndexHeaderBytes = 48;
inline constexpr std::size_t kChunkIndexEntryBytes = 36;

// The index of a file from its chunks; false when md5_hex is not 32
// lowercase hex characters or the chunks do not tile file_size.
bool make_chunk_index(std::int64_t file_size, const std::string& md5_hex, const ChunkParams& params,
                      std::vector<Chunk> chunks, ChunkIndex& out);
std::string serialize_chunk_index(const ChunkIndex& index);

// Reads an index from the CDN. Refused (false, with an English reason):
// another format, sizes the chunker cannot make (a chunk over max_size, or
// under min_size before the last), lengths that do not add up to the file
// size, a count that does not match the bytes, more than
// kMaxChunkIndexBytes. out is only written on success.
bool parse_chunk_index(std::string_view bytes, ChunkIndex& out, std::string& reason);

// Where the index of a file with this MD5 lives, relative to the files'
// folder: ".chunks/<md5>.idx". Named by content, it never changes once
// published, so any cache may keep it.
std::string chunk_index_path(const std::string& md5_hex);
// A path of that form (what a manifest entry may name).
bool is_chunk_index_path(const std::string& path);

}  // namespace zelvo::launcher
