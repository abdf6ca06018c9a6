// A disk that fills during a Play, made real: a 256 KiB tmpfs as the game
// folder, mounted in a private mount namespace of a child process.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/flows/run_play.hpp"
#include "files/file_digest.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_job_context.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace zelvo::launcher {
namespace {

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// In the child: the game folder becomes a small tmpfs, then one Play runs.
// Returns what the parent checks, one item per line; "skip: ..." when the
// system allows no private mount.
std::string play_on_a_full_disk(const std::string& game) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWNS) != 0)
    return "skip: no private mount namespace";
  write_file("/proc/self/setgroups", "deny");
  write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
  write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", game.c_str(), "tmpfs", 0, "size=256k") != 0)
    return std::string("skip: cannot mount a tmpfs: ") + std::strerror(errno);

  const std::string node = "https://cdn.test";
  const std::string big(1 << 20, 'x');
  test::FakeHttpClient http;
  test::FakePlatform platform(game);
  test::FakeJobContext core(http, platform, CdnConfig{{node}, "https://geo.test/probe", ""});
  core.set_region("EU");
  http.set_head(node + "/launcher/ping.txt", true);
  http.set_chunk_size(65536);
  // The space check cannot see it coming: the platform reports plenty.
  http.set_get(node + "/launcher/pc/files.json",
               R"([{"path":"big.bin","md5":")" + md5_hex(big) + R"(","size":1048576}])");
  http.set_download(node + "/launcher/pc/files/big.bin", big);
  test::LogCapture log;
  run_play(core, "Nick", ServerEntry{}, false);
  const CoreStatus status = core.snapshot();
  return "message: " + status.message + "\n" +
         "hint: " + (log.has("play hint: освободите место на диске с игрой") ? "yes" : "no") + "\n" +
         "launched: " + std::to_string(platform.launches().size()) + "\n";
}

TEST(PlayDiskFullTest, AFullDiskIsNamedAsTheCause) {
  test::TempDir dir;
  const std::string game = dir.file("game");
  ::mkdir(game.c_str(), 0755);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    const std::string report = play_on_a_full_disk(game);
    (void)!::write(pipe_fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report,
            "message: Недостаточно места на диске: не удалось скачать big.bin. "
            "Освободите место или выберите другой диск в настройках.\n"
            "hint: yes\n"
            "launched: 0\n");
}

}  // namespace
}  // namespace zelvo::launcher
