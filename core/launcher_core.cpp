/*
 * Runs every job posted by the UI-facing requests on a single worker thread; the flows report back
 * through the JobContext overrides, which write fields under state_mutex_ and then wake the change
 * listener. Play, repair and self-update are operations: operation_running_ admits one at a time,
 * run_operation marks it active so cancel() can cancel the client, and OperationGuard clears the
 * flag when the flow ends. Start-up, refresh and reselect report their result to OfflineRetry,
 * which posts retry attempts back to the worker while no host is found. Once the phase is Closing,
 * new operations and retries are refused.
 */
#include "core/launcher_core.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "app/log.hpp"
#include "core/flows/connect.hpp"
#include "core/flows/run_play.hpp"
#include "core/flows/run_repair.hpp"
#include "core/flows/run_self_update.hpp"
#include "core/offline_retry.hpp"
#include "core/transfer/transfer_gate.hpp"
#include "core/status_report.hpp"
#include "net/http_client.hpp"

namespace zelvo::launcher {

namespace {

// Idle, Closing and Error are the resting phases; every other phase sets busy_.
bool is_busy_phase(CorePhase phase) {
  return phase != CorePhase::Idle && phase != CorePhase::Closing && phase != CorePhase::Error;
}

// Ends the operation even if its flow throws, so later Play and update
// requests are not ignored forever.
class OperationGuard {
 public:
  // Holds a reference, so the flag must outlive the guard; the destructor clears it on return and
  // on exception alike.
  explicit OperationGuard(std::atomic<bool>& flag) : flag_(flag) {}
  ~OperationGuard() { flag_.store(false); }
  OperationGuard(const OperationGuard&) = delete;
  OperationGuard& operator=(const OperationGuard&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

LauncherCore::LauncherCore(IHttpClient& client, IPlatform& platform, CdnConfig cdn, IClock* clock)
    : client_(&client),
      platform_(&platform),
      cdn_(std::move(cdn)),
      gate_(std::make_unique<TransferGate>([this] { return cancel_requested_.load(); })) {
  // The callback only marks retrying and queues retry_attempt, so each attempt runs on the worker
  // in order with the other jobs.
  retry_ = std::make_unique<OfflineRetry>(clock ? *clock : steady_clock_, [this] {
    set_retrying(true);
    post_job([this] { retry_attempt(); });
  });
  worker_ = std::thread([this] { worker_loop(); });
}

LauncherCore::~LauncherCore() {
  // Before the worker stops: a queued attempt then finds the retries ended.
  retry_->stop();
  // Setting the cancel flag and waking the gate ends a transfer held by a pause or bandwidth wait,
  // so the running job can return and the join below completes.
  cancel_requested_.exchange(true);
  gate_->wake();
  {
    std::lock_guard<std::mutex> lock(job_mutex_);
    stopping_ = true;
  }
  // After stopping_ is set, so the worker cannot reset it for another job.
  client_->cancel();
  job_signal_.notify_all();
  if (worker_.joinable()) worker_.join();
  // The client outlives the core and may serve another one.
  client_->reset_cancel();
}

void LauncherCore::worker_loop() {
  std::unique_lock<std::mutex> lock(job_mutex_);
  for (;;) {
    job_signal_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // The process is closing: every queued job would only meet the cancelled
    // client, and the window must not wait for them.
    if (stopping_) {
      // The dropped jobs are destroyed when dropped leaves scope after the unlock, so their
      // captures are not released under job_mutex_.
      std::deque<Job> dropped;
      dropped.swap(jobs_);
      lock.unlock();
      return;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // A cancel before this job was meant for an earlier one.
    client_->reset_cancel();
    lock.unlock();
    // Jobs report failures through the status; this only keeps a stray
    // exception from ending the process.
    try {
      job();
    } catch (const std::exception& e) {
      log_printf("core: job failed: %s", e.what());
    } catch (...) {
      log_printf("core: job failed: unknown exception");
    }
    // Destroys the job's closure before job_mutex_ is retaken.
    job = nullptr;
    lock.lock();
    // Reset after every job, so cancel() does not cancel the client during a later start-up or
    // refresh job.
    operation_active_ = false;
  }
}

void LauncherCore::run_operation(const Job& flow) {
  // Clearing operation_running_ on return or throw ends operation_cancelled() and lets the next
  // request in.
  OperationGuard guard(operation_running_);
  {
    std::lock_guard<std::mutex> lock(job_mutex_);
    operation_active_ = true;
    // A cancel that came while the job waited in the queue did not reach the client.
    if (cancel_requested_.load()) client_->cancel();
  }
  flow();
  // A pause belongs to the operation it held.
  gate_->resume();
}

void LauncherCore::post_job(Job job) {
  {
    std::lock_guard<std::mutex> lock(job_mutex_);
    jobs_.push_back(std::move(job));
  }
  job_signal_.notify_all();
}

bool LauncherCore::is_cancelled() const { return cancel_requested_.load(); }

bool LauncherCore::operation_cancelled() const {
  // cancel_requested_ alone stays set after an operation ends, so without operation_running_ a
  // later refresh or retry job would see itself cancelled.
  return operation_running_.load() && cancel_requested_.load();
}

void LauncherCore::start() {
  post_job([this] { retry_->selection_done(connect(*this)); });
}

void LauncherCore::set_region(const std::string& region) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  forced_region_ = region == "auto" ? std::string() : region;
}

void LauncherCore::request_refresh() {
  post_job([this] { retry_->selection_done(refresh_servers(*this)); });
}

void LauncherCore::request_reselect_host() {
  post_job([this] { retry_->selection_done(reconnect_in_region(*this)); });
}

void LauncherCore::request_retry() { retry_->retry_now(); }

void LauncherCore::retry_attempt() {
  // An empty result means no attempt is wanted any more, as after stop(), so nothing is reported.
  const std::optional<int> number = retry_->begin_attempt();
  if (!number) return;
  // The game or the new launcher has taken over; nothing may replace Closing.
  if (handed_over()) {
    set_retrying(false);
    return;
  }
  // Connected counts as a successful selection; both failures count as a failed attempt, and only
  // NoNodeAnswered logs when the next attempt is due.
  switch (retry_connect(*this, *number)) {
    case RetryOutcome::Connected:
      retry_->selection_done(true);
      break;
    case RetryOutcome::NoNodeAnswered: {
      const std::chrono::seconds pause = retry_->attempt_failed();
      log_printf("host: retry %d: no CDN node answered, next in %lld s", *number,
                 static_cast<long long>(pause.count()));
      break;
    }
    case RetryOutcome::SelectionFailed:
      retry_->attempt_failed();
      break;
  }
  set_retrying(false);
}

std::optional<IClock::time_point> LauncherCore::next_retry() const {
  return retry_->next_attempt();
}

void LauncherCore::request_play(const std::string& nickname, const ServerEntry& server,
                                bool restore_files) {
  // Between Closing and the window's last frame a click must not start the
  // game a second time.
  if (handed_over() || operation_running_.exchange(true)) return;
  cancel_requested_.exchange(false);
  // A pause that came as the last operation ended is not this one's.
  gate_->resume();
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Written before queueing, so the window shows Checking at once even while earlier jobs hold
    // the worker.
    write_status_locked(CorePhase::Checking, "Готовим запуск...", 0.0f, "");
  }
  notify_change();
  post_job([this, nickname, server, restore_files] {
    run_operation([&] { run_play(*this, nickname, server, restore_files); });
    retry_if_offline();
  });
}

void LauncherCore::request_self_update() {
  if (handed_over() || operation_running_.exchange(true)) return;
  cancel_requested_.exchange(false);
  gate_->resume();
  post_job([this] { run_operation([this] { run_self_update(*this); }); });
}

void LauncherCore::retry_if_offline() {
  // The operation lost the CDN (or never reached it): back by itself.
  if (!handed_over() && current_host().empty()) retry_->selection_done(false);
}

void LauncherCore::request_repair() {
  if (handed_over() || operation_running_.exchange(true)) return;
  cancel_requested_.exchange(false);
  gate_->resume();
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    repair_report_.clear();
    write_status_locked(CorePhase::Checking, "Проверяем файлы игры...", 0.0f, "");
  }
  notify_change();
  post_job([this] {
    run_operation([this] {
      const RepairReport report = run_repair(*this);
      // An unfinished run publishes no summary, so repair_report_ stays empty from the clear
      // above.
      if (!report.finished) return;
      std::string summary = repair_summary(report);
      {
        std::lock_guard<std::mutex> lock(state_mutex_);
        repair_report_ = std::move(summary);
      }
      notify_change();
    });
    retry_if_offline();
  });
}

bool LauncherCore::handed_over() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return phase_ == CorePhase::Closing;
}

void LauncherCore::cancel() {
  cancel_requested_.exchange(true);
  // Waking the gate ends a pause or limit wait even when the client is not cancelled below.
  gate_->wake();
  // Under job_mutex_: the worker cannot move on to another job meanwhile.
  std::lock_guard<std::mutex> lock(job_mutex_);
  // Only an active operation's client is cancelled, so start-up or refresh jobs keep going; a
  // cancel that arrives while the operation is still queued is applied in run_operation.
  if (operation_active_) client_->cancel();
}

CoreStatus LauncherCore::snapshot() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  CoreStatus s;
  s.phase = phase_;
  s.message = message_;
  s.progress = progress_;
  s.detail = detail_;
  s.file = file_;
  s.hint = hint_;
  s.host = status_host_;
  s.busy = busy_;
  s.operation = operation_running_.load();
  s.paused = gate_->paused();
  s.retrying = retrying_;
  s.servers_changed = servers_changed_;
  s.update_available = update_.available;
  s.update_version = update_.version;
  // Notes and size are copied only while an update is available; otherwise CoreStatus's defaults
  // stay.
  if (update_.available) {
    s.update_notes = update_.notes;
    s.update_size = update_.size;
  }
  s.repair_report = repair_report_;
  return s;
}

