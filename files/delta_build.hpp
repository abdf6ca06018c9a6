#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/chunk_index.hpp"
#include "files/file_digest.hpp"
#include "files/sha256.hpp"

namespace zelvo::launcher {

// A stretch of the new version of a file and where its bytes come from: the
// old version on disk (a local run) or the CDN (a fetched run, one Range
// request). Runs are whole chunks of the index.
struct DeltaRun {
  bool fetch = false;
  std::int64_t offset = 0;        // in the new file
  std::int64_t length = 0;
  std::int64_t local_offset = 0;  // local runs: where the bytes are in the old file
  std::size_t first_chunk = 0;    // the index's chunks it covers
  std::size_t chunk_count = 0;
};

// When a delta is not worth it, the whole file is fetched instead.
struct DeltaLimits {
  // A delta that would fetch more than this share of the file is not used:
  // reading and copying the old file would save too little.
  double max_fetch_share = 0.75;
  // At most this many Range requests per file; beyond it the fetched runs
  // closest to each other are joined (fetching the few chunks between them).
  std::size_t max_ranges = 512;
};

struct DeltaPlan {
  bool use_delta = false;
  std::string why_whole;        // English, when use_delta is false
  std::vector<DeltaRun> runs;   // in file order, covering the whole new file
  std::int64_t fetch_bytes = 0;
  std::int64_t local_bytes = 0;
  std::size_t ranges = 0;       // fetched runs
};

// Which runs of the new file (index) come from the old file (its chunks,
// cut with index.params) and which are fetched. Adjacent chunks from one
// source are one run; chunks that match nothing are fetched. Falls back to
// the whole file when nothing matches or the delta would fetch more than
// limits.max_fetch_share of it.
DeltaPlan plan_delta(const ChunkIndex& index, const std::vector<Chunk>& local,
                     const DeltaLimits& limits = {});

// Random access to the old version and to the new one being built; writes
// of different runs may come from several threads at once.
class DeltaFiles {
 public:
  virtual ~DeltaFiles() = default;
  // Exactly size bytes at offset; false otherwise.
  virtual bool read_local(std::int64_t offset, char* data, std::size_t size) = 0;
  virtual bool read_new(std::int64_t offset, char* data, std::size_t size) = 0;
  virtual bool write_new(std::int64_t offset, const char* data, std::size_t size) = 0;
  // English text of the last failure.
  virtual std::string failure() const = 0;
};

// DeltaFiles on two files of the disk: the old version is only read; the
// new one is created (or continued) and written in place.
class DeltaFileSet : public DeltaFiles {
 public:
  DeltaFileSet();
  ~DeltaFileSet() override;
  DeltaFileSet(const DeltaFileSet&) = delete;
  DeltaFileSet& operator=(const DeltaFileSet&) = delete;

  // False (failure() says why) when either cannot be opened. keep_new says
  // whether the bytes already in new_path stay (a resumed build); whatever
  // lies past new_size, the size of the new version, goes.
  bool open(const std::string& local_path, const std::string& new_path, bool keep_new,
            std::int64_t new_size);
  bool read_local(std::int64_t offset, char* data, std::size_t size) override;
  bool read_new(std::int64_t offset, char* data, std::size_t size) override;
  bool write_new(std::int64_t offset, const char* data, std::size_t size) override;
  std::string failure() const override;
  // Flushes the new file to disk and closes both.
  bool finish();
  // Closes both without the flush, for a caller that flushes the file itself.
  bool close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Receives the body of one fetched run, from first_byte of the run on (a
// chunk boundary; 0 unless a cut transfer continues). Each chunk's SHA-256
// is checked as its last byte arrives, and the bytes go to their place in
// the new file, so a wrong byte never stays unnoticed.
class DeltaRangeWriter {
 public:
  DeltaRangeWriter(const ChunkIndex& index, const DeltaRun& run, DeltaFiles& files,
                   std::int64_t first_byte = 0);

  // False when a chunk's digest differs, more bytes come than the run
  // holds, or the new file cannot be written; failure() says which.
  bool write(const char* data, std::size_t size);
  // Every byte of the run is in place and verified.
  bool complete() const { return position_ == run_.length; }
  // Bytes of whole verified chunks from the run's start: where a cut
  // transfer continues.
  std::int64_t verified_bytes() const { return verified_; }
  std::string failure() const { return failure_; }

 private:
  const ChunkIndex& index_;
  const DeltaRun run_;
  DeltaFiles& files_;
  std::int64_t position_ = 0;  // within the run
  std::int64_t verified_ = 0;
  std::size_t chunk_ = 0;      // index of the chunk being received
  std::int64_t chunk_end_ = 0; // its end, within the run
  Sha256 sha_;
  std::string failure_;
};

// Bytes of whole chunks from the start of a fetched run that the new file
// already holds correctly (a build continued after an interruption).
std::int64_t verified_prefix(const ChunkIndex& index, const DeltaRun& run, DeltaFiles& files);

// Waits until the fetched run plan.runs[index] is in place: true, or false
// when it never will be (its transfer failed for good, or the build stops).
using FetchedWait = std::function<bool(std::size_t index)>;

// Completes the new file: copies the local runs from the old file and
// computes the MD5 of the whole new file in order, on a thread of its own
// while the copying goes on. Fetched runs must be in place when it reaches
// them: with fetched, it waits for each (so the copying runs while ranges
// are still on their way); without, they must all be there before. False
// (failure says why) when a read or write fails, a fetched run never comes,
// or stop said so.
bool assemble_delta(const DeltaPlan& plan, DeltaFiles& files, std::string& md5_hex,
                    std::string& failure, const StopFn& stop = {}, const FetchedWait& fetched = {});

// Takes the bytes of the new file in order, on the assembler's digest
// thread; false stops the assembly.
using DigestFeed = std::function<bool(const char* data, std::size_t size)>;

// As above, with the new file's bytes handed to digest instead of an MD5 of
// its own (the caller's digest sees every byte once).
bool assemble_delta(const DeltaPlan& plan, DeltaFiles& files, const DigestFeed& digest,
                    std::string& failure, const StopFn& stop = {}, const FetchedWait& fetched = {});

}  // namespace zelvo::launcher
