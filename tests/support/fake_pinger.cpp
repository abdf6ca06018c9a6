/*
 * Implements the scripted pinger. The test thread sets round trips and holds or releases batches,
 * while round_trips runs on the pinging thread: it records each batch, parks while held, then
 * answers from the map. One mutex guards all state. One condition variable carries both the hold
 * or release change and the waiting signal that wait_until_held looks for.
 */
#include "tests/support/fake_pinger.hpp"

#include <chrono>

namespace zelvo::launcher::test {

void FakePinger::set_round_trip(const std::string& address, int ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  round_trips_[address] = ms;
}

void FakePinger::hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = true;
}

void FakePinger::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
  }
  // Notified after unlocking; a parked batch rechecks held_ when woken or on its next 5 ms poll.
  changed_.notify_all();
}

bool FakePinger::wait_until_held() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Gives false after a minute with no batch parked. It also gives false if a batch parked and
  // already left before this wait, since leaving clears waiting_.
  return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return waiting_; });
}

std::vector<std::vector<std::string>> FakePinger::batches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return batches_;
}

std::vector<int> FakePinger::round_trips(const std::vector<std::string>& addresses, int,
                                         const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  batches_.push_back(addresses);
  // waiting_ becomes true only when this batch will park, so wait_until_held sees only held
  // batches.
  waiting_ = held_;
  changed_.notify_all();
  // The stop flag has no signal of its own: it is looked at every few ms.
  while (held_ && !stop) changed_.wait_for(lock, std::chrono::milliseconds(5));
  waiting_ = false;
  if (stop) stopped_early_ = true;
  std::vector<int> result;
  for (const std::string& address : addresses) {
    const auto it = round_trips_.find(address);
    // The result keeps the order of addresses: {a, b} with only b set gives {kNoAnswer, b's ms}.
    result.push_back(it == round_trips_.end() ? kNoAnswer : it->second);
  }
  return result;
}

}  // namespace zelvo::launcher::test
