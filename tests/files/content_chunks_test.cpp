/*
 * Tests the content-defined chunker and the SHA-256 it uses for chunk digests. Chunks are produced
 * by feeding data to a ContentChunker through update and then calling finish, either from memory
 * or from a file through chunk_file, which can also feed an Md5 in the same pass. The tests pin
 * exact cut points for fixed inputs and check that chunks cover the data within the size limits.
 * They also check that the cuts do not depend on how the input is split across update calls, and
 * that an insertion disturbs only nearby chunks.
 */
#include "files/content_chunks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/md5.hpp"
#include "files/sha256.hpp"
#include "tests/files/chunk_test_data.hpp"
#include "tests/support/temp_dir.hpp"

namespace zelvo::launcher {
namespace {

using test::pseudo_random;

std::vector<Chunk> chunks_of(const std::string& data, const ChunkParams& params = {},
                             std::size_t piece = 0) {
  ContentChunker chunker(params);
  std::vector<Chunk> out;
  // A piece of 0 means one update call with all the data. An empty input makes no update call at
  // all, so only finish runs.
  if (piece == 0) piece = data.size() + 1;
  for (std::size_t at = 0; at < data.size(); at += piece) {
    EXPECT_TRUE(chunker.update(data.data() + at, std::min(piece, data.size() - at), out));
  }
  EXPECT_TRUE(chunker.finish(out));
  return out;
}

std::vector<std::int64_t> ends_of(const std::vector<Chunk>& chunks) {
  std::vector<std::int64_t> ends;
  for (const Chunk& c : chunks) ends.push_back(c.offset + c.length);
  return ends;
}

TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    Sha256Digest digest{};
    ASSERT_TRUE(sha256_of(c.input.data(), c.input.size(), digest));
    EXPECT_EQ(sha256_hex(digest), c.hex);
    Sha256Digest parsed{};
    ASSERT_TRUE(parse_sha256_hex(c.hex, parsed));
    EXPECT_EQ(parsed, digest);
  }
  // The same object digests again after finish.
  Sha256 sha;
  Sha256Digest first{};
  Sha256Digest second{};
  // The second digest of the same object matching the first shows that finish resets the state, so
  // a Sha256 can be reused without constructing a new one.
  ASSERT_TRUE(sha.update("abc", 3) && sha.finish(first));
  ASSERT_TRUE(sha.update("abc", 3) && sha.finish(second));
  EXPECT_EQ(first, second);
  Sha256Digest unused{};
  // Parsing refuses uppercase hex and a string one digit short, so only the 64-digit lowercase
  // form is taken.
  EXPECT_FALSE(parse_sha256_hex(std::string(64, 'A'), unused));
  EXPECT_FALSE(parse_sha256_hex(std::string(63, '0'), unused));
}

// Where the chunks end is part of the index format: every launcher and every
// zelvo-cdn must cut the same bytes at the same places, on any system.
TEST(ContentChunksTest, KnownBoundaries) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::int64_t> ends;
  };
  std::string text;
  // Lines of varied digits until the text reaches 600000 bytes; the last expected end, 600011, is
  // the exact length at which the loop stops.
  for (std::size_t i = 0; text.size() < 600000; ++i)
    text += "models/car_" + std::to_string(i * 7919 % 100003) + ".dff " + std::to_string(i * i % 9973) + "\n";
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"shorter than the minimum", std::string(5000, 'x'), {5000}},
      {"pseudo-random 1 MiB", pseudo_random(1 << 20, 1),
       {78350, 210762, 276618, 373658, 434520, 553581, 733074, 846729, 942513, 1031294, 1048576}},
      {"zeros", std::string(600000, '\0'), {262144, 524288, 600000}},
      {"text", text, {113197, 263675, 397016, 464271, 572223, 590199, 600011}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ends_of(chunks_of(c.data)), c.ends);
  }
}

