// The flows' progress reporters: what each shows, and that none writes once
// the user cancelled.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/flows/play_downloads.hpp"
#include "core/flows/run_pending_move.hpp"
#include "core/flows/run_self_update.hpp"
#include "core/status_report.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_job_context.hpp"
#include "tests/support/fake_platform.hpp"

namespace zelvo::launcher {
namespace {

class ProgressReportTest : public ::testing::Test {
 protected:
  test::FakeHttpClient client_;
  test::FakePlatform platform_;
  test::FakeJobContext job_{client_, platform_};
};

TEST_F(ProgressReportTest, ReportersStopWithoutWritingOnceCancelled) {
  job_.set_status(CorePhase::Downloading, "before", 0.2f, "d");
  job_.cancel();
  std::atomic<int> notified{0};
  job_.set_change_listener([&] { ++notified; });

  TransferCounters counters;
  counters.planned = 100;
  EXPECT_FALSE(report_update_progress(job_, counters, 10));
  EXPECT_FALSE(report_download_progress(job_, counters, 10));
  EXPECT_FALSE(report_move_progress(job_, 10, 100, "1 МБ", "a"));

  const CoreStatus s = job_.snapshot();
  EXPECT_EQ(s.message, "before");
  EXPECT_FLOAT_EQ(s.progress, 0.2f);
  EXPECT_EQ(s.detail, "d");
  EXPECT_EQ(notified.load(), 0);
}

// The fraction is received over total and stays below 1 while sizes are known; a total of zero or
// below gives no fraction, and then the detail shows only the bytes received.
TEST_F(ProgressReportTest, UpdateProgressFractionAndDetail) {
  struct Case {
    std::int64_t received;
    std::int64_t total;
    float progress;
    std::string detail_prefix;
  };
  // 512 KiB of 1 MiB gives 0.5 and "50%". 2 MiB of 1 MiB is held at 0.999 although the text reads
  // 100%. 1572864 bytes is 1.5 × 1048576, hence "1.5 МБ" when the total is unknown.
  const std::vector<Case> cases = {
      {512 * 1024, 1048576, 0.5f, "50%  ·  0.5 / 1.0 МБ  ·  "},
      {2097152, 1048576, 0.999f, "100%  ·  2.0 / 1.0 МБ  ·  "},
      {1572864, -1, 0.0f, "1.5 МБ  ·  "},
      {1572864, 0, 0.0f, "1.5 МБ  ·  "},
  };
  for (const Case& c : cases) {
    TransferCounters counters;
    counters.planned = c.total;
    // `planned` carries the expected total, and the received byte count is passed on its own.
    ASSERT_TRUE(report_update_progress(job_, counters, c.received));
    const CoreStatus s = job_.snapshot();
    EXPECT_EQ(s.phase, CorePhase::Downloading);
    EXPECT_EQ(s.message, "Загружаем обновление лаунчера...");
    EXPECT_FLOAT_EQ(s.progress, c.progress) << c.received << "/" << c.total;
    // An `rfind` at position 0 is a prefix test. The speed that follows varies from run to run, so
    // only the prefix is compared.
    EXPECT_EQ(s.detail.rfind(c.detail_prefix, 0), 0u) << s.detail;
    // In UTF-8 each Cyrillic letter takes two bytes, so " МБ/с" is 1 + 4 + 1 + 2 = 8 bytes long.
    EXPECT_EQ(s.detail.substr(s.detail.size() - 8), " МБ/с") << s.detail;
  }
}

// Known sizes give the fraction as completed plus current bytes over planned. With nothing
// planned, the reporter falls back to the per-file fraction.
TEST_F(ProgressReportTest, PlayDownloadProgressCountsFinishedFilesAndFallsBack) {
  struct Case {
    std::int64_t completed;
    std::int64_t planned;
    float file_fraction;
    std::int64_t current;
    float progress;
    std::string detail_prefix;
  };
  // In the first case 1 MiB done plus 1 MiB current is 2 of 4 MiB, giving 0.5. In the second, 4
  // MiB plus 1 byte exceeds the plan and is held at 0.999, with the 0.9 file fraction unused. In
  // the third, planned 0 makes the file fraction 0.25 the progress, while the detail still sums 1
  // MiB and 512 KiB to 1.5 МБ.
  const std::vector<Case> cases = {
      {1048576, 4194304, 0.0f, 1048576, 0.5f, "50%  ·  2.0 / 4.0 МБ  ·  "},
      {4194304, 4194304, 0.9f, 1, 0.999f, "100%  ·  4.0 / 4.0 МБ  ·  "},
      {1048576, 0, 0.25f, 524288, 0.25f, "1.5 МБ  ·  "},
  };
  for (const Case& c : cases) {
    TransferCounters counters;
    counters.completed = c.completed;
    counters.planned = c.planned;
    counters.file_fraction = c.file_fraction;
    counters.speed.start(std::chrono::steady_clock::now());
    ASSERT_TRUE(report_download_progress(job_, counters, c.current));
    const CoreStatus s = job_.snapshot();
    EXPECT_EQ(s.phase, CorePhase::Downloading);
    EXPECT_EQ(s.message, "Загружаем файлы...");
    EXPECT_FLOAT_EQ(s.progress, c.progress);
    EXPECT_EQ(s.detail.rfind(c.detail_prefix, 0), 0u) << s.detail;
  }
}

TEST_F(ProgressReportTest, MoveProgressFractionAndDetail) {
  // 256 MiB of 1024 MiB is 0.25. The caller passes the total already formatted ("1.0 ГБ"), while
  // the reporter formats the moved amount itself.
  ASSERT_TRUE(report_move_progress(job_, 256 * 1048576LL, 1024 * 1048576LL, "1.0 ГБ", "a.img"));
  CoreStatus s = job_.snapshot();
  EXPECT_EQ(s.phase, CorePhase::MovingFiles);
  EXPECT_EQ(s.message, "Перемещаем файлы игры...");
  EXPECT_FLOAT_EQ(s.progress, 0.25f);
  EXPECT_EQ(s.detail, "25%  ·  256 МБ / 1.0 ГБ  ·  a.img");

  // A total of 0 gives progress 0 and "0%" instead of a division. The moved 5 MiB is still shown.
  ASSERT_TRUE(report_move_progress(job_, 5 * 1048576LL, 0, "0 МБ", "b.img"));
  s = job_.snapshot();
  EXPECT_FLOAT_EQ(s.progress, 0.0f);
  EXPECT_EQ(s.detail, "0%  ·  5 МБ / 0 МБ  ·  b.img");
}

}  // namespace
}  // namespace zelvo::launcher
