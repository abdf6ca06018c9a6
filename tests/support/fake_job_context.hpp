#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/job_context.hpp"
#include "core/transfer/transfer_gate.hpp"

namespace zelvo::launcher::test {

// The job context of a flow without a core: no worker, no queue; the flow
// runs on the test's thread (or any other) and reports here as it would to
// LauncherCore, with the same status rules (a failure keeps the transfer
// detail and shows the first hint logged before it; set_ready is ignored
// while an operation runs). Thread-safe.
class FakeJobContext : public JobContext {
 public:
  using ChangeListener = std::function<void()>;

  FakeJobContext(IHttpClient& client, IPlatform& platform, CdnConfig cdn = {});

  // --- the test's side -----------------------------------------------------
  // "auto" and "" for automatic, as the core takes it.
  void set_region(const std::string& region);
  void set_download_settings(DownloadSettings settings);
  // A Play or self-update is running (as after the core's request_play):
  // the cancel flag is cleared, set_ready ignored, operation_cancelled()
  // answers the cancel flag.
  void begin_operation();
  void end_operation();
  // As the user's cancel: sets the flag and, while an operation runs,
  // cancels the client.
  void cancel();
  bool take_servers(std::vector<ServerEntry>& out);
  // Called after every change, with no lock held, on the flow's thread; it
  // may call snapshot() or cancel().
  void set_change_listener(ChangeListener listener);

  // --- JobContext ----------------------------------------------------------
  void set_status(CorePhase phase, const std::string& message, float progress,
                  const std::string& detail) override;
  void set_current_file(const std::string& path) override;
  void set_ready(const std::string& message) override;
  void fail(const std::string& message) override;
  CoreStatus snapshot() const override;
  bool is_cancelled() const override;
  bool operation_cancelled() const override;
  IHttpClient& client() override { return client_; }
  IPlatform& platform() override { return platform_; }
  // The gate the flows' transfers pass, which cancel() wakes.
  TransferGate& throttle() override { return gate_; }
  const CdnConfig& cdn() const override { return cdn_; }
  std::string current_host() const override;
  void set_host(const std::string& host) override;
  std::string forced_region() const override;
  void store_servers(std::vector<ServerEntry> servers) override;
  UpdateOffer update_offer() const override;
  void set_update_offer(UpdateOffer offer) override;
  DownloadSettings download_settings() const override;

 private:
  void write_status_locked(CorePhase phase, const std::string& message, float progress,
                           const std::string& detail);
  void notify();

  IHttpClient& client_;
  IPlatform& platform_;
  const CdnConfig cdn_;

  mutable std::mutex mutex_;
  CoreStatus status_;
  std::string host_;
  std::string forced_region_;
  std::vector<ServerEntry> servers_;
  bool servers_changed_ = false;
  UpdateOffer offer_;
  DownloadSettings downloads_;
  ChangeListener listener_;
  std::atomic<bool> operation_{false};
  std::atomic<bool> cancelled_{false};
  TransferGate gate_{[this] { return cancelled_.load(); }};
};

}  // namespace zelvo::launcher::test
