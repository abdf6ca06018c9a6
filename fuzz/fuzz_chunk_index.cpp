// A chunk index from the CDN: any bytes parse or are refused; a parsed
// index tiles its file within its chunk sizes, writes back to the same
// bytes, and plans a delta whose runs tile the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/chunk_index.hpp"
#include "files/delta_build.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace zelvo::launcher;

namespace {

// The chunks of a small old version to plan against.
const std::vector<Chunk>& local_chunks() {
  static const std::vector<Chunk> chunks = [] {
    std::string data(300000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    ContentChunker chunker(ChunkParams{});
    std::vector<Chunk> out;
    chunker.update(data.data(), data.size(), out);
    chunker.finish(out);
    return out;
  }();
  return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = fuzz::text_of(data, size);
  ChunkIndex index;
  std::string reason;
  if (!parse_chunk_index(bytes, index, reason)) {
    fuzz::check(!reason.empty(), "a refused index says why");
    return 0;
  }
  fuzz::check(index.params.valid(), "a parsed index has usable chunk sizes");
  std::int64_t offset = 0;
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    const Chunk& chunk = index.chunks[i];
    fuzz::check(chunk.offset == offset, "chunks follow each other");
    fuzz::check(chunk.length > 0 && chunk.length <= index.params.max_size, "chunks within max_size");
    offset += chunk.length;
  }
  fuzz::check(offset == index.file_size, "chunks tile the file");
  fuzz::check(serialize_chunk_index(index) == bytes, "a parsed index writes back unchanged");

  const DeltaPlan plan = plan_delta(index, local_chunks());
  std::int64_t covered = 0;
  for (const DeltaRun& run : plan.runs) {
    fuzz::check(run.offset == covered && run.length > 0, "runs follow each other");
    covered += run.length;
  }
  fuzz::check(covered == index.file_size, "runs tile the file");
  fuzz::check(plan.fetch_bytes + plan.local_bytes == index.file_size, "every byte has one source");
  return 0;
}
