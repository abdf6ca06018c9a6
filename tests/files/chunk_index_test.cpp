/*
 * Tests the chunk index format end to end: building an index with make_chunk_index, turning it
 * into bytes with serialize_chunk_index, and reading it back with parse_chunk_index. They check
 * that a real index round-trips unchanged and stays small next to its file. They also check that
 * make_chunk_index refuses chunks that do not cover the file exactly, and that parse_chunk_index
 * rejects any damaged or out-of-range byte string without touching its output. Index paths are
 * checked to be derived only from the MD5 and to have exactly one accepted form.
 */
#include "files/chunk_index.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "files/file_digest.hpp"
#include "tests/files/chunk_test_data.hpp"

namespace zelvo::launcher {
namespace {

using test::index_of;

// Writes value least significant byte first, so 0x01020304 at position at becomes the bytes 04 03
// 02 01. This lets the hostile cases overwrite header and entry fields in place without
// reserializing.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void put_u64(std::string& bytes, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

TEST(ChunkIndexTest, RoundTripsAndStaysUnderAThousandthOfItsFile) {
  const std::string data = test::pseudo_random(5 << 20, 3);
  const ChunkIndex index = index_of(data);
  const std::string bytes = serialize_chunk_index(index);
  EXPECT_EQ(bytes.size(), kChunkIndexHeaderBytes + kChunkIndexEntryBytes * index.chunks.size());
  // The index must be at most a thousandth of the file: for the 5 MiB input (5242880 bytes) that
  // allows 5242 bytes of index.
  EXPECT_LE(bytes.size() * 1000, data.size());

  ChunkIndex parsed;
  std::string reason;
  ASSERT_TRUE(parse_chunk_index(bytes, parsed, reason)) << reason;
  EXPECT_EQ(parsed.file_size, index.file_size);
  EXPECT_EQ(parsed.file_md5_hex(), md5_hex(data));
  EXPECT_EQ(parsed.params, ChunkParams{});
  ASSERT_EQ(parsed.chunks.size(), index.chunks.size());
  for (std::size_t i = 0; i < parsed.chunks.size(); ++i) {
    EXPECT_EQ(parsed.chunks[i].offset, index.chunks[i].offset);
    EXPECT_EQ(parsed.chunks[i].length, index.chunks[i].length);
    EXPECT_EQ(parsed.chunks[i].digest, index.chunks[i].digest);
  }

  ChunkIndex empty;
  // An empty file with no chunks is a valid index and must survive a round trip with size 0 and no
  // entries.
  ASSERT_TRUE(make_chunk_index(0, md5_hex(""), ChunkParams{}, {}, empty));
  ASSERT_TRUE(parse_chunk_index(serialize_chunk_index(empty), parsed, reason)) << reason;
  EXPECT_EQ(parsed.file_size, 0);
  EXPECT_TRUE(parsed.chunks.empty());
}

TEST(ChunkIndexTest, MakeRefusesChunksThatDoNotTileTheFile) {
  const std::string data = test::pseudo_random(600000, 4);
  const ChunkIndex good = index_of(data);
  ChunkIndex out;
  // Each call changes one input against the good index: the size is off by one, the MD5 is not hex
  // of the right form, or the chunks leave a gap.
  EXPECT_FALSE(make_chunk_index(good.file_size + 1, md5_hex(data), ChunkParams{}, good.chunks, out));
  EXPECT_FALSE(make_chunk_index(good.file_size, "XYZ", ChunkParams{}, good.chunks, out));
  std::vector<Chunk> gap = good.chunks;
  // Moving the second chunk one byte later leaves a one-byte gap after the first chunk, so the
  // chunks no longer tile the file.
  gap[1].offset += 1;
  EXPECT_FALSE(make_chunk_index(good.file_size, md5_hex(data), ChunkParams{}, gap, out));
}

// Whatever a CDN serves as an index, only one a chunker could have made is
// taken; everything else is refused before a byte is fetched by it.
TEST(ChunkIndexTest, HostileIndexesAreRefused) {
  const std::string data = test::pseudo_random(2 << 20, 9);
  const std::string good = serialize_chunk_index(index_of(data));
  // The entry count comes from the byte size rather than from the index, so the offset arithmetic
  // below matches the serialized layout.
  const std::size_t count = (good.size() - kChunkIndexHeaderBytes) / kChunkIndexEntryBytes;
  ASSERT_GE(count, 3u);
  const std::size_t first = kChunkIndexHeaderBytes;
  const std::size_t last = kChunkIndexHeaderBytes + (count - 1) * kChunkIndexEntryBytes;
  struct Case {
    const char* name;
    std::function<void(std::string&)> edit;
  };
  // Going by the case names, these edits place the chunk count at byte 44, the file size at 8, and
  // min, avg and max at 32, 36 and 40; first and last are where the first and last entries start.
  const std::vector<Case> cases = {
      {"empty", [](std::string& b) { b.clear(); }},
      {"another format", [](std::string& b) { b[7] = '2'; }},
      {"truncated entry", [](std::string& b) { b.pop_back(); }},
      {"one byte more", [](std::string& b) { b.push_back('\0'); }},
      {"count larger than the entries", [&](std::string& b) { put_u32(b, 44, static_cast<std::uint32_t>(count + 1)); }},
      {"count of 2^32-1", [](std::string& b) { put_u32(b, 44, 0xffffffffu); }},
      {"file size larger than the chunks", [&](std::string& b) { put_u64(b, 8, data.size() + 1); }},
      {"file size beyond every chunk's max", [](std::string& b) { put_u64(b, 8, ~std::uint64_t{0}); }},
      {"zero-length chunk", [&](std::string& b) { put_u32(b, first, 0); }},
      {"chunk longer than max_size", [&](std::string& b) { put_u32(b, first, 256 * 1024 + 1); }},
      {"chunk shorter than min_size before the last", [&](std::string& b) { put_u32(b, first, 100); }},
      {"lengths add up to more than the file", [&](std::string& b) { put_u32(b, last, 256 * 1024); }},
      {"min not below avg", [](std::string& b) { put_u32(b, 32, 65536); }},
      {"avg not a power of two", [](std::string& b) { put_u32(b, 36, 60000); }},
      {"max of 4 GiB", [](std::string& b) { put_u32(b, 40, 0xffffffffu); }},
      {"over 16 MiB", [](std::string& b) { b.resize(kMaxChunkIndexBytes + 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.edit(bytes);
    ChunkIndex out;
    // 42 is a marker value: after every refusal it must still be there, which shows that a failed
    // parse leaves its output object untouched.
    out.file_size = 42;
    std::string reason;
    EXPECT_FALSE(parse_chunk_index(bytes, out, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(out.file_size, 42);
  }
}

TEST(ChunkIndexTest, PathsAreNamedByContent) {
  const std::string md5 = md5_hex("content");
  EXPECT_EQ(chunk_index_path(md5), ".chunks/" + md5 + ".idx");
  EXPECT_TRUE(is_chunk_index_path(chunk_index_path(md5)));
  // Each of these differs from the one accepted form in a single way: a path escape, uppercase
  // letters, a missing leading dot, a trailing query, 31 hex digits, a leading slash, or a
  // backslash separator.
  for (const std::string& bad :
       std::vector<std::string>{".chunks/../../etc/passwd.idx", ".chunks/" + std::string(32, 'A') + ".idx",
        "chunks/" + md5 + ".idx", ".chunks/" + md5 + ".idx?x", ".chunks/" + md5.substr(1) + ".idx",
        "/.chunks/" + md5 + ".idx", ".chunks\\" + md5 + ".idx"}) {
    EXPECT_FALSE(is_chunk_index_path(bad)) << bad;
  }
}

}  // namespace
}  // namespace zelvo::launcher
