/*
 * Checks a nickname against the name-underscore-surname form and returns a Russian message for the
 * first rule it breaks, or an empty string when it passes. The text is first decoded into code
 * points, so every later check and the length limit count characters, not bytes. The checks run in
 * a fixed order: a forbidden character, then the length, then the count and position of the
 * underscore, then a digit starting either part, then a mix of Latin and Cyrillic letters. Only
 * the first failure is reported.
 */
#include "ui/model/nickname.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvo::launcher {

namespace {

// Marks a position whose bytes are not valid UTF-8. It lies above 0x10FFFF, so it never equals a
// real character and fails every letter, digit and showable test.
constexpr std::uint32_t kInvalid = 0xFFFFFFFF;

// The code points of UTF-8 text; a malformed sequence gives kInvalid.
std::vector<std::uint32_t> code_points(const std::string& text) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF start no sequence and leave length at 0.
    int length = 0;
    std::uint32_t c = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
      c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      length = 4;
      c = lead & 0x07;
    }
    // A bad lead byte, or a sequence cut off by the end of the text, yields one kInvalid for that
    // byte, and decoding resumes at the next byte.
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
      out.push_back(kInvalid);
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      ok = ok && (next & 0xC0) == 0x80;
      // Each continuation adds six bits: for C3 A9 the lead gives 3 and the continuation 0x29, so
      // c = (3 << 6) | 0x29 = 0xE9.
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are no characters either.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // least holds the smallest value each sequence length may encode. For example, E0 80 80
    // decodes to 0, which is below 0x800, so it is rejected as overlong.
    ok = ok && c >= least[length] && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
    out.push_back(ok ? c : kInvalid);
    // On failure only the lead byte is consumed, so a valid character right after it is still
    // decoded.
    i += ok ? static_cast<std::size_t>(length) : 1;
  }
  return out;
}

bool is_latin(std::uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// The Cyrillic letters of Russian and its neighbours (with Ё, Ґ, Ї, Є, Ў).
bool is_cyrillic(std::uint32_t c) { return (c >= 0x0400 && c <= 0x045F) || c == 0x0490 || c == 0x0491; }
bool is_digit(std::uint32_t c) { return c >= '0' && c <= '9'; }

// Only called with showable code points from code_points, so c is at most 0x10FFFF and never a
// surrogate.
std::string utf8(std::uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// A character the message can show as it is: no control, no space of another kind.
bool showable(std::uint32_t c) {
  // Rejects the space and C0 controls (up to 0x20), DEL through the no-break space, the soft
  // hyphen, the zero-width and directional marks around 0x2000 and 0x2028, and the byte order
  // mark. This keeps the character quoted in the message visible.
  return c != kInvalid && c > 0x20 && !(c >= 0x7F && c <= 0xA0) && c != 0xAD &&
         !(c >= 0x2000 && c <= 0x200F) && !(c >= 0x2028 && c <= 0x202F) && c != 0xFEFF;
}

constexpr const char* kExample = "например Pavel_Zorin";

}  // namespace

std::string nickname_problem(const std::string& nickname) {
  const std::vector<std::uint32_t> chars = code_points(nickname);
  // Empty input passes here; the header leaves it to Play to report.
  if (chars.empty()) return {};
  // The character check runs before the length check, so a too-long nickname with a bad character
  // reports the character.
  for (std::uint32_t c : chars) {
    if (is_latin(c) || is_cyrillic(c) || is_digit(c) || c == '_') continue;
    if (c == ' ') return std::string("В нике не должно быть пробелов: имя и фамилию разделяет _, ") + kExample;
    // A visible forbidden character is quoted back. Invisible ones and undecodable bytes get the
    // generic message instead.
    if (showable(c)) {
      return "Символ «" + utf8(c) + "» нельзя: в нике только буквы, цифры и один знак _";
    }
    return "В нике есть недопустимый символ: только буквы, цифры и один знак _";
  }
  // Counts code points, not bytes: a 20-letter Cyrillic nickname takes 40 bytes but passes.
  if (chars.size() > static_cast<std::size_t>(kNicknameMaxChars)) {
    return "Ник длиннее " + std::to_string(kNicknameMaxChars) + " символов";
  }
  std::size_t underscores = 0;
  std::size_t split = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == '_') {
      ++underscores;
      // split ends as the index of the last underscore. Once the count is checked to be 1, that is
      // the only underscore.
      split = i;
    }
  }
  if (underscores == 0) return std::string("Добавьте фамилию через _, ") + kExample;
  if (underscores > 1) return "В нике только один знак _ — между именем и фамилией";
  // Rejects "_ab" (split 0) and "ab_" (split + 1 equals the size, 3).
  if (split == 0 || split + 1 == chars.size()) {
    return std::string("Нужны и имя, и фамилия по обе стороны от _, ") + kExample;
  }
  // For "ab_2c", split is 2 and chars[3] is '2', so the surname starts with a digit.
  if (is_digit(chars.front()) || is_digit(chars[split + 1])) return "Имя и фамилия начинаются с буквы";
  bool latin = false;
  bool cyrillic = false;
  // Digits and the underscore belong to neither alphabet, so "ab_12" passes this check.
  for (std::uint32_t c : chars) {
    latin = latin || is_latin(c);
    cyrillic = cyrillic || is_cyrillic(c);
  }
  if (latin && cyrillic) {
    return "В нике смешаны русские и латинские буквы — наберите его в одной раскладке";
  }
  return {};
}

}  // namespace zelvo::launcher
