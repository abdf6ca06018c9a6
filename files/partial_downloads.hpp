#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::launcher {

// A game file being downloaded is written to a file of the launcher's own in
// "z/launcher_downloads", named by a key derived from the file's manifest
// path, with what its bytes belong to in a record beside it; the file is
// renamed into place once complete and verified. When a transfer stops early
// (a cut line, a cancel, a closed or killed launcher) both stay, so the next
// run can continue it. No manifest entry can name them (the launcher refuses
// entries in that folder), so a game file is never taken for one.
inline constexpr const char* kPartialDownloadsFolder = "z/launcher_downloads";

// 32 hex digits for a manifest path; '/' and '\' count as the same separator.
std::string partial_key(const std::string& entry_path);
// game_dir/z/launcher_downloads/<key>.part and <key>.part.json.
std::string partial_path(const std::string& game_dir, const std::string& entry_path);
std::string partial_info_path(const std::string& game_dir, const std::string& entry_path);
// game_dir/z/launcher_downloads/<key>.delta: the new version of a file being
// built from its old version and fetched chunks. It needs no record: every
// fetched chunk in it is checked against its digest before it is used.
std::string delta_build_path(const std::string& game_dir, const std::string& entry_path);
// A name that the launcher gives a file in z/launcher_downloads.
bool is_partial_download_file_name(const std::string& name);

// Where launchers before this one kept a partial download: beside the file,
// as "<file>.part" with its record "<file>.part.json". Such names may be
// game files as well; see legacy_part_is_ours.
std::string legacy_part_path_of(const std::string& local_file);
std::string legacy_part_info_path_of(const std::string& local_file);
// True for a name that a download of an older launcher leaves beside a file:
// "<file>.part" or "<file>.part.json".
bool is_partial_download_name(const std::string& name);

// What the bytes of a partial download are: the manifest's view of the file
// they were fetched for, and the server's validator of the answer they came from.
struct PartInfo {
  std::string url;
  std::string md5;
  std::int64_t size = -1;
  std::string etag;
  std::string last_modified;

  // What If-Range may carry: a strong ETag, else Last-Modified; "" for none
  // (such bytes cannot be continued safely).
  std::string validator() const;
  bool operator==(const PartInfo&) const = default;
};

// False when the file is missing, no plain file (a link is not followed),
// unreadable, not JSON or has a member of the wrong type; info is then unchanged.
bool load_part_info(const std::string& path, PartInfo& info);
// Written in place; whatever else is at path (a link, a FIFO, a folder, a
// hard link) is replaced first. Losing it to a crash only costs a fresh
// start of that file, so it is not flushed.
bool save_part_info(const std::string& path, const PartInfo& info);

// Whether the partial download an older launcher may have left beside the
// file of entry_path is the launcher's: neither "<path>.part" nor
// "<path>.part.json" is a file of the manifest (listed: its paths with '/'
// separators), and the record beside it is a launcher's record of a download
// of that path. Only then may it be continued or deleted; a game's own
// "<file>.part" never is.
bool legacy_part_is_ours(const std::string& game_dir, const std::string& entry_path,
                         const std::vector<std::string>& listed);

// The game folder's record of the last Play's downloads, in
// "z/download_state.json": whether they all completed, and the manifest paths
// whose partial downloads an older launcher may have left beside the files
// (the member "parts", as that launcher wrote it), until they are gone.
struct DownloadState {
  bool complete = true;
  std::vector<std::string> legacy_parts;
  bool operator==(const DownloadState&) const = default;
};

inline constexpr const char* kDownloadStateFile = "z/download_state.json";

// False when there is no usable record; state is then unchanged.
bool load_download_state(const std::string& path, DownloadState& state);
// Replaced atomically; a link in its place is replaced, never written through.
bool save_download_state(const std::string& path, const DownloadState& state);

}  // namespace zelvo::launcher
