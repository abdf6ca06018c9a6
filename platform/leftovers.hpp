#pragma once

#include <string>

namespace zelvo::launcher {

// Deletes the temporary files that atomic writes of a killed launcher left
// beside launcher.json (in exe_dir), client_config.json and the files in z/
// (in game_dir, when not empty), and logs how many went. Only those names in
// their exact temporary pattern, only in these folders; call it while this
// process holds the single-instance lock, so no other launcher is writing.
void remove_leftover_temporaries(const std::string& exe_dir, const std::string& game_dir);

}  // namespace zelvo::launcher
