/*
 * Tests the logger. log_init opens its file, truncating or appending, and each log_printf writes
 * one printf-formatted, escaped message of at most 2047 bytes in two places: to the file, stamped
 * with milliseconds and "[info]", and to a process-wide buffer of the last 600 lines, stamped with
 * seconds and numbered. Helpers split file or buffer text into lines and strip the stamps with
 * regexes, so tests compare only messages. Because the buffer outlives each test, tests check its
 * last entries. Also covered are line-number queries, keeping the previous run's log, and reading
 * a log's tail.
 */
#include "app/log.hpp"

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "app/os.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace zelvo::launcher {
namespace {

using test::LogCapture;
using test::read_text_file;
using test::TempDir;
using test::write_text_file;

// getline yields no empty last entry for text ending in '\n' and still returns an unterminated
// last line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The file's lines end in CR LF on Windows and in LF elsewhere; the recent
// lines always in LF.
std::vector<std::string> split_file_lines(const std::string& text) {
  const std::string eol = test::kWindows ? "\r\n" : "\n";
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Unlike split_lines, text left without a line end fails the test, because every file line must
  // end in eol.
  while (start < text.size()) {
    const std::size_t end = text.find(eol, start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated log line: " << text.substr(start);
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + eol.size();
  }
  return lines;
}

// "[HH:MM:SS.mmm] [info] " in the file, "[HH:MM:SS] " in the recent lines.
const std::regex kFileLine(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[info\] (.*))");
const std::regex kRecentLine(R"(\[\d\d:\d\d:\d\d\] (.*))");

// Returns capture group 1 of each line; a line not matching is reported and skipped so that the
// other comparisons still run.
std::vector<std::string> messages(const std::vector<std::string>& lines, const std::regex& format) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::smatch match;
    if (!std::regex_match(line, match, format)) {
      ADD_FAILURE() << "malformed log line: " << line;
      continue;
    }
    out.push_back(match[1]);
  }
  return out;
}

std::vector<std::string> file_messages(const std::string& path) {
  return messages(split_file_lines(read_text_file(path)), kFileLine);
}

// Reads the whole buffer, lines of earlier tests included.
std::vector<std::string> recent_messages() { return messages(split_lines(log_recent_text()), kRecentLine); }

class LogFile : public ::testing::Test {
 protected:
  TempDir dir_;
  // dir_ is declared first, so it is built before this initializer calls dir_.file.
  std::string path_ = dir_.file("launcher.log");
};

TEST_F(LogFile, InitTruncatesTheFileAndWritesOneLinePerMessage) {
  // Left from a "previous run" so the test can show that log_init with false truncates.
  write_text_file(path_, "a line of the previous run\n");
  log_init(path_, false);
  log_printf("play: host=%s tag=%s restore=%d", "cdn.example", "pc", 1);
  log_printf("launcher start (pc), exe_dir=%s", "/opt/zelvo");

  const std::string text = read_text_file(path_);
  EXPECT_EQ(text.find("previous run"), std::string::npos);
  EXPECT_EQ(file_messages(path_), (std::vector<std::string>{"play: host=cdn.example tag=pc restore=1",
                                                            "launcher start (pc), exe_dir=/opt/zelvo"}));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');

  const std::vector<std::string> recent = recent_messages();
  // ASSERT_GE because the buffer also holds earlier tests' lines; only the last two belong to this
  // test.
  ASSERT_GE(recent.size(), 2u);
  EXPECT_EQ(recent[recent.size() - 2], "play: host=cdn.example tag=pc restore=1");
  EXPECT_EQ(recent.back(), "launcher start (pc), exe_dir=/opt/zelvo");
}

TEST_F(LogFile, AppendModeKeepsTheEarlierLines) {
  // Written in the file format and line end the file uses, so split_file_lines and kFileLine
  // accept it.
  write_text_file(path_, std::string("[00:00:00.000] [info] earlier") + (test::kWindows ? "\r\n" : "\n"));
  log_init(path_, true);
  log_printf("later");
  EXPECT_EQ(file_messages(path_), (std::vector<std::string>{"earlier", "later"}));
}

