#pragma once

#include <QString>
#include <map>

#include "ui/qt/controls.hpp"

namespace zelvo::launcher {

class LauncherModel;

// "#sidebar": the logo, the navigation between the pages, the update offer
// and the line with the CDN connection and the version.
class Sidebar : public RingHost {
  Q_OBJECT
 public:
  Sidebar(LauncherModel& model, const Theme& theme, QWidget* parent = nullptr);

  // The navigation entry of a page ("play", "settings", "logs").
  NavEntry* entry(const QString& page) const;

 private:
  std::map<QString, NavEntry*> entries_;
};

}  // namespace zelvo::launcher
