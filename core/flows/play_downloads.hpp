#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/manifest.hpp"

namespace zelvo::launcher {

class JobContext;
class VerifyCache;
struct TransferCounters;

// Where a Play's game files come from.
struct FileSource {
  std::string base;  // the download base in use
  // The download bases of the other CDN nodes, in the order they are tried
  // when the node of base stops answering, with those nodes' URLs. Empty
  // when the manifest names a base of its own.
  std::vector<std::string> fallback_bases;
  std::vector<std::string> fallback_hosts;
};

// The download phase of a Play. Fetches the planned files, several at once
// (DownloadSettings::parallel), each into its partial download in
// z/launcher_downloads with its digest computed from the bytes as they
// arrive; continues a partial download an earlier run left when its record,
// the manifest and the server's validator allow;
// retries a transient failure and moves on to the next node when this one
// stops answering; renames each verified file into place after flushing it
// to disk. True when every file is in place (their digests are then in
// cache, not yet saved); false when the run ended, with its status written.
bool download_files(JobContext& core, const std::string& game_dir, FileSource source,
                    const std::vector<ManifestEntry>& files, std::int64_t planned_bytes,
                    VerifyCache& cache);

// Status of the Play download; false once cancel was requested (nothing is
// written then).
bool report_download_progress(JobContext& core, TransferCounters& counters,
                              std::int64_t current_received);

// Bytes of entry's partial download that its next download can continue
// from: 0 unless its record matches the entry and names a validator.
std::int64_t resumable_bytes(const std::string& game_dir, const ManifestEntry& entry);

}  // namespace zelvo::launcher