TEST_F(LogFile, BracesAndPercentSignsAreWrittenVerbatim) {
  log_init(path_, false);
  // Passed as an argument, not as the format, so every brace and percent sequence must reach the
  // file unchanged.
  const char* tricky = "{} {0} {:>10} 100% %s %d %% }{";
  log_printf("%s", tricky);
  // As the format, "%%" becomes "%" while "{}" stays, so only printf-style formatting applies.
  log_printf("progress 50%% {}");
  const std::vector<std::string> expected = {tricky, "progress 50% {}"};
  EXPECT_EQ(file_messages(path_), expected);
  const std::vector<std::string> recent = recent_messages();
  ASSERT_GE(recent.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(recent.end() - 2, recent.end()), expected);
}

TEST_F(LogFile, LongMessagesAreCutAt2047Bytes) {
  log_init(path_, false);
  log_printf("%s", std::string(5000, 'x').c_str());
  // The cut falls inside the two bytes of "Ж" and keeps its first byte only.
  log_printf("%s", (std::string(2046, 'a') + "Жzz").c_str());
  // Exactly 2047 bytes is at the limit and is kept whole.
  log_printf("%s", std::string(2047, 'b').c_str());

  // The second message is 2046 'a' plus one byte: 2047 bytes.
  const std::vector<std::string> expected = {std::string(2047, 'x'), std::string(2046, 'a') + "\xD0",
                                             std::string(2047, 'b')};
  EXPECT_EQ(file_messages(path_), expected);
  const std::vector<std::string> recent = recent_messages();
  ASSERT_GE(recent.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(recent.end() - 3, recent.end()), expected);
}

// A value from the CDN or a file cannot start a line of its own: a manifest
// path holding a line feed must not forge an "ERROR:" line.
TEST_F(LogFile, ControlCharactersInValuesAreEscaped) {
  log_init(path_, false);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\nERROR: forged", "a\\nERROR: forged"},
      {"cr\rlf\r\n", "cr\\rlf\\r\\n"},
      {"tab\tbell\x07" "esc\x1B[31mdel\x7F", "tab\\tbell\\x07esc\\x1B[31mdel\\x7F"},
      {"nel\xC2\x85" "c1\xC2\x9F" "nbsp\xC2\xA0", "nel\\u0085c1\\u009Fnbsp\xC2\xA0"},
      {"ls\xE2\x80\xA8ps\xE2\x80\xA9" "dash\xE2\x80\x94",
       "ls\\u2028ps\\u2029dash\xE2\x80\x94"},
      {"Жук \\ back\\slash", "Жук \\ back\\slash"},
  };
  std::vector<std::string> expected;
  for (const auto& [value, escaped] : cases) {
    log_printf("play: skip unsafe path %s", value.c_str());
    expected.push_back("play: skip unsafe path " + escaped);
  }
  EXPECT_EQ(file_messages(path_), expected);
  const std::vector<std::string> recent = recent_messages();
  ASSERT_GE(recent.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(recent.end() - static_cast<long>(expected.size()), recent.end()),
            expected);
}

