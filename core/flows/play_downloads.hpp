#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/transfer/transfer_types.hpp"
#include "files/manifest.hpp"

namespace zelvo::launcher {

class JobContext;
class VerifyCache;
struct TransferCounters;

// The download phase of a Play: hands the planned files to the transfer
// engine (core/transfer/) with DownloadSettings::parallel transfers at once
// and turns what it reports into the Play's status, log lines and messages.
// The files that came are recorded in cache (not yet saved). True when
// every file is in place; false when the run ended, with its status written.
bool download_files(JobContext& core, const std::string& game_dir, TransferSource source,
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
