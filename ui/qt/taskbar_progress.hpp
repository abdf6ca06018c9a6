#pragma once

#include <memory>

class QWidget;

namespace zelvo::launcher {

// A download's progress on the launcher's task bar button (Windows,
// ITaskbarList3); nothing where the system has no such button.
class TaskbarProgress {
 public:
  // window must outlive this.
  explicit TaskbarProgress(QWidget* window);
  ~TaskbarProgress();
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;

  // percent from 0 to 100, drawn as paused when paused; negative: none.
  void show(int percent, bool paused);

 private:
  struct Native;
  QWidget* window_;
  std::unique_ptr<Native> native_;
};

}  // namespace zelvo::launcher
