// Which families the Windows window's text takes from what the system's font
// database offers, with the bundled DejaVu Sans as the last fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/qt/font_plan.hpp"

namespace zelvo::launcher {
namespace {

TEST(FontPlan, TheSystemsFamiliesFirstTheBundledFaceLast) {
  struct Case {
    const char* name;
    std::vector<SystemFamily> system;
    std::vector<std::string> families;
    bool bundled;
    // In these cases bundled_regular is true exactly where no family with a true flag is taken,
    // and there DejaVu Sans leads the families, as in "no fonts at all" and "only a font without
    // Cyrillic".
    bool bundled_regular;
  };
  // Every case pairs what the font database reports (each family with a flag that the case names
  // tie to Cyrillic coverage) with the plan expected from it.
  const std::vector<Case> cases = {
      {"Windows 10: its own faces, symbols and emoji",
       {{"Arial", true}, {"Segoe UI", true}, {"Segoe UI Symbol", false}, {"Segoe UI Emoji", false},
        {"Tahoma", true}},
       {"Segoe UI", "Segoe UI Symbol", "Segoe UI Emoji"},
       false,
       false},
      {"a fresh Wine prefix: Tahoma, no symbol face",
       {{"Wingdings", false}, {"Tahoma", true}, {"DejaVu Sans", true}},
       {"Tahoma", "DejaVu Sans"},
       true,
       false},
      {"no fonts at all", {}, {"DejaVu Sans"}, true, true},
      {"only a font without Cyrillic",
       {{"Tahoma", false}, {"Segoe UI Symbol", false}},
       {"DejaVu Sans", "Segoe UI Symbol"},
       true,
       true},
      {"a preferred family without Cyrillic is passed over",
       {{"Segoe UI", false}, {"Arial", true}},
       {"Arial", "DejaVu Sans"},
       true,
       false},
      {"names compare without case, kept as the system spells them",
       {{"TAHOMA", true}, {"segoe ui symbol", false}},
       {"TAHOMA", "segoe ui symbol"},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FontPlan plan = plan_fonts(c.system);
    // Families compare as ordered vectors, so the order is checked as well as the contents.
    EXPECT_EQ(plan.families, c.families);
    EXPECT_EQ(plan.bundled, c.bundled);
    EXPECT_EQ(plan.bundled_regular, c.bundled_regular);
  }
}

}  // namespace
}  // namespace zelvo::launcher
