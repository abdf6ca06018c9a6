/*
 * Implements a job context whose status, host, server list, update offer and settings live under
 * one mutex, with the cancel and operation flags as atomics. Each setter that changes reported
 * state writes under the lock and then calls notify(), which copies the listener and runs it
 * unlocked so it may call snapshot() or cancel(). snapshot() builds a CoreStatus from the stored
 * status plus the gate's pause state, the servers flag and the update offer.
 */
#include "tests/support/fake_job_context.hpp"

#include <utility>

#include "app/log.hpp"
#include "core/status_report.hpp"
#include "net/http_client.hpp"

namespace zelvo::launcher::test {

FakeJobContext::FakeJobContext(IHttpClient& client, IPlatform& platform, CdnConfig cdn)
    : client_(client), platform_(platform), cdn_(std::move(cdn)) {}

void FakeJobContext::set_region(const std::string& region) {
  std::lock_guard<std::mutex> lock(mutex_);
  // "auto" and "" both end as "", meaning automatic.
  forced_region_ = region == "auto" ? std::string() : region;
}

void FakeJobContext::set_download_settings(DownloadSettings settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  downloads_ = std::move(settings);
}

void FakeJobContext::begin_operation() {
  cancelled_.store(false);
  // Both this context's and the client's cancel flags are cleared, so a cancel from an earlier
  // operation does not fail the new one.
  client_.reset_cancel();
  operation_.store(true);
}

void FakeJobContext::end_operation() { operation_.store(false); }

void FakeJobContext::cancel() {
  cancelled_.store(true);
  gate_.wake();
  // Outside an operation only the flag is set and the gate woken; the client's calls are left
  // alone.
  if (operation_.load()) client_.cancel();
}

bool FakeJobContext::take_servers(std::vector<ServerEntry>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The list is handed out once per store_servers(); a second take returns false until the next
  // store.
  if (!servers_changed_) return false;
  out = servers_;
  servers_changed_ = false;
  return true;
}

void FakeJobContext::set_change_listener(ChangeListener listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::move(listener);
}

void FakeJobContext::notify() {
  ChangeListener listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listener = listener_;
  }
  if (listener) listener();
}

void FakeJobContext::write_status_locked(CorePhase phase, const std::string& message,
                                         float progress, const std::string& detail) {
  status_.phase = phase;
  status_.message = message;
  status_.progress = progress;
  status_.detail = detail;
  // The current file survives only while downloading; the hint is always cleared, and busy is true
  // for every phase but Idle, Closing and Error.
  if (phase != CorePhase::Downloading) status_.file.clear();
  status_.hint.clear();
  status_.host = host_;
  status_.busy =
      phase != CorePhase::Idle && phase != CorePhase::Closing && phase != CorePhase::Error;
}

void FakeJobContext::set_status(CorePhase phase, const std::string& message, float progress,
                                const std::string& detail) {
  // The taken hint is discarded here, whereas fail() puts it into status_.hint.
  take_failure_hint();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    write_status_locked(phase, message, progress, detail);
  }
  notify();
}

void FakeJobContext::set_current_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_.file = path;
}

void FakeJobContext::set_ready(const std::string& message) {
  if (operation_.load()) return;
  set_status(CorePhase::Idle, message, 1.0f, "");
}

void FakeJobContext::fail(const std::string& message) {
  log_printf("ERROR: %s", message.c_str());
  std::string hint = take_failure_hint();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A failure keeps the previous detail and sets progress to 0.
    write_status_locked(CorePhase::Error, message, 0.0f, status_.detail);
    status_.hint = std::move(hint);
  }
  notify();
}

CoreStatus FakeJobContext::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  CoreStatus s = status_;
  // The gate's pause state and the servers flag are read at snapshot time, not stored in status_.
  s.paused = gate_.paused();
  s.servers_changed = servers_changed_;
  s.update_available = offer_.available;
  s.update_version = offer_.version;
  // Notes and size are copied only for an available update; the version is always copied.
  if (offer_.available) {
    s.update_notes = offer_.notes;
    s.update_size = offer_.size;
  }
  return s;
}

bool FakeJobContext::is_cancelled() const { return cancelled_.load(); }

// True only while an operation runs; a cancel outside one leaves this false.
bool FakeJobContext::operation_cancelled() const { return operation_.load() && cancelled_.load(); }

std::string FakeJobContext::current_host() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return host_;
}

void FakeJobContext::set_host(const std::string& host) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    host_ = host;
  }
  notify();
}

std::string FakeJobContext::forced_region() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return forced_region_;
}

void FakeJobContext::store_servers(std::vector<ServerEntry> servers) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    servers_ = std::move(servers);
    servers_changed_ = true;
  }
  notify();
}

UpdateOffer FakeJobContext::update_offer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return offer_;
}

void FakeJobContext::set_update_offer(UpdateOffer offer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    offer_ = std::move(offer);
  }
  notify();
}

DownloadSettings FakeJobContext::download_settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return downloads_;
}

}  // namespace zelvo::launcher::test
