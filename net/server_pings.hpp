#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/pinger.hpp"

namespace zelvo::launcher {

// Measures the round trips to the game servers on a thread of its own (not
// the core's worker, which a Play may hold for minutes), one batch at a
// time: the UI asks with measure() whenever it has a new server list and
// takes what came with take_results(), in its frames.
class ServerPings {
 public:
  using Listener = std::function<void()>;
  // A short wait: a server that has not answered by then shows a dash.
  static constexpr int kTimeoutMs = 1000;
  // Addresses measured per batch; the rest of a longer list shows a dash.
  static constexpr std::size_t kMaxAddresses = 1000;

  explicit ServerPings(IPinger& pinger, int timeout_ms = kTimeoutMs);
  // Stops the batch under way (its pinger returns early) and joins the thread.
  ~ServerPings();
  ServerPings(const ServerPings&) = delete;
  ServerPings& operator=(const ServerPings&) = delete;

  // Measures these addresses (each once) next, instead of a batch that has
  // not started yet.
  void measure(std::vector<std::string> addresses);
  // Round trips measured since the last call, by address (IPinger::kNoAnswer
  // for none); false when nothing new came.
  bool take_results(std::map<std::string, int>& out);
  // Called on the pinging thread, with no lock held, after each batch's
  // results are ready; must be cheap. Once this returns, the previous
  // listener is not running and is never called again.
  void set_listener(Listener listener);

 private:
  void run();

  IPinger& pinger_;
  const int timeout_ms_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::vector<std::string>> next_;
  std::map<std::string, int> results_;
  bool stopping_ = false;
  std::atomic<bool> stop_{false};
  // Serialises the listener's calls with set_listener.
  std::mutex listener_mutex_;
  Listener listener_;
  std::thread thread_;
};

}  // namespace zelvo::launcher
