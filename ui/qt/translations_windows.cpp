/*
 * Makes Russian the default locale even if loading then fails, and installs Qt's Russian
 * translation from the executable's resources; a missing file is logged and yields false.
 */
#include "ui/qt/translations.hpp"

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include "app/log.hpp"

namespace zelvo::launcher {

bool install_russian_translations() {
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  // Debian's qtbase_ru.qm, built into the executable (cmake/qt.cmake).
  const QString file = QStringLiteral(":/zelvo/translations/qtbase_ru.qm");
  // Parented to the application object, so once installed it lives as long as the application; it
  // is freed by hand only when loading fails.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(file)) {
    log_printf("window: no Russian Qt translations in %s", file.toUtf8().constData());
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace zelvo::launcher
