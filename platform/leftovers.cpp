/*
 * Clears the temporary files that atomic writes left beside the launcher's and the game's files,
 * one folder at a time, and logs a count only for folders where something was removed.
 */
#include "platform/leftovers.hpp"

#include <vector>

#include "app/helpers.hpp"
#include "app/log.hpp"

namespace zelvo::launcher {

namespace {

void remove_in(const std::string& folder, const std::vector<std::string>& names) {
  const int removed = remove_atomic_write_leftovers(folder, names);
  if (removed > 0) {
    log_printf("start: removed %d leftover temporary file(s) in %s", removed, folder.c_str());
  }
}

}  // namespace

void remove_leftover_temporaries(const std::string& exe_dir, const std::string& game_dir) {
  remove_in(exe_dir, {"launcher.json", "signed_documents.json"});
  // An empty game folder skips both the game folder and its z subfolder.
  if (game_dir.empty()) return;
  remove_in(game_dir, {"client_config.json"});
  remove_in(join_path(game_dir, "z"),
            {"launcher_connect.json", "verify_cache.bin", "download_state.json"});
}

}  // namespace zelvo::launcher
