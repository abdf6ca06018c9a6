/*
 * Maps a manifest path to the file names of its partial download, its record and its delta build
 * in the downloads folder, keyed by an MD5 of the path with '/' separators, and recognises those
 * names and the older names beside a file. Each record is read as a JSON object into a fresh
 * value, which replaces the caller's only when every member present has the right type.
 * legacy_part_is_ours uses the manifest list and such a record to decide whether older partial
 * files may be touched. Download state is written by atomic replace, while part records are
 * written in place.
 */
#include "files/partial_downloads.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/json_file.hpp"
#include "app/json_parse.hpp"
#include "app/os.hpp"
#include "app/paths.hpp"
#include "files/file_digest.hpp"

namespace zelvo::launcher {

namespace {

using nlohmann::json;

// A record holds a URL, digests and validators: a few hundred bytes.
constexpr std::size_t kMaxPartInfoBytes = 64 * 1024;

// The byte limit applies to both the read and the parse, and valid JSON that is not an object
// still fails, because callers look members up by key.
bool read_object(const std::string& path, std::size_t max_bytes, json& root) {
  std::string text;
  if (read_plain_file(path, text, max_bytes) != ReadResult::Ok) return false;
  return parse_json(text, max_bytes, root) == JsonStatus::Parsed && root.is_object();
}

// A missing member leaves out unchanged and counts as success, so a record without it keeps the
// default; only a member of another type fails.
bool take_string(const json& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

constexpr char kPartSuffix[] = ".part";
constexpr char kPartInfoSuffix[] = ".part.json";
constexpr char kDeltaSuffix[] = ".delta";

// Each step runs only if the one before it succeeded, and a failed open, write or close each give
// false.
bool write_text(const std::string& path, const std::string& text) {
  File file;
  return file.open_resume(path, 0) && file.write(text.data(), text.size()) && file.close();
}

// Makes 'data\a.pak' and 'data/a.pak' give the same key, and compare equal against listed paths
// and URLs.
std::string with_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Exactly 32 characters from 0-9 and a-f; any uppercase letter fails the check.
bool is_hex_key(const std::string& text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::string partial_key(const std::string& entry_path) { return md5_hex(with_slashes(entry_path)); }

std::string partial_path(const std::string& game_dir, const std::string& entry_path) {
  return join_path(game_dir, std::string(kPartialDownloadsFolder) + "/" + partial_key(entry_path) + kPartSuffix);
}

std::string delta_build_path(const std::string& game_dir, const std::string& entry_path) {
  return join_path(game_dir,
                   std::string(kPartialDownloadsFolder) + "/" + partial_key(entry_path) + kDeltaSuffix);
}

std::string partial_info_path(const std::string& game_dir, const std::string& entry_path) {
  return join_path(game_dir,
                   std::string(kPartialDownloadsFolder) + "/" + partial_key(entry_path) + kPartInfoSuffix);
}

// Splits at the first dot, so '<key>.part.json' gives the suffix '.part.json', not '.json';
// '<key>.part.bak' matches none of the three suffixes and is refused.
bool is_partial_download_file_name(const std::string& name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos || !is_hex_key(name.substr(0, dot))) return false;
  const std::string suffix = name.substr(dot);
  return suffix == kPartSuffix || suffix == kPartInfoSuffix || suffix == kDeltaSuffix;
}

std::string legacy_part_path_of(const std::string& local_file) { return local_file + kPartSuffix; }

std::string legacy_part_info_path_of(const std::string& local_file) { return local_file + kPartInfoSuffix; }

// Only the suffix is checked, with no key, because an older launcher named these files after the
// game file itself.
bool is_partial_download_name(const std::string& name) {
  return name.ends_with(kPartSuffix) || name.ends_with(kPartInfoSuffix);
}

std::string PartInfo::validator() const {
  // A weak ETag ("W/...") may not be used in If-Range.
  if (!etag.empty() && etag.rfind("W/", 0) != 0) return etag;
  // An empty or weak ETag falls through to last_modified, which can be empty too.
  return last_modified;
}

bool load_part_info(const std::string& path, PartInfo& info) {
  json root;
  if (!read_object(path, kMaxPartInfoBytes, root)) return false;
  PartInfo read;
  // size is optional, but when present it must be an integer, so "12" as a string rejects the
  // whole record.
  const auto size = root.find("size");
  if (size != root.end()) {
    if (!size->is_number_integer()) return false;
    read.size = size->get<std::int64_t>();
  }
  // Stops at the first member of the wrong type; read is then partly filled, but info is
  // untouched.
  if (!take_string(root, "url", read.url) || !take_string(root, "md5", read.md5) ||
      !take_string(root, "etag", read.etag) || !take_string(root, "last_modified", read.last_modified))
    return false;
  info = std::move(read);
  return true;
}

bool save_part_info(const std::string& path, const PartInfo& info) {
  json root = json::object();
  root["url"] = info.url;
  root["md5"] = info.md5;
  // All five members are always written, size even when it is -1, so a later load finds each one
  // with its own type.
  root["size"] = info.size;
  root["etag"] = info.etag;
  root["last_modified"] = info.last_modified;
  return write_text(path, dump_json_file_text(root));
}

bool legacy_part_is_ours(const std::string& game_dir, const std::string& entry_path,
                         const std::vector<std::string>& listed) {
  const std::string path = with_slashes(entry_path);
  // If either older name is itself a manifest file, the file beside the entry belongs to the game,
  // whatever its record says.
  for (const char* suffix : {kPartSuffix, kPartInfoSuffix}) {
    if (std::find(listed.begin(), listed.end(), path + suffix) != listed.end()) return false;
  }
  // The launcher wrote the address of the file into its record; a record of
  // another kind, or none, proves nothing.
  PartInfo info;
  const std::string local = join_path(game_dir, entry_path);
  // Example: for entry 'data\a.pak', a url ending in '/files/data/a.pak' matches on '/data/a.pak',
  // but one ending in 'xdata/a.pak' does not, because the slash is required.
  return load_part_info(legacy_part_info_path_of(local), info) && !info.url.empty() &&
         with_slashes(info.url).ends_with("/" + path);
}

bool load_download_state(const std::string& path, DownloadState& state) {
  json root;
  if (!read_object(path, kMaxJsonFileBytes, root)) return false;
  DownloadState read;
  const auto complete = root.find("complete");
  // complete is required and must be a boolean; without it, nothing is loaded.
  if (complete == root.end() || !complete->is_boolean()) return false;
  read.complete = complete->get<bool>();
  const auto parts = root.find("parts");
  if (parts != root.end()) {
    if (!parts->is_array()) return false;
    for (const json& part : *parts) {
      // Entries in parts that are not strings are skipped instead of failing the load, so one bad
      // entry costs only itself.
      if (part.is_string()) read.legacy_parts.push_back(part.get<std::string>());
    }
  }
  state = std::move(read);
  return true;
}

bool save_download_state(const std::string& path, const DownloadState& state) {
  json root = json::object();
  root["complete"] = state.complete;
  // Launchers before this one delete what "parts" names after a complete
  // Play; an empty list is left out so they find nothing of ours there.
  if (!state.legacy_parts.empty()) root["parts"] = state.legacy_parts;
  return write_file_atomically(path, dump_json_file_text(root), nullptr, AtomicWrite::OwnFile);
}

}  // namespace zelvo::launcher
