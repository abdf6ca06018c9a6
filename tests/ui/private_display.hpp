#pragma once

#include <string>
#include <sys/types.h>

namespace zelvo::launcher::test {

// An X display of this test's own: Xvfb on a display number the server picks
// (1280 x 800 unless told otherwise), not reset when its last client leaves (a reset drops clients
// that connect meanwhile). Nothing else draws on it or waits for it, however
// many tests run beside this one. Stopped when the object goes.
class PrivateDisplay {
 public:
  PrivateDisplay() = default;
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  ~PrivateDisplay();

  // Starts the server and waits (up to a minute) until it takes clients.
  // False with the reason when Xvfb is missing or does not start.
  bool start(std::string& error, const std::string& screen = "1280x800x24");
  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace zelvo::launcher::test
