#pragma once

#include "ui/qt/controls.hpp"

class QHBoxLayout;
class QVBoxLayout;

namespace zelvo::launcher {

class LauncherModel;

// The logs view: the recent log lines of this run or the previous one,
// scrolling both ways, and the buttons that copy, open and refresh them;
// their result shows beside them for a while, or below them where the row
// has no room for it.
class LogsView : public RingHost {
  Q_OBJECT
 public:
  LogsView(LauncherModel& model, const Theme& theme, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The status beside the buttons when it fits there, else below them.
  void place_status();

  Theme theme_;
  QWidget* buttons_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  QVBoxLayout* actions_column_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace zelvo::launcher
