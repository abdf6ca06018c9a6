/*
 * Keeps the digest of each game file as last installed or verified. It is loaded once from JSON
 * shaped as {"format":1,"files":{path:md5}} and written back only after record or retain has
 * changed it. present_file_action combines the current digest, the manifest's digest and the
 * recorded one to decide whether a present file is kept, updated or left as the player's change.
 */
#include "files/installed_files.hpp"

#include <nlohmann/json.hpp>

#include "app/json_file.hpp"
#include "app/json_parse.hpp"
#include "app/limits.hpp"
#include "app/os.hpp"

namespace zelvo::launcher {

namespace {

using json = nlohmann::json;

constexpr int kFormat = 1;

bool is_md5_hex(const std::string& text) {
  if (text.size() != 32) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

InstalledFiles::InstalledFiles(std::string path) : path_(std::move(path)) {
  if (path_.empty()) return;
  std::string text;
  // Any read or parse failure leaves the record empty, so every file then counts as having no
  // recorded digest.
  if (read_plain_file(path_, text, kMaxTextResourceBytes) != ReadResult::Ok) return;
  json root;
  if (parse_json(text, kMaxTextResourceBytes, root) != JsonStatus::Parsed || !root.is_object()) return;
  const auto format = root.find("format");
  const auto files = root.find("files");
  // A different format number discards the whole file rather than reading part of it.
  if (format == root.end() || !format->is_number_integer() || format->get<int>() != kFormat ||
      files == root.end() || !files->is_object())
    return;
  for (const auto& [entry_path, digest] : files->items()) {
    // Bad entries are skipped one by one; the others still load.
    if (entry_path.empty() || !digest.is_string() || !is_md5_hex(digest.get_ref<const std::string&>())) continue;
    digests_.emplace(entry_path, digest.get<std::string>());
  }
}

std::string InstalledFiles::digest_of(const std::string& entry_path) const {
  const auto it = digests_.find(entry_path);
  return it == digests_.end() ? std::string() : it->second;
}

void InstalledFiles::record(const std::string& entry_path, const std::string& digest) {
  if (entry_path.empty() || !is_md5_hex(digest)) return;
  auto [it, added] = digests_.emplace(entry_path, digest);
  // Recording a digest that is already there does not mark the record dirty, so save then writes
  // nothing.
  if (!added && it->second == digest) return;
  it->second = digest;
  dirty_ = true;
}

bool InstalledFiles::save() {
  if (!dirty_ || path_.empty()) return true;
  json files = json::object();
  for (const auto& [entry_path, digest] : digests_) files[entry_path] = digest;
  json root = json::object();
  root["format"] = kFormat;
  root["files"] = std::move(files);
  // Paths come from the CDN: bytes that are no UTF-8 are replaced, and such
  // an entry then simply finds no record.
  const std::string text = root.dump(-1, ' ', false, json::error_handler_t::replace);
  if (!write_file_atomically(path_, text, nullptr, AtomicWrite::OwnFile)) return false;
  // Cleared only after a successful write; a failed save stays dirty and is written again by the
  // next save.
  dirty_ = false;
  return true;
}

PresentFileAction present_file_action(const ManifestEntry& entry, const std::string& digest,
                                      const std::string& installed, bool restore) {
  // An empty digest never counts as a match, even when entry.md5 is empty too.
  if (!digest.empty() && digest == entry.md5) return PresentFileAction::Keep;
  // Order matters: a protected entry or restore forces Update before the recorded digest is
  // consulted.
  if (entry.is_protected || restore) return PresentFileAction::Update;
  // An unreadable file ("") is never taken for the launcher's own.
  if (!digest.empty() && digest == installed) return PresentFileAction::UpdateOutdated;
  return PresentFileAction::KeepModified;
}

}  // namespace zelvo::launcher
