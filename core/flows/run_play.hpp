#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "net/server_entry.hpp"

namespace zelvo::launcher {

class JobContext;

// Play: finishes a pending data move, makes sure a host is selected, checks
// the game files against the manifest through the verify cache, downloads
// what is missing or damaged and starts the game (phase Closing). Every
// failure is shown; a cancel ends it with "Отменено".
void run_play(JobContext& core, const std::string& nickname, const ServerEntry& server,
              bool restore_files);

// How the game files are checked.
struct FilesCheck {
  // A present file that differs is replaced also when it is not protected
  // (the player may have changed it).
  bool restore = false;
  // Every file is read, whatever the verify cache knows of it.
  bool hash_all = false;
};

// What a check of the game files did.
struct FilesChecked {
  bool manifest = false;             // a manifest came and the files were checked against it
  std::size_t checked = 0;           // its files compared with the game folder
  std::vector<std::string> fetched;  // missing or differing, now in place; manifest order
};

// The steps Play and the repair share, with a host selected: the signed
// manifest, the check of every listed file and the download of what is
// missing or differs. False when the run ended (its status written); true
// with found.manifest false when no manifest could be had (nothing checked).
bool check_game_files(JobContext& core, const FilesCheck& how, FilesChecked& found);

}  // namespace zelvo::launcher
