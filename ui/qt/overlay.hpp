#pragma once

#include "ui/qt/controls.hpp"

class QProgressBar;
class QVBoxLayout;

namespace zelvo::launcher {

class LauncherModel;

// "#overlay": the progress of a Play, or an error, over the whole window. Its
// texts come from the core (file names from the CDN among them) and are
// plain text. Escape asks to cancel a transfer; Enter or Escape closes an
// error. A running Play or update can be paused, or hidden while the window
// is used for other things.
class Overlay : public RingHost {
  Q_OBJECT
 public:
  Overlay(LauncherModel& model, const Theme& theme, QWidget* parent = nullptr);

  // What takes the keyboard when the overlay shows.
  QWidget* initial_focus() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // «Пауза» or «Продолжить», «Скрыть» and «Отмена», as the model offers them.
  QWidget* build_actions(const Theme& theme);

  LauncherModel& model_;
  int column_width_;
  QVBoxLayout* outer_ = nullptr;
  ActionButton* cancel_ = nullptr;
  ActionButton* close_ = nullptr;
};

}  // namespace zelvo::launcher
