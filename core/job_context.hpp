#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/core_status.hpp"
#include "net/cdn_config.hpp"
#include "net/server_entry.hpp"

namespace zelvo::launcher {

class IHttpClient;
class IPlatform;
class TransferThrottle;

// The launcher build that update.json offers, kept for the self-update.
struct UpdateOffer {
  bool available = false;  // newer than this launcher: the sidebar offers it
  std::string version;     // shown with the offer; empty when not available
  std::string url;         // of the build; absolute once the check accepted it
  std::string md5;
  std::string notes;       // what the build brings, plain text; may be empty
  std::int64_t size = -1;  // bytes of the build, -1 when not told
};

// How a Play fetches and checks the game files.
struct DownloadSettings {
  static constexpr int kDefaultParallel = 4;
  static constexpr int kMaxParallel = 8;
  int parallel = kDefaultParallel;  // transfers at once, 1 to kMaxParallel
  // The waits before the retries of a failed transfer, one per retry.
  std::vector<int> retry_delays_ms = {500, 1000, 2000};
  // Hashing threads of the check; 0: one per core, at most 4.
  int check_threads = 0;
};

// What a flow (core/flows/) may see of the launcher while it runs as a job:
// how it reports, whether the user cancelled, the network and the platform,
// and the CDN state it reads and writes. LauncherCore implements it; flow
// tests use a fake. Every call is safe from any thread.
class JobContext {
 public:
  virtual ~JobContext() = default;

  // --- reporting -----------------------------------------------------------
  virtual void set_status(CorePhase phase, const std::string& message, float progress,
                          const std::string& detail) = 0;
  // The file a download works on now, shown with the next status and kept
  // until a status of another phase.
  virtual void set_current_file(const std::string& path) = 0;
  // Idle with message, unless a Play or self-update runs (it reports itself).
  virtual void set_ready(const std::string& message) = 0;
  // Shows the error with the first hint that log_hints() logged on this
  // thread since the last status write.
  virtual void fail(const std::string& message) = 0;
  // Logs "ERROR detail: <detail>" (when not empty) before fail(message).
  void fail_with_detail(const std::string& detail, const std::string& message);
  virtual CoreStatus snapshot() const = 0;

  // --- cancellation --------------------------------------------------------
  // The user cancelled; stays set after a cancelled operation until the next one.
  virtual bool is_cancelled() const = 0;
  // The user cancelled the Play or self-update that is queued or running;
  // other jobs ignore it.
  virtual bool operation_cancelled() const = 0;

  // --- the network and the system ------------------------------------------
  virtual IHttpClient& client() = 0;
  virtual IPlatform& platform() = 0;
  // Where every downloaded byte passes: the player's pause and bandwidth
  // limit. Never null.
  virtual TransferThrottle& throttle() = 0;

  // --- the CDN state -------------------------------------------------------
  // The nodes, the geo probe and the trusted key of signed documents.
  virtual const CdnConfig& cdn() const = 0;
  // The selected CDN base URL, "" for none; status writes from now on show it.
  virtual std::string current_host() const = 0;
  virtual void set_host(const std::string& host) = 0;
  // The region the user forced, "" for automatic.
  virtual std::string forced_region() const = 0;
  // Stores a fetched server list (also an empty one) for the window.
  virtual void store_servers(std::vector<ServerEntry> servers) = 0;
  virtual UpdateOffer update_offer() const = 0;
  virtual void set_update_offer(UpdateOffer offer) = 0;
  virtual DownloadSettings download_settings() const = 0;
};

}  // namespace zelvo::launcher
