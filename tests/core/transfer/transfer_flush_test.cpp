// The order of the disk calls behind each file the engine puts in place:
// its partial download is flushed before it is renamed over the old file,
// whichever of the flushing threads does it. This executable watches the
// calls by defining fdatasync and rename itself (they win over the C
// library's), so it runs alone, on Linux.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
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

struct DiskCall {
  bool rename = false;  // else a flush
  std::string path;     // flushed, or renamed from
  std::string to;
};

std::atomic<bool> watching{false};
std::mutex calls_mutex;
std::vector<DiskCall> calls;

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

extern "C" int fdatasync(int fd) {
  using Real = int (*)(int);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fdatasync"));
  const int result = real(fd);
  if (result == 0) note(DiskCall{false, path_of(fd), ""});
  return result;
}

extern "C" int rename(const char* from, const char* to) {
  using Real = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "rename"));
  // Noted before it happens: a flush noted after it would be too late.
  note(DiskCall{true, from, to});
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
  watching.store(true);
  const TransferReport report = run_transfers(http, b, settings);
  watching.store(false);
  ASSERT_EQ(report.first_failure, SIZE_MAX);

  std::lock_guard<std::mutex> lock(calls_mutex);
  for (const TransferFile& file : b.files) {
    const std::string part = partial_path(game, file.path);
    const std::string local = game + "/" + file.path;
    std::size_t flushed = calls.size();
    std::size_t renamed = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (!calls[i].rename && calls[i].path == part && flushed == calls.size()) flushed = i;
      if (calls[i].rename && calls[i].path == part && calls[i].to == local) renamed = i;
    }
    ASSERT_LT(renamed, calls.size()) << file.path << " was never renamed into place";
    EXPECT_LT(flushed, renamed) << file.path << " was renamed before it was flushed";
    EXPECT_NE(test::read_text_file(local), "old") << file.path;
  }
}

}  // namespace
}  // namespace zelvo::launcher
