/*
 * Cuts byte streams into content-defined chunks and digests each one with SHA-256. next_cut finds
 * a single cut with a gear rolling hash, using a stricter mask before avg_size than after it.
 * ContentChunker buffers the bytes it is fed and calls next_cut only once at least max_size bytes
 * are pending, or on finish for the tail; emit then hashes each chunk. chunk_file feeds a whole
 * file through one chunker. chunk_game_file splits a large file into parts, chunks each part on
 * its own thread and concatenates their lists in file order.
 */
#include "files/content_chunks.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <functional>

#include "app/os.hpp"
#include "files/md5.hpp"

namespace zelvo::launcher {

namespace {

// The rolling hash's value for each byte, drawn once from splitmix64 with a
// fixed seed. Part of the chunk index format: another table cuts elsewhere.
constexpr std::array<std::uint64_t, 256> make_gear() {
  std::array<std::uint64_t, 256> table{};
  std::uint64_t state = 0x5a454c564f43444eULL;  // "ZELVOCDN"
  for (std::uint64_t& value : table) {
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    value = z ^ (z >> 31);
  }
  return table;
}

// The table is built at compile time, so every run on every system uses the same values.
constexpr std::array<std::uint64_t, 256> kGear = make_gear();

// Floor of the base-2 logarithm: 65536 gives 16, and both 0 and 1 give 0.
int log2_of(std::uint32_t value) {
  int bits = 0;
  while (value > 1) {
    value >>= 1;
    ++bits;
  }
  return bits;
}

// The top bits of the hash: a bit shifted out of the 64-bit word after 64
// bytes, so each cut depends on the last 64 bytes only.
std::uint64_t top_bits(int count) { return count <= 0 ? 0 : ~std::uint64_t{0} << (64 - count); }

// Each read, and so each piece handed to a chunker, is at most 1 MiB.
constexpr std::size_t kReadBytes = 1 << 20;

}  // namespace

bool ChunkParams::valid() const {
  // A power of two has exactly one bit set, so clearing its lowest set bit leaves zero: 65536 &
  // 65535 is 0, while 49152 & 49151 is not.
  const bool power_of_two = avg_size != 0 && (avg_size & (avg_size - 1)) == 0;
  return power_of_two && min_size >= 1024 && min_size < avg_size && avg_size < max_size &&
         max_size <= 16 * 1024 * 1024;
}

std::size_t next_cut(const unsigned char* data, std::size_t size, const ChunkParams& params) {
  // The rest fits in one minimum-size chunk or less, so it becomes a single chunk.
  if (size <= params.min_size) return size;
  // With the default sizes and 1 MiB available, limit is 256 KiB and normal is 64 KiB.
  const std::size_t limit = size < params.max_size ? size : params.max_size;
  const std::size_t normal = limit < params.avg_size ? limit : params.avg_size;
  const int bits = log2_of(params.avg_size);
  // One bit either side of avg_size: enough to narrow the sizes, little
  // enough that the cuts after a change fall back onto the old ones at once.
  const std::uint64_t hard = top_bits(bits + 1);
  // With avg_size 64 KiB, bits is 16. Before 64 KiB a cut needs the top 17 bits clear, roughly one
  // chance in 131072 per byte; after it only the top 15 must be clear, roughly one in 32768.
  const std::uint64_t easy = top_bits(bits - 1);
  std::uint64_t hash = 0;
  // Hashing starts at min_size, so no cut can fall earlier, and the bytes before it never feed the
  // hash.
  std::size_t i = params.min_size;
  for (; i < normal; ++i) {
    hash = (hash << 1) + kGear[data[i]];
    if ((hash & hard) == 0) return i + 1;
  }
  for (; i < limit; ++i) {
    hash = (hash << 1) + kGear[data[i]];
    if ((hash & easy) == 0) return i + 1;
  }
  // When no cut is found, the chunk ends at max_size, or at the end of the data if that comes
  // first.
  return limit;
}

ContentChunker::ContentChunker(ChunkParams params) : params_(params) {}

ContentChunker::~ContentChunker() = default;

// The chunk is the length bytes from start_, hashed with sha_ as update then finish. Only after
// both succeed does the chunk count and start_ advance.
bool ContentChunker::emit(std::size_t length, std::vector<Chunk>& out) {
  Chunk chunk;
  chunk.offset = offset_;
  chunk.length = static_cast<std::uint32_t>(length);
  if (!sha_.update(buffer_.data() + start_, length) || !sha_.finish(chunk.digest)) return false;
  out.push_back(chunk);
  start_ += length;
  offset_ += static_cast<std::int64_t>(length);
  return true;
}

bool ContentChunker::update(const void* data, std::size_t size, std::vector<Chunk>& out) {
  // What is cut already goes first, so the buffer stays within max_size plus a piece.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  // next_cut needs max_size bytes unless the stream has ended, so cutting stops while fewer are
  // pending. Those bytes wait for more input or for finish.
  while (buffer_.size() - start_ >= params_.max_size) {
    const std::size_t cut = next_cut(buffer_.data() + start_, buffer_.size() - start_, params_);
    if (!emit(cut, out)) return false;
  }
  return true;
}

bool ContentChunker::finish(std::vector<Chunk>& out) {
  // Once the stream has ended the tail may be shorter than max_size. next_cut cuts it with the
  // bytes it has and returns the whole remainder when it finds no cut.
  while (start_ < buffer_.size()) {
    const std::size_t cut = next_cut(buffer_.data() + start_, buffer_.size() - start_, params_);
    if (!emit(cut, out)) return false;
  }
  // Resetting here means an empty stream, or a second call to finish, yields no chunk.
  buffer_.clear();
  start_ = 0;
  return true;
}

bool chunk_file(const std::string& path, const ChunkParams& params, std::vector<Chunk>& out,
                const StopFn& stop, Md5* md5) {
  File file;
  if (!file.open_read(path)) return false;
  ContentChunker chunker(params);
  std::vector<char> buffer(kReadBytes);
  for (;;) {
    // The stop test runs before each read, so stopping waits at most for one 1 MiB piece.
    if (stop && stop()) return false;
    const std::int64_t n = file.read(buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) break;
    const auto size = static_cast<std::size_t>(n);
    // The MD5 sees each piece before the chunker does, in the same order, so both cover the same
    // bytes.
    if (md5 != nullptr && !md5->update(buffer.data(), size)) return false;
    if (!chunker.update(buffer.data(), size, out)) return false;
  }
  return chunker.finish(out);
}

namespace {

// A part smaller than this is not worth a thread of its own.
constexpr std::int64_t kMinPartBytes = std::int64_t{32} << 20;

// Each part gets its own chunker, so its chunk offsets start at 0 until they are rebased below.
bool chunk_part(File& file, std::int64_t begin, std::int64_t end, const ChunkParams& params,
                std::vector<Chunk>& out, const StopFn& stopped) {
  ContentChunker chunker(params);
  std::vector<char> buffer(kReadBytes);
  const std::size_t first = out.size();
  for (std::int64_t at = begin; at < end;) {
    if (stopped()) return false;
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(kReadBytes, end - at));
    if (!file.read_at(at, buffer.data(), size) || !chunker.update(buffer.data(), size, out)) {
      return false;
    }
    at += static_cast<std::int64_t>(size);
  }
  if (!chunker.finish(out)) return false;
  // Only this part's chunks are rebased: a chunk at 0 in a part beginning at 64 MiB gets offset 64
  // MiB.
  for (std::size_t i = first; i < out.size(); ++i) out[i].offset += begin;
  return true;
}

}  // namespace

