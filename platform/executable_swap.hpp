#pragma once

#include <functional>
#include <string>

namespace zelvo::launcher {

// The steps of putting a downloaded launcher build in the place of the
// running one, in order.
enum class SwapStep {
  Flushed,   // the new build is executable and on the disk
  OldKept,   // the running build is also reachable as executable + ".old"
  Replaced,  // the path names the new build
  Synced,    // the folder's new entry is on the disk
};

// Called after each step; false stops the sequence there, as a kill would.
using SwapStepFn = std::function<bool(SwapStep)>;

// Replaces executable with new_file so that the path holds the old or the
// new build, whole, at every instant: the new file is made executable and
// flushed, the old one linked as executable + ".old" where the file system
// allows, and the new one renamed over the path in one step (copied next to
// it first when it lies on another file system). False with an English
// reason, the old build in place, when a step fails; also false when
// after_step stopped it.
bool swap_executable(const std::string& new_file, const std::string& executable,
                     std::string& error, const SwapStepFn& after_step = {});

}  // namespace zelvo::launcher
