#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zelvo::launcher {

class JobContext;

// What a repair found.
struct RepairReport {
  bool finished = false;              // false: it failed or was cancelled (its status says so)
  std::size_t checked = 0;            // files compared with the manifest
  std::vector<std::string> restored;  // paths fetched again, in manifest order
};

// The player's «Проверить и восстановить файлы»: every game file is read and
// compared with the manifest (the verify cache's shortcuts are not taken),
// and every file that is missing or differs is fetched again, protected or
// not, also one the player changed. The game is not started. A cancel ends
// it with "Отменено", as a Play.
RepairReport run_repair(JobContext& core);

// What Settings shows of a finished repair: the counts and, when files were
// restored, the first few of their paths.
std::string repair_summary(const RepairReport& report);

}  // namespace zelvo::launcher
