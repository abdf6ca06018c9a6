// The order of the disk calls behind each file the engine puts in place:
// its partial download is flushed after its last write and before it is
// renamed over the old file, by a flush of its own or of the whole file
// system, whichever of the flushing threads does it. This executable watches
// the calls by defining write, fdatasync, syncfs and rename itself (they win
// over the C library's), so it runs alone, on Linux.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/transfer/transfer_engine.hpp"
#include "files/file_digest.hpp"
#include "files/partial_downloads.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"

namespace {

enum class Disk { Write, Flush, FlushAll, Rename };

struct DiskCall {
  Disk kind = Disk::Write;
  std::string path;  // written, flushed or renamed from
  std::string to;
};

std::atomic<bool> watching{false};
std::mutex calls_mutex;
std::vector<DiskCall> calls;

// The flushes wait until this many fetches have started, so that verified
// files pile up behind them and the flushing threads take several at once.
std::mutex gate_mutex;
std::condition_variable gate_opened;
int fetches_started = 0;
int flushes_wait_for = 0;

void wait_at_gate() {
  std::unique_lock<std::mutex> lock(gate_mutex);
  gate_opened.wait_for(lock, std::chrono::seconds(20),
                       [] { return fetches_started >= flushes_wait_for; });
}

void note(DiskCall call) {
  if (!watching.load()) return;
  std::lock_guard<std::mutex> lock(calls_mutex);
  calls.push_back(std::move(call));
}

std::string path_of(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using Real = ssize_t (*)(int, const void*, size_t);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "write"));
  const ssize_t written = real(fd, data, size);
  if (written > 0 && watching.load()) note(DiskCall{Disk::Write, path_of(fd), ""});
  return written;
}

extern "C" int fdatasync(int fd) {
  using Real = int (*)(int);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fdatasync"));
  if (watching.load()) wait_at_gate();
  const int result = real(fd);
  if (result == 0) note(DiskCall{Disk::Flush, path_of(fd), ""});
  return result;
}

extern "C" int syncfs(int fd) {
  using Real = int (*)(int);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "syncfs"));
  if (watching.load()) wait_at_gate();
  const int result = real(fd);
  if (result == 0) note(DiskCall{Disk::FlushAll, "", ""});
  return result;
}

extern "C" int rename(const char* from, const char* to) {
  using Real = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "rename"));
  // Noted before it happens: a flush noted after it would be too late.
  note(DiskCall{Disk::Rename, from, to});
  return real(from, to);
}

namespace zelvo::launcher {
namespace {

using test::FakeHttpClient;

TEST(TransferFlushTest, EveryFileIsFlushedBeforeItIsRenamedIntoPlace) {
  test::TempDir dir;
  const std::string game = std::filesystem::canonical(test::fs_path(dir.file(""))).string() + "/game";
  std::filesystem::create_directories(game);
  FakeHttpClient http;
  http.set_chunk_size(4096);
  http.set_hook([](const FakeHttpClient::Call&) {
    std::lock_guard<std::mutex> lock(gate_mutex);
    ++fetches_started;
    gate_opened.notify_all();
  });
  TransferBatch b;
  b.folder = game;
  for (int i = 0; i < 40; ++i) {
    const std::string path = "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin";
    const std::string content(1000 + static_cast<std::size_t>(i), static_cast<char>('a' + i % 26));
    http.set_download("https://cdn.test/files/" + path, content);
    b.files.push_back(
        TransferFile{path, md5_hex(content), static_cast<std::int64_t>(content.size()), {}, ""});
    // Each replaces an older file.
    test::write_text_file(game + "/" + path, "old");
  }
  b.source.base = "https://cdn.test/files";
  b.make_parent_folder = [](const std::string& file) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    return true;
  };
  TransferSettings settings;
  settings.at_once = 4;
  flushes_wait_for = static_cast<int>(b.files.size());
  watching.store(true);
  const TransferReport report = run_transfers(http, b, settings);
  watching.store(false);
  ASSERT_EQ(report.first_failure, SIZE_MAX);

  std::lock_guard<std::mutex> lock(calls_mutex);
  for (const TransferFile& file : b.files) {
    const std::string part = partial_path(game, file.path);
    const std::string local = game + "/" + file.path;
    std::size_t written = calls.size();
    std::size_t renamed = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].kind == Disk::Write && calls[i].path == part) written = i;
      if (calls[i].kind == Disk::Rename && calls[i].path == part && calls[i].to == local) {
        renamed = i;
      }
    }
    ASSERT_LT(renamed, calls.size()) << file.path << " was never renamed into place";
    ASSERT_LT(written, renamed) << file.path << " was never written before its rename";
    const auto flushed = std::find_if(
        calls.begin() + static_cast<std::ptrdiff_t>(written),
        calls.begin() + static_cast<std::ptrdiff_t>(renamed), [&part](const DiskCall& call) {
          return call.kind == Disk::FlushAll || (call.kind == Disk::Flush && call.path == part);
        });
    EXPECT_NE(flushed, calls.begin() + static_cast<std::ptrdiff_t>(renamed))
        << file.path << " was renamed before it was flushed";
    EXPECT_NE(test::read_text_file(local), "old") << file.path;
  }
  // The files that waited together went in with one flush of the file system.
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                          [](const DiskCall& call) { return call.kind == Disk::FlushAll; }));
}

}  // namespace
}  // namespace zelvo::launcher
