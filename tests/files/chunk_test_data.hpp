#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files/chunk_index.hpp"
#include "files/content_chunks.hpp"
#include "files/file_digest.hpp"

namespace zelvo::launcher::test {

// Bytes that look random, the same on every system for a seed.
inline std::string pseudo_random(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < size; i += 8) {
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<char>(z >> (8 * k));
  }
  return out;
}

// The chunks of data with the default parameters.
inline std::vector<Chunk> chunks_of(const std::string& data) {
  ContentChunker chunker(ChunkParams{});
  std::vector<Chunk> chunks;
  EXPECT_TRUE(chunker.update(data.data(), data.size(), chunks));
  EXPECT_TRUE(chunker.finish(chunks));
  return chunks;
}

// The index of data, with the chunks given (those of data when empty).
inline ChunkIndex index_of(const std::string& data, std::vector<Chunk> chunks = {}) {
  if (chunks.empty()) chunks = chunks_of(data);
  ChunkIndex index;
  EXPECT_TRUE(make_chunk_index(static_cast<std::int64_t>(data.size()), md5_hex(data), ChunkParams{},
                               std::move(chunks), index));
  return index;
}

}  // namespace zelvo::launcher::test
