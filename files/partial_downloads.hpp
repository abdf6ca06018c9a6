#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::launcher {

// A game file being downloaded is written to "<file>.part" and renamed into
// place once complete and verified. When a transfer stops early (a cut line,
// a cancel, a closed or killed launcher) the .part file stays, with what it
// belongs to in "<file>.part.json", so the next run can continue it.
std::string part_path_of(const std::string& local_file);
std::string part_info_path_of(const std::string& local_file);
// True for a name that a download in progress leaves: "<file>.part" or
// "<file>.part.json". Never a game file of its own.
bool is_partial_download_name(const std::string& name);

// What the bytes of a .part file are: the manifest's view of the file they
// were fetched for, and the server's validator of the answer they came from.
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

// False when the file is missing, unreadable, not JSON or has a member of
// the wrong type; info is then unchanged.
bool load_part_info(const std::string& path, PartInfo& info);
// Written in place without following a link. Losing it to a crash only
// costs a fresh start of that file, so it is not flushed.
bool save_part_info(const std::string& path, const PartInfo& info);

// The game folder's record of the last Play's downloads, in
// "z/download_state.json": whether they all completed, and which manifest
// paths may still have a .part file.
struct DownloadState {
  bool complete = true;
  std::vector<std::string> parts;
  bool operator==(const DownloadState&) const = default;
};

inline constexpr const char* kDownloadStateFile = "z/download_state.json";

// False when there is no usable record; state is then unchanged.
bool load_download_state(const std::string& path, DownloadState& state);
bool save_download_state(const std::string& path, const DownloadState& state);

}  // namespace zelvo::launcher
