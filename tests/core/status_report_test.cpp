/*
 * Table-driven checks of the status-report helpers: the speed and time-left meters, the capped
 * progress fraction and percent, the transfer and move detail texts, and the log lines for hints,
 * download failures and MD5 mismatches. The meters are stepped with explicit time points, so no
 * test waits on real time. Logged output is compared line by line through LogCapture.
 */
#include "core/status_report.hpp"

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_http_client.hpp"
#include "tests/support/log_capture.hpp"

namespace zelvo::launcher {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpClient;
using test::LogCapture;

// One MiB; the "МБ" figures in the expected texts are byte counts divided by this.
constexpr std::int64_t kMiB = 1048576;

TEST(SpeedMeterTest, ResamplesOnlyAfterThreeTenthsOfASecond) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  SpeedMeter meter;
  meter.start(t0);
  struct Step {
    std::chrono::nanoseconds at;
    std::int64_t bytes;
    double expected;
  };
  // Worked trace: at 300 ms, 3 MiB over 0.3 s gives 10 MiB/s. At 500 ms only 0.2 s has passed, so
  // 10 MiB/s is returned again. At 700 ms, (5−3) MiB over 0.4 s since the 300 ms sample gives 5
  // MiB/s.
  const std::vector<Step> steps = {
      {100ms, kMiB, 0.0},                    // too early: still the start value
      {299ms, 2 * kMiB, 0.0},                // just under the interval
      {300ms, 3 * kMiB, 3.0 * kMiB / 0.3},   // first sample, counted from the start
      {500ms, 9 * kMiB, 3.0 * kMiB / 0.3},   // 0.2 s later: previous speed shown again
      {700ms, 5 * kMiB, 2.0 * kMiB / 0.4},   // measured from the last sample, not the last call
  };
  for (const Step& step : steps) {
    EXPECT_DOUBLE_EQ(meter.sample(step.bytes, t0 + step.at), step.expected)
        << "at " << step.at.count() << " ns";
  }
}

TEST(StatusReportTest, PercentageOfTheCappedFraction) {
  struct Case {
    float fraction;
    float capped;
    int percent;
  };
  // Fractions are capped at 0.999, yet percent rounds to nearest: 0.125 gives 12.5, shown as 13,
  // and 0.999 gives 99.9, shown as 100.
  const std::vector<Case> cases = {
      {0.0f, 0.0f, 0},      {0.125f, 0.125f, 13}, {0.994f, 0.994f, 99},
      {0.999f, 0.999f, 100}, {1.0f, 0.999f, 100},  {1.7f, 0.999f, 100},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(capped_fraction(c.fraction), c.capped) << c.fraction;
    EXPECT_EQ(percent_of(capped_fraction(c.fraction)), c.percent) << c.fraction;
  }
}

TEST(StatusReportTest, TransferDetailWithAndWithoutTotal) {
  struct Case {
    std::int64_t done;
    float fraction;
    std::int64_t total;
    double speed;
    std::string expected;
  };
  // A total of 0 or −1 drops the percent and total, leaving done and speed. Done above the total,
  // or a fraction above 1, still shows 100%.
  const std::vector<Case> cases = {
      {3 * kMiB / 2, 0.0f, 0, kMiB / 2.0, "1.5 МБ  ·  0.5 МБ/с"},
      {3 * kMiB / 2, 0.0f, -1, 0.0, "1.5 МБ  ·  0.0 МБ/с"},
      {50 * kMiB, 0.5f, 100 * kMiB, 2.0 * kMiB, "50%  ·  50.0 / 100.0 МБ  ·  2.0 МБ/с"},
      {0, 0.0f, 10 * kMiB, 0.0, "0%  ·  0.0 / 10.0 МБ  ·  0.0 МБ/с"},
      {120 * kMiB, 0.999f, 100 * kMiB, 0.0, "100%  ·  120.0 / 100.0 МБ  ·  0.0 МБ/с"},
      {120 * kMiB, 1.2f, 100 * kMiB, 0.0, "100%  ·  120.0 / 100.0 МБ  ·  0.0 МБ/с"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_transfer_detail(c.done, c.fraction, c.total, c.speed), c.expected);
  }
}

