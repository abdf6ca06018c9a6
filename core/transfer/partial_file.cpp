/*
 * Derives a file's partial download paths, resets what it held, and decides how much of an earlier
 * run's partial download a new transfer may continue, or removes all of it.
 */
#include "core/transfer/partial_file.hpp"

#include "app/paths.hpp"
#include "files/partial_downloads.hpp"

namespace zelvo::launcher {

PartialFile::PartialFile(const TransferFile& file, const std::string& folder)
    : entry(file),
      local(join_path(folder, file.path)),
      part(partial_path(folder, file.path)),
      info_path(partial_info_path(folder, file.path)),
      content(file.md5) {}

void PartialFile::restart() {
  content.restart();
  bytes = 0;
  if_range.clear();
  from_disk = false;
}

std::int64_t resumable_bytes(const std::string& folder, const TransferFile& file) {
  PartInfo info;
  // A record written for another MD5 or size, or naming no server validator for If-Range, gives 0.
  if (!load_part_info(partial_info_path(folder, file.path), info) || info.md5 != file.md5 ||
      info.size != file.size || info.validator().empty())
    return 0;
  const EntryInfo part = inspect_entry(partial_path(folder, file.path));
  // A size of 0 skips the length bound; with size 1000, a 1200-byte partial download gives 0.
  if (!part.plain() || (file.size > 0 && part.stamp.size > file.size)) return 0;
  return part.stamp.size;
}

void remove_partial_download(const std::string& folder, const std::string& path) {
  remove_entry(partial_path(folder, path));
  remove_entry(partial_info_path(folder, path));
  // The delta build goes too, so no later run continues from its chunks.
  remove_entry(delta_build_path(folder, path));
}

}  // namespace zelvo::launcher
