/*
 * Turns raw transfer counts into the fraction and detail text of the launcher's status line, and
 * keeps the advice logged for a failure. SpeedMeter and TimeLeftMeter smooth their readings over
 * time. write_download_status combines them with TransferCounters, stops the bar from moving back
 * and hands the result to JobContext::set_status through format_transfer_detail. The formatters
 * print numbers in the C locale and drop any UTF-8 character that snprintf cut in half. log_hints
 * logs a whole list and keeps its first hint in a per-thread buffer, which take_failure_hint
 * returns once and then clears.
 */
#include "core/status_report.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "core/job_context.hpp"
#include "net/http_client.hpp"

namespace zelvo::launcher {

namespace {

constexpr double kMegabytesPerByte = 9.5367431640625e-7;

// Flows log their advice and then fail on the same (worker) thread. Plain
// characters, not a std::string: a thread_local with a destructor can crash
// as its thread ends under MinGW, whose thread storage may be freed first.
thread_local char failure_hint[512];
// Until this much time has passed since the last accepted sample, SpeedMeter::sample keeps
// returning the previous speed.
constexpr double kSpeedSampleSeconds = 0.3;
// The time left shows after the transfer's first seconds (the speed is still
// settling), changes at most this often, and each change moves it only part
// of the way towards the newest estimate.
constexpr auto kTimeLeftHidden = std::chrono::seconds(3);
constexpr auto kTimeLeftStep = std::chrono::seconds(1);
// A call this long or longer after the previous one means the transfer stalled, so
// TimeLeftMeter::sample starts over and hides the estimate again.
constexpr auto kTimeLeftGap = std::chrono::seconds(2);
// The share of the gap to the new estimate taken per step: with 40 s shown, 2 s passed and a 50 s
// estimate, 38 + 0.3 × 12 = 41.6 s.
constexpr double kTimeLeftWeight = 0.3;
// Longer estimates show as this (100 hours).
constexpr double kMostSecondsLeft = 360000.0;

double seconds_between(std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point to) {
  // Nanoseconds keep the sub-second part before the division into seconds.
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count()) /
         1e9;
}

// "%.1f" in the C locale whatever locale the window toolkit set (a Russian
// one would print "1,5").
std::string fixed1(double value) {
  char buf[64];
  // to_chars ignores the locale; when it fails (a value too long for buf) the text becomes 0.0.
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
  return result.ec == std::errc() ? std::string(buf, result.ptr) : std::string("0.0");
}

// snprintf may cut a multi-byte character in half; the UI must get valid UTF-8.
std::string trim_cut_utf8(const char* text) {
  std::string s(text);
  std::size_t lead = s.size();
  while (lead > 0 && (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80) --lead;
  // Only continuation bytes, or an empty string: there is no lead byte to judge, so the text is
  // returned as is.
  if (lead == 0) return s;
  const unsigned char c = static_cast<unsigned char>(s[lead - 1]);
  // The lead byte gives the character's length: 11110xxx four, 1110xxxx three, 110xxxxx two, else
  // one. For example, a final lead 0xD0 with nothing after it needs 2 bytes but has 1, so it is
  // dropped.
  const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (s.size() - (lead - 1) < need) s.resize(lead - 1);
  return s;
}

}  // namespace

// Until the first 0.3 s have passed after this, sample returns 0.
void SpeedMeter::start(std::chrono::steady_clock::time_point now) {
  last_time = now;
  last_bytes = 0;
  bytes_per_second = 0.0;
}

double SpeedMeter::sample(std::int64_t bytes_now, std::chrono::steady_clock::time_point now) {
  const double elapsed =
      static_cast<double>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_time).count()) /
      1e9;
  if (elapsed >= kSpeedSampleSeconds) {
    // The speed over the window since the last accepted sample: 600 000 more bytes after 0.4 s
    // gives 1 500 000 bytes per second.
    bytes_per_second = static_cast<double>(bytes_now - last_bytes) / elapsed;
    last_bytes = bytes_now;
    last_time = now;
  }
  return bytes_per_second;
}

void TimeLeftMeter::start(std::chrono::steady_clock::time_point now) {
  started = now;
  last_time = now;
  last_call = now;
  seconds = -1.0;
}