TransferThrottle& LauncherCore::throttle() { return *gate_; }

void LauncherCore::pause_transfers() {
  // Pausing needs a running operation, and a repeated pause neither logs nor notifies.
  if (!operation_running_.load() || gate_->paused()) return;
  gate_->pause();
  log_printf("core: transfers paused");
  notify_change();
}

void LauncherCore::resume_transfers() {
  if (!gate_->paused()) return;
  gate_->resume();
  log_printf("core: transfers resumed");
  notify_change();
}

void LauncherCore::set_download_limit(std::int64_t bytes_per_second) {
  const std::int64_t before = gate_->limit();
  gate_->set_limit(bytes_per_second);
  if (gate_->limit() != before) {
    log_printf("core: download limit %lld byte(s)/s", static_cast<long long>(gate_->limit()));
  }
}

void LauncherCore::set_download_settings(DownloadSettings settings) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  downloads_ = std::move(settings);
}

DownloadSettings LauncherCore::download_settings() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return downloads_;
}

bool LauncherCore::take_servers(std::vector<ServerEntry>& out) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (!servers_changed_) return false;
  out = servers_;
  servers_changed_ = false;
  return true;
}

std::string LauncherCore::current_host() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return host_;
}

void LauncherCore::store_servers(std::vector<ServerEntry> servers) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    servers_ = std::move(servers);
    servers_changed_ = true;
  }
  notify_change();
}

