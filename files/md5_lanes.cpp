#include "files/md5_lanes.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZELVO_MD5_AVX2 1
#endif

#include "files/md5.hpp"

namespace zelvo::launcher {

namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr int message_word(int step) {
  if (step < 16) return step;
  if (step < 32) return (5 * step + 1) % 16;
  if (step < 48) return (3 * step + 5) % 16;
  return (7 * step) % 16;
}

std::uint32_t load_le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

#ifdef ZELVO_MD5_AVX2

__attribute__((target("avx2"))) inline void transpose8(__m256i (&r)[8]) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

#define ZELVO_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

ZELVO_AVX2_INLINE __m256i f_avx2(__m256i b, __m256i c, __m256i d) {
  return _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
}
ZELVO_AVX2_INLINE __m256i g_avx2(__m256i b, __m256i c, __m256i d) {
  return _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)));
}
ZELVO_AVX2_INLINE __m256i h_avx2(__m256i b, __m256i c, __m256i d) {
  return _mm256_xor_si256(_mm256_xor_si256(b, c), d);
}
ZELVO_AVX2_INLINE __m256i i_avx2(__m256i b, __m256i c, __m256i d) {
  return _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, _mm256_set1_epi32(-1))));
}
ZELVO_AVX2_INLINE void step_avx2(__m256i& a, __m256i& b, __m256i& c, __m256i& d, const __m256i (&m)[16],
                                 int i, __m256i f) {
  const __m256i sum = _mm256_add_epi32(
      _mm256_add_epi32(a, f), _mm256_add_epi32(m[message_word(i)], _mm256_set1_epi32(static_cast<int>(kSine[i]))));
  const __m256i rotated =
      _mm256_or_si256(_mm256_slli_epi32(sum, kShift[i]), _mm256_srli_epi32(sum, 32 - kShift[i]));
  a = d;
  d = c;
  c = b;
  b = _mm256_add_epi32(b, rotated);
}

// Each 32-bit lane of a vector is one message's word.
__attribute__((target("avx2"))) void blocks_avx2(std::uint32_t (&words)[4][md5_blocks::kLanes],
                                                 const unsigned char* const (&data)[md5_blocks::kLanes],
                                                 std::size_t blocks) {
  constexpr std::size_t kLanes = md5_blocks::kLanes;
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[0]));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[1]));
  __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[2]));
  __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[3]));
  for (std::size_t n = 0; n < blocks; ++n) {
    // Word i of every message in m[i]: two 8x8 transposes of the 64-byte blocks.
    __m256i low[kLanes], high[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) {
      low[l] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data[l] + 64 * n));
      high[l] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data[l] + 64 * n + 32));
    }
    transpose8(low);
    transpose8(high);
    __m256i m[16];
    for (std::size_t i = 0; i < kLanes; ++i) {
      m[i] = low[i];
      m[i + kLanes] = high[i];
    }
    const __m256i a0 = a, b0 = b, c0 = c, d0 = d;
    for (int i = 0; i < 16; ++i) step_avx2(a, b, c, d, m, i, f_avx2(b, c, d));
    for (int i = 16; i < 32; ++i) step_avx2(a, b, c, d, m, i, g_avx2(b, c, d));
    for (int i = 32; i < 48; ++i) step_avx2(a, b, c, d, m, i, h_avx2(b, c, d));
    for (int i = 48; i < 64; ++i) step_avx2(a, b, c, d, m, i, i_avx2(b, c, d));
    a = _mm256_add_epi32(a, a0);
    b = _mm256_add_epi32(b, b0);
    c = _mm256_add_epi32(c, c0);
    d = _mm256_add_epi32(d, d0);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[0]), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[1]), b);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[2]), c);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[3]), d);
}

bool have_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

#else

bool have_avx2() { return false; }

#endif

// Updates below this are hashed by their own thread at once: too short to
// be worth meeting others.
constexpr std::size_t kSideBySideMinBlocks = 1024;  // 64 KiB
// Lanes run this many blocks between looks at new work.
constexpr std::size_t kStepBlocks = 64;
// A digest's first update of up to this size (a small file fetched in one
// piece) may wait for company; later or larger ones would wait again and
// again while one file streams in, and pick up company as they run anyway.
constexpr std::size_t kWaitMaxBlocks = 8192;  // 512 KiB
// How long a thread's turn at hashing waits for company while fewer than
// kFewLanes lanes are busy. Measured on 3,000 files fetched at once from
// loopback: 1 ms had 85 % of the bytes hashed side by side, 2 ms 93 %.
constexpr auto kGatherWait = std::chrono::milliseconds(2);
// Only while such updates come at least this often is company likely within
// the wait; slower, as behind a slow line or a distant server, waiting would
// only delay each file.
constexpr std::size_t kBusyArrivals = 10;
constexpr auto kBusyWindow = std::chrono::milliseconds(10);
// Below this many busy lanes, one at a time costs no more.
constexpr std::size_t kFewLanes = 3;

