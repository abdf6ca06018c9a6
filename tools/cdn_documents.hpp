#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zelvo::launcher {

struct ManifestOptions {
  std::string game_dir;
  std::string base_url;               // written as "base_url" when not empty
  std::vector<std::string> protect;   // globs of files marked "protected"
  std::vector<std::string> optional;  // globs of files marked "optional" (wins over protect)
  std::int64_t issued = 0;            // written first as "issued" (UTC seconds) when > 0
  std::vector<std::string> include;   // globs of files listed although left out by default
  // Files of at least kChunkIndexMinFileBytes get a chunk index under
  // game_dir/.chunks/, named in their entry.
  bool chunk_indexes = true;
};

struct HashProgress {
  std::int64_t files_done = 0;
  std::int64_t files_total = 0;
  std::int64_t bytes_done = 0;
  std::int64_t bytes_total = 0;
};
using HashProgressFn = std::function<void(const HashProgress&)>;

// files.json for the folder: every regular file except the launcher's own
// state files, the chunk indexes and, unless options.include names them, the
// files left out by default (is_left_out_by_default), sorted by relative
// path in byte order. Each file of at least kChunkIndexMinFileBytes gets its
// chunk index written to game_dir/.chunks/ (unless one with the same content
// is there) and named in its entry; a file whose index would exceed a
// thousandth of it gets none (its name goes to no_index when given).
// progress (may be empty) is called before the first and after every hashed
// file; left_out (may be null) receives the paths left out by default. False
// with a one-line English reason; text is then untouched.
bool build_manifest(const ManifestOptions& options, const HashProgressFn& progress,
                    std::string& text, std::string& error,
                    std::vector<std::string>* left_out = nullptr,
                    std::vector<std::string>* no_index = nullptr);

struct UpdateOptions {
  std::string tag;
  std::string version;  // dotted numbers, such as 0.48 or 1.2.3
  std::string url;
  std::string file;     // the launcher build whose digest is published
  std::string into;     // existing update.json to merge into, or empty
  std::int64_t issued = 0;  // written first as "issued" (UTC seconds) when > 0
  std::string notes;    // text file with what the build brings ("notes"), or empty
};

// update.json with the entry for options.tag (other entries of the merged
// document are kept as they are): the build's version, url, md5 and size,
// and its notes when options.notes names a file of UTF-8 plain text that the
// launcher shows whole. False with a one-line English reason.
bool build_update(const UpdateOptions& options, std::string& text, std::string& error);

// Relative paths the manifest never lists: the launcher writes them itself.
bool is_launcher_state_file(const std::string& relative_path);
// Files of a played-in folder that are no game files: temporary files of
// atomic writes ("*.tmp-*"), partial downloads ("*.part") with their resume
// records ("*.part.json"), at any depth, and the player's own
// "client_config.json" at the top.
bool is_left_out_by_default(const std::string& relative_path);

}  // namespace zelvo::launcher