TEST(ContentChunksTest, ChunksTileTheDataWithinTheSizesWhateverThePieces) {
  const std::string data = pseudo_random(3 << 20, 7);
  const ChunkParams params;
  const std::vector<Chunk> whole = chunks_of(data);
  ASSERT_FALSE(whole.empty());
  std::int64_t offset = 0;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(whole[i].offset, offset);
    EXPECT_LE(whole[i].length, params.max_size);
    // Only the last chunk may be shorter than min_size, since it ends where the data ends.
    if (i + 1 < whole.size()) {
      EXPECT_GE(whole[i].length, params.min_size);
    }
    Sha256Digest digest{};
    ASSERT_TRUE(sha256_of(data.data() + offset, whole[i].length, digest));
    EXPECT_EQ(digest, whole[i].digest);
    offset += whole[i].length;
    total += whole[i].length;
  }
  EXPECT_EQ(total, static_cast<std::int64_t>(data.size()));
  // About 64 KiB on average.
  const double average = static_cast<double>(total) / static_cast<double>(whole.size());
  EXPECT_GT(average, 40.0 * 1024);
  EXPECT_LT(average, 100.0 * 1024);
  // Feeding 700000 bytes in pieces of 1, 4095, 65536 or 300000 bytes must give the same chunks as
  // one call, so the chunker carries its state across update calls.
  for (std::size_t piece : {1u, 4095u, 65536u, 300000u}) {
    SCOPED_TRACE(piece);
    const std::vector<Chunk> pieces = chunks_of(data.substr(0, 700000), params, piece);
    const std::vector<Chunk> at_once = chunks_of(data.substr(0, 700000), params);
    ASSERT_EQ(pieces.size(), at_once.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].offset, at_once[i].offset);
      EXPECT_EQ(pieces[i].digest, at_once[i].digest);
    }
  }
}

// Content-defined: bytes inserted near the front change the chunks around
// them, and every chunk after the next few is found again, only shifted.
TEST(ContentChunksTest, AnInsertionMovesOnlyTheChunksItTouches) {
  const std::string base = pseudo_random(4 << 20, 11);
  std::string changed = base;
  changed.insert(100000, pseudo_random(777, 12));
  const std::vector<Chunk> before = chunks_of(base);
  const std::vector<Chunk> after = chunks_of(changed);
  std::size_t common = 0;
  for (const Chunk& a : after) {
    for (const Chunk& b : before) {
      if (a.digest == b.digest) {
        ++common;
        break;
      }
    }
  }
  // Inserting 777 bytes at offset 100000 may lose at most three of the old chunks. Every other
  // chunk of the new data must match an old one by digest, even though its offset has shifted by
  // 777.
  EXPECT_GE(common + 3, before.size());
}

TEST(ContentChunksTest, ChunkFileReadsOnceForChunksAndMd5) {
  test::TempDir dir;
  const std::string data = pseudo_random((1 << 20) + 12345, 5);
  test::write_text_file(dir.file("f.bin"), data);
  std::vector<Chunk> from_file;
  Md5 md5;
  ASSERT_TRUE(chunk_file(dir.file("f.bin"), ChunkParams{}, from_file, {}, &md5));
  EXPECT_EQ(md5.finish_hex(), md5_hex(data));
  const std::vector<Chunk> from_memory = chunks_of(data);
  ASSERT_EQ(from_file.size(), from_memory.size());
  for (std::size_t i = 0; i < from_file.size(); ++i) EXPECT_EQ(from_file[i].digest, from_memory[i].digest);

  std::vector<Chunk> none;
  EXPECT_FALSE(chunk_file(dir.file("missing"), ChunkParams{}, none));
  // A callback that returns true makes chunk_file fail, as the missing file does.
  EXPECT_FALSE(chunk_file(dir.file("f.bin"), ChunkParams{}, none, [] { return true; }));
}

TEST(ContentChunksTest, ValidParams) {
  EXPECT_TRUE(ChunkParams{}.valid());
  EXPECT_TRUE((ChunkParams{1024, 2048, 4096}.valid()));
  // Each rejected set changes one value from an accepted set: min 512 instead of 1024, an avg of
  // 60000, min equal to avg, max equal to avg, or a max of 32 MiB.
  EXPECT_FALSE((ChunkParams{512, 2048, 4096}.valid()));
  EXPECT_FALSE((ChunkParams{16384, 60000, 262144}.valid()));
  EXPECT_FALSE((ChunkParams{65536, 65536, 262144}.valid()));
  EXPECT_FALSE((ChunkParams{16384, 65536, 65536}.valid()));
  EXPECT_FALSE((ChunkParams{16384, 65536, 32u << 20}.valid()));
}

}  // namespace
}  // namespace zelvo::launcher
