/*
 * Builds the two JSON documents a CDN folder publishes: files.json from a walk of the game folder,
 * and update.json describing one launcher build. build_manifest checks its globs and base URL,
 * then gets a path-sorted file list from list_files. It hashes each file, using digest_with_index
 * for large files so their chunk index is written in the same pass, and marks entries optional or
 * protected. build_update checks tag, version and url, can merge into an existing object, reads
 * optional notes, digests the build and moves "issued" to the front. Both render through
 * json_text, and on failure set only error, leaving text unchanged.
 */
#include "tools/cdn_documents.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/json_parse.hpp"
#include "app/os.hpp"
#include "app/paths.hpp"
#include "files/chunk_index.hpp"
#include "files/file_digest.hpp"
#include "files/installed_files.hpp"
#include "files/manifest.hpp"
#include "files/md5.hpp"
#include "files/partial_downloads.hpp"
#include "net/document_copy.hpp"
#include "net/update_info.hpp"
#include "tools/cdn_glob.hpp"

namespace zelvo::launcher {

namespace fs = std::filesystem;

namespace {

// Member order as written (nlohmann::json would sort the keys): "path" first
// reads best, and a merged update.json keeps the operator's order.
using OrderedJson = nlohmann::ordered_json;

std::string json_text(const OrderedJson& value) {
  // Two-space indent with ensure_ascii off, so UTF-8 names stay readable; the replace handler
  // turns invalid UTF-8 into U+FFFD instead of throwing, and the document ends with a newline.
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Strict decoder: rejects stray continuation bytes, truncated sequences, overlong forms,
// surrogates and code points above 0x10FFFF. For example "\xC0\x80" decodes to 0, below kMin[1] =
// 0x80, so it is refused.
bool is_valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    unsigned int code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The continuation bytes sit at i+1 through i+extra and must exist: with size 2, i 0 and extra
    // 2, 2 >= 2 refuses the string.
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    // Smallest code point that needs this many continuation bytes; anything lower is an overlong
    // encoding.
    static constexpr unsigned int kMin[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMin[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Stops at the first bad pattern; patterns compiled before it stay in out, and error names the
// compiler's reason.
bool compile_globs(const std::vector<std::string>& texts, std::vector<GlobPattern>& out,
                   std::string& error) {
  for (const auto& text : texts) {
    GlobPattern pattern;
    std::string reason;
    if (!GlobPattern::compile(text, pattern, reason)) {
      error = "invalid glob: " + reason;
      return false;
    }
    out.push_back(std::move(pattern));
  }
  return true;
}

bool any_matches(const std::vector<GlobPattern>& patterns, const std::string& path) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const GlobPattern& p) { return p.matches(path); });
}

struct FoundFile {
  std::string relative;
  std::string full;
  std::int64_t size = 0;
};

bool list_files(const std::string& dir, const std::vector<GlobPattern>& include,
                std::vector<FoundFile>& out, std::vector<std::string>& left_out,
                std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    error = "not a folder: " + dir;
    return false;
  }
  const fs::path root(dir);
  // A listing error sets ec, which ends the loop and is reported after it.
  fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    // Folders are never listed themselves. Only a .chunks folder at the top is pruned; one nested
    // deeper is walked like any other.
    if (entry.is_directory(type_ec)) {
      // The chunk indexes are published beside the files, never as one.
      if (it.depth() == 0 && entry.path().filename() == kChunkIndexFolder) it.disable_recursion_pending();
      continue;
    }
    // generic_string gives '/' separators, the form the globs and the state-file names are matched
    // against.
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    // Anything else, such as a FIFO, socket or broken link, fails the whole listing instead of
    // being skipped.
    if (!entry.is_regular_file(type_ec)) {
      error = "cannot read " + entry.path().string() + ": not a regular file";
      return false;
    }
    // State files are dropped silently and are not reported in left_out.
    if (is_launcher_state_file(relative)) continue;
    if (is_left_out_by_default(relative) && !any_matches(include, relative)) {
      left_out.push_back(relative);
      continue;
    }
    // The launcher treats '\' as a folder separator and appends the path to
    // the download address unchanged, where '%', '#' and '?' would mean
    // something else; the document is UTF-8.
    if (!is_valid_utf8(relative) || relative.find_first_of("\\%#?") != std::string::npos) {
      error = "file name cannot be listed (not UTF-8 or contains '\\', '%', '#' or '?'): " +
              entry.path().string();
      return false;
    }
    const auto size = entry.file_size(type_ec);
    if (type_ec) {
      error = "cannot read " + entry.path().string() + ": " + type_ec.message();
      return false;
    }
    out.push_back({relative, entry.path().string(), static_cast<std::int64_t>(size)});
  }
  if (ec) {
    error = "cannot list " + dir + ": " + ec.message();
    return false;
  }
  // Plain byte comparison, so the manifest order does not depend on the directory iteration order.
  std::sort(out.begin(), out.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.relative < b.relative; });
  return true;
}

