#include "net/server_pings.hpp"

#include <algorithm>
#include <utility>

namespace zelvo::launcher {

ServerPings::ServerPings(IPinger& pinger, int timeout_ms)
    : pinger_(pinger), timeout_ms_(timeout_ms), thread_([this] { run(); }) {}

ServerPings::~ServerPings() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_ = true;
  wake_.notify_all();
  thread_.join();
}

void ServerPings::measure(std::vector<std::string> addresses) {
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  if (addresses.size() > kMaxAddresses) addresses.resize(kMaxAddresses);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = std::move(addresses);
  }
  wake_.notify_all();
}

bool ServerPings::take_results(std::map<std::string, int>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (results_.empty()) return false;
  out = std::move(results_);
  results_.clear();
  return true;
}

void ServerPings::set_listener(Listener listener) {
  std::lock_guard<std::mutex> lock(listener_mutex_);
  listener_ = std::move(listener);
}

void ServerPings::run() {
  for (;;) {
    std::vector<std::string> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || next_.has_value(); });
      if (stopping_) return;
      batch = std::move(*next_);
      next_.reset();
    }
    if (batch.empty()) continue;
    const std::vector<int> times = pinger_.round_trips(batch, timeout_ms_, stop_);
    if (stop_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        results_[batch[i]] = i < times.size() ? times[i] : IPinger::kNoAnswer;
      }
    }
    std::lock_guard<std::mutex> lock(listener_mutex_);
    if (listener_) listener_();
  }
}

}  // namespace zelvo::launcher
