#pragma once

#include <cstddef>
#include <string>

#include "core/transfer/fetch_strategy.hpp"
#include "core/transfer/whole_file_fetch.hpp"
#include "files/delta_build.hpp"

namespace zelvo::launcher {

struct DeltaSettings {
  // Beyond 70 % of the file a delta saves too little for reading and
  // copying the old version.
  DeltaLimits limits{0.70, 512};
  // Range requests of one file in flight at once.
  std::size_t ranges_at_once = 8;
  // Threads that chunk the old version.
  std::size_t chunk_threads = 4;
};

// A file whose older version lies in the game folder, rebuilt from it: the
// entry's chunk index is fetched (its size and SHA-256 as the manifest
// says), the old version chunked, and the new one assembled in the file's
// delta build from the chunks both share plus the missing runs fetched as
// ranges, each chunk checked against its SHA-256 as it arrives; the whole
// file's MD5 is taken as it is assembled. The complete build becomes the
// partial download the engine checks, flushes and renames as any other.
//
// The whole file is fetched instead (WholeFileFetch, with a log line) when
// the entry names no index, the index cannot be had or is not this
// version's, there is no old version, the two share nothing or the delta
// would fetch more than limits.max_fetch_share of the file, the server
// ignores ranges, or a fetched chunk or the result is not what the index
// says. A cut build is continued the next time from the chunks it holds.
class DeltaFetch : public FetchStrategy {
 public:
  // folder: the game folder of the batch.
  explicit DeltaFetch(std::string folder, DeltaSettings settings = {});
  TransferResult fetch(PartialFile& file, TransferLane& lane) override;

 private:
  const std::string folder_;
  const DeltaSettings settings_;
  WholeFileFetch whole_;
};

}  // namespace zelvo::launcher