// Digits, separated by single dots: "0.48", "1.2.3".
bool is_dotted_version(const std::string& version) {
  // True once a digit follows the last dot. "1..2", ".1", "1." and "" all fail.
  bool digit_before = false;
  for (char c : version) {
    if (c >= '0' && c <= '9') {
      digit_before = true;
    } else if (c == '.' && digit_before) {
      digit_before = false;
    } else {
      return false;
    }
  }
  return digit_before;
}

bool is_http_url(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// The notes of an update entry from a text file: UTF-8 plain text that the
// launcher shows whole (a final line break and CR LF line ends are taken off).
bool read_update_notes(const std::string& path, std::string& notes, std::string& error) {
  std::string text;
  // Files above 64 KiB are refused before decoding and are reported against the character limit.
  const ReadResult read = read_file(path, text, 64 * 1024);
  if (read == ReadResult::TooLarge) {
    error = "the notes in " + path + " are longer than " + std::to_string(kUpdateNotesMaxChars) +
            " characters";
    return false;
  }
  if (read != ReadResult::Ok) {
    error = "cannot read the notes " + path;
    return false;
  }
  if (!is_valid_utf8(text)) {
    error = "the notes in " + path + " are not UTF-8 text";
    return false;
  }
  // Every CR is removed, not only those before a LF.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) {
    error = "the notes in " + path + " are empty";
    return false;
  }
  // Counts code points by counting bytes that are not 10xxxxxx continuation bytes: "é" (C3 A9)
  // counts as one.
  const auto chars = static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  if (chars > kUpdateNotesMaxChars) {
    error = "the notes in " + path + " are longer than " + std::to_string(kUpdateNotesMaxChars) +
            " characters (" + std::to_string(chars) + ")";
    return false;
  }
  // Any change that plain_update_notes would make to the text means it holds something other than
  // plain text, so the notes are refused.
  if (plain_update_notes(text) != text) {
    error = "the notes in " + path + " hold control characters other than line breaks";
    return false;
  }
  notes = std::move(text);
  return true;
}

