#pragma once

#include <cstdint>
#include <string>

#include "app/os.hpp"
#include "core/transfer/content_validator.hpp"
#include "core/transfer/transfer_types.hpp"

namespace zelvo::launcher {

// One file on its way: its partial download in the folder's
// z/launcher_downloads with the record of what its bytes belong to, the
// validator that has seen every byte in it, and the server's validator of
// the answer they came from (for If-Range).
struct PartialFile {
  PartialFile(const TransferFile& file, const std::string& folder);

  // Drops what the partial download held: the next bytes start the file anew.
  void restart();

  const TransferFile& entry;
  const std::string local;      // where the complete file goes
  const std::string part;       // the partial download
  const std::string info_path;  // its record
  File file;
  ContentValidator content;
  std::int64_t bytes = 0;  // in the partial download, all of them seen by content
  std::string if_range;    // the server's ETag or Last-Modified of those bytes
  bool from_disk = false;  // some of them came from an earlier run
  bool recorded = false;   // a record of them, or of bytes before them, is on disk
};

// Bytes of the partial download of file in folder that its next transfer
// can continue from: 0 unless its record matches the file and names a
// server validator.
std::int64_t resumable_bytes(const std::string& folder, const TransferFile& file);

// The partial download of path in folder, its record and its delta build, whatever they are
// (a link or FIFO in their place goes too).
void remove_partial_download(const std::string& folder, const std::string& path);

}  // namespace zelvo::launcher
