#pragma once

namespace zelvo::launcher {

// Loads Qt's own Russian texts (dialog buttons and labels, the context menu
// of text boxes) and makes Russian the default locale: from Qt's translation
// folder on Linux (desktop_services_qt.cpp), from the executable's resources
// on Windows (translations_windows.cpp), where no Qt is installed. False,
// logged, when the translations are missing. Needs a QCoreApplication.
bool install_russian_translations();

}  // namespace zelvo::launcher
