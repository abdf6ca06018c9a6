/*
 * Chooses the ordered family list for the window's text from the families the system reports. The
 * regular family is the first preferred family that writes Cyrillic, else the bundled face. A
 * symbol family follows, with the bundled face as its fallback, and then an emoji family when
 * present.
 */
#include "ui/qt/font_plan.hpp"

#include <algorithm>
#include <cctype>

namespace zelvo::launcher {

namespace {

constexpr const char* kPreferredFamilies[] = {"Segoe UI", "Tahoma", "Arial", "Verdana"};
constexpr const char* kSymbolFamily = "Segoe UI Symbol";
constexpr const char* kEmojiFamily = "Segoe UI Emoji";

bool same_name(const std::string& a, const std::string& b) {
  // Four-iterator std::equal returns false on differing lengths; the unsigned char cast keeps
  // tolower defined for bytes above 127.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

const SystemFamily* find_family(const std::vector<SystemFamily>& system, const std::string& name) {
  const auto it = std::find_if(system.begin(), system.end(),
                               [&name](const SystemFamily& f) { return same_name(f.name, name); });
  return it == system.end() ? nullptr : &*it;
}

}  // namespace

FontPlan plan_fonts(const std::vector<SystemFamily>& system) {
  FontPlan plan;
  for (const char* name : kPreferredFamilies) {
    const SystemFamily* family = find_family(system, name);
    if (family && family->cyrillic) {
      plan.families.push_back(family->name);
      break;
    }
  }
  if (plan.families.empty()) {
    plan.families.push_back(kBundledFamily);
    plan.bundled = plan.bundled_regular = true;
  }
  if (const SystemFamily* symbols = find_family(system, kSymbolFamily)) {
    plan.families.push_back(symbols->name);
  } else if (!plan.bundled_regular) {
    plan.families.push_back(kBundledFamily);
    plan.bundled = true;
  }
  if (const SystemFamily* emoji = find_family(system, kEmojiFamily)) plan.families.push_back(emoji->name);
  return plan;
}

}  // namespace zelvo::launcher
