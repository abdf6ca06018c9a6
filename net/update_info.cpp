/*
 * Reads one platform tag's entry out of update.json into UpdateInfo, turning notes into plain text
 * and size into a checked count. It also provides the checks the updater applies to an entry:
 * where its build is downloaded from, why it must be refused (no HTTPS, or a malformed digest),
 * and a numeric comparison of dotted versions. The JSON is parsed leniently under a size limit,
 * and a missing or incomplete entry leaves the caller's UpdateInfo unchanged.
 */
#include "net/update_info.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/json_parse.hpp"
#include "app/url.hpp"

namespace zelvo::launcher {

namespace {

// Prints with "%f", so 2 becomes "2.000000"; the heap buffer below takes values whose text runs
// past 63 characters.
std::string format_number_version(double value) {
  char small[64];
  const int n = std::snprintf(small, sizeof small, "%f", value);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) return small;
  // Huge numbers print all their integer digits.
  std::string large(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(large.data(), large.size(), "%f", value);
  // snprintf wrote n characters plus a terminator; the string keeps only the n.
  large.resize(static_cast<std::size_t>(n));
  return large;
}

// Leading decimal digits of each dot-separated component, without leading
// zeros, so components of any length compare as whole numbers.
std::vector<std::string> version_components(std::string_view text) {
  // For "1.010.3b" the result is {"1", "10", "3"}; a part with no leading digit, such as "v2",
  // gives "", which compares as 0.
  std::vector<std::string> components;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::string digits;
    for (char c : part) {
      if (c < '0' || c > '9') break;
      if (digits.empty() && c == '0') continue;
      digits += c;
    }
    components.push_back(digits);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return components;
}

// <0, 0, >0 like strcmp, for digit strings without leading zeros ("" is 0).
int compare_numbers(const std::string& a, const std::string& b) {
  // A longer digit string is the larger number, so "10" beats "9"; equal lengths compare character
  // by character.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// Bytes of the UTF-8 sequence that starts with lead (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  // A continuation byte (0x80 to 0xBF) falls through to 1 and is copied as it stands.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string plain_update_notes(const std::string& notes) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < notes.size();) {
    const auto lead = static_cast<unsigned char>(notes[i]);
    // Capped by the bytes left, so a sequence cut off at the end of the text never reads past it.
    const std::size_t length = std::min(sequence_length(lead), notes.size() - i);
    // The ellipsis is added only when input remains after kUpdateNotesMaxChars kept characters; a
    // text of exactly that many comes out uncut.
    if (chars == kUpdateNotesMaxChars) {
      out += "…";
      break;
    }
    ++chars;
    const auto next = i + 1 < notes.size() ? static_cast<unsigned char>(notes[i + 1]) : 0;
    // A carriage return is dropped and not counted, so CR LF line ends become single line feeds.
    if (lead == '\r') {
      --chars;
    } else if (lead == '\n') {
      out += '\n';
    } else if (lead < 0x20 || lead == 0x7F || (lead == 0xC2 && next >= 0x80 && next <= 0x9F)) {
      // U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F; the whole two-byte sequence
      // becomes one blank.
      out += ' ';  // a control character, C1 ones included
    } else {
      out.append(notes, i, length);
    }
    i += length;
  }
  return out;
}

bool parse_update_info(const std::string& text, const std::string& tag, UpdateInfo& out,
                       std::string* refused) {
  nlohmann::json root;
  // refused is filled by parse_json_lenient; a top-level value other than an object holds no
  // entries.
  if (!parse_json_lenient(text, kMaxTextResourceBytes, root, refused) || !root.is_object())
    return false;
  const auto entry_it = root.find(tag);
  if (entry_it == root.end() || !entry_it->is_object()) return false;
  const nlohmann::json& entry = *entry_it;

  UpdateInfo info;
  if (const auto it = entry.find("version"); it != entry.end()) {
    if (it->is_string()) {
      info.version = it->get<std::string>();
    } else if (it->is_number()) {
      // A numeric version such as 2 becomes "2.000000"; its extra zero component leaves it equal
      // to "2" in is_newer_version.
      info.version = format_number_version(it->get<double>());
    }
  }
  if (const auto it = entry.find("url"); it != entry.end() && it->is_string()) {
    info.url = it->get<std::string>();
  }
  if (const auto it = entry.find("md5"); it != entry.end() && it->is_string()) {
    info.md5 = it->get<std::string>();
  }
  if (const auto it = entry.find("notes"); it != entry.end() && it->is_string()) {
    info.notes = plain_update_notes(it->get<std::string>());
  }
  if (const auto it = entry.find("size"); it != entry.end()) {
    // Sizes above INT64_MAX, negative ones and fractions all leave size at -1.
    if (it->is_number_unsigned()) {
      const std::uint64_t size = it->get<std::uint64_t>();
      if (size <= static_cast<std::uint64_t>(INT64_MAX)) info.size = static_cast<std::int64_t>(size);
    } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
      info.size = it->get<std::int64_t>();
    }
  }
  // Only a complete entry replaces out; on every false return out keeps its previous contents.
  if (info.version.empty() || info.url.empty()) return false;
  out = std::move(info);
  return true;
}

std::string update_download_url(const std::string& host, const std::string& url) {
  // The prefix test is case-sensitive; every other url is joined onto host.
  if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) return url;
  return join_url(host, url);
}

std::string update_entry_refusal(const std::string& download_url, const std::string& md5) {
  if (download_url.rfind("https://", 0) != 0) return "the build is not served over https";
  // Upper-case digits fail, so a digest in capitals is refused just like one of the wrong length.
  const bool hex = md5.size() == 32 && std::all_of(md5.begin(), md5.end(), [](char c) {
                     return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                   });
  if (!hex) return "the md5 '" + md5 + "' is not 32 lower-case hexadecimal characters";
  return {};
}

bool is_newer_version(const std::string& remote, const std::string& local) {
  const std::vector<std::string> r = version_components(remote);
  const std::vector<std::string> l = version_components(local);
  // The shorter list is padded with "" (0), so "1.2" and "1.2.0" are equal and "1.10" is newer
  // than "1.9".
  const std::size_t count = r.size() > l.size() ? r.size() : l.size();
  for (std::size_t i = 0; i < count; ++i) {
    const int order = compare_numbers(i < r.size() ? r[i] : std::string(),
                                      i < l.size() ? l[i] : std::string());
    if (order != 0) return order > 0;
  }
  return false;
}

}  // namespace zelvo::launcher
