#pragma once

#include <cstddef>

namespace zelvo::launcher {

// How many transfers run at once as streams of multiplexed connections.
// Latency-bound files need many requests in flight, a full line gains
// nothing from more, and a server that starts failing wants fewer: so the
// count starts at first, doubles after every window of transfers whose
// throughput beat the one before by a clear margin, settles where it stops
// helping (one step back when the step clearly made things worse), halves on a
// failure worth a retry, and tries one step up again after a run of quiet
// windows. Never more than most, never less than one. Not thread-safe: the
// engine calls it under its own lock.
class StreamGovernor {
 public:
  // Throughput a step up must add to count as growth (and lose, divided,
  // to count as a loss).
  static constexpr double kGain = 1.10;
  // Windows without a failure before a settled count is probed upward again.
  static constexpr int kQuietWindows = 8;

  StreamGovernor(std::size_t first, std::size_t most);

  std::size_t limit() const { return limit_; }
  // A window of transfers at limit() moved bytes_per_second.
  void measured(double bytes_per_second);
  // A transfer failed in a way worth a retry. Streams of one connection
  // fail together, so only the first failure of a window counts.
  void failed();

 private:
  void step_up(double rate);
  void settle();

  const std::size_t most_;
  std::size_t limit_;
  std::size_t previous_limit_ = 0;  // the count before the last step up, 0: none
  double previous_rate_ = 0.0;      // its throughput
  bool probing_ = true;
  bool failed_this_window_ = false;
  int quiet_windows_ = 0;
};

}  // namespace zelvo::launcher