std::string LauncherCore::forced_region() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return forced_region_;
}

void LauncherCore::set_host(const std::string& host) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    host_ = host;
  }
  notify_change();
}

UpdateOffer LauncherCore::update_offer() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return update_;
}

void LauncherCore::set_update_offer(UpdateOffer offer) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    update_ = std::move(offer);
  }
  notify_change();
}

void LauncherCore::set_retrying(bool retrying) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (retrying_ == retrying) return;
    retrying_ = retrying;
  }
  notify_change();
}

void LauncherCore::set_change_listener(ChangeListener listener) {
  // An empty function is stored as null, so notify_change returns before counting a call.
  auto next = listener ? std::make_shared<const ChangeListener>(std::move(listener)) : nullptr;
  std::unique_lock<std::mutex> lock(listener_mutex_);
  change_listener_ = std::move(next);
  // The new listener is already installed, so this waits only for calls that may still run the old
  // one.
  listener_idle_.wait(lock, [this] { return listener_calls_ == 0; });
}

void LauncherCore::notify_change() {
  std::shared_ptr<const ChangeListener> listener;
  {
    std::lock_guard<std::mutex> lock(listener_mutex_);
    if (!change_listener_) return;
    listener = change_listener_;
    // The shared_ptr copy keeps the listener alive while it runs unlocked, and the count lets
    // set_change_listener wait for it.
    ++listener_calls_;
  }
  (*listener)();
  {
    std::lock_guard<std::mutex> lock(listener_mutex_);
    --listener_calls_;
  }
  listener_idle_.notify_all();
}

void LauncherCore::write_status_locked(CorePhase phase, const std::string& message,
                                       float progress, const std::string& detail) {
  phase_ = phase;
  message_ = message;
  progress_ = progress;
  detail_ = detail;
  // Example: set_current_file("a.pak") followed by a Downloading status keeps "a.pak", and a
  // following Checking status clears it.
  if (phase != CorePhase::Downloading) file_.clear();
  // Every status write drops the hint; fail() sets a fresh one after this.
  hint_.clear();
  // The status shows the host as of its latest write, not as of set_host.
  status_host_ = host_;
  busy_ = is_busy_phase(phase);
}

void LauncherCore::set_status(CorePhase phase, const std::string& message, float progress,
                              const std::string& detail) {
  // Advice logged before a status that is not a failure belongs to no failure.
  take_failure_hint();
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    write_status_locked(phase, message, progress, detail);
  }
  notify_change();
}

void LauncherCore::set_current_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  file_ = path;
}

void LauncherCore::set_ready(const std::string& message) {
  // During an operation the flow owns the status, so a connect or refresh finishing then cannot
  // overwrite it with Idle.
  if (operation_running_.load()) return;
  set_status(CorePhase::Idle, message, 1.0f, "");
}

void LauncherCore::fail(const std::string& message) {
  log_printf("ERROR: %s", message.c_str());
  std::string hint = take_failure_hint();
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Keeps the previous detail_, so the error still shows the detail of the status it replaced.
    write_status_locked(CorePhase::Error, message, 0.0f, detail_);
    hint_ = std::move(hint);
  }
  notify_change();
}

}  // namespace zelvo::launcher
