/*
 * Tests LaneMd5, an MD5 that can hash several messages side by side in vector lanes. It is checked
 * against published digests and against the plain Md5 class. lane_md5 feeds a message in given
 * pieces and then the rest, so cases can split blocks anywhere. The block-level test runs
 * md5_blocks::side_by_side over kLanes states and compares each with md5_blocks::one. The thread
 * test checks that concurrent updates still give each file its own digest.
 */
#include "files/md5_lanes.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/md5.hpp"

#include "tests/support/temp_dir.hpp"

namespace zelvo::launcher {
namespace {

// pieces are consecutive lengths from the start, and their sum must not pass bytes.size(), since
// the last update takes what remains. For 1000 bytes and {1, 62} the updates are 1, 62 and 937
// bytes.
std::string lane_md5(const std::string& bytes, const std::vector<std::size_t>& pieces = {}) {
  LaneMd5 md5;
  std::size_t at = 0;
  for (std::size_t piece : pieces) {
    md5.update(bytes.data() + at, piece);
    at += piece;
  }
  md5.update(bytes.data() + at, bytes.size() - at);
  return md5.finish_hex();
}

// This is the reference: the plain Md5 in one update, against which every lane result is compared.
std::string system_md5(const std::string& bytes) {
  Md5 md5;
  md5.update(bytes.data(), bytes.size());
  return md5.finish_hex();
}

TEST(LaneMd5Test, GivesTheDigestsOfTheStandard) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : cases) EXPECT_EQ(lane_md5(text), digest) << '"' << text << '"';
}

// Lengths around the padding's edges and past the size that meets other
// threads' updates, fed whole and in pieces that split blocks.
TEST(LaneMd5Test, AnyLengthInAnyPiecesMatchesTheSystemDigest) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> pieces;
  };
  // 55 bytes is the longest message whose padding and 8-byte length fit in one 64-byte block, so
  // 56 needs a second block. 63 to 65 and 119 to 128 sit on block borders. Cuts such as {1, 62}
  // and {63, 65} make updates end inside a block.
  const Case cases[] = {
      {55, {}},          {56, {}},         {63, {}},         {64, {}},           {65, {}},
      {119, {}},         {120, {}},        {128, {}},        {64 * 1024, {}},    {64 * 1024 + 1, {}},
      {300000, {}},      {1000, {1, 62}},  {1000, {63, 65}}, {200000, {70000}},  {200000, {3, 131072}},
      {600000, {560000}}, {2 << 20, {1 << 20, 100, 500000}},
  };
  for (const Case& c : cases) {
    const std::string bytes = test::pattern(c.size, 'm');
    EXPECT_EQ(lane_md5(bytes, c.pieces), system_md5(bytes)) << c.size << " bytes, " << c.pieces.size() << " cut(s)";
  }
}

TEST(LaneMd5Test, EightMessagesSideBySideMatchOneAtATime) {
  constexpr std::size_t kBlocks = 9;
  std::vector<std::string> messages;
  LaneMd5::State lanes[md5_blocks::kLanes];
  LaneMd5::State* states[md5_blocks::kLanes];
  const unsigned char* data[md5_blocks::kLanes];
  for (std::size_t l = 0; l < md5_blocks::kLanes; ++l) {
    // Each lane gets its own fill character and a first word offset by its index. A mix-up between
    // lanes would therefore change the result.
    messages.push_back(test::pattern(64 * kBlocks, static_cast<char>('a' + l)));
    lanes[l] = LaneMd5::State{{0x67452301u + static_cast<std::uint32_t>(l), 0xefcdab89, 0x98badcfe, 0x10325476}};
  }
  for (std::size_t l = 0; l < md5_blocks::kLanes; ++l) {
    states[l] = &lanes[l];
    data[l] = reinterpret_cast<const unsigned char*>(messages[l].data());
  }
  // side_by_side returns false where no vector unit supports it, and the test skips rather than
  // fails.
  if (!md5_blocks::side_by_side(states, data, kBlocks)) GTEST_SKIP() << "no vector unit for it here";
  for (std::size_t l = 0; l < md5_blocks::kLanes; ++l) {
    // The starting state is rebuilt for the one-at-a-time run, because lanes[l] has already been
    // advanced.
    LaneMd5::State alone{{0x67452301u + static_cast<std::uint32_t>(l), 0xefcdab89, 0x98badcfe, 0x10325476}};
    md5_blocks::one(alone, data[l], kBlocks);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(lanes[l].words[w], alone.words[w]) << "lane " << l << ", word " << w;
  }
}

// Threads whose updates meet: whoever hashes the lanes, each digest is its own file's.
TEST(LaneMd5Test, ThreadsHashingAtOnceEachGetTheirOwnDigest) {
  constexpr int kThreads = 12;
  constexpr int kFiles = 6;
  std::vector<std::string> files;
  for (int i = 0; i < kThreads * kFiles; ++i) {
    // Sizes start at 64 KiB and grow by 9973 bytes per file, with fill taken from the index, so
    // every file differs in length and content.
    files.push_back(test::pattern(64 * 1024 + static_cast<std::size_t>(i) * 9973, static_cast<char>(i)));
  }
  std::vector<std::string> digests(files.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own slots of digests, so the vector needs no lock. The join
    // below makes every write visible before the check.
    threads.emplace_back([&, t] {
      for (int f = 0; f < kFiles; ++f) {
        const std::size_t i = static_cast<std::size_t>(t * kFiles + f);
        // Every other file in two pieces: a first update that may wait, then one that does not.
        digests[i] = f % 2 ? lane_md5(files[i], {files[i].size() / 2}) : lane_md5(files[i]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(digests[i], system_md5(files[i])) << "file " << i;
}

}  // namespace
}  // namespace zelvo::launcher