bool chunk_game_file(const std::string& path, const ChunkParams& params, std::size_t threads,
                     std::vector<Chunk>& out, const StopFn& stop) {
  File file;
  FileStamp stamp;
  if (!file.open_plain(path) || !file.stamp(stamp)) return false;
  const std::int64_t size = stamp.size;
  // A thread count of 0 counts as 1.
  const auto most = static_cast<std::int64_t>(std::max<std::size_t>(threads, 1));
  // There is one part per 32 MiB, at least one and at most threads. 100 MiB with 8 threads gives 3
  // parts, and any file under 64 MiB gets one part.
  const auto parts = static_cast<std::size_t>(std::clamp<std::int64_t>(size / kMinPartBytes, 1, most));
  std::vector<std::vector<Chunk>> found(parts);
  // char rather than bool: different threads may write separate elements of a vector<char>, but
  // not the packed bits of a vector<bool>.
  std::vector<char> ok(parts, 0);
  // The caller's stop test is asked on this thread only; the helpers see its answer.
  std::atomic<bool> stopping{false};
  const StopFn helper_stopped = [&stopping] { return stopping.load(); };
  const StopFn caller_stopped = [&stopping, &stop] {
    if (stop && stop()) stopping.store(true);
    return stopping.load();
  };
  // The parts are equal except the last, which also takes the remainder: 104857600 bytes in 3
  // parts gives two of 34952533 bytes and a last of 34952534.
  const std::int64_t part_bytes = size / static_cast<std::int64_t>(parts);
  const auto run = [&](std::size_t i) {
    const std::int64_t begin = part_bytes * static_cast<std::int64_t>(i);
    const std::int64_t end = i + 1 == parts ? size : begin + part_bytes;
    // Part 0 runs on the caller's thread, so it is the only part that asks the caller's stop test.
    const StopFn& stopped = i == 0 ? caller_stopped : helper_stopped;
    ok[i] = chunk_part(file, begin, end, params, found[i], stopped) ? 1 : 0;
    // A failed part raises the shared flag so the other parts stop early.
    if (!ok[i]) stopping.store(true);
  };
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < parts; ++i) helpers.emplace_back(run, i);
  // The caller's thread chunks part 0 while the helper threads chunk the rest.
  run(0);
  for (std::thread& helper : helpers) helper.join();
  // This is checked after every helper has joined, so no thread is still writing to found or ok.
  if (stopping.load()) return false;
  for (std::size_t i = 0; i < parts; ++i) {
    if (!ok[i]) return false;
    // Parts are appended in order, so out lists the chunks by ascending offset.
    out.insert(out.end(), found[i].begin(), found[i].end());
  }
  return true;
}

}  // namespace zelvo::launcher