TEST(LogRecent, KeepsTheLast600LinesOldestFirst) {
  for (int i = 1; i <= 601; ++i) log_printf("servers: line %d", i);
  const std::vector<std::string> recent = recent_messages();
  ASSERT_EQ(recent.size(), 600u);
  EXPECT_EQ(recent.front(), "servers: line 2");
  EXPECT_EQ(recent.back(), "servers: line 601");
  const std::string text = log_recent_text();
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

TEST(LogRecent, LinesFromANumberSayWhetherAllOfThemAreStillThere) {
  // The number the next logged line will get; the check below shows each log_printf advances it by
  // one.
  const std::uint64_t first = log_next_line_number();
  for (int i = 0; i < 3; ++i) log_printf("servers: numbered %d", i);
  EXPECT_EQ(log_next_line_number(), first + 3);

  struct Case {
    std::uint64_t from;
    std::vector<std::string> lines;
  };
  // Asking from the next number or beyond gives no lines and still counts as complete.
  const Case cases[] = {
      {first, {"servers: numbered 0", "servers: numbered 1", "servers: numbered 2"}},
      {first + 2, {"servers: numbered 2"}},
      {first + 3, {}},
      {first + 50, {}},
  };
  for (const Case& c : cases) {
    bool complete = false;
    const std::vector<std::string> lines = log_recent_lines_from(c.from, complete);
    EXPECT_TRUE(complete) << c.from - first;
    EXPECT_EQ(messages(lines, kRecentLine), c.lines) << c.from - first;
  }

  // 3 + 598 = 601 lines since first, so the line numbered first has left the 600-line buffer:
  // complete turns false, and the lines start at first + 1.
  for (int i = 0; i < 598; ++i) log_printf("servers: filler %d", i);
  bool complete = true;
  const std::vector<std::string> lines = log_recent_lines_from(first, complete);
  EXPECT_FALSE(complete) << "line 0 of the three scrolled out";
  ASSERT_EQ(lines.size(), 600u);
  EXPECT_EQ(messages({lines.front()}, kRecentLine).front(), "servers: numbered 1");
}

// An assertion that a line is absent must not pass because the capture lost
// its lines to the buffer's limit.
TEST(LogCaptureTest, ReadingLinesThatScrolledOutFailsTheTest) {
  LogCapture log;
  log_printf("servers: before the flood");
  EXPECT_TRUE(log.has("servers: before the flood"));
  for (int i = 0; i < 600; ++i) log_printf("servers: filler %d", i);
  // After 600 fillers the earlier line is gone, so contains must raise exactly one nonfatal
  // failure naming the buffer, not quietly return false.
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(log.contains("servers: before the flood")),
                          "left the recent-lines buffer");
}

// Both threads log at once; every line arrives whole, each thread's lines keep
// their order, and file and buffer agree on the interleaving.
TEST_F(LogFile, TwoThreadsLoggingAtOnceKeepLinesWholeAndInTheSameOrder) {
  log_init(path_, false);
  constexpr int kPerThread = 300;
  auto writer = [](const char* area) {
    for (int i = 0; i < kPerThread; ++i) {
      log_printf("%s: step=%d payload=%s", area, i, "{}%-0123456789abcdefghijklmnopqrstuvwxyz");
    }
  };
  std::thread ui(writer, "ui");
  std::thread worker(writer, "play");
  ui.join();
  worker.join();

  const std::vector<std::string> in_file = file_messages(path_);
  // 2 * 300 = 600 lines, which is the buffer's capacity, so the whole buffer must equal the file
  // with nothing from earlier tests left.
  ASSERT_EQ(in_file.size(), 2u * kPerThread);
  EXPECT_EQ(recent_messages(), in_file);

  int next_ui = 0;
  int next_play = 0;
  const std::regex line(R"((ui|play): step=(\d+) payload=\{\}%-0123456789abcdefghijklmnopqrstuvwxyz)");
  for (const std::string& message : in_file) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(message, match, line)) << message;
    // Steps are checked per area, so each thread's 0 to 299 must appear in order whatever the
    // interleaving.
    int& next = match[1] == "ui" ? next_ui : next_play;
    EXPECT_EQ(std::stoi(match[2]), next) << message;
    next = std::stoi(match[2]) + 1;
  }
  EXPECT_EQ(next_ui, kPerThread);
  EXPECT_EQ(next_play, kPerThread);
}

// A log path that cannot be opened, even by root: its folder is a regular file.
TEST_F(LogFile, UnopenableFileKeepsLoggingIntoTheRecentLines) {
  log_init(path_, false);
  log_printf("first run line");
  // A regular file named as a folder, so the path through it below cannot be opened.
  write_text_file(dir_.file("not-a-folder"), "x");

  log_init(dir_.file("not-a-folder/launcher.log"), false);
  log_printf("after failed init %d", 7);

  EXPECT_EQ(recent_messages().back(), "after failed init 7");
  // The earlier logger was dropped, so its file gets nothing more.
  EXPECT_EQ(file_messages(path_), std::vector<std::string>{"first run line"});
}

