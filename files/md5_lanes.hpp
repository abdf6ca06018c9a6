#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelvo::launcher {

// Incremental MD5 (RFC 1321) for digests that many threads feed at once,
// such as the files of a download. Large updates that meet are hashed side
// by side in the lanes of the processor's vector unit (eight with AVX2): one
// pass over eight files costs about what 2.3 passes over one do, and MD5
// itself cannot be split within a file.
class LaneMd5 {
 public:
  struct State {
    std::uint32_t words[4];
  };

  LaneMd5();
  void update(const void* data, std::size_t size);
  // 32 lowercase hex characters; the digest is spent afterwards.
  std::string finish_hex();

 private:
  State state_;
  std::uint64_t length_ = 0;
  unsigned char tail_[64];
  std::size_t tail_size_ = 0;
};

// The building blocks, for tests.
namespace md5_blocks {
constexpr std::size_t kLanes = 8;
// blocks 64-byte blocks of data, one after the other.
void one(LaneMd5::State& state, const unsigned char* data, std::size_t blocks);
// blocks 64-byte blocks of each of kLanes messages at once; false (nothing
// done) where the processor or the build has no vector unit for it.
bool side_by_side(LaneMd5::State* const (&states)[kLanes],
                  const unsigned char* const (&data)[kLanes], std::size_t blocks);
}  // namespace md5_blocks

}  // namespace zelvo::launcher