// The MD5 of a large file and, read in the same pass, its chunk index. The
// index goes to game_dir/.chunks/ unless it is there already; ref is left
// empty when it would be larger than a thousandth of the file.
bool digest_with_index(const std::string& game_dir, const FoundFile& f, std::string& md5,
                       ChunkIndexRef& ref, std::string& error) {
  std::vector<Chunk> chunks;
  Md5 digest;
  const ChunkParams params;
  // md5 is assigned inside the condition; an empty hex digest counts as a read failure.
  if (!chunk_file(f.full, params, chunks, {}, &digest) || (md5 = digest.finish_hex()).empty()) {
    error = "cannot read " + f.full;
    return false;
  }
  ChunkIndex index;
  // Any failure of make_chunk_index is reported as the file having changed during the read.
  if (!make_chunk_index(f.size, md5, params, std::move(chunks), index)) {
    error = "cannot read " + f.full + " (it changed while it was read)";
    return false;
  }
  const std::string bytes = serialize_chunk_index(index);
  // The index is skipped but the call still succeeds with md5 set. For example, a 1,000,000-byte
  // file with a 1,200-byte index gives 1,200,000 > 1,000,000, so no index.
  if (bytes.size() * 1000 > static_cast<std::size_t>(f.size)) return true;
  const std::string relative = chunk_index_path(md5);
  const std::string path = join_path(game_dir, relative);
  std::string present;
  // The index is written only when it is missing, unreadable or different; an identical one is
  // left untouched.
  if (read_file(path, present, kMaxChunkIndexBytes) != ReadResult::Ok || present != bytes) {
    // The result is not checked here; a folder that could not be made shows up as the write
    // failure below.
    create_directories(join_path(game_dir, kChunkIndexFolder));
    std::string reason;
    if (!write_file_atomically(path, bytes, &reason)) {
      error = "cannot write " + path + ": " + reason + " (--no-chunks leaves the indexes out)";
      return false;
    }
  }
  // The path is relative to game_dir, the form the manifest entry names.
  ref.path = relative;
  ref.size = static_cast<std::int64_t>(bytes.size());
  if (!sha256_of(bytes.data(), bytes.size(), ref.sha256)) {
    error = "SHA-256 failed";
    return false;
  }
  return true;
}

}  // namespace

bool is_launcher_state_file(const std::string& relative_path) {
  // Exact paths at the top of the folder, plus anything under the partial-downloads folder.
  return relative_path == "z/verify_cache.bin" || relative_path == "z/launcher_connect.json" ||
         relative_path == "z/download_state.json" || relative_path == kUpdateCopyFile ||
         relative_path == kFilesCopyFile || relative_path == kInstalledFilesFile ||
         relative_path.starts_with(std::string(kPartialDownloadsFolder) + "/");
}

bool is_left_out_by_default(const std::string& relative_path) {
  // With no '/', npos + 1 wraps to 0, so name is the whole path.
  const std::string name = relative_path.substr(relative_path.find_last_of('/') + 1);
  // client_config.json matches only at the top because the full path is compared; ".tmp-" matches
  // anywhere in the file name.
  return relative_path == "client_config.json" || name.find(".tmp-") != std::string::npos ||
         is_partial_download_name(name);
}

bool build_manifest(const ManifestOptions& options, const HashProgressFn& progress,
                    std::string& text, std::string& error, std::vector<std::string>* left_out,
                    std::vector<std::string>* no_index) {
  std::vector<GlobPattern> protect;
  std::vector<GlobPattern> optional;
  std::vector<GlobPattern> include;
  // All three glob lists are compiled before the walk, so a bad pattern fails before any hashing.
  if (!compile_globs(options.protect, protect, error) ||
      !compile_globs(options.optional, optional, error) ||
      !compile_globs(options.include, include, error))
    return false;
  // An empty base URL is allowed and is then left out of the document.
  if (!options.base_url.empty() && !is_http_url(options.base_url)) {
    error = "base URL must start with http:// or https://: " + options.base_url;
    return false;
  }
  if (!is_valid_utf8(options.base_url)) {
    error = "base URL is not valid UTF-8";
    return false;
  }

  std::vector<FoundFile> found;
  std::vector<std::string> skipped;
  if (!list_files(options.game_dir, include, found, skipped, error)) return false;

  HashProgress state;
  state.files_total = static_cast<std::int64_t>(found.size());
  for (const auto& f : found) state.bytes_total += f.size;
  // First report: totals filled in, nothing done yet.
  if (progress) progress(state);

  OrderedJson files = OrderedJson::array();
  for (const auto& f : found) {
    std::string md5;
    ChunkIndexRef chunks;
    // With chunk indexes off, or for files below the minimum size, only the MD5 is taken and
    // chunks stays absent.
    if (options.chunk_indexes && f.size >= kChunkIndexMinFileBytes) {
      if (!digest_with_index(options.game_dir, f, md5, chunks, error)) return false;
      // no_index gets only files that qualified for an index but whose index was too large.
      if (!chunks.present() && no_index != nullptr) no_index->push_back(f.relative);
    } else {
      md5 = md5_file(f.full);
    }
    if (md5.empty()) {
      error = "cannot read " + f.full;
      return false;
    }
    OrderedJson entry;
    entry["path"] = f.relative;
    entry["md5"] = md5;
    entry["size"] = f.size;
    if (chunks.present()) {
      entry["chunks"] = OrderedJson{{"path", chunks.path},
                                    {"size", chunks.size},
                                    {"sha256", sha256_hex(chunks.sha256)}};
    }
    // optional wins: a file matched by both lists gets only "optional".
    if (any_matches(optional, f.relative))
      entry["optional"] = true;
    else if (any_matches(protect, f.relative))
      entry["protected"] = true;
    files.push_back(std::move(entry));
    ++state.files_done;
    state.bytes_done += f.size;
    if (progress) progress(state);
  }

  OrderedJson root = OrderedJson::object();
  // Set before "files" so that, in the ordered JSON, it comes first.
  if (options.issued > 0) root["issued"] = options.issued;
  if (!options.base_url.empty()) root["base_url"] = options.base_url;
  root["files"] = std::move(files);
  text = json_text(root);
  if (left_out != nullptr) {
    // Sorted here; without this, skipped would follow the traversal order.
    std::sort(skipped.begin(), skipped.end());
    *left_out = std::move(skipped);
  }
  return true;
}

