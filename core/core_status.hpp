#pragma once

#include <cstdint>
#include <string>

namespace zelvo::launcher {

enum class CorePhase : std::int32_t {
  Idle = 0,
  Connecting = 1,
  LoadingServers = 2,
  MovingFiles = 3,
  Checking = 4,
  Downloading = 5,
  Finishing = 6,
  Closing = 7,
  Error = 8,
};

// Snapshot of the core's state that the UI copies every frame.
struct CoreStatus {
  CorePhase phase = CorePhase::Idle;
  std::string message;
  float progress = 0.0f;
  std::string detail;
  // While Downloading: the file that started last (a path from the CDN,
  // plain text); empty otherwise.
  std::string file;
  // With Error: the first of the advice lines logged with the failure, for
  // the user; empty otherwise.
  std::string hint;
  std::string host;
  bool busy = false;
  // A Play or self-update is queued or running: cancel() ends it, also while
  // it still looks for a node.
  bool operation = false;
  // The player paused the transfers: they wait, keeping what they fetched.
  bool paused = false;
  // An automatic or requested attempt to reach the CDN again is queued or
  // running (see OfflineRetry).
  bool retrying = false;
  bool servers_changed = false;
  bool update_available = false;
  std::string update_version;
  // Of the offered update: what it brings (plain text) and its bytes (-1: not told).
  std::string update_notes;
  std::int64_t update_size = -1;
  // What the last finished repair found, for Settings; "" before one
  // finished and while another runs.
  std::string repair_report;
};

}  // namespace zelvo::launcher
