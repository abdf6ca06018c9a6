#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::launcher {

class IHttpClient;
class JobContext;

// Transfer speed re-sampled at most every 0.3 s, so the shown value does not flicker.
struct SpeedMeter {
  std::chrono::steady_clock::time_point last_time{};
  std::int64_t last_bytes = 0;
  double bytes_per_second = 0.0;

  void start(std::chrono::steady_clock::time_point now);
  // Returns the speed to show for bytes_now at now.
  double sample(std::int64_t bytes_now, std::chrono::steady_clock::time_point now);
};

// Time left of a transfer as the player sees it: hidden for its first
// seconds and while the speed is unknown, then an estimate that moves
// smoothly (at most once a second, blended with the one before). After a
// gap without bytes (a pause, a stall) it starts over, hidden again.
struct TimeLeftMeter {
  std::chrono::steady_clock::time_point started{};
  std::chrono::steady_clock::time_point last_time{};
  std::chrono::steady_clock::time_point last_call{};
  double seconds = -1.0;  // the estimate shown; negative while hidden

  void start(std::chrono::steady_clock::time_point now);
  // Seconds to show with remaining bytes to go at bytes_per_second; negative:
  // show none (too early, speed or total unknown).
  double sample(std::int64_t remaining, double bytes_per_second,
                std::chrono::steady_clock::time_point now);
};

// Counters of the Play download phase shared with report_download_progress.
struct TransferCounters {
  std::int64_t completed = 0;  // bytes of the planned files held so far in this run
  std::int64_t planned = 0;    // sum of the planned sizes (> 0)
  float file_fraction = 0.0f;  // files finished / number of files
  // Of completed, the bytes found in partial downloads of earlier runs: they count
  // as done but not towards the speed.
  std::int64_t from_disk = 0;
  SpeedMeter speed;
  TimeLeftMeter time_left;
  // The largest fraction shown so far: the bar never moves back.
  float shown = 0.0f;
};

// Instead of the speed while the transfers wait to retry.
inline constexpr const char* kRetryingDetail = "Нет связи с CDN, повторяем…";

// A download's status at done bytes (the game's files or the launcher's
// build): the bar never moves back, and the detail tells the time left once
// it can be estimated.
void write_download_status(JobContext& core, TransferCounters& counters, std::int64_t done,
                           double speed, const std::string& message);

// Fraction capped at 0.999 while a transfer runs.
float capped_fraction(float fraction);
// part / whole, capped; fallback (capped) when whole is not positive.
float capped_share(std::int64_t part, std::int64_t whole, float fallback = 0.0f);
// Capped fraction as a whole percentage (0.999 shows 100).
int percent_of(float capped);

// "%d%%  ·  %.1f / %.1f МБ  ·  %.1f МБ/с", or "%.1f МБ  ·  %.1f МБ/с" without a total.
std::string format_transfer_detail(std::int64_t done, float fraction, std::int64_t total,
                                   double bytes_per_second);
// "осталось ~N с" (under a minute, in steps of 5 s), "осталось ~N мин",
// "осталось ~H ч M мин"; "" for a negative (hidden) estimate.
std::string format_time_left(double seconds);
// format_transfer_detail, then "  ·  " and the time left when it is shown.
std::string format_transfer_detail(std::int64_t done, float fraction, std::int64_t total,
                                   double bytes_per_second, double seconds_left);
// "%d%%  ·  <moved> / <total>  ·  <file>".
std::string format_move_detail(float fraction, std::int64_t moved, const std::string& total_text,
                               const std::string& file);

// Russian advice logged after a failure, one "<tag> hint: <text>" line each.
extern const std::vector<std::string> kHostHints;
extern const std::vector<std::string> kServerHints;
extern const std::vector<std::string> kDownloadHints;
extern const std::vector<std::string> kMd5Hints;
extern const std::vector<std::string> kSignatureHints;
extern const std::vector<std::string> kDiskHints;
extern const std::vector<std::string> kMoveHints;
extern const std::vector<std::string> kLaunchHints;

// Logs the hints and keeps the first one for the next LauncherCore::fail on
// this thread, which shows it to the user.
void log_hints(const std::string& tag, const std::vector<std::string>& hints);
// The first hint of the last log_hints() on this thread, once; "" when none.
std::string take_failure_hint();
// url, dest, the client's reason when it has one, then the download hints.
void log_download_failure(const std::string& tag, const IHttpClient* client,
                          const std::string& url, const std::string& dest);
// The same with the reason of one transfer (one of several in flight).
void log_download_failure(const std::string& tag, const std::string& reason,
                          const std::string& url, const std::string& dest);
// file, expected and actual digest, then the MD5 hints.
void log_md5_mismatch(const std::string& tag, const std::string& file,
                      const std::string& expected, const std::string& actual);

}  // namespace zelvo::launcher
