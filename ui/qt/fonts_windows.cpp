#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <vector>

#include "app/log.hpp"
#include "ui/qt/app_font.hpp"
#include "ui/qt/font_plan.hpp"
#include "ui/qt/fonts.hpp"

namespace zelvo::launcher {

namespace {

// Every family the system offers (through GDI), with whether it writes Cyrillic.
std::vector<SystemFamily> system_families() {
  std::vector<SystemFamily> out;
  for (const QString& family : QFontDatabase::families()) {
    out.push_back({family.toStdString(),
                   QFontDatabase::writingSystems(family).contains(QFontDatabase::Cyrillic)});
  }
  return out;
}

// The bundled faces from the executable's resources; false when the regular
// one does not load.
bool load_bundled_faces() {
  const int regular = QFontDatabase::addApplicationFont(QStringLiteral(":/zelvo/fonts/DejaVuSans.ttf"));
  QFontDatabase::addApplicationFont(QStringLiteral(":/zelvo/fonts/DejaVuSans-Bold.ttf"));
  return regular >= 0;
}

}  // namespace

bool load_fonts() {
  const std::vector<SystemFamily> system = system_families();
  FontPlan plan = plan_fonts(system);
  if (plan.bundled && !load_bundled_faces()) {
    log_printf("window: the bundled font DejaVu Sans could not be loaded");
    if (plan.bundled_regular) return false;
    // The symbols then come from whatever face Qt falls back to.
    std::erase(plan.families, std::string(kBundledFamily));
  }
  QStringList families;
  for (const std::string& family : plan.families) families << QString::fromStdString(family);
  use_font_families(families);
  // The glyphs drawn whole whatever the system's font smoothing: Qt's GDI
  // engine cuts the sides off glyphs under standard smoothing, and draws
  // them whole with ClearType's quality.
  QFont font = QGuiApplication::font();
  font.setStyleStrategy(QFont::PreferAntialias);
  QGuiApplication::setFont(font);
  log_printf("window: font %s (of %d system families)%s", families.join(QStringLiteral(", ")).toStdString().c_str(),
             static_cast<int>(system.size()),
             plan.bundled_regular ? ", the bundled one: no system family with Cyrillic" : "");
  return true;
}

}  // namespace zelvo::launcher