TEST(StatusReportTest, TimeLeftText) {
  struct Case {
    double seconds;
    std::string expected;
  };
  // Seconds round up to a multiple of 5 (5.1 gives 10). Past 55 s the text switches to minutes
  // rounded up (61 s gives 2). Past 59 min it switches to hours, and 2 h 125 s gives "2 ч 3 мин".
  // Negative and NaN give an empty text; the value is capped at 100 h, infinity included.
  const std::vector<Case> cases = {
      {-1.0, ""},
      {0.0, "осталось ~5 с"},
      {0.2, "осталось ~5 с"},
      {5.0, "осталось ~5 с"},
      {5.1, "осталось ~10 с"},
      {55.0, "осталось ~55 с"},
      {55.5, "осталось ~1 мин"},
      {60.0, "осталось ~1 мин"},
      {61.0, "осталось ~2 мин"},
      {59 * 60.0, "осталось ~59 мин"},
      {59 * 60.0 + 1, "осталось ~1 ч"},
      {2 * 3600.0 + 125, "осталось ~2 ч 3 мин"},
      {1e12, "осталось ~100 ч"},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {std::numeric_limits<double>::infinity(), "осталось ~100 ч"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_time_left(c.seconds), c.expected) << c.seconds;
  // A fifth argument appends the time-left text; −1 adds nothing.
  EXPECT_EQ(format_transfer_detail(50 * kMiB, 0.5f, 100 * kMiB, 2.0 * kMiB, 25.0),
            "50%  ·  50.0 / 100.0 МБ  ·  2.0 МБ/с  ·  осталось ~25 с");
  EXPECT_EQ(format_transfer_detail(50 * kMiB, 0.5f, 100 * kMiB, 2.0 * kMiB, -1.0),
            "50%  ·  50.0 / 100.0 МБ  ·  2.0 МБ/с");
}

// Hidden at first and without a speed; afterwards it counts down with the
// time passed and moves only part of the way to a new estimate, once a second.
TEST(TimeLeftMeterTest, HiddenAtFirstThenSmoothed) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  TimeLeftMeter meter;
  meter.start(t0);
  struct Step {
    std::chrono::milliseconds at;
    std::int64_t remaining;
    double speed;
    double expected;
  };
  // Trace: at 3 s the first estimate is 100 MiB at 1 MiB/s, 100 s. At 4 s that becomes 99 after
  // counting down one second, which agrees with the new estimate. At 5 s it counts down to 98 and
  // moves 30% toward 38, giving 80. A fresh start at 10 s stays hidden for three seconds and shows
  // again at 13 s.
  const std::vector<Step> steps = {
      {1000ms, 100 * kMiB, 1.0 * kMiB, -1.0},  // the first seconds: hidden
      {2999ms, 100 * kMiB, 1.0 * kMiB, -1.0},
      {3000ms, 100 * kMiB, 1.0 * kMiB, 100.0},  // the first estimate as it is
      {3500ms, 10 * kMiB, 1.0 * kMiB, 100.0},   // within a second: unchanged
      {4000ms, 99 * kMiB, 1.0 * kMiB, 99.0},    // counted down, estimate agrees
      {5000ms, 38 * kMiB, 1.0 * kMiB, 98.0 + 0.3 * (38.0 - 98.0)},  // part of the way
      {5500ms, 38 * kMiB, 0.0, -1.0},           // speed unknown: hidden
      {6000ms, 40 * kMiB, 2.0 * kMiB, 20.0},    // shown again from a fresh estimate
      {7000ms, -1, 2.0 * kMiB, -1.0},           // no total: hidden
      {10000ms, 40 * kMiB, 2.0 * kMiB, -1.0},   // after a gap: hidden, starting over
      {11000ms, 40 * kMiB, 2.0 * kMiB, -1.0},
      {12000ms, 40 * kMiB, 2.0 * kMiB, -1.0},
      {13000ms, 40 * kMiB, 2.0 * kMiB, 20.0},
  };
  for (const Step& step : steps) {
    EXPECT_DOUBLE_EQ(meter.sample(step.remaining, step.speed, t0 + step.at), step.expected)
        << "at " << step.at.count() << " ms";
  }
}