double TimeLeftMeter::sample(std::int64_t remaining, double bytes_per_second,
                             std::chrono::steady_clock::time_point now) {
  // A gap of 2 s or more restarts the meter, so started moves to now and the estimate stays hidden
  // for another 3 s.
  if (now - last_call >= kTimeLeftGap) start(now);
  last_call = now;
  // Hidden when the remaining size is unknown (-1), when the speed is zero, negative or NaN (the
  // negated test also catches NaN), or during the first 3 s after start.
  if (remaining < 0 || !(bytes_per_second > 0.0) || now - started < kTimeLeftHidden) {
    seconds = -1.0;
    return seconds;
  }
  const double estimate = static_cast<double>(remaining) / bytes_per_second;
  // The first visible estimate is shown as it is; blending starts from the next step.
  if (seconds < 0.0) {
    seconds = estimate;
    last_time = now;
  } else if (now - last_time >= kTimeLeftStep) {
    // The shown value counts down by the time passed, then leans towards the estimate.
    const double counted_down = seconds - seconds_between(last_time, now);
    // Clamped at zero so the countdown never shows a negative time.
    seconds = std::max(0.0, counted_down + kTimeLeftWeight * (estimate - counted_down));
    last_time = now;
  }
  return seconds;
}

void write_download_status(JobContext& core, TransferCounters& counters, std::int64_t done,
                           double speed, const std::string& message) {
  // The fraction is by bytes when a total is planned, else by files finished. Taking the max with
  // shown keeps the bar from moving back when planned grows.
  const float fraction =
      std::max(counters.shown, capped_share(done, counters.planned, counters.file_fraction));
  counters.shown = fraction;
  const std::int64_t remaining =
      counters.planned > 0 ? std::max<std::int64_t>(0, counters.planned - done) : -1;
  const double left =
      counters.time_left.sample(remaining, speed, std::chrono::steady_clock::now());
  core.set_status(CorePhase::Downloading, message, fraction,
                  format_transfer_detail(done, fraction, counters.planned, speed, left));
}

float capped_fraction(float fraction) { return std::min(fraction, 0.999f); }

float capped_share(std::int64_t part, std::int64_t whole, float fallback) {
  return capped_fraction(whole > 0 ? static_cast<float>(part) / static_cast<float>(whole)
                                   : fallback);
}

// Rounds half up: 0.999 gives 99.9 + 0.5 = 100.4, shown as 100; 0.004 gives 0.9, shown as 0.
int percent_of(float capped) { return static_cast<int>(capped * 100.0f + 0.5f); }

std::string format_transfer_detail(std::int64_t done, float fraction, std::int64_t total,
                                   double bytes_per_second) {
  char buf[160];
  const std::string done_mb = fixed1(static_cast<double>(done) * kMegabytesPerByte);
  const std::string speed_mb = fixed1(bytes_per_second * kMegabytesPerByte);
  // Without a total there is no percentage, only the bytes done and the speed.
  if (total <= 0) {
    std::snprintf(buf, sizeof buf, "%s МБ  ·  %s МБ/с", done_mb.c_str(), speed_mb.c_str());
  } else {
    std::snprintf(buf, sizeof buf, "%d%%  ·  %s / %s МБ  ·  %s МБ/с",
                  percent_of(capped_fraction(fraction)), done_mb.c_str(),
                  fixed1(static_cast<double>(total) * kMegabytesPerByte).c_str(),
                  speed_mb.c_str());
  }
  return trim_cut_utf8(buf);
}

std::string format_time_left(double seconds) {
  // The negated test hides NaN as well as negative values.
  if (!(seconds >= 0.0)) return "";
  // Capped at 100 hours before rounding up, so the conversion to an integer stays in range.
  const auto whole = static_cast<std::int64_t>(std::ceil(std::min(seconds, kMostSecondsLeft)));
  if (whole <= 55) {
    // Rounded up to a multiple of 5 s, at least 5: 0 s shows 5, 12 s shows 15, 55 s shows 55.
    const std::int64_t fives = std::max<std::int64_t>(1, (whole + 4) / 5);
    return "осталось ~" + std::to_string(fives * 5) + " с";
  }
  // Whole minutes rounded up: 56 s becomes 1 minute and 61 s becomes 2.
  const std::int64_t minutes = std::max<std::int64_t>(1, (whole + 59) / 60);
  if (minutes < 60) return "осталось ~" + std::to_string(minutes) + " мин";
  // From 60 minutes on, the text is hours plus the minutes left: 3 725 s rounds up to 63 minutes,
  // shown as 1 hour 3 minutes.
  const std::int64_t hours = minutes / 60;
  const std::int64_t rest = minutes % 60;
  std::string text = "осталось ~" + std::to_string(hours) + " ч";
  if (rest > 0) text.append(" ").append(std::to_string(rest)).append(" мин");
  return text;
}

std::string format_transfer_detail(std::int64_t done, float fraction, std::int64_t total,
                                   double bytes_per_second, double seconds_left) {
  std::string detail = format_transfer_detail(done, fraction, total, bytes_per_second);
  const std::string left = format_time_left(seconds_left);
  if (!left.empty()) detail += "  ·  " + left;
  return detail;
}

