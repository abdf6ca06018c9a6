#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "core/transfer/transfer_types.hpp"
#include "files/file_digest.hpp"  // StopFn
#include "net/http_client.hpp"    // kMaxStreams

namespace zelvo::launcher {

class FetchStrategy;

// How the engine runs one batch of files.
struct TransferSettings {
  // Transfers at once where each needs a connection of its own (a lane):
  // HTTP/1.1, or a server not yet known to speak HTTP/2. Each is a worker
  // that calls IHttpClient::fetch for one file after another.
  std::size_t at_once = 1;
  // Where the client multiplexes the server (IHttpClient::multiplexed_streams),
  // the transfers are streams of few connections instead: their number
  // starts at first_streams (or at_once when that is more) and adapts to
  // the line (StreamGovernor), never above most_streams nor kMaxStreams.
  // most_streams of 1 keeps to the lanes.
  std::size_t first_streams = 16;
  std::size_t most_streams = kMaxStreams;
  // The time the stream count is measured by; null: the steady clock.
  const IClock* clock = nullptr;
  // The waits before the retries of a failed request, one per retry.
  std::vector<int> retry_delays_ms = {500, 1000, 2000};
  // Prefixes the engine's log lines.
  std::string log_tag = "play";
};

// One batch of files for the engine.
struct TransferBatch {
  std::string
      folder;  // where the files go; their partial downloads are in its z/launcher_downloads
  std::vector<TransferFile> files;
  TransferSource source;
  std::int64_t planned_bytes = 0;  // what progress counts towards
  TransferProgressFn progress;     // may be empty
  StopFn stop;                     // the user's cancel; may be empty
  // After the transfers moved on to another node (its URL): later requests
  // of the launcher may go there too. May be empty.
  std::function<void(const std::string& host)> node_switched;
  // Where every received byte passes (pause, bandwidth limit); may be null.
  TransferThrottle* throttle = nullptr;
  // Makes the folder a file goes in (the platform's way); false when it cannot.
  std::function<bool(const std::string& file)> make_parent_folder;
  // How each file is fetched; null: the whole file (WholeFileFetch).
  std::function<FetchStrategy&(const TransferFile&)> strategy;
};

struct TransferReport {
  std::vector<TransferResult> files;  // one per file of the batch, in its order
  // The file whose failure stopped the others; SIZE_MAX when none failed.
  std::size_t first_failure = SIZE_MAX;
  // The path of the file started last ("" before any), for the log of a cancel.
  std::string last_started;
};

// Fetches a batch of files, several at once (lanes, or streams on a server
// that multiplexes), each into its partial download
// with its digest computed from the bytes as they arrive; continues a
// partial download an earlier run left when its record, the file's digest
// and size and the server's validator allow; retries a transient failure
// and moves on to the next node when this one stops answering; flushes each
// verified file to disk and renames it into place, so the old file stays
// until the new one is whole (several files flush at once: the disk's
// waits overlap instead of adding up). The first file that cannot be had stops the
// others; what they fetched stays in their partial downloads.
//
// A stop (batch.stop, a false from progress, a failure) ends every transfer
// at once: the engine cancels the client and resets it afterwards, unless
// the user's stop test says the cancel is theirs.
TransferReport run_transfers(IHttpClient& client, const TransferBatch& batch,
                             const TransferSettings& settings);

}  // namespace zelvo::launcher
