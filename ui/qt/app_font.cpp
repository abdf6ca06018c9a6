#include "ui/qt/app_font.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

namespace zelvo::launcher {

void use_application_font(int regular_id, int symbol_id, int emoji_id) {
  QStringList families = QFontDatabase::applicationFontFamilies(regular_id);
  if (symbol_id >= 0) families += QFontDatabase::applicationFontFamilies(symbol_id);
  // Emoji in server names come last: the faces above keep every letter.
  if (emoji_id >= 0) families += QFontDatabase::applicationFontFamilies(emoji_id);
  use_font_families(families);
}

void use_font_families(const QStringList& families) {
  QFont font = QGuiApplication::font();
  font.setFamilies(families);
  font.setPixelSize(16);
  QGuiApplication::setFont(font);
}

}  // namespace zelvo::launcher
