/*
 * Parses a platform's file manifest leniently. The root may be an object with base_url and a files
 * array, or a bare array, and each element may be an object or a positional [path, md5, size]
 * array. Fields of the wrong type keep their defaults instead of failing the parse, and elements
 * without a path are dropped. A chunk index reference is kept only when its path, size and digest
 * are all valid.
 */
#include "files/manifest.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "app/json_parse.hpp"
#include "files/chunk_index.hpp"

namespace zelvo::launcher {

namespace {

using nlohmann::json;

bool is_true(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// A JSON integer that fits the signed 64-bit size; anything else leaves -1.
void take_size(const json& value, std::int64_t& size) {
  // A float such as 12.0 is neither branch and leaves size as it was; a negative integer is stored
  // as it is.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      size = static_cast<std::int64_t>(u);
    }
  } else if (value.is_number_integer()) {
    size = value.get<std::int64_t>();
  }
}

// "chunks": {"path": ".chunks/<md5>.idx", "size": n, "sha256": "<hex>"}. An
// index is only a shortcut: anything malformed leaves the whole file to fetch.
ChunkIndexRef chunks_from(const json& member) {
  ChunkIndexRef ref;
  if (!member.is_object()) return ref;
  const auto path = member.find("path");
  const auto size = member.find("size");
  const auto sha256 = member.find("sha256");
  if (path == member.end() || !path->is_string() || size == member.end() ||
      sha256 == member.end() || !sha256->is_string())
    return ref;
  // Starts at -1, so a size that take_size rejects fails the range check below.
  std::int64_t bytes = -1;
  take_size(*size, bytes);
  Sha256Digest digest{};
  const std::string& text = path->get_ref<const std::string&>();
  // The size must lie between the index header size and the maximum index size, and sha256 must be
  // exactly 64 lowercase hex characters.
  if (!is_chunk_index_path(text) || bytes < static_cast<std::int64_t>(kChunkIndexHeaderBytes) ||
      bytes > static_cast<std::int64_t>(kMaxChunkIndexBytes) ||
      !parse_sha256_hex(sha256->get_ref<const std::string&>(), digest))
    return ref;
  ref.path = text;
  ref.size = bytes;
  ref.sha256 = digest;
  return ref;
}

ManifestEntry entry_from(const json& element) {
  ManifestEntry entry;
  if (element.is_object()) {
    if (const auto it = element.find("path"); it != element.end() && it->is_string()) {
      entry.path = it->get<std::string>();
    }
    if (const auto it = element.find("md5"); it != element.end() && it->is_string()) {
      entry.md5 = it->get<std::string>();
    }
    if (const auto it = element.find("size"); it != element.end()) take_size(*it, entry.size);
    if (const auto it = element.find("chunks"); it != element.end()) entry.chunks = chunks_from(*it);
    // Only a JSON boolean true counts, so the string "true" sets nothing.
    if (is_true(element, "protected") || is_true(element, "locked") || is_true(element, "verify")) {
      entry.is_protected = true;
    }
    // A clearing key wins over a setting key in the same entry.
    if (is_true(element, "optional") || is_true(element, "editable") ||
        is_true(element, "skip_verify")) {
      entry.is_protected = false;
    }
  } else if (element.is_array()) {
    // The array form carries no chunks or flags; a bare [path] gives an entry with an empty md5
    // and size -1.
    if (!element.empty() && element[0].is_string()) entry.path = element[0].get<std::string>();
    if (element.size() >= 2 && element[1].is_string()) entry.md5 = element[1].get<std::string>();
    if (element.size() >= 3) take_size(element[2], entry.size);
  }
  return entry;
}

}  // namespace

FileManifest FileManifest::parse(const std::string& text, std::string* refused) {
  FileManifest manifest;
  json root;
  // On a refused or malformed document the manifest stays empty: no base_url and no files.
  if (!parse_json_lenient(text, kMaxTextResourceBytes, root, refused)) return manifest;

  const json* list = nullptr;
  if (root.is_object()) {
    if (const auto it = root.find("base_url"); it != root.end() && it->is_string()) {
      manifest.base_url = it->get<std::string>();
    }
    if (const auto it = root.find("files"); it != root.end() && it->is_array()) list = &*it;
  } else if (root.is_array()) {
    list = &root;
  }
  if (!list) return manifest;

  for (const json& element : *list) {
    ManifestEntry entry = entry_from(element);
    // Entries keep document order, and duplicate paths are not merged.
    if (!entry.path.empty()) manifest.files.push_back(std::move(entry));
  }
  return manifest;
}

}  // namespace zelvo::launcher
