#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/pinger.hpp"

namespace zelvo::launcher::test {

// Scripted IPinger: each address answers with the round trip set for it, or
// not at all (IPinger::kNoAnswer). Set from the test thread, called from the
// pinging thread. While held, a batch waits (until released or stopped), so
// that a test can see what happens while one is under way.
class FakePinger : public IPinger {
 public:
  void set_round_trip(const std::string& address, int ms);
  void hold();
  void release();
  // Blocks until a batch is waiting in hold (true), or a minute passed.
  bool wait_until_held();

  // The batches asked for, in order.
  std::vector<std::vector<std::string>> batches() const;
  // Whether a batch saw the stop flag while it waited.
  bool stopped_early() const { return stopped_early_; }

  std::vector<int> round_trips(const std::vector<std::string>& addresses, int timeout_ms,
                               const std::atomic<bool>& stop) override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> round_trips_;
  std::vector<std::vector<std::string>> batches_;
  bool held_ = false;
  bool waiting_ = false;
  std::atomic<bool> stopped_early_{false};
};

}  // namespace zelvo::launcher::test
