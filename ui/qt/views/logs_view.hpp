#pragma once

#include "ui/qt/controls.hpp"

namespace zelvo::launcher {

class LauncherModel;

// The logs view: the recent log lines, scrolling both ways, and the buttons
// that copy, open and refresh them; their result shows beside them for a
// while.
class LogsView : public RingHost {
  Q_OBJECT
 public:
  LogsView(LauncherModel& model, const Theme& theme, QWidget* parent = nullptr);
};

}  // namespace zelvo::launcher