// The previous run's log stays as launcher.log.1 for the player to send
// after a restart; the one before it goes.
TEST_F(LogFile, ThePreviousRunsLogIsKeptAsDotOne) {
  std::string error;
  // With no log present, keeping succeeds and creates no ".1".
  EXPECT_TRUE(keep_previous_log(path_, error)) << "no log yet: nothing to keep";
  EXPECT_FALSE(test::path_exists(previous_log_path(path_)));

  write_text_file(path_, "the run before last\n");
  ASSERT_TRUE(keep_previous_log(path_, error)) << error;
  write_text_file(path_, "the last run\n");
  // The second keep replaces the earlier ".1", and the log itself is moved away.
  ASSERT_TRUE(keep_previous_log(path_, error)) << error;
  EXPECT_EQ(previous_log_path(path_), path_ + ".1");
  EXPECT_EQ(read_text_file(path_ + ".1"), "the last run\n");
  EXPECT_FALSE(test::path_exists(path_));

  // A folder in the way: the reason is told and the log stays where it is.
  write_text_file(path_, "this run\n");
  ASSERT_TRUE(delete_file(path_ + ".1"));
  // A non-empty folder at ".1" blocks the move.
  create_directories(path_ + ".1/inside");
  EXPECT_FALSE(keep_previous_log(path_, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(read_text_file(path_), "this run\n");
}

TEST_F(LogFile, TheTailOfALogFileIsItsLastLines) {
  struct Case {
    const char* name;
    std::string content;
    std::size_t max_lines;
    std::string tail;
  };
  std::string big;
  // Grows past kLogTailBytes by at least 4096 bytes, so the part read must start mid-file.
  for (int i = 0; big.size() < static_cast<std::size_t>(kLogTailBytes) + 4096; ++i) {
    big += "[10:00:00.000] [info] line " + std::to_string(i) + "\n";
  }
  // Starting at size() - 2 skips the final '\n' and finds the one before it, so last_start is
  // where the last line begins.
  const std::size_t last_start = big.rfind('\n', big.size() - 2) + 1;
  const std::vector<Case> cases = {
      {"fewer lines than asked", "one\ntwo\n", 600, "one\ntwo\n"},
      {"the last of more", "one\ntwo\nthree\n", 2, "two\nthree\n"},
      {"no final line end", "one\ntwo", 600, "one\ntwo\n"},
      {"Windows line ends", "one\r\ntwo\r\n", 600, "one\ntwo\n"},
      {"empty", "", 600, ""},
      {"larger than the part read", big, 1, big.substr(last_start)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text_file(path_, c.content);
    // Preset to show that the tail replaces the string, not appends to it.
    std::string tail = "stale";
    ASSERT_TRUE(read_log_tail(path_, c.max_lines, tail));
    EXPECT_EQ(tail, c.tail);
  }
  // Of a file larger than the part read, no cut line comes first.
  write_text_file(path_, big);
  std::string tail;
  ASSERT_TRUE(read_log_tail(path_, 1000000, tail));
  // The tail begins with a whole line; the line cut by the read limit is dropped.
  EXPECT_EQ(tail.rfind("[10:00:00.000] [info] line ", 0), 0u);
  EXPECT_LE(tail.size(), static_cast<std::size_t>(kLogTailBytes));
  // The tail is a true suffix of the file, shorter than it.
  EXPECT_TRUE(big.size() > tail.size() && big.compare(big.size() - tail.size(), tail.size(), tail) == 0);

  EXPECT_FALSE(read_log_tail(dir_.file("missing.log"), 600, tail));
  // A folder, like a missing file, gives false.
  EXPECT_FALSE(read_log_tail(dir_.path(), 600, tail)) << "a folder";
}

}  // namespace
}  // namespace zelvo::launcher
