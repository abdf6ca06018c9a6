#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zelvo::launcher {

// Ends the process when what comes after arm() takes longer than it may. A
// closed launcher must go away at once even when a worker thread is stuck in
// a call that no cancel reaches: left running it would be invisible and keep
// the single-instance lock, so every new start would end at once. The system
// releases the lock with the process; the log is written line by line, so
// nothing of it is lost.
class ExitDeadline {
 public:
  ExitDeadline() = default;
  // Disarms; the process goes on.
  ~ExitDeadline();
  ExitDeadline(const ExitDeadline&) = delete;
  ExitDeadline& operator=(const ExitDeadline&) = delete;

  // From now on: unless disarmed within wait, logs "shutdown: <what> did not
  // end within <wait> ms; ending the process" and ends the process with
  // exit_code. Once only.
  void arm(std::chrono::milliseconds wait, std::string what, int exit_code = 0);
  void disarm();

 private:
  std::mutex mutex_;
  std::condition_variable disarmed_signal_;
  bool disarmed_ = false;
  std::thread watch_;
};

}  // namespace zelvo::launcher
