#include "app/log.hpp"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>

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
};

// Never destroyed: a thread or a static destructor may still log during exit.
// Every line is flushed already, so nothing is lost.
LogState& state() {
  static LogState* instance = new LogState;
  return *instance;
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

void log_printf(const char* format, ...) {
  char message[kMessageBuffer];
  va_list args;
  va_start(args, format);
  if (std::vsnprintf(message, sizeof message, format, args) < 0) message[0] = '\0';
  va_end(args);

  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file) {
    try {
      s.file->info("{}", message);
    } catch (const std::exception&) {
      // spdlog reports its own write errors; a log call never fails the caller.
    }
  }
  const std::tm local = local_time(std::time(nullptr));
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "[%H:%M:%S] ", &local);
  s.recent.emplace_back(std::string(stamp) + message);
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

}  // namespace zelvo::launcher
