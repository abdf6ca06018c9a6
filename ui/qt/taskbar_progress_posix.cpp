#include "ui/qt/taskbar_progress.hpp"

namespace zelvo::launcher {

// The desktops here have no progress on their window buttons that Qt reaches.
struct TaskbarProgress::Native {};

TaskbarProgress::TaskbarProgress(QWidget* window) : window_(window) {}

TaskbarProgress::~TaskbarProgress() = default;

void TaskbarProgress::show(int, bool) {}

}  // namespace zelvo::launcher
