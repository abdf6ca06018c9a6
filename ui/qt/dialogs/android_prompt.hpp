#pragma once

#include <QString>
#include <string_view>

#include "ui/qt/dialogs/modal_card.hpp"

namespace zelvo::launcher {

class LauncherModel;

// The Android build's requests (the install permission, battery
// optimisation and what keeping it costs): a title, a text and two choices.
// Its variable is never set on the desktop, so it never shows there.
class AndroidPrompt : public ModalCard {
  Q_OBJECT
 public:
  struct Texts {
    const char* name;         // the mask's object name, e.g. "permmask"; the parts' prefix is it without "mask"
    std::string_view shown;   // the model's variable that shows it
    QString title;
    QString text;             // fixed text, markup for the highlighted word
    QString accept;           // the primary choice
    QString decline;
    const char* accept_name;  // the buttons' object names
    const char* decline_name;
    bool fixed_line_height;
  };

  AndroidPrompt(LauncherModel& model, const Theme& theme, const Texts& texts, void (LauncherModel::*accept)(),
                void (LauncherModel::*decline)(), QWidget* parent = nullptr);
};

}  // namespace zelvo::launcher
