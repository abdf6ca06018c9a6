#pragma once

#include <map>
#include <string>

#include "files/manifest.hpp"

namespace zelvo::launcher {

// "z/installed_files.json" in the game folder: the digest of every game file
// as the launcher last put it there or found it matching the manifest, by
// manifest path. A file whose digest differs from the manifest but equals
// this one was not changed by the player: it is an older version of the
// game's own file.
inline constexpr const char* kInstalledFilesFile = "z/installed_files.json";

class InstalledFiles {
 public:
  // Loads path at once; a missing, damaged or oversized file (over
  // kMaxTextResourceBytes, as large as a manifest may be) or one behind a
  // link gives an empty record. Entries that are no path and lower-case MD5
  // are dropped.
  explicit InstalledFiles(std::string path);

  // The digest recorded for entry_path, "" when none.
  std::string digest_of(const std::string& entry_path) const;
  // Records that the file at entry_path now has digest (32 lower-case hex;
  // anything else is not recorded).
  void record(const std::string& entry_path, const std::string& digest);
  // Drops the entries of paths for which keep is false.
  template <typename Keep>
  void retain(Keep keep) {
    for (auto it = digests_.begin(); it != digests_.end();) {
      if (keep(it->first)) {
        ++it;
      } else {
        it = digests_.erase(it);
        dirty_ = true;
      }
    }
  }
  // Writes the file when it changed (atomically; a link or anything else at
  // the path is replaced, never written through). True when nothing was
  // needed or the write succeeded.
  bool save();

  const std::map<std::string, std::string>& digests() const { return digests_; }

 private:
  std::string path_;
  std::map<std::string, std::string> digests_;
  bool dirty_ = false;
};

// What the check does with a present game file whose content is compared.
enum class PresentFileAction {
  Keep,            // it matches the manifest
  Update,          // it differs and is protected, or restore is on
  UpdateOutdated,  // it differs but is what the launcher installed: an older version
  KeepModified,    // the player changed it; restore is off and it is not protected
};

// digest: the file's digest now; installed: the digest the launcher
// recorded for it ("" when none).
PresentFileAction present_file_action(const ManifestEntry& entry, const std::string& digest,
                                      const std::string& installed, bool restore);

}  // namespace zelvo::launcher
