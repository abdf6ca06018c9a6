#pragma once

#include "ui/qt/controls.hpp"

class QLineEdit;

namespace zelvo::launcher {

class LauncherModel;
class ServerListView;

// The play view: welcome, the nickname, the server browser (search as you
// type, sort by players, name or ping, refresh) over the server list, and the
// Play button. Enter in the nickname box plays; Down or Enter in the search
// goes to the list, Escape empties the search. While the CDN cannot be
// reached (or the list failed) it offers «Повторить»; the core also retries
// by itself.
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
  QWidget* head_label_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* no_servers_ = nullptr;
  QLabel* no_matches_ = nullptr;
  ServerListView* list_ = nullptr;
  QScrollBar* list_bar_ = nullptr;
  QPushButton* play_ = nullptr;
};

}  // namespace zelvo::launcher