struct Job {
  LaneMd5::State* state = nullptr;
  const unsigned char* data = nullptr;
  std::size_t blocks = 0;
  bool may_wait = false;
  bool done = false;
  // Its thread waits on this alone, so that a finished job wakes one thread.
  std::condition_variable wake;
};

// Updates of all threads meet here. One waiting thread at a time hashes the
// lanes, which hold jobs of several threads, and hands them on to another
// waiting thread once its own job is done.
class SideBySideHasher {
 public:
  void hash(LaneMd5::State& state, const unsigned char* data, std::size_t blocks, bool may_wait) {
    Job job;
    job.state = &state;
    job.data = data;
    job.blocks = blocks;
    job.may_wait = may_wait;
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(&job);
    if (may_wait) {
      arrivals_[next_arrival_] = std::chrono::steady_clock::now();
      next_arrival_ = (next_arrival_ + 1) % kBusyArrivals;
    }
    arrived_.notify_one();
    job.wake.wait(lock, [&] { return job.done || !hashing_; });
    if (job.done) return;
    hashing_ = true;
    run(lock, job);
    hashing_ = false;
    hand_on();
  }

 private:
  void run(std::unique_lock<std::mutex>& lock, const Job& own) {
    const auto until = std::chrono::steady_clock::now() + kGatherWait;
    while (!own.done) {
      gather(lock, own, until);
      refill();
      std::size_t blocks = kStepBlocks;
      for (std::size_t l = 0; l < kLanes; ++l) {
        if (lanes_[l] != nullptr) blocks = std::min(blocks, lanes_[l]->blocks - at_[l]);
      }
      const std::size_t active = active_;
      lock.unlock();
      hash_step(active, blocks);
      lock.lock();
      for (std::size_t l = 0; l < kLanes; ++l) {
        if (lanes_[l] == nullptr) continue;
        at_[l] += blocks;
        if (at_[l] == lanes_[l]->blocks) {
          lanes_[l]->done = true;
          lanes_[l]->wake.notify_one();
          lanes_[l] = nullptr;
          --active_;
        }
      }
    }
  }

  // Jobs left in the lanes or the queue belong to threads waiting here: one
  // of them hashes on.
  void hand_on() {
    for (Job* job : lanes_) {
      if (job != nullptr) {
        job->wake.notify_one();
        return;
      }
    }
    if (!queue_.empty()) queue_.front()->wake.notify_one();
  }

  // Too few busy lanes and a job that may wait: waits for company until the
  // lanes could be full, for up to the time this turn allows.
  void gather(std::unique_lock<std::mutex>& lock, const Job& own,
              std::chrono::steady_clock::time_point until) {
    if (!own.may_wait || active_ + queue_.size() >= kFewLanes) return;
    const auto now = std::chrono::steady_clock::now();
    // The oldest of the last kBusyArrivals.
    if (now >= until || now - arrivals_[next_arrival_] > kBusyWindow) return;
    while (active_ + queue_.size() < kLanes) {
      if (arrived_.wait_until(lock, until) == std::cv_status::timeout) return;
    }
  }

  void refill() {
    for (std::size_t l = 0; l < kLanes && !queue_.empty(); ++l) {
      if (lanes_[l] != nullptr) continue;
      lanes_[l] = queue_.front();
      queue_.pop_front();
      at_[l] = 0;
      ++active_;
    }
  }

  void hash_step(std::size_t active, std::size_t blocks) {
    if (active >= kFewLanes) {
      static const unsigned char idle_data[64 * kStepBlocks] = {};
      LaneMd5::State idle_state{};
      LaneMd5::State* states[kLanes];
      const unsigned char* data[kLanes];
      for (std::size_t l = 0; l < kLanes; ++l) {
        states[l] = lanes_[l] ? lanes_[l]->state : &idle_state;
        data[l] = lanes_[l] ? lanes_[l]->data + 64 * at_[l] : idle_data;
      }
      if (md5_blocks::side_by_side(states, data, blocks)) return;
    }
    for (std::size_t l = 0; l < kLanes; ++l) {
      if (lanes_[l] != nullptr) md5_blocks::one(*lanes_[l]->state, lanes_[l]->data + 64 * at_[l], blocks);
    }
  }

