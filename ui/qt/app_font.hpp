#pragma once

#include <QStringList>

namespace zelvo::launcher {

// Makes the loaded regular face (with the symbol face, then the colour emoji
// face behind it, each when it loaded: id >= 0) the application font at the
// window's 16 px. The ids come from QFontDatabase::addApplicationFont.
void use_application_font(int regular_id, int symbol_id, int emoji_id = -1);
// The same for families by name, the regular one first.
void use_font_families(const QStringList& families);

}  // namespace zelvo::launcher
