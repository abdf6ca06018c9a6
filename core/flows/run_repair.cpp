/*
 * Runs the player's full check of the game files and turns its result into the text Settings
 * shows. run_repair takes the pending move, the host and check_game_files in that order, and each
 * one ends the run on false having written its own status; repair_summary only reads the report
 * that comes back.
 */
#include "core/flows/run_repair.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "app/log.hpp"
#include "core/flows/run_pending_move.hpp"
#include "core/flows/run_play.hpp"
#include "core/flows/select_host.hpp"
#include "core/job_context.hpp"

namespace zelvo::launcher {
namespace {

// Paths named in the summary; the rest are counted.
constexpr std::size_t kNamesShown = 5;

}  // namespace

RepairReport run_repair(JobContext& core) {
  RepairReport report;
  if (core.is_cancelled()) {
    core.set_status(CorePhase::Idle, "Отменено", 0.0f, "");
    return report;
  }
  // The || short-circuits, so no host is chosen after a failed move; the report stays unfinished.
  if (!run_pending_move(core) || !ensure_host(core)) return report;
  log_printf("repair: checking every game file");
  FilesChecked found;
  // {true, true}: replace even files the player changed, and read every file instead of trusting
  // the verify cache.
  if (!check_game_files(core, FilesCheck{true, true}, found)) return report;
  if (!found.manifest) {
    log_printf("repair: manifest unavailable, nothing checked");
    forget_host_unless_a_node_answers(core, "repair");
    core.fail("Не удалось получить список файлов игры, файлы не проверены. Проверьте подключение "
              "к интернету и попробуйте снова.");
    return report;
  }
  log_printf("repair: %zu file(s) checked, %zu restored", found.checked, found.fetched.size());
  report.finished = true;
  report.checked = found.checked;
  report.restored = std::move(found.fetched);
  core.set_status(CorePhase::Idle, "Проверка файлов завершена", 1.0f, "");
  return report;
}

std::string repair_summary(const RepairReport& report) {
  std::string text = "Проверено файлов: " + std::to_string(report.checked) + ". ";
  if (report.restored.empty()) return text + "Все файлы в порядке.";
  text += "Восстановлено: " + std::to_string(report.restored.size()) + "\n";
  // Example: 8 restored paths name the first 5, then " и ещё 3".
  const std::size_t shown = std::min(report.restored.size(), kNamesShown);
  for (std::size_t i = 0; i < shown; ++i) text += (i > 0 ? ", " : "") + report.restored[i];
  if (report.restored.size() > shown) {
    text += " и ещё " + std::to_string(report.restored.size() - shown);
  }
  return text;
}

}  // namespace zelvo::launcher
