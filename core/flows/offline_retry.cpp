/*
 * Runs the offline retry schedule. A timer thread waits on wake_ until due_ passes, then posts one
 * attempt as a job of the core. That attempt pings the nodes, then either selects a host and loads
 * the lists, or plans the next pause. All state is under mutex_, and each change to due_ is
 * followed by notify_all so the timer reads it again.
 */
#include "core/flows/offline_retry.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "app/log.hpp"
#include "core/flows/check_update.hpp"
#include "core/flows/fetch_servers.hpp"
#include "core/flows/select_host.hpp"
#include "core/launcher_core.hpp"

namespace zelvo::launcher {

OfflineRetry::OfflineRetry(LauncherCore& core, IClock& clock) : core_(core), clock_(clock) {
  // timer_ is the last member declared, so every field the thread reads is initialized before it
  // starts.
  timer_ = std::thread([this] { timer_loop(); });
}

OfflineRetry::~OfflineRetry() { stop(); }

void OfflineRetry::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    due_.reset();
  }
  wake_.notify_all();
  if (timer_.joinable()) timer_.join();
}

void OfflineRetry::selection_done(bool host_selected) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    failures_ = 0;
    if (host_selected) {
      due_.reset();
    } else {
      // A failed selection restarts the schedule, with the first attempt after kPauses[0], 5
      // seconds.
      due_ = clock_.now() + kPauses[0];
    }
  }
  wake_.notify_all();
}

void OfflineRetry::retry_now() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) return;
  due_.reset();
  queue_attempt(lock);
}

std::optional<IClock::time_point> OfflineRetry::next_attempt() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return due_;
}

void OfflineRetry::timer_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (!due_) {
      wake_.wait(lock);
    } else if (clock_.now() < *due_) {
      // Woken by notify_all or spuriously, the loop checks stopping_ and due_ again.
      clock_.wait_until(wake_, lock, *due_);
    } else {
      due_.reset();
      queue_attempt(lock);
    }
  }
}

void OfflineRetry::queue_attempt(std::unique_lock<std::mutex>& lock) {
  if (queued_) return;
  queued_ = true;
  // The lock is released while the core is told and the job posted, so core_ is never called under
  // mutex_; queued_, already set, keeps other callers from posting a second attempt meanwhile.
  lock.unlock();
  core_.set_retrying(true);
  core_.post_job([this] { attempt(); });
  lock.lock();
}

void OfflineRetry::attempt() {
  int number = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_ = false;
    if (stopping_) return;
    number = ++attempts_;
  }
  // The game or the new launcher has taken over; nothing may replace Closing.
  if (core_.snapshot().phase == CorePhase::Closing) {
    core_.set_retrying(false);
    return;
  }
  const bool had_host = !core_.current_host().empty();
  if (!had_host) {
    if (!some_node_answers()) {
      const std::chrono::seconds pause = plan_next();
      log_printf("host: retry %d: no CDN node answered, next in %lld s", number,
                 static_cast<long long>(pause.count()));
      core_.set_retrying(false);
      return;
    }
    log_printf("host: retry %d: a CDN node answers", number);
    if (!select_host(core_)) {
      plan_next();
      core_.set_retrying(false);
      return;
    }
  }
  core_.set_retrying(false);
  fetch_servers(core_);
  // The update check runs only when this attempt selected the host; with a host already set, only
  // the server list is loaded again.
  if (!had_host) check_update(core_);
  // Clears due_ and failures_, ending the schedule.
  selection_done(true);
}

bool OfflineRetry::some_node_answers() {
  const std::vector<std::string>& nodes = core_.cdn().nodes;
  return std::any_of(nodes.begin(), nodes.end(),
                     [this](const std::string& node) { return node_answers(core_, node); });
}

std::chrono::seconds OfflineRetry::plan_next() {
  std::chrono::seconds pause{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const int last = static_cast<int>(std::size(kPauses)) - 1;
    // failures_ is incremented before indexing: the first failure picks 10 s, the second 20 s, and
    // from the third on the index is capped at 3, giving 30 s.
    pause = kPauses[std::min(++failures_, last)];
    if (!stopping_) due_ = clock_.now() + pause;
  }
  wake_.notify_all();
  return pause;
}

}  // namespace zelvo::launcher
