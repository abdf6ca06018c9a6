#pragma once

#include <cstdint>
#include <string>

namespace zelvo::launcher {

// The longest "notes" of an entry, in characters; longer ones are cut.
inline constexpr std::size_t kUpdateNotesMaxChars = 1000;

// The update.json entry of one platform tag.
struct UpdateInfo {
  std::string version;
  std::string url;
  std::string md5;
  // What the build brings, as plain text: line feeds kept, other control
  // characters made blanks, at most kUpdateNotesMaxChars characters (cut
  // with "…"). Empty when the entry has none.
  std::string notes;
  // Bytes of the build; -1 when the entry does not say (or says it badly).
  std::int64_t size = -1;
};

// notes as UpdateInfo keeps them (valid UTF-8 in, as JSON strings are).
std::string plain_update_notes(const std::string& notes);

// True when text holds a usable entry (non-empty version and url) for tag.
// A document over the size or nesting limits holds none; its reason goes
// into refused (when given; cleared otherwise).
bool parse_update_info(const std::string& text, const std::string& tag, UpdateInfo& out,
                       std::string* refused = nullptr);

// Dotted versions compared component by component by their leading digits.
bool is_newer_version(const std::string& remote, const std::string& local);

// Where the build of an entry is downloaded from: its url when that is
// absolute (http:// or https://), else that path on host.
std::string update_download_url(const std::string& host, const std::string& url);

// Why the launcher must not install an entry whose build comes from
// download_url with this md5, or "" when it may: only a build fetched over
// HTTPS and checked against a digest of 32 lower-case hexadecimal
// characters replaces the launcher.
std::string update_entry_refusal(const std::string& download_url, const std::string& md5);

}  // namespace zelvo::launcher
