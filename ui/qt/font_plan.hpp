#pragma once

#include <string>
#include <vector>

namespace zelvo::launcher {

// A font family the system offers, as its font database lists it.
struct SystemFamily {
  std::string name;
  bool cyrillic = false;  // the database says it writes Cyrillic
};

// Which families the window's text takes, in order: the regular family, then
// the faces behind it for the symbols ("⚙", "✔") and colour emoji.
struct FontPlan {
  std::vector<std::string> families;
  // The bundled face (DejaVu Sans) is needed: for the letters when the
  // system has no preferred family with Cyrillic, or for the symbols.
  bool bundled = false;
  bool bundled_regular = false;
};

// The family DejaVuSans.ttf declares.
inline constexpr const char* kBundledFamily = "DejaVu Sans";

// The window's own families first (Segoe UI, Tahoma, Arial, Verdana), the
// first one the system has with Cyrillic; none of them, the bundled face.
// Symbols from Segoe UI Symbol where the system has it, else the bundled
// face; colour emoji from Segoe UI Emoji where the system has it. Names
// compare without case.
FontPlan plan_fonts(const std::vector<SystemFamily>& system);

}  // namespace zelvo::launcher
