#pragma once

#include <QScrollArea>

#include "ui/qt/controls.hpp"

namespace zelvo::launcher {

class LauncherModel;

// The settings view: game folder, the game's window mode and font, the CDN
// region, the restore option and the repair of the game files with what it
// found (the Android-only settings are never shown on the desktop). It spans
// the whole main column and keeps the margins inside, so that when the window
// is too short it scrolls under the window's edge, with its scroll bar in the
// right margin; a control that gets the keyboard focus is scrolled into sight.
class SettingsView : public QScrollArea {
  Q_OBJECT
 public:
  SettingsView(LauncherModel& model, const Theme& theme, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fit_content();

  Theme theme_;
  QWidget* content_ = nullptr;
  QScrollBar* bar_ = nullptr;
};

}  // namespace zelvo::launcher
