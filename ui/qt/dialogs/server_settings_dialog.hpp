#pragma once

#include "ui/qt/dialogs/modal_card.hpp"

namespace zelvo::launcher {

class LauncherModel;

// "#ssmask": the nickname to use on one server, opened from its row's gear.
// The text box has the focus on open; Enter saves, Escape cancels. The
// server's name comes from the CDN and is shown as plain text.
class ServerSettingsDialog : public ModalCard {
  Q_OBJECT
 public:
  ServerSettingsDialog(LauncherModel& model, const Theme& theme, QWidget* parent = nullptr);
};

}  // namespace zelvo::launcher