TEST(StatusReportTest, MoveDetail) {
  // Moved bytes are shown in whole МБ; the total text is used as given.
  EXPECT_EQ(format_move_detail(0.25f, 512 * kMiB, "2.0 ГБ", "models/gta3.img"),
            "25%  ·  512 МБ / 2.0 ГБ  ·  models/gta3.img");
}

TEST(StatusReportTest, MoveDetailCutToItsBufferStaysValidUtf8) {
  std::string name;
  // 200 two-byte letters make a 400-byte name, well past the 255-byte limit on the detail.
  for (int i = 0; i < 200; ++i) name += "ж";
  const std::string detail = format_move_detail(0.5f, 0, "1 МБ", name);
  EXPECT_LE(detail.size(), 255u);
  EXPECT_GT(detail.size(), 250u);
  // Every "ж" is two bytes; a cut in the middle would leave a lone lead byte.
  EXPECT_NE(static_cast<unsigned char>(detail.back()), 0xD0);
  EXPECT_EQ(detail.substr(detail.size() - 2), "ж");
}

TEST(StatusReportTest, HintsOneLinePerHintWithTheTag) {
  LogCapture log;
  log_hints("launch fail", {"a", "b"});
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"launch fail hint: a", "launch fail hint: b"}));
}

// Builds the expected hint lines in the same "tag hint: text" form the log check compares against.
std::vector<std::string> hint_lines(const std::string& tag, const std::vector<std::string>& hints) {
  std::vector<std::string> lines;
  for (const std::string& h : hints) lines.push_back(tag + " hint: " + h);
  return lines;
}

TEST(StatusReportTest, DownloadFailureLinesWithAndWithoutReason) {
  const std::vector<std::string> download_hints = {
      "проверьте интернет-соединение; отключите VPN/прокси, если CDN блокируется",
      "убедитесь, что на диске достаточно свободного места",
      "добавьте папку игры и лаунчер в исключения антивируса/файрвола",
      "попробуйте перезапустить лаунчер — он выберет другой CDN-узел",
  };
  FakeHttpClient failed;
  // A failed GET leaves its reason on the client, and `log_download_failure` prints it as a
  // "reason:" line.
  failed.set_get_failure("https://cdn/x", "download https://cdn/x returned HTTP 404 (Not Found)");
  std::string body;
  failed.get("https://cdn/x", body, 15);
  // A client with no failed request, whose empty reason must add no line.
  FakeHttpClient clean;

  struct Case {
    const char* name;
    const IHttpClient* client;
    bool has_reason;
  };
  const std::vector<Case> cases = {
      {"reason", &failed, true}, {"empty reason", &clean, false}, {"no client", nullptr, false}};
  for (const Case& c : cases) {
    LogCapture log;
    // Expected order: url, dest, the reason if there is one, then the four download hints.
    log_download_failure("play", c.client, "https://cdn/x", "/games/z/x.img");
    std::vector<std::string> expected = {"play: url=https://cdn/x", "play: dest=/games/z/x.img"};
    if (c.has_reason) {
      expected.push_back("play: reason: download https://cdn/x returned HTTP 404 (Not Found)");
    }
    for (const std::string& line : hint_lines("play", download_hints)) expected.push_back(line);
    EXPECT_EQ(log.lines(), expected) << c.name;
  }
}

TEST(StatusReportTest, Md5MismatchLines) {
  LogCapture log;
  // Logs a file line, an expected/got line, then three hints of its own.
  log_md5_mismatch("update", "/opt/zelvo/update.bin", "aa", "bb");
  std::vector<std::string> expected = {"update: file=/opt/zelvo/update.bin",
                                       "update: expected md5=aa got=bb"};
  for (const std::string& line :
       hint_lines("update", {"файл повреждён при загрузке — попробуйте снова",
                             "включите «Восстановить повреждённые файлы» в настройках",
                             "проверьте стабильность интернета и отключите прокси"})) {
    expected.push_back(line);
  }
  EXPECT_EQ(log.lines(), expected);
}

}  // namespace
}  // namespace zelvo::launcher
