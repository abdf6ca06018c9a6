/*
 * Paces ICMP round-trip measurements on a background thread. measure() removes duplicates from a
 * list and leaves it in next_; run() takes it and pings it in slices of kSliceSize, each starting
 * no earlier than next_turn_. Each answer goes into results_, the listener is then called, and
 * take_results() hands the results over and empties them. mutex_ guards next_, results_,
 * next_turn_ and stopping_, and a newer list ends the current one after its slice.
 */
#include "net/server_pings.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "app/log.hpp"

namespace zelvo::launcher {

ServerPings::ServerPings(IPinger& pinger, int timeout_ms, IClock* clock)
    : pinger_(pinger), timeout_ms_(timeout_ms), clock_(clock ? *clock : steady_), thread_([this] { run(); }) {}

ServerPings::~ServerPings() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stopping_ is set under mutex_ so that a waiting run() cannot miss it. stop_ also cuts short
    // a round_trips call already under way.
    stopping_ = true;
  }
  stop_ = true;
  wake_.notify_all();
  thread_.join();
}

void ServerPings::measure(std::vector<std::string> addresses) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> unique;
  unique.reserve(addresses.size());
  for (std::string& address : addresses) {
    // Keeps the first occurrence of each address: ["a", "b", "a"] becomes ["a", "b"].
    if (seen.insert(address).second) unique.push_back(std::move(address));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = std::move(unique);
  }
  wake_.notify_all();
}

bool ServerPings::take_results(std::map<std::string, int>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (results_.empty()) return false;
  out = std::move(results_);
  // A moved-from map has no guaranteed contents, so it is cleared.
  results_.clear();
  return true;
}

void ServerPings::set_listener(Listener listener) {
  std::lock_guard<std::mutex> lock(listener_mutex_);
  listener_ = std::move(listener);
}

bool ServerPings::wait_for_turn(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    // A new list ends the wait at once, even before the turn comes, so that run() can drop the old
    // list.
    if (stopping_ || next_) return false;
    if (clock_.now() >= next_turn_) return true;
    clock_.wait_until(wake_, lock, next_turn_);
  }
}

void ServerPings::log_list_end(std::size_t pinged, std::size_t listed, std::size_t answered) const {
  if (pinged == listed) {
    log_printf("ping: %zu server address(es) pinged, %zu answered", pinged, answered);
  } else {
    log_printf("ping: %zu of %zu server address(es) pinged, %zu answered; a newer list replaced the rest",
               pinged, listed, answered);
  }
}

void ServerPings::run() {
  for (;;) {
    std::vector<std::string> list;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || next_.has_value(); });
      if (stopping_) return;
      list = std::move(*next_);
      next_.reset();
    }
    std::size_t done = 0;
    std::size_t answered = 0;
    while (done < list.size()) {
      const std::size_t count = std::min(kSliceSize, list.size() - done);
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // False with stopping_ clear means a new list is waiting. The break returns to the outer
        // loop, which picks that list up.
        if (!wait_for_turn(lock)) {
          if (stopping_) return;
          break;
        }
        // Each echo costs 1,000,000 / 200 = 5,000 microseconds, so a full slice of 50 holds the
        // next one back by 250 ms.
        next_turn_ = clock_.now() + std::chrono::microseconds(1'000'000 / kMaxEchoesPerSecond) *
                                         static_cast<long long>(count);
      }
      const std::vector<std::string> slice(list.begin() + static_cast<std::ptrdiff_t>(done),
                                           list.begin() + static_cast<std::ptrdiff_t>(done + count));
      const std::vector<int> times = pinger_.round_trips(slice, timeout_ms_, stop_);
      if (stop_) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < slice.size(); ++i) {
          // If the pinger returns fewer times than addresses, the rest count as no answer.
          const int ms = i < times.size() ? times[i] : IPinger::kNoAnswer;
          if (ms != IPinger::kNoAnswer) ++answered;
          results_[slice[i]] = ms;
        }
      }
      done += slice.size();
      // The listener runs with mutex_ released, so it may call take_results. Holding
      // listener_mutex_ here is what makes set_listener wait for a call in progress.
      std::lock_guard<std::mutex> lock(listener_mutex_);
      if (listener_) listener_();
    }
    // An empty list is taken but logs nothing.
    if (!list.empty()) log_list_end(done, list.size(), answered);
  }
}

}  // namespace zelvo::launcher