std::string format_move_detail(float fraction, std::int64_t moved, const std::string& total_text,
                               const std::string& file) {
  // snprintf cuts the text at 255 bytes when a long file name overflows buf; trim_cut_utf8 then
  // drops any broken last character.
  char buf[256];
  std::snprintf(buf, sizeof buf, "%d%%  ·  %s / %s  ·  %s", percent_of(capped_fraction(fraction)),
                size_text(moved).c_str(), total_text.c_str(), file.c_str());
  return trim_cut_utf8(buf);
}

const std::vector<std::string> kHostHints = {
    "проверьте интернет-соединение",
    "отключите VPN/прокси или смените DNS (например, 8.8.8.8)",
    "файрвол/антивирус может блокировать доступ к CDN",
    "попробуйте позже — CDN может быть временно недоступен",
};

const std::vector<std::string> kServerHints = {
    "проверьте интернет и доступность CDN",
    "online.php и servers.json оба недоступны на выбранном узле",
    "перезапустите лаунчер для выбора другого CDN",
};

const std::vector<std::string> kDownloadHints = {
    "проверьте интернет-соединение; отключите VPN/прокси, если CDN блокируется",
    "убедитесь, что на диске достаточно свободного места",
    "добавьте папку игры и лаунчер в исключения антивируса/файрвола",
    "попробуйте перезапустить лаунчер — он выберет другой CDN-узел",
};

const std::vector<std::string> kMd5Hints = {
    "файл повреждён при загрузке — попробуйте снова",
    "включите «Восстановить повреждённые файлы» в настройках",
    "проверьте стабильность интернета и отключите прокси",
};

const std::vector<std::string> kSignatureHints = {
    "список файлов на CDN не подписан ключом лаунчера, изменён или устарел",
    "попробуйте позже или перезапустите лаунчер — он выберет другой CDN-узел",
    "выберите другой регион CDN в настройках лаунчера",
    "если ошибка повторяется, сообщите администрации Zelvo Online",
};

const std::vector<std::string> kDiskHints = {
    "освободите место на диске с игрой",
    "или укажите папку на другом диске в настройках лаунчера",
};

const std::vector<std::string> kMoveHints = {
    "проверьте свободное место на устройстве",
    "и разрешение на доступ к файлам",
};

const std::vector<std::string> kLaunchHints = {
    "дождитесь завершения загрузки файлов и нажмите «Играть» снова",
    "включите «Восстановить повреждённые файлы» в настройках лаунчера",
    "проверьте, что папка игры существует и доступна для записи",
    "на PC: убедитесь, что gta_sa.exe не удалён антивирусом",
    "на Android: переустановите игру, если APK повреждён",
};

void log_hints(const std::string& tag, const std::vector<std::string>& hints) {
  for (const std::string& hint : hints) log_printf("%s hint: %s", tag.c_str(), hint.c_str());
  // An empty list leaves an empty hint, so take_failure_hint then returns an empty string.
  const std::string first = hints.empty() ? std::string() : hints.front();
  // Copied into the fixed per-thread buffer, which cuts a hint at 511 bytes; take_failure_hint
  // trims any character that was split.
  std::snprintf(failure_hint, sizeof failure_hint, "%s", first.c_str());
}

std::string take_failure_hint() {
  std::string hint = trim_cut_utf8(failure_hint);
  // Clearing the buffer makes a second call without a new log_hints return an empty string.
  failure_hint[0] = '\0';
  return hint;
}

void log_download_failure(const std::string& tag, const IHttpClient* client,
                          const std::string& url, const std::string& dest) {
  // With a null client, or one whose last_error is empty, no reason line is logged.
  log_download_failure(tag, client != nullptr ? client->last_error() : std::string(), url, dest);
}

void log_download_failure(const std::string& tag, const std::string& reason,
                          const std::string& url, const std::string& dest) {
  log_printf("%s: url=%s", tag.c_str(), url.c_str());
  log_printf("%s: dest=%s", tag.c_str(), dest.c_str());
  if (!reason.empty()) log_printf("%s: reason: %s", tag.c_str(), reason.c_str());
  log_hints(tag, kDownloadHints);
}

void log_md5_mismatch(const std::string& tag, const std::string& file,
                      const std::string& expected, const std::string& actual) {
  log_printf("%s: file=%s", tag.c_str(), file.c_str());
  log_printf("%s: expected md5=%s got=%s", tag.c_str(), expected.c_str(), actual.c_str());
  log_hints(tag, kMd5Hints);
}

}  // namespace zelvo::launcher
