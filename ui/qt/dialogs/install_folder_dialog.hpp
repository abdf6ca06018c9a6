#pragma once

#include "ui/qt/dialogs/modal_card.hpp"

namespace zelvo::launcher {

class LauncherModel;

// "#dirmask": asks where to install the game (first run, or a folder that
// cannot be used). The example shows the paths of the system it runs on.
// Enter chooses a folder; the dialog cannot be closed without one.
class InstallFolderDialog : public ModalCard {
  Q_OBJECT
 public:
  InstallFolderDialog(LauncherModel& model, const Theme& theme, QWidget* parent = nullptr);
};

}  // namespace zelvo::launcher