  static constexpr std::size_t kLanes = md5_blocks::kLanes;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Job*> queue_;
  bool hashing_ = false;
  // Changed under mutex_ by the hashing thread only, which alone reads them without it.
  std::array<Job*, kLanes> lanes_{};
  std::array<std::size_t, kLanes> at_{};
  std::size_t active_ = 0;
  // When the last updates that may wait came, oldest at next_arrival_.
  std::array<std::chrono::steady_clock::time_point, kBusyArrivals> arrivals_{};
  std::size_t next_arrival_ = 0;
};

void hash_blocks(LaneMd5::State& state, const unsigned char* data, std::size_t blocks, bool first) {
  if (blocks < kSideBySideMinBlocks || !have_avx2()) {
    md5_blocks::one(state, data, blocks);
    return;
  }
  static SideBySideHasher hasher;
  hasher.hash(state, data, blocks, first && blocks <= kWaitMaxBlocks);
}

}  // namespace

namespace md5_blocks {

void one(LaneMd5::State& state, const unsigned char* data, std::size_t blocks) {
  std::uint32_t* h = state.words;
  for (std::size_t n = 0; n < blocks; ++n, data += 64) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = load_le32(data + 4 * i);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    // Unrolled, each step's function and constants are fixed at compile time.
#pragma GCC unroll 64
    for (int i = 0; i < 64; ++i) {
      std::uint32_t f;
      if (i < 16) {
        f = d ^ (b & (c ^ d));
      } else if (i < 32) {
        f = c ^ (d & (b ^ c));
      } else if (i < 48) {
        f = b ^ c ^ d;
      } else {
        f = c ^ (b | ~d);
      }
      const std::uint32_t next_b = b + rotl(a + f + kSine[i] + m[message_word(i)], kShift[i]);
      a = d;
      d = c;
      c = b;
      b = next_b;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  }
}

bool side_by_side(LaneMd5::State* const (&states)[kLanes], const unsigned char* const (&data)[kLanes],
                  std::size_t blocks) {
#ifdef ZELVO_MD5_AVX2
  if (!have_avx2()) return false;
  std::uint32_t words[4][kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) {
    for (int w = 0; w < 4; ++w) words[w][l] = states[l]->words[w];
  }
  blocks_avx2(words, data, blocks);
  for (std::size_t l = 0; l < kLanes; ++l) {
    for (int w = 0; w < 4; ++w) states[l]->words[w] = words[w][l];
  }
  return true;
#else
  (void)states;
  (void)data;
  (void)blocks;
  return false;
#endif
}

}  // namespace md5_blocks

LaneMd5::LaneMd5() : state_{{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}} {}

void LaneMd5::update(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  const bool first = length_ == 0;
  length_ += size;
  if (tail_size_ > 0) {
    const std::size_t take = std::min(size, sizeof tail_ - tail_size_);
    std::memcpy(tail_ + tail_size_, p, take);
    tail_size_ += take;
    p += take;
    size -= take;
    if (tail_size_ < sizeof tail_) return;
    md5_blocks::one(state_, tail_, 1);
    tail_size_ = 0;
  }
  const std::size_t blocks = size / 64;
  if (blocks > 0) hash_blocks(state_, p, blocks, first);
  p += 64 * blocks;
  size -= 64 * blocks;
  if (size > 0) std::memcpy(tail_, p, size);
  tail_size_ = size;
}

std::string LaneMd5::finish_hex() {
  const std::uint64_t bits = length_ * 8;
  unsigned char padding[72] = {0x80};
  const std::size_t zeros_to = tail_size_ < 56 ? 56 - tail_size_ : 120 - tail_size_;
  for (int i = 0; i < 8; ++i) padding[zeros_to + i] = static_cast<unsigned char>(bits >> (8 * i));
  update(padding, zeros_to + 8);
  unsigned char digest[16];
  for (int w = 0; w < 4; ++w) {
    for (int i = 0; i < 4; ++i) digest[4 * w + i] = static_cast<unsigned char>(state_.words[w] >> (8 * i));
  }
  return hex_lower(digest, sizeof digest);
}

}  // namespace zelvo::launcher
