#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/clock.hpp"
#include "net/pinger.hpp"

namespace zelvo::launcher {

// Measures the round trips to the game servers on a thread of its own (not
// the core's worker, which a Play may hold for minutes): the UI asks with
// measure() whenever it has a new server list and takes what came with
// take_results(), in its frames. A list is pinged once, in its order, in
// slices paced so that however long it is (or whatever a hostile one names)
// no more than kMaxEchoesPerSecond echoes leave in any second.
class ServerPings {
 public:
  using Listener = std::function<void()>;
  // A short wait: a server that has not answered by then shows a dash.
  static constexpr int kTimeoutMs = 1000;
  static constexpr std::size_t kMaxEchoesPerSecond = 200;
  // Echoes sent together: a quarter of a second's share, so that a long
  // list goes out evenly rather than in one burst a second.
  static constexpr std::size_t kSliceSize = kMaxEchoesPerSecond / 4;

  // clock: nullptr for the steady clock.
  explicit ServerPings(IPinger& pinger, int timeout_ms = kTimeoutMs, IClock* clock = nullptr);
  // Stops the slice under way (its pinger returns early) and joins the thread.
  ~ServerPings();
  ServerPings(const ServerPings&) = delete;
  ServerPings& operator=(const ServerPings&) = delete;

  // Measures these addresses next, each once, first come first pinged; what
  // is left of an earlier list is dropped.
  void measure(std::vector<std::string> addresses);
  // Round trips measured since the last call, by address (IPinger::kNoAnswer
  // for none); false when nothing new came.
  bool take_results(std::map<std::string, int>& out);
  // Called on the pinging thread, with no lock held, after each slice's
  // results are ready; must be cheap. Once this returns, the previous
  // listener is not running and is never called again.
  void set_listener(Listener listener);

 private:
  void run();
  // Waits for the next slice's turn; false when stopping or a new list came
  // first.
  bool wait_for_turn(std::unique_lock<std::mutex>& lock);
  void log_list_end(std::size_t pinged, std::size_t listed, std::size_t answered) const;

  IPinger& pinger_;
  const int timeout_ms_;
  SteadyClock steady_;
  IClock& clock_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::vector<std::string>> next_;
  std::map<std::string, int> results_;
  // The earliest time the next slice may go out: each slice holds back the
  // next by its share of a second, across lists too.
  IClock::time_point next_turn_{};
  bool stopping_ = false;
  std::atomic<bool> stop_{false};
  // Serialises the listener's calls with set_listener.
  std::mutex listener_mutex_;
  Listener listener_;
  std::thread thread_;
};

}  // namespace zelvo::launcher
