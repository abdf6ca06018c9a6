#pragma once

#include "ui/qt/controls.hpp"

class QLineEdit;

namespace zelvo::launcher {

class LauncherModel;
class ServerListView;

// The play view: welcome, the nickname, the server list and the Play button.
// Enter in the nickname box plays. While the CDN cannot be reached (or the
// list failed) it offers «Повторить»; the core also retries by itself.
class PlayView : public RingHost {
  Q_OBJECT
 public:
  PlayView(LauncherModel& model, const Theme& theme, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void lay_out();

  Theme theme_;
  QWidget* topbar_ = nullptr;
  QWidget* head_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* no_servers_ = nullptr;
  ServerListView* list_ = nullptr;
  QScrollBar* list_bar_ = nullptr;
  QPushButton* play_ = nullptr;
};

}  // namespace zelvo::launcher
