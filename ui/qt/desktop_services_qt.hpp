#pragma once

#include <QPointer>
#include <QString>
#include <string>

#include "platform/desktop_services.hpp"

class QWidget;

namespace zelvo::launcher {

// The window's desktop services on Qt. Needs a QApplication; UI thread only.
//
// Folder picker: the desktop portal's own dialog (org.freedesktop.portal.
// FileChooser) where the session has one, else the folder dialog of Qt's
// platform theme (GTK's or KDE's where the desktop brings one), else Qt's own
// in the launcher's colours (and in Russian once the Qt translations are
// loaded).
// Showing a file: the file manager's FileManager1 service, else xdg-open on
// its folder; success only when one of them answered.
class QtDesktopServices : public IDesktopServices {
 public:
  // The launcher's window: dialogs stay above it.
  void set_parent_window(QWidget* window) { parent_ = window; }

  std::string pick_folder(const std::string& title, const std::string& initial_folder) override;
  bool copy_text(const std::string& text) override;
  bool show_file(const std::string& path) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace zelvo::launcher