bool build_update(const UpdateOptions& options, std::string& text, std::string& error) {
  if (options.tag.empty() || !is_valid_utf8(options.tag)) {
    error = "the tag must be non-empty UTF-8 text";
    return false;
  }
  if (!is_dotted_version(options.version)) {
    error = "invalid version '" + options.version + "': expected dotted numbers such as 0.48";
    return false;
  }
  if (options.url.empty() || !is_valid_utf8(options.url)) {
    error = "the url must be non-empty UTF-8 text";
    return false;
  }

  OrderedJson root = OrderedJson::object();
  // The existing document becomes the base, so every other tag's entry is kept as it stands.
  if (!options.into.empty()) {
    std::string reason;
    const JsonStatus status = read_json_file(options.into, root, &reason);
    if (status == JsonStatus::Unreadable) {
      error = "cannot read " + options.into;
      return false;
    }
    if (status == JsonStatus::Refused) {
      error = "refusing " + options.into + ": " + reason;
      return false;
    }
    if (status != JsonStatus::Parsed || !root.is_object()) {
      error = options.into + " is not a JSON object";
      return false;
    }
  }

  std::string notes;
  // Notes are checked before the build is hashed.
  if (!options.notes.empty() && !read_update_notes(options.notes, notes, error)) return false;

  std::error_code ec;
  if (!fs::is_regular_file(options.file, ec)) {
    error = "not a readable file: " + options.file;
    return false;
  }
  const std::string md5 = md5_file(options.file);
  const std::uintmax_t size = fs::file_size(options.file, ec);
  if (md5.empty() || ec) {
    error = "cannot read " + options.file;
    return false;
  }

  OrderedJson entry = OrderedJson::object();
  entry["version"] = options.version;
  entry["url"] = options.url;
  entry["md5"] = md5;
  entry["size"] = size;
  if (!notes.empty()) entry["notes"] = notes;
  // Any existing entry for this tag is replaced whole, not merged.
  root[options.tag] = std::move(entry);
  if (options.issued > 0) {
    // First, where the launcher finds it without reading the rest.
    OrderedJson dated = OrderedJson::object();
    dated["issued"] = options.issued;
    // Rebuilds the object with "issued" first; an older "issued" is dropped, and the other keys
    // keep their order.
    for (auto& [key, value] : root.items())
      if (key != "issued") dated[key] = std::move(value);
    root = std::move(dated);
  }
  text = json_text(root);
  return true;
}

}  // namespace zelvo::launcher
