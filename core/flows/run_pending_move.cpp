/*
 * Runs a data move the platform has pending before Play goes on, and shows its progress as the
 * MovingFiles status. run_pending_move asks the platform for the plan and logs its totals. It then
 * hands run_data_move a callback that forwards to report_move_progress, which returns false once
 * cancel is requested.
 */
#include "core/flows/run_pending_move.hpp"

#include <cstdint>
#include <string>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "core/job_context.hpp"
#include "core/status_report.hpp"
#include "platform/platform.hpp"

namespace zelvo::launcher {

bool report_move_progress(JobContext& core, std::int64_t moved, std::int64_t total,
                          const std::string& total_text, const std::string& file) {
  if (core.is_cancelled()) return false;
  const float fraction = capped_share(moved, total);
  core.set_status(CorePhase::MovingFiles, "Перемещаем файлы игры...", fraction,
                  format_move_detail(fraction, moved, total_text, file));
  return true;
}

bool run_pending_move(JobContext& core) {
  IPlatform& os = core.platform();
  DataMovePlan plan;
  // No plan means nothing to move, so Play goes on.
  if (!os.pending_data_move(plan)) return true;

  // Formatted once, the total is reused by every progress call.
  const std::string total_text = size_text(plan.byte_count);
  log_printf("play: moving %lld file(s), %s: %s -> %s", static_cast<long long>(plan.file_count),
             total_text.c_str(), plan.from_dir.c_str(), plan.to_dir.c_str());
  core.set_status(CorePhase::MovingFiles, "Перемещаем файлы игры...", 0.0f,
                  "Ничего не скачивается заново — файлы переезжают в новую папку");

  std::string error;
  const int result = os.run_data_move(
      [&core, &total_text](std::int64_t done, std::int64_t total, const std::string& file) {
        return report_move_progress(core, done, total, total_text, file);
      },
      error);

  // A result of 0 is a finished move, 1 a cancelled one; any other value is a failure described by
  // error.
  if (result == 0) {
    log_printf("play: move finished, game dir is now %s", os.game_dir().c_str());
    return true;
  }
  if (result == 1) {
    log_printf("play: move cancelled, %s still holds part of the cache", plan.from_dir.c_str());
    // The phase goes back to Idle rather than failed, since the move resumes on the next start.
    core.set_status(CorePhase::Idle, "Отменено", 0.0f,
                    "Перенос не завершён — он продолжится при следующем запуске");
    return false;
  }
  log_printf("play: move failed: %s", error.c_str());
  log_hints("play", kMoveHints);
  core.fail_with_detail(error,
                        "Не удалось перенести файлы игры. Проверьте свободное место и разрешения.");
  return false;
}

}  // namespace zelvo::launcher
