#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/manifest.hpp"  // ChunkIndexRef

namespace zelvo::launcher {

// One file to fetch: its path is joined to the download base for its URL
// and to the target folder for its place.
struct TransferFile {
  std::string path;
  std::string md5;         // "" or "NONE": computed, not compared
  std::int64_t size = -1;  // -1 (or 0): unknown
  // The chunk index of this version, for a strategy that rebuilds the file
  // from an older version on disk; empty when the manifest names none.
  ChunkIndexRef chunks;
  // MD5 (hex) of the version on disk when the caller knows it: its chunk
  // index, published beside the files under that name, spares reading it
  // to find its chunks. "" when unknown.
  std::string local_md5;
  // Where the file lies under the source's bases when that is not its path
  // (the launcher's own build: another name, a query); "" for path.
  std::string remote = "";

  const std::string& remote_path() const { return remote.empty() ? path : remote; }
};

// Where the files come from.
struct TransferSource {
  std::string base;  // the download base in use
  // The download bases of the other CDN nodes, in the order they are tried
  // when the node of base stops answering, with those nodes' URLs. Empty
  // when there is no other node to go to.
  std::vector<std::string> fallback_bases;
  std::vector<std::string> fallback_hosts;
};

enum class TransferOutcome {
  NotStarted,     // the transfers stopped before this file's turn
  Done,           // in place, its digest in TransferResult::digest
  Stopped,        // the user cancelled, or another file failed
  NetworkFailed,  // no retry or other node helped
  Corrupt,        // the bytes do not give the wanted digest
  DiskFull,
  WriteFailed,    // its partial download cannot be written
  FolderFailed,   // its folder cannot be made
  ReplaceFailed,  // the complete file cannot be put in place
};

struct TransferResult {
  TransferOutcome outcome = TransferOutcome::NotStarted;
  std::string digest;  // MD5 (hex) of the bytes: of the file put in place, or the wrong one
  std::string url;     // of the last attempt
  std::string reason;  // English
  int status = 0;      // HTTP status of the last answer, 0 when none came
  // The last attempt failed on the way (cut, no connection, a busy node):
  // the file may come later from where it stopped.
  bool connection_lost = false;
  // The server answered a range request with another range: asking again
  // would get the same, so the file is to be asked for whole.
  bool wrong_range = false;
};

// The bytes of all transfers together, as the engine's meter counts them.
struct TransferProgress {
  std::int64_t completed = 0;  // bytes of the files held so far (never less than before)
  std::int64_t planned = 0;    // the caller's planned total
  // Of completed, the bytes found in partial downloads of earlier runs.
  std::int64_t from_disk = 0;
  float file_fraction = 0.0f;  // files finished / number of files
  // A transfer failed and waits to try again, and no byte has arrived since:
  // the line is down, whatever speed was measured before.
  bool retrying = false;
  // Set when this event starts a file: the file, its URL and its place.
  const TransferFile* started = nullptr;
  std::string url;
  std::string local;
};

// Called for every change of the progress, one call at a time and in order,
// on the transfers' threads; false stops every transfer (the user cancelled).
using TransferProgressFn = std::function<bool(const TransferProgress&)>;

// Where the received bytes of every transfer pass before the next ones are
// read: a point to hold them (pause) or pace them (a bandwidth limit).
class TransferThrottle {
 public:
  virtual ~TransferThrottle() = default;
  // bytes just arrived on one transfer; may block. False stops that transfer.
  virtual bool pass(std::size_t bytes) = 0;
};

// Received bytes pass the throttle and are counted in steps of at most this
// many: under a bandwidth limit the progress moves with what is let through,
// several times a second, not in jumps of a whole batch.
inline constexpr std::size_t kThrottleStep = 256 * 1024;

}  // namespace zelvo::launcher
