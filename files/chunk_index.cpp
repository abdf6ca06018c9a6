/*
 * Builds, serializes and parses the chunk index of one file version, and names the path where it
 * lives. make_chunk_index checks chunks the caller has already cut against the file size and MD5.
 * serialize_chunk_index writes the fixed 48-byte header and then one 36-byte entry per chunk,
 * leaving offsets out. parse_chunk_index reads those bytes back, rebuilds each offset from the
 * running sum of lengths, and refuses anything the chunker could not have produced. The path
 * helpers turn a lowercase MD5 into ".chunks/<md5>.idx" and recognise exactly that shape.
 */
#include "files/chunk_index.hpp"

#include <cstring>

#include "files/md5.hpp"

namespace zelvo::launcher {

namespace {

constexpr char kMagic[8] = {'Z', 'L', 'V', 'C', 'H', 'N', 'K', '1'};

// Little endian: the low byte goes first, so 0x01020304 appends the bytes 04 03 02 01.
void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void put_u64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Walks from the last byte down, shifting each earlier byte in below the others, so bytes 04 03 02
// 01 with a count of 4 give 0x01020304.
std::uint64_t get_le(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// Only lowercase hex is accepted, so an uppercase digest fails here. Each even character sets the
// high nibble of its byte and the next character fills the low nibble, so "a0" becomes 0xa0.
bool parse_md5_hex(const std::string& text, std::array<unsigned char, 16>& out) {
  if (text.size() != 32) return false;
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = text[i];
    const int nibble = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (nibble < 0) return false;
    if (i % 2 == 0) {
      out[i / 2] = static_cast<unsigned char>(nibble << 4);
    } else {
      out[i / 2] = static_cast<unsigned char>(out[i / 2] | nibble);
    }
  }
  return true;
}

// An empty string passes, so callers check the length first.
bool is_lower_hex(const std::string& text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string ChunkIndex::file_md5_hex() const { return hex_lower(file_md5.data(), file_md5.size()); }

bool make_chunk_index(std::int64_t file_size, const std::string& md5_hex, const ChunkParams& params,
                      std::vector<Chunk> chunks, ChunkIndex& out) {
  ChunkIndex index;
  // The index is built in a local copy, so out stays untouched on every false return.
  if (file_size < 0 || !params.valid() || !parse_md5_hex(md5_hex, index.file_md5)) return false;
  std::int64_t offset = 0;
  for (const Chunk& chunk : chunks) {
    // The chunks must start at 0, each one beginning where the previous ended, and none may be
    // empty. Their sizes are not checked against params here, and an empty list tiles only a
    // file_size of 0.
    if (chunk.offset != offset || chunk.length == 0) return false;
    offset += chunk.length;
  }
  if (offset != file_size) return false;
  index.file_size = file_size;
  index.params = params;
  index.chunks = std::move(chunks);
  out = std::move(index);
  return true;
}

std::string serialize_chunk_index(const ChunkIndex& index) {
  std::string out;
  // The header is 8 bytes of magic, 8 of size, 16 of MD5, 3 × 4 of params and 4 of count, 48 in
  // all. Each entry is a 4-byte length plus a 32-byte digest, 36 in all.
  out.reserve(kChunkIndexHeaderBytes + kChunkIndexEntryBytes * index.chunks.size());
  out.append(kMagic, sizeof kMagic);
  put_u64(out, static_cast<std::uint64_t>(index.file_size));
  out.append(reinterpret_cast<const char*>(index.file_md5.data()), index.file_md5.size());
  put_u32(out, index.params.min_size);
  put_u32(out, index.params.avg_size);
  put_u32(out, index.params.max_size);
  // Offsets are not stored, because a reader rebuilds them from the lengths.
  put_u32(out, static_cast<std::uint32_t>(index.chunks.size()));
  for (const Chunk& chunk : index.chunks) {
    put_u32(out, chunk.length);
    out.append(reinterpret_cast<const char*>(chunk.digest.data()), chunk.digest.size());
  }
  return out;
}

bool parse_chunk_index(std::string_view bytes, ChunkIndex& out, std::string& reason) {
  // This is checked before anything else is read, so an oversized download is refused without any
  // parsing.
  if (bytes.size() > kMaxChunkIndexBytes) {
    reason = "chunk index larger than " + std::to_string(kMaxChunkIndexBytes) + " bytes";
    return false;
  }
  if (bytes.size() < kChunkIndexHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    reason = "not a chunk index of a known format";
    return false;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  ChunkIndex index;
  // The fields sit at fixed offsets: the size at 8, the MD5 at 16, the three sizes at 32, 36 and
  // 40, and the count at 44.
  const std::uint64_t file_size = get_le(data + 8, 8);
  std::memcpy(index.file_md5.data(), data + 16, index.file_md5.size());
  index.params.min_size = static_cast<std::uint32_t>(get_le(data + 32, 4));
  index.params.avg_size = static_cast<std::uint32_t>(get_le(data + 36, 4));
  index.params.max_size = static_cast<std::uint32_t>(get_le(data + 40, 4));
  const std::uint64_t count = get_le(data + 44, 4);
  if (!index.params.valid()) {
    reason = "chunk index with unusable chunk sizes";
    return false;
  }
  // The length must match the count exactly: two chunks need 48 + 2 × 36 = 120 bytes, no more and
  // no less.
  if (bytes.size() != kChunkIndexHeaderBytes + count * kChunkIndexEntryBytes) {
    reason = "chunk index of " + std::to_string(bytes.size()) + " bytes for " +
             std::to_string(count) + " chunk(s)";
    return false;
  }
  // At least one chunk per max_size: the count bounds the size, so the sum
  // below cannot overflow.
  if (file_size > count * index.params.max_size || (file_size == 0) != (count == 0)) {
    reason = "chunk index whose chunks cannot cover " + std::to_string(file_size) + " bytes";
    return false;
  }
  index.file_size = static_cast<std::int64_t>(file_size);
  index.chunks.resize(static_cast<std::size_t>(count));
  std::int64_t offset = 0;
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    const unsigned char* entry = data + kChunkIndexHeaderBytes + i * kChunkIndexEntryBytes;
    Chunk& chunk = index.chunks[i];
    // Offsets come from the running sum, so chunks cannot overlap or leave gaps.
    chunk.offset = offset;
    chunk.length = static_cast<std::uint32_t>(get_le(entry, 4));
    std::memcpy(chunk.digest.data(), entry + 4, chunk.digest.size());
    // Only the last chunk may be under min_size, since the chunker cuts it wherever the stream
    // ends.
    const bool last = i + 1 == index.chunks.size();
    if (chunk.length == 0 || chunk.length > index.params.max_size ||
        (!last && chunk.length < index.params.min_size)) {
      reason = "chunk " + std::to_string(i) + " of " + std::to_string(chunk.length) +
               " bytes, outside the index's chunk sizes";
      return false;
    }
    offset += chunk.length;
  }
  // This also catches lengths that are each in range but have the wrong total, for example two 16
  // KiB chunks against a file_size of 40000.
  if (offset != index.file_size) {
    reason = "chunk lengths add up to " + std::to_string(offset) + " bytes, not the file's " +
             std::to_string(index.file_size);
    return false;
  }
  // out is written only here, after every check has passed.
  out = std::move(index);
  return true;
}

std::string chunk_index_path(const std::string& md5_hex) {
  // The digest is used as given; nothing here checks that it is lowercase hex.
  return std::string(kChunkIndexFolder) + "/" + md5_hex + ".idx";
}

bool is_chunk_index_path(const std::string& path) {
  const std::string prefix = std::string(kChunkIndexFolder) + "/";
  constexpr std::size_t kDigestChars = 32;
  // The length is fixed at 44: the 8 characters of ".chunks/", 32 digest characters and ".idx".
  // After the prefix and suffix match, only the middle 32 characters must be lowercase hex.
  if (path.size() != prefix.size() + kDigestChars + 4 || path.compare(0, prefix.size(), prefix) != 0 ||
      path.compare(path.size() - 4, 4, ".idx") != 0)
    return false;
  return is_lower_hex(path.substr(prefix.size(), kDigestChars));
}

}  // namespace zelvo::launcher
