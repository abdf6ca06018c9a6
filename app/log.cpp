#include "app/log.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "app/os.hpp"

namespace zelvo::launcher {
namespace {

constexpr std::size_t kMessageBuffer = 2048;
constexpr std::size_t kRecentLines = 600;

// spdlog formats, the file is opened through the OS layer (a UTF-8 name
// reaches Windows as UTF-16). Each line is written at once, unbuffered, so
// the file is complete at any moment. Single-threaded: the log mutex
// already serialises every call.
class OsFileSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  OsFileSink(const std::string& path, bool truncate) {
    if (!file_.open_write(path, !truncate)) {
      throw spdlog::spdlog_ex("cannot open log file " + path + ": " + last_os_error_text());
    }
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (!file_.write(line.data(), line.size())) {
      throw spdlog::spdlog_ex("cannot write the log file: " + last_os_error_text());
    }
  }
  void flush_() override {}

 private:
  File file_;
};

struct LogState {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> file;
  std::deque<std::string> recent;
  // Number of lines logged so far; recent.back() is line next_line - 1.
  std::uint64_t next_line = 0;
};

// Never destroyed: a thread or a static destructor may still log during exit.
// Every line is flushed already, so nothing is lost.
LogState& state() {
  static LogState* instance = new LogState;
  return *instance;
}

// Values come from the CDN and from files: a line feed in one would start a
// line of its own (a forged "ERROR: ..." in the file and the logs view), other
// controls would hide text. They are written as escapes: C0 controls and DEL,
// the C1 controls and the Unicode line and paragraph separators.
std::string escape_controls(const char* message) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = message; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    const auto next = static_cast<unsigned char>(p[1]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += "\\u00";
      out += kHex[next >> 4];
      out += kHex[next & 0x0F];
      ++p;
    } else if (c == 0xE2 && next == 0x80 && (p[2] == '\xA8' || p[2] == '\xA9')) {
      out += p[2] == '\xA8' ? "\\u2028" : "\\u2029";
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

void log_init(const std::string& path, bool append) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.file.reset();
  try {
    auto sink = std::make_shared<OsFileSink>(path, !append);
    auto logger = std::make_shared<spdlog::logger>("zelvo-launcher", std::move(sink));
    logger->set_pattern("[%H:%M:%S.%e] [%l] %v", spdlog::pattern_time_type::local);
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    s.file = std::move(logger);
  } catch (const std::exception&) {
    // The file cannot be opened: the run goes on with the in-memory lines only.
    s.file.reset();
  }
}

std::string previous_log_path(const std::string& path) { return path + ".1"; }

bool keep_previous_log(const std::string& path, std::string& error) {
  if (!file_exists(path)) return true;
  return replace_file(path, previous_log_path(path), error);
}

bool read_log_tail(const std::string& path, std::size_t max_lines, std::string& text) {
  File file;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  if (!file_stat(path, size, mtime) || !file.open_read(path)) return false;
  const std::int64_t start = size > kLogTailBytes ? size - kLogTailBytes : 0;
  if (start > 0 && !file.seek(start)) return false;
  std::string data;
  char buffer[64 * 1024];
  // Bounded also when the file grows while it is read.
  while (static_cast<std::int64_t>(data.size()) < kLogTailBytes) {
    const std::int64_t n = file.read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t from = 0;
  // A cut first line is left out.
  if (start > 0) {
    const std::size_t line_end = data.find('\n');
    from = line_end == std::string::npos ? data.size() : line_end + 1;
  }
  std::deque<std::string_view> lines;
  const std::string_view rest = std::string_view(data).substr(from);
  for (std::size_t at = 0; at < rest.size();) {
    const std::size_t line_end = std::min(rest.find('\n', at), rest.size());
    lines.push_back(rest.substr(at, line_end - at));
    if (lines.size() > max_lines) lines.pop_front();
    at = line_end + 1;
  }
  text.clear();
  for (std::string_view line : lines) {
    // Windows writes CR LF; the view shows lines.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text.append(line);
    text += '\n';
  }
  return true;
}

void log_printf(const char* format, ...) {
  char message[kMessageBuffer];
  va_list args;
  va_start(args, format);
  if (std::vsnprintf(message, sizeof message, format, args) < 0) message[0] = '\0';
  va_end(args);
  const std::string text = escape_controls(message);

  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file) {
    try {
      s.file->info("{}", text);
    } catch (const std::exception&) {
      // spdlog reports its own write errors; a log call never fails the caller.
    }
  }
  const std::tm local = local_time(std::time(nullptr));
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "[%H:%M:%S] ", &local);
  s.recent.emplace_back(std::string(stamp) + text);
  ++s.next_line;
  if (s.recent.size() > kRecentLines) s.recent.pop_front();
}

std::string log_recent_text() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::string text;
  text.reserve(s.recent.size() * 64);
  for (const std::string& line : s.recent) {
    text += line;
    text += '\n';
  }
  return text;
}

std::uint64_t log_next_line_number() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.next_line;
}

std::vector<std::string> log_recent_lines_from(std::uint64_t first, bool& complete) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  const std::uint64_t oldest = s.next_line - s.recent.size();
  complete = first >= oldest;
  if (first >= s.next_line) return {};
  const auto skip = static_cast<std::ptrdiff_t>(complete ? first - oldest : 0);
  return std::vector<std::string>(s.recent.begin() + skip, s.recent.end());
}

}  // namespace zelvo::launcher
