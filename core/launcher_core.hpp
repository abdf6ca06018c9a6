#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/clock.hpp"
#include "core/core_status.hpp"
#include "core/job_context.hpp"
#include "net/cdn_config.hpp"
#include "net/server_entry.hpp"

namespace zelvo::launcher {

class OfflineRetry;
class TransferGate;

// The controller: one worker thread running network and file jobs in posting
// order, and the state those jobs publish to the UI. The jobs are the flows
// in core/flows/, one file each; they see the core only as their JobContext,
// and the core knows them only to post them.
//
// Locking: state_mutex_ guards the status and the shared data, job_mutex_ the
// queue and which job runs; the two are never held together and neither is
// held across a job, a network call, a log call or the change listener
// (job_mutex_ is held across the client's cancel and reset_cancel, which only
// set a flag). Every write of the status, the host, the server list or the
// update offer wakes the change listener after releasing state_mutex_, so the
// window wakes at once.
class LauncherCore final : public JobContext {
 public:
  using Job = std::function<void()>;
  using ChangeListener = std::function<void()>;

  // clock times the automatic retries while offline (null: the steady clock).
  LauncherCore(IHttpClient& client, IPlatform& platform, CdnConfig cdn = default_cdn_config(),
               IClock* clock = nullptr);
  // Ends the retries, cancels the client, lets the running job end, drops the
  // jobs still queued and joins the worker. Must not run on the worker.
  ~LauncherCore() override;
  LauncherCore(const LauncherCore&) = delete;
  LauncherCore& operator=(const LauncherCore&) = delete;

  // --- UI thread ---------------------------------------------------------
  void start();
  void set_region(const std::string& region);
  void request_refresh();
  void request_reselect_host();
  // Tries to reach the CDN (and load the server list) now, as the automatic
  // retries do while no host is selected.
  void request_retry();
  // When the next automatic retry is due; empty while none is planned.
  std::optional<IClock::time_point> next_retry() const;
  void request_play(const std::string& nickname, const ServerEntry& server, bool restore_files);
  void request_self_update();
  // «Проверить и восстановить файлы»: an operation like a Play (one at a
  // time, cancelled by cancel()) that checks and restores every game file.
  void request_repair();
  // Sets the cancel flag; while a Play or self-update job runs, also cancels
  // the client, so its transfer ends at once. Work queued ahead of that job
  // (start-up, refresh) is not cut.
  void cancel();
  // Holds every transfer where it is (what came stays) until resume, or
  // until the operation ends; cancel() still ends it.
  void pause_transfers();
  void resume_transfers();
  // All transfers together at most this fast, from now on; 0: no limit.
  void set_download_limit(std::int64_t bytes_per_second);
  // Takes effect from the next Play on.
  void set_download_settings(DownloadSettings settings);
  bool take_servers(std::vector<ServerEntry>& out);
  // Called (on the thread that made the change, with no lock of the core
  // held) after every change of the status, the server list or the update
  // offer. Must be cheap and never block; it may call snapshot(). Once this
  // returns, the previous listener is not running and is never called again,
  // so passing an empty one before the window goes away is safe. Must not be
  // called from inside the listener.
  void set_change_listener(ChangeListener listener);

  // --- jobs (worker thread) ----------------------------------------------
  void post_job(Job job);
  // Whether an attempt to reach the CDN again is queued or running.
  void set_retrying(bool retrying);

  // --- JobContext ----------------------------------------------------------
  void set_status(CorePhase phase, const std::string& message, float progress,
                  const std::string& detail) override;
  void set_current_file(const std::string& path) override;
  void set_ready(const std::string& message) override;
  void fail(const std::string& message) override;
  CoreStatus snapshot() const override;
  bool is_cancelled() const override;
  // Unlike is_cancelled(), which stays set after a cancelled operation until
  // the next one, this ends with the operation.
  bool operation_cancelled() const override;
  IHttpClient& client() override { return *client_; }
  IPlatform& platform() override { return *platform_; }
  TransferThrottle& throttle() override;
  const CdnConfig& cdn() const override { return cdn_; }
  std::string current_host() const override;
  void set_host(const std::string& host) override;
  // The region the user forced, "" for automatic (see set_region).
  std::string forced_region() const override;
  // Stores a fetched server list (also an empty one) for take_servers().
  void store_servers(std::vector<ServerEntry> servers) override;
  UpdateOffer update_offer() const override;
  void set_update_offer(UpdateOffer offer) override;
  DownloadSettings download_settings() const override;

 private:
  void worker_loop();
  // One attempt of the offline retry, on the worker.
  void retry_attempt();
  // Runs a Play or self-update flow as the operation cancel() reaches.
  void run_operation(const Job& flow);
  // Wakes the change listener; call with no lock held.
  void notify_change();
  // A job handed the launcher's work to another process (game or update).
  bool handed_over() const;
  // After an operation: without a host, the offline retries start.
  void retry_if_offline();
  // Writes the status fields; the caller holds state_mutex_.
  void write_status_locked(CorePhase phase, const std::string& message, float progress,
                           const std::string& detail);

  IHttpClient* client_;
  IPlatform* platform_;
  const CdnConfig cdn_;

  mutable std::mutex state_mutex_;
  CorePhase phase_ = CorePhase::Idle;
  std::string message_;
  float progress_ = 0.0f;
  std::string detail_;
  std::string file_;
  std::string hint_;
  std::string status_host_;
  bool busy_ = false;
  bool retrying_ = false;
  bool servers_changed_ = false;
  std::vector<ServerEntry> servers_;
  std::string host_;
  std::string forced_region_;
  UpdateOffer update_;
  DownloadSettings downloads_;
  std::string repair_report_;

  std::mutex job_mutex_;
  std::condition_variable job_signal_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  bool operation_active_ = false;  // a Play or self-update flow runs (job_mutex_)

  std::atomic<bool> operation_running_{false};
  std::atomic<bool> cancel_requested_{false};
  // Every transfer's bytes pass it; a cancel ends its waits.
  std::unique_ptr<TransferGate> gate_;

  // Guards the listener slot and the count of calls in flight, never held
  // while the listener runs.
  std::mutex listener_mutex_;
  std::condition_variable listener_idle_;
  std::shared_ptr<const ChangeListener> change_listener_;
  int listener_calls_ = 0;

  SteadyClock steady_clock_;
  std::unique_ptr<OfflineRetry> retry_;
  std::thread worker_;
};

}  // namespace zelvo::launcher
