#include <windows.h>

#include <QDir>
#include <QFontDatabase>
#include <QString>

#include "app/log.hpp"
#include "ui/qt/app_font.hpp"
#include "ui/qt/fonts.hpp"

namespace zelvo::launcher {

namespace {

// The system's font folder: C:/Windows/Fonts on most machines.
QString fonts_folder() {
  wchar_t windows[MAX_PATH];
  const UINT n = ::GetWindowsDirectoryW(windows, MAX_PATH);
  const QString root = n > 0 && n < MAX_PATH ? QString::fromWCharArray(windows, static_cast<int>(n))
                                             : QStringLiteral("C:/Windows");
  return QDir::fromNativeSeparators(root) + QStringLiteral("/Fonts/");
}

}  // namespace

bool load_fonts() {
  const QString folder = fonts_folder();
  // The first regular face that loads; the result of the whole load.
  int regular = -1;
  QString regular_file;
  for (const char* name : {"segoeui.ttf", "arial.ttf", "tahoma.ttf"}) {
    regular = QFontDatabase::addApplicationFont(folder + QLatin1String(name));
    if (regular >= 0) {
      regular_file = folder + QLatin1String(name);
      break;
    }
  }
  // Bold faces whatever happened above; missing ones do not matter.
  for (const char* name : {"segoeuib.ttf", "arialbd.ttf", "tahomabd.ttf"}) {
    QFontDatabase::addApplicationFont(folder + QLatin1String(name));
  }
  // Glyphs the regular face lacks ("⚙", "✔") come from the symbol face.
  const int symbol = QFontDatabase::addApplicationFont(folder + QStringLiteral("seguisym.ttf"));
  // Emoji in server names, in colour.
  const int emoji = QFontDatabase::addApplicationFont(folder + QStringLiteral("seguiemj.ttf"));
  if (regular < 0) {
    log_printf("window: no regular font face could be loaded from %s", folder.toStdString().c_str());
    return false;
  }
  use_application_font(regular, symbol, emoji);
  log_printf("window: font regular=%s symbols=%s emoji=%s", regular_file.toStdString().c_str(),
             symbol >= 0 ? "seguisym.ttf" : "(system fallback)", emoji >= 0 ? "seguiemj.ttf" : "(none)");
  return true;
}

}  // namespace zelvo::launcher
