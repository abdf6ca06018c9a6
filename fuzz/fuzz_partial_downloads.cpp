// The records of partial downloads in the game folder (the record beside each
// partial download in z/launcher_downloads, and z/download_state.json): any
// file loads or is refused, and what loads is saved and loaded back
// unchanged. An odd first byte reads it as the state.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/partial_downloads.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace zelvo::launcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string path = fuzz::scratch_file("record.json", fuzz::text_of(data + 1, size - 1));
  if ((data[0] & 1) != 0) {
    DownloadState state;
    if (!load_download_state(path, state)) return 0;
    DownloadState again;
    fuzz::check(save_download_state(path, state) && load_download_state(path, again) && again == state,
                "a loaded download state round-trips");
    return 0;
  }
  PartInfo info;
  if (!load_part_info(path, info)) return 0;
  PartInfo again;
  fuzz::check(save_part_info(path, info) && load_part_info(path, again) && again == info,
              "a loaded part record round-trips");
  return 0;
}
