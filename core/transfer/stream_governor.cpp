#include "core/transfer/stream_governor.hpp"

#include <algorithm>

namespace zelvo::launcher {

StreamGovernor::StreamGovernor(std::size_t first, std::size_t most)
    : most_(std::max<std::size_t>(most, 1)), limit_(std::clamp<std::size_t>(first, 1, most_)) {}

void StreamGovernor::step_up(double rate) {
  previous_limit_ = limit_;
  previous_rate_ = rate;
  limit_ = std::min(most_, limit_ * 2);
}

void StreamGovernor::settle() {
  probing_ = false;
  previous_limit_ = 0;
  quiet_windows_ = 0;
}

void StreamGovernor::measured(double bytes_per_second) {
  failed_this_window_ = false;
  if (probing_) {
    if (previous_limit_ != 0 && bytes_per_second < previous_rate_ * kGain) {
      // The last step bought nothing: settle, and give it back if it clearly
      // cost (a little less is the noise of a busy line or machine).
      if (bytes_per_second * kGain < previous_rate_) limit_ = previous_limit_;
      settle();
      return;
    }
    if (limit_ >= most_) {
      settle();
      return;
    }
    step_up(bytes_per_second);
    return;
  }
  if (limit_ < most_ && ++quiet_windows_ >= kQuietWindows) {
    // The line may have changed: one more step, compared with now.
    quiet_windows_ = 0;
    probing_ = true;
    step_up(bytes_per_second);
  }
}

void StreamGovernor::failed() {
  if (failed_this_window_) return;
  failed_this_window_ = true;
  limit_ = std::max<std::size_t>(1, limit_ / 2);
  settle();
}

}  // namespace zelvo::launcher
