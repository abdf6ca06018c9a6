#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/sha256.hpp"

namespace zelvo::launcher {

// The chunk index a manifest entry names ("chunks": {"path", "size",
// "sha256"}): where it lies under the download base, and its size and digest,
// so a signed manifest vouches for it.
struct ChunkIndexRef {
  std::string path;  // ".chunks/<md5>.idx"; empty when the entry names none
  std::int64_t size = 0;
  Sha256Digest sha256{};

  bool present() const { return !path.empty(); }
};

// One listed game file.
struct ManifestEntry {
  std::string path;          // relative to the game folder, as written
  std::string md5;           // "" or "NONE": content not compared
  std::int64_t size = -1;    // -1 (or <= 0) when not given
  bool is_protected = false; // re-downloaded when modified, even with restore off
  ChunkIndexRef chunks;      // taken only when every member is well formed
};

// files.json of one platform.
struct FileManifest {
  std::string base_url;
  std::vector<ManifestEntry> files;

  // Lenient parser; never fails (unusable input gives an empty manifest).
  // A document over the size or nesting limits gives an empty manifest too,
  // and its reason goes into refused (when given; cleared otherwise).
  static FileManifest parse(const std::string& text, std::string* refused = nullptr);
};

}  // namespace zelvo::launcher
