#pragma once

#include <QPointer>
#include <QString>
#include <string>

#include "platform/desktop_services.hpp"

class QWindow;

namespace zelvo::launcher {

// The window's desktop services on Qt. Needs a QApplication; UI thread only.
//
// Folder picker: the desktop portal's own dialog (org.freedesktop.portal.
// FileChooser) where the session has one, else Qt's folder dialog in the
// launcher's colours (and in Russian once the Qt translations are loaded).
// Showing a file: the file manager's FileManager1 service, else xdg-open on
// its folder; success only when one of them answered.
class QtDesktopServices : public IDesktopServices {
 public:
  // The launcher's window: dialogs stay above it.
  void set_parent_window(QWindow* window) { parent_ = window; }
  // The document's Theme object, whose colours the fallback dialog takes.
  void set_theme(const QObject* theme);

  std::string pick_folder(const std::string& title, const std::string& initial_folder) override;
  bool copy_text(const std::string& text) override;
  bool show_file(const std::string& path) override;

 private:
  std::string pick_folder_in_dialog(const QString& title, const QString& initial_folder);

  QPointer<QWindow> parent_;
  QString dialog_style_;
};

// Loads Qt's own Russian texts (dialog buttons and labels) and makes Russian
// the default locale. False, logged, when the translations are not installed.
bool install_russian_translations();

}  // namespace zelvo::launcher
