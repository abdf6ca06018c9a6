/*
 * Finds font files through fontconfig and loads them into Qt's application font database.
 * find_fonts asks find_face about candidate families in a fixed order, stopping at the first hit
 * for the regular, symbol and emoji faces and collecting each bold face it finds. find_face lists
 * the upright faces of one family and keeps the normal-width face nearest the requested weight
 * that carries every required character. load_fonts registers the files and passes the regular,
 * symbol and emoji ids to use_application_font, failing only when no regular face is found or
 * loads.
 */
#include "ui/qt/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QString>
#include <string>
#include <vector>

#include "app/log.hpp"
#include "ui/qt/app_font.hpp"

namespace zelvo::launcher {

namespace {

// Holds file paths only; an empty string means no face was found for that slot.
struct FontChoice {
  std::string regular_file;
  std::string regular_family;
  std::vector<std::string> bold_files;
  std::string symbol_file;  // a face with "⚙" and "✔"; may be empty
  std::string emoji_file;   // a colour emoji face (fonts-noto-color-emoji); may be empty
};

// The window's own faces first, then common system faces with Cyrillic.
constexpr const char* kPreferredFamilies[] = {"Segoe UI", "Arial", "Tahoma"};
// Consulted only when no preferred family exists, and unlike those a face here must also carry
// kCyrillicA.
constexpr const char* kFallbackFamilies[] = {"DejaVu Sans", "Noto Sans", "Liberation Sans"};
constexpr const char* kBoldFamilies[] = {"Segoe UI", "Arial"};
constexpr const char* kSymbolFamilies[] = {"Segoe UI Symbol", "DejaVu Sans", "Noto Sans Symbols 2",
                                           "Noto Sans Symbols", "Symbola"};
constexpr FcChar32 kGear = 0x2699;
constexpr FcChar32 kTick = 0x2714;
constexpr FcChar32 kCyrillicA = 0x0410;
constexpr FcChar32 kGrinningFace = 0x1F600;
constexpr const char* kEmojiFamilies[] = {"Noto Color Emoji", "Twemoji", "JoyPixels"};

// An empty chars list skips the charset test entirely; otherwise every listed character must be
// present.
struct Query {
  const char* family = nullptr;
  int weight = FC_WEIGHT_REGULAR;
  std::vector<FcChar32> chars;
};

// File of an upright face of exactly this family and weight that has all
// the given characters; "" when fontconfig knows none.
std::string find_face(const Query& query) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(query.family));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_WEIGHT, FC_WIDTH, FC_CHARSET, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  std::string best;
  int best_distance = 0;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcChar8* file = nullptr;
    int weight = 0;
    int width = FC_WIDTH_NORMAL;
    FcCharSet* charset = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    if (FcPatternGetInteger(font, FC_WEIGHT, 0, &weight) != FcResultMatch) continue;
    // A face that reports no width keeps this default and so counts as normal width.
    FcPatternGetInteger(font, FC_WIDTH, 0, &width);
    if (width != FC_WIDTH_NORMAL) continue;
    bool has_all = true;
    if (!query.chars.empty()) {
      // A missing charset makes has_all false, and the && then skips FcCharSetHasChar, so a null
      // charset is never queried.
      has_all = FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch;
      for (FcChar32 c : query.chars) has_all = has_all && FcCharSetHasChar(charset, c);
    }
    if (!has_all) continue;
    // "Book" (75) counts as regular; nearer weights win.
    const int distance = weight > query.weight ? weight - query.weight : query.weight - weight;
    // With FC_WEIGHT_REGULAR (80) requested, a Book face (75) is 5 away and a Medium face (100) 20
    // away, both accepted, while Bold (200) is 120 away and dropped; on equal distance the first
    // listed face stays.
    if (distance > 20) continue;
    if (best.empty() || distance < best_distance) {
      // The path is copied here because file points into the font set, which is destroyed below.
      best = reinterpret_cast<const char*>(file);
      best_distance = distance;
    }
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return best;
}

// Looks the faces up without loading them.
FontChoice find_fonts() {
  FontChoice choice;
  // Without fontconfig the choice stays empty, so load_fonts reports that no regular face could be
  // loaded.
  if (!FcInit()) return choice;
  for (const char* family : kPreferredFamilies) {
    choice.regular_file = find_face({family, FC_WEIGHT_REGULAR, {}});
    if (!choice.regular_file.empty()) {
      choice.regular_family = family;
      break;
    }
  }
  if (choice.regular_file.empty()) {
    for (const char* family : kFallbackFamilies) {
      choice.regular_file = find_face({family, FC_WEIGHT_REGULAR, {kCyrillicA}});
      if (!choice.regular_file.empty()) {
        choice.regular_family = family;
        break;
      }
    }
  }
  for (const char* family : kBoldFamilies) {
    const std::string bold = find_face({family, FC_WEIGHT_BOLD, {}});
    if (!bold.empty()) choice.bold_files.push_back(bold);
  }
  if (!choice.regular_family.empty()) {
    const std::string own_bold = find_face({choice.regular_family.c_str(), FC_WEIGHT_BOLD, {}});
    // The regular family's own bold is added too, unless the query lands on the very file already
    // chosen as regular.
    if (!own_bold.empty() && own_bold != choice.regular_file) choice.bold_files.push_back(own_bold);
  }
  for (const char* family : kSymbolFamilies) {
    choice.symbol_file = find_face({family, FC_WEIGHT_REGULAR, {kGear, kTick}});
    if (!choice.symbol_file.empty()) break;
  }
  for (const char* family : kEmojiFamilies) {
    choice.emoji_file = find_face({family, FC_WEIGHT_REGULAR, {kGrinningFace}});
    if (!choice.emoji_file.empty()) break;
  }
  return choice;
}

}  // namespace

bool load_fonts() {
  const FontChoice choice = find_fonts();
  const int regular =
      choice.regular_file.empty()
          ? -1
          : QFontDatabase::addApplicationFont(QString::fromStdString(choice.regular_file));
  // Bold ids are not kept; these faces join the database under their own family names.
  for (const std::string& file : choice.bold_files) {
    QFontDatabase::addApplicationFont(QString::fromStdString(file));
  }
  const int symbol =
      choice.symbol_file.empty()
          ? -1
          : QFontDatabase::addApplicationFont(QString::fromStdString(choice.symbol_file));
  const int emoji = choice.emoji_file.empty()
                        ? -1
                        : QFontDatabase::addApplicationFont(QString::fromStdString(choice.emoji_file));
  // The symbol and emoji faces are registered before this check, so they stay in the database even
  // when the call fails.
  if (regular < 0) {
    log_printf("window: no regular font face could be loaded");
    return false;
  }
  use_application_font(regular, symbol, emoji);
  log_printf("window: font regular=%s symbols=%s emoji=%s", choice.regular_file.c_str(),
             choice.symbol_file.empty() ? "(system fallback)" : choice.symbol_file.c_str(),
             emoji >= 0 ? choice.emoji_file.c_str() : "(none)");
  return true;
}

}  // namespace zelvo::launcher
