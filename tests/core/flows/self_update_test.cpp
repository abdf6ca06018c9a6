// check_update and run_self_update against a loopback CDN node.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/os.hpp"
#include "app/version.hpp"
#include "core/flows/check_update.hpp"
#include "core/flows/run_self_update.hpp"
#include "core/flows/select_host.hpp"
#include "core/transfer/partial_file.hpp"
#include "files/file_digest.hpp"
#include "net/curl_http_client.hpp"
#include "platform/linux_platform.hpp"
#include "tests/support/fake_job_context.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/hostile_input.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/patient_curl_client.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_os.hpp"
#include "tests/support/tls_test_server.hpp"
#include "tests/support/wait.hpp"

namespace zelvo::launcher {
namespace {

using test::FakePlatform;
using test::LogCapture;
using test::path_exists;
using test::read_text_file;
using test::TempDir;
using test::TlsTestServer;
using test::write_text_file;

// kOwn is this build's launcher version, and every offer in these tests is compared against it.
const std::string kOwn = kLauncherVersion;
// Newer than this launcher, whatever the project version is.
const std::string kNewer = kOwn + ".1";
// A well-formed digest of no build in particular.
const std::string kDigest = "0123456789abcdef0123456789abcdef";

// update.json with one linux entry.
std::string entry(const std::string& version, const std::string& url, const std::string& md5) {
  // Values are spliced in raw with no JSON escaping, so they must not contain quotes or
  // backslashes.
  return R"({"linux": {"version": ")" + version + R"(", "url": ")" + url + R"(", "md5": ")" + md5 +
         R"("}})";
}

// A CDN node on loopback HTTPS with update.json and the new launcher, and a
// core whose host is that node.
class SelfUpdateTest : public ::testing::Test {
 protected:
  // The build is a shell script that writes its arguments to started.tmp and then renames that
  // file to started. A waiter therefore sees started only after its content is complete.
  void SetUp() override {
    new_executable_ = "#!/bin/sh\necho \"$*\" > '" + dir_.file("started.tmp") + "'\nmv '" +
                      dir_.file("started.tmp") + "' '" + dir_.file("started") + "'\n";
    auto& s = server_.server();
    // Host selection pings this file before any update request is made.
    s.Get("/launcher/ping.txt", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    // Server handlers run on server threads, so update_json_ is read under the mutex; an empty
    // document answers 404.
    s.Get("/launcher/update.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (update_json_.empty()) {
        res.status = 404;
        return;
      }
      res.set_content(update_json_, "application/json");
    });
    s.Get("/launcher/linux/ZelvoLauncher", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(new_executable_, "application/octet-stream");
    });
    // The first 20 bytes of the build, then the connection closes; no length
    // is announced, so the body looks complete.
    s.Get("/launcher/linux/cut", [this](const httplib::Request&, httplib::Response& res) {
      // Without a declared length, the end of the connection is the only end of body the client
      // sees.
      res.set_content_provider("application/octet-stream",
                               [this](std::size_t, httplib::DataSink& sink) {
                                 sink.write(new_executable_.data(), 20);
                                 // Returning false after 20 bytes stops the provider and closes
                                 // the connection.
                                 return false;
                               });
    });
    // Cancels the core after the first piece (while cancel_sending_), then
    // keeps sending; ranges are answered.
    s.Get("/launcher/linux/cancelled", [this](const httplib::Request&, httplib::Response& res) {
      // The ETag and the declared length of kBigSize give the client what it needs to continue the
      // download from a byte offset on a later request.
      res.set_header("ETag", "\"b1\"");
      res.set_content_provider(kBigSize, "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // The piece at offset 0 always goes out uncancelled, so some
                                 // bytes reach disk before the cancel. core_ is read under the
                                 // mutex because make_core and TearDown replace it.
                                 if (offset > 0) {
                                   std::lock_guard<std::mutex> lock(mutex_);
                                   if (core_ && cancel_sending_) core_->cancel();
                                 }
                                 // Pieces are 65536 bytes each. A request that resumes at an
                                 // offset not on a piece boundary ends with a shorter last piece,
                                 // which is why min is needed.
                                 const std::string piece(std::min<std::size_t>(65536, kBigSize - offset), 'x');
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    server_.start();
  }

  // The order matters here: drop the core, then the client, then stop the server.
  void TearDown() override {
    {
      // A handler may still be cancelling the core.
      std::lock_guard<std::mutex> lock(mutex_);
      // Done under the lock so a handler cannot call cancel on a core that is being destroyed.
      core_.reset();
    }
    // The server would wait out the client's kept-alive connection.
    client_.reset();
    // By now the client, and with it the kept-alive connection, is gone, so stop does not wait on
    // it.
    server_.stop();
  }

  void serve_update_json(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    update_json_ = text;
  }

  // The linux entry of update.json (the pc entry is always a trap).
  void offer(const std::string& version, const std::string& url, const std::string& md5) {
    // The pc entry has a higher version and no md5; only the linux entry may be used, so following
    // the pc entry would fail the test.
    serve_update_json(R"({"pc": {"version": "99.0", "url": "/launcher/pc/ZelvoLauncher.exe"},
                         "linux": {"version": ")" + version + R"(", "url": ")" + url +
                      R"(", "md5": ")" + md5 + R"("}})");
  }

  // Bytes of the build with this digest that the next try continues from.
  std::int64_t kept_bytes(const std::string& md5) const {
    // resumable_bytes is asked about the same file name and digest that the update download uses
    // in dir_.
    TransferFile build;
    build.path = "ZelvoLauncher.update";
    build.md5 = md5;
    return resumable_bytes(dir_.path(), build);
  }

  // The core gets a single node on the test server and a geo URL with no handler. Region "EU" is
  // forced so the geo probe is never requested, and any earlier core_ is replaced under the mutex.
  test::FakeJobContext& make_core(IPlatform& platform) {
    CdnConfig cdn;
    cdn.nodes = {server_.base_url()};
    cdn.geo_probe = server_.url("/geo");
    std::lock_guard<std::mutex> lock(mutex_);
    core_ = std::make_unique<test::FakeJobContext>(*client_, platform, cdn);
    core_->set_region("EU");
    return *core_;
  }

  // Host selection and update check as the start-up job runs them.
  test::FakeJobContext& offered_core(IPlatform& platform) {
    // The order is required: check_update needs a selected host, or it does nothing.
    test::FakeJobContext& core = make_core(platform);
    EXPECT_TRUE(select_host(core));
    check_update(core);
    return core;
  }

  // 8 << 20 is 8388608 bytes, which is 128 pieces of 65536.
  static constexpr std::size_t kBigSize = 8 << 20;
  TempDir dir_;
  TlsTestServer server_;
  // The client is held through a pointer so TearDown can destroy it before stopping the server.
  std::unique_ptr<CurlHttpClient> client_ =
      std::make_unique<test::PatientCurlClient>(server_.ca_file());
  std::mutex mutex_;
  std::string update_json_;
  std::string new_executable_;
  // Read by the cancelling handler, so it is only changed under mutex_.
  bool cancel_sending_ = true;
  std::unique_ptr<test::FakeJobContext> core_;
};

// The table expects an offer only for a newer version with an https or host-relative URL and an
// md5 of exactly 32 lower-case hex characters. A missing file or a document nested 80000 levels
// deep, beyond the 64-level limit, is skipped without an offer.
TEST_F(SelfUpdateTest, CheckOffersOnlyANewerLinuxEntry) {
  const struct {
    const char* name;
    std::string document;  // empty: update.json answers 404
    bool offered;
    std::string version;
    std::string log_line;
  } cases[] = {
      {"newer", entry(kNewer, "/u", kDigest), true, kNewer,
       "update: local=" + kOwn + " remote=" + kNewer + " newer=1 url=/u"},
      {"newer, over plain http", entry(kNewer, "http://cdn.example.org/u", kDigest), false, "",
       "update: not offering " + kNewer + ": the build is not served over https"},
      {"newer, digest NONE", entry(kNewer, "/u", "NONE"), false, "",
       "update: not offering " + kNewer +
           ": the md5 'NONE' is not 32 lower-case hexadecimal characters"},
      {"newer, no digest", R"({"linux": {"version": ")" + kNewer + R"(", "url": "/u"}})", false, "",
       "update: not offering " + kNewer + ": the md5 '' is not 32 lower-case hexadecimal characters"},
      {"newer, upper-case digest", entry(kNewer, "/u", "0123456789ABCDEF0123456789ABCDEF"), false,
       "",
       "update: not offering " + kNewer +
           ": the md5 '0123456789ABCDEF0123456789ABCDEF' is not 32 lower-case hexadecimal "
           "characters"},
      {"same", R"({"linux": {"version": ")" + kOwn + R"(", "url": "/u"}})", false, "",
       "update: local=" + kOwn + " remote=" + kOwn + " newer=0 url=/u"},
      {"windows entry only", R"({"pc": {"version": ")" + kNewer + R"(", "url": "/u"}})", false, "",
       "update: no entry for tag 'linux'"},
      {"no update.json", "", false, "", "update: update.json unavailable, skipping"},
      {"80,000 levels",
       test::object_nested_to(80000, R"("linux": {"version": ")" + kNewer + R"(", "url": "/u"})"),
       false, "", "update: refusing update.json: nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    // The document changes before the new core is made, and make_core discards the previous case's
    // core.
    serve_update_json(c.document);
    test::FakeJobContext& core = make_core(platform);
    ASSERT_TRUE(select_host(core));
    LogCapture log;
    check_update(core);
    const CoreStatus status = core.snapshot();
    EXPECT_EQ(status.update_available, c.offered);
    EXPECT_EQ(status.update_version, c.version);
    EXPECT_TRUE(log.has("update: GET " + server_.base_url() + "/launcher/update.json"));
    EXPECT_TRUE(log.has(c.log_line));
    // Only the update fields may change: the phase stays Idle after the check.
    EXPECT_EQ(status.phase, CorePhase::Idle) << "the check writes no status";
  }
}

// What an offered build brings and its size reach the window with the offer;
// a build that is not offered shows none of it.
TEST_F(SelfUpdateTest, TheOffersNotesAndSizeReachTheStatus) {
  // Notes and size are carried only with an offer; a build that is not newer leaves the notes
  // empty and the size at -1.
  const struct {
    const char* name;
    std::string version;
    std::string notes;
    std::int64_t size;
  } cases[] = {
      {"offered", kNewer, "Пинг серверов\nИзбранное", 12582912},
      {"not newer", kOwn, "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    serve_update_json(R"({"linux": {"version": ")" + c.version + R"(", "url": "/u", "md5": ")" + kDigest +
                      R"(", "notes": "Пинг серверов\nИзбранное", "size": 12582912}})");
    test::FakeJobContext& core = make_core(platform);
    ASSERT_TRUE(select_host(core));
    check_update(core);
    const CoreStatus status = core.snapshot();
    EXPECT_EQ(status.update_notes, c.notes);
    EXPECT_EQ(status.update_size, c.size);
  }
}

// No select_host call here, so there is no host; the check must not even log a request.
TEST_F(SelfUpdateTest, CheckWithoutAHostDoesNothing) {
  FakePlatform platform;
  offer(kNewer, "/launcher/linux/ZelvoLauncher", kDigest);
  test::FakeJobContext& core = make_core(platform);
  LogCapture log;
  check_update(core);
  EXPECT_FALSE(core.snapshot().update_available);
  EXPECT_TRUE(log.lines().empty());
}

// Uses the real LinuxPlatform on an installed file. The expected result is that the new build
// replaces exe, the old one is kept as exe.old, and the script starts with the single argument
// --updated.
TEST_F(SelfUpdateTest, DownloadsVerifiesSwapsAndRestartsTheLauncher) {
  const struct {
    const char* name;
    std::string url;
    std::string md5;
  } cases[] = {
      {"path on the host", "/launcher/linux/ZelvoLauncher", md5_hex(new_executable_)},
      {"absolute https url", server_.url("/launcher/linux/ZelvoLauncher"), md5_hex(new_executable_)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir install;
    const std::string exe = install.file("ZelvoLauncher");
    write_text_file(exe, "old launcher");
    ::chmod(exe.c_str(), 0755);
    ::unlink(dir_.file("started").c_str());
    LinuxPlatform platform("", exe);
    offer(kNewer, c.url, c.md5);
    test::FakeJobContext& core = offered_core(platform);
    ASSERT_TRUE(core.snapshot().update_available);

    LogCapture log;
    run_self_update(core);
    const CoreStatus status = core.snapshot();
    EXPECT_EQ(status.phase, CorePhase::Closing);
    EXPECT_EQ(status.message, "Перезапуск...");
    EXPECT_EQ(read_text_file(exe), new_executable_);
    EXPECT_EQ(read_text_file(exe + ".old"), "old launcher");
    // Relative and absolute URLs both resolve to the same address, with the expected digest added
    // as an md5 query parameter.
    EXPECT_TRUE(log.contains("update: download " + server_.url("/launcher/linux/ZelvoLauncher?md5=" + c.md5 + " ")));
    EXPECT_TRUE(log.contains(" -> " + exe + ".update"));
    EXPECT_TRUE(log.has("update: applying " + exe + ".update"));
    // The restarted script runs in its own process, so its marker is polled for rather than read
    // at once.
    EXPECT_TRUE(test::wait_until([this] { return path_exists(dir_.file("started")); }));
    EXPECT_EQ(read_text_file(dir_.file("started")), "--updated\n");
  }
}

// A wrong digest and a truncated body both end at the md5 check, which deletes the download and
// installs nothing.
TEST_F(SelfUpdateTest, DigestMismatchRemovesTheDownload) {
  const std::string right = md5_hex(new_executable_);
  const struct {
    const char* name;
    std::string url;
    std::string md5;
    std::string got;
  } cases[] = {
      {"another build", "/launcher/linux/ZelvoLauncher", std::string(32, '0'), right},
      // Without Content-Length the end of the connection looks like the end
      // of the build: only the digest tells.
      {"cut short without Content-Length", "/launcher/linux/cut", right,
       md5_hex(new_executable_.substr(0, 20))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    // The fake platform only records apply_update calls, so applied_updates shows whether an
    // install was attempted.
    platform.set_update_file_path(dir_.file("ZelvoLauncher.update"));
    offer(kNewer, c.url, c.md5);
    test::FakeJobContext& core = offered_core(platform);
    ASSERT_TRUE(core.snapshot().update_available);
    LogCapture log;
    run_self_update(core);

    const CoreStatus status = core.snapshot();
    EXPECT_EQ(status.phase, CorePhase::Error);
    EXPECT_EQ(status.message, "Обновление повреждено (MD5).");
    EXPECT_FALSE(path_exists(dir_.file("ZelvoLauncher.update")));
    EXPECT_TRUE(platform.applied_updates().empty());
    EXPECT_TRUE(log.has("update: file=" + dir_.file("ZelvoLauncher.update")));
    EXPECT_TRUE(log.has("update: expected md5=" + c.md5 + " got=" + c.got));
    EXPECT_TRUE(log.has("ERROR: Обновление повреждено (MD5)."));
  }
}

// A failed download leaves no resumable bytes, while a cancelled one keeps them. In both cases
// dest itself does not exist afterwards and the progress returns to 0.
TEST_F(SelfUpdateTest, UnfinishedDownloadLeavesNothingToInstall) {
  const std::string dest = dir_.file("ZelvoLauncher.update");
  const struct {
    const char* name;
    std::string url;
    CorePhase phase;
    std::string message;
    std::vector<std::string> lines;       // logged exactly
    std::vector<std::string> fragments;   // contained in a logged line
    bool kept;  // the partial download stays for the next try
  } cases[] = {
      {"failed, reported with hints", "/launcher/linux/missing", CorePhase::Error,
       "Не удалось скачать обновление.", {"update: dest=" + dest},
       {"update: url=" + server_.url("/launcher/linux/missing?md5=" + kDigest), "update hint: "}, false},
      {"cancelled, what came kept", "/launcher/linux/cancelled", CorePhase::Idle, "Отменено",
       {"update: cancelled"}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.set_update_file_path(dest);
    offer(kNewer, c.url, kDigest);
    test::FakeJobContext& core = offered_core(platform);
    LogCapture log;
    run_self_update(core);

    const CoreStatus status = core.snapshot();
    EXPECT_EQ(status.phase, c.phase);
    EXPECT_EQ(status.message, c.message);
    EXPECT_EQ(status.progress, 0.0f);
    for (const std::string& line : c.lines) EXPECT_TRUE(log.has(line)) << line;
    for (const std::string& fragment : c.fragments) EXPECT_TRUE(log.contains(fragment)) << fragment;
    // kept_bytes is asked with kDigest because that is the digest both cases offer.
    EXPECT_EQ(kept_bytes(kDigest) > 0, c.kept);
    EXPECT_FALSE(path_exists(dest));
    EXPECT_TRUE(platform.applied_updates().empty());
  }
}

// A cancelled (or cut) download of the build goes on from what came, at the
// next try, and ends with the whole build in place.
TEST_F(SelfUpdateTest, ACancelledDownloadContinuesWhereItStopped) {
  // The first run is cancelled by the server handler; the second runs with cancelling turned off
  // and must resume from what the first one kept.
  const std::string dest = dir_.file("ZelvoLauncher.update");
  const std::string build(kBigSize, 'x');
  FakePlatform platform;
  platform.set_update_file_path(dest);
  offer(kNewer, "/launcher/linux/cancelled", md5_hex(build));
  run_self_update(offered_core(platform));
  // offered_core returns *core_, so core_ still refers to the core that just ran.
  ASSERT_EQ(core_->snapshot().message, "Отменено");
  const std::int64_t kept = kept_bytes(md5_hex(build));
  ASSERT_GT(kept, 0);
  // The kept part must be non-empty and shorter than the 8 MiB build, proving the first run
  // stopped midway.
  ASSERT_LT(kept, static_cast<std::int64_t>(kBigSize));

  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Changed under the mutex because the handler reads it on a server thread.
    cancel_sending_ = false;
  }
  LogCapture log;
  run_self_update(offered_core(platform));
  EXPECT_EQ(core_->snapshot().message, "Перезапуск...");
  // The second run must resume at exactly the byte count the first run left behind.
  EXPECT_TRUE(log.has("update: continuing ZelvoLauncher.update from byte " + std::to_string(kept)));
  EXPECT_EQ(platform.applied_updates(), std::vector<std::string>{dest});
  // A plain == keeps a failure from printing two 8 MiB strings.
  EXPECT_TRUE(read_text_file(dest) == build);
}

// After the download verifies but apply_update returns false, the offer is cleared and the status
// goes back to idle with a request to install by hand.
TEST_F(SelfUpdateTest, InstallFailureWithdrawsTheOfferAndAsksForAManualInstall) {
  FakePlatform platform;
  platform.set_update_file_path(dir_.file("ZelvoLauncher.update"));
  platform.set_apply_update_result(false);
  offer(kNewer, "/launcher/linux/ZelvoLauncher", md5_hex(new_executable_));
  test::FakeJobContext& core = offered_core(platform);
  run_self_update(core);

  const CoreStatus status = core.snapshot();
  EXPECT_EQ(platform.applied_updates(), std::vector<std::string>{dir_.file("ZelvoLauncher.update")});
  EXPECT_EQ(status.phase, CorePhase::Idle);
  EXPECT_EQ(status.message, "Установите обновление");
  EXPECT_EQ(status.progress, 1.0f);
  EXPECT_FALSE(status.busy);
  EXPECT_FALSE(status.update_available);
  EXPECT_EQ(status.update_version, "");
}

// A launcher under Program Files: the update cannot be written beside it, and
// the player is told so, not sent to check the connection.
TEST_F(SelfUpdateTest, AFolderTheLauncherMayNotWriteToIsNamedBeforeAnyDownload) {
  // A read-only folder of its own where that stops this user, else one the
  // system refuses everyone.
  const bool own = test::read_only_folders_refuse_writes();
  // The folder is a read-only one inside dir_ when permissions stop this user; otherwise a system
  // folder that refuses writes is used, and the test is skipped when neither exists.
  const std::string folder = own ? dir_.file("Program Files/Zelvo") : test::folder_refusing_writes();
  if (folder.empty()) GTEST_SKIP() << "no folder here refuses this user's writes";
  if (own) {
    create_directories(folder);
    // Owner read and execute only, so no file can be created inside the folder.
    std::filesystem::permissions(test::fs_path(folder),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  FakePlatform platform;
  platform.set_update_file_path(folder + "/ZelvoLauncher.update");
  offer(kNewer, "/launcher/linux/ZelvoLauncher", md5_hex(new_executable_));
  test::FakeJobContext& core = offered_core(platform);
  LogCapture log;
  run_self_update(core);
  // Write permission is restored so TempDir can remove the folder afterwards.
  if (own) std::filesystem::permissions(test::fs_path(folder), std::filesystem::perms::owner_all);

  const CoreStatus status = core.snapshot();
  EXPECT_EQ(status.phase, CorePhase::Error);
  EXPECT_EQ(status.message, "Нет прав на запись в папку лаунчера " + native_path(folder) +
                                ", поэтому обновление не установить. Установите лаунчер установщиком "
                                "или перенесите его в папку, куда вы можете записывать.");
  EXPECT_EQ(status.hint, "") << "no hint about the connection";
  EXPECT_TRUE(log.contains("update: cannot write to the launcher's folder " + folder + ": cannot create a file in " +
                           folder + ": "));
  // No request for any build path may have been made: the folder is checked before the download
  // starts.
  for (const std::string& request : server_.requests()) {
    EXPECT_EQ(request.find("/launcher/linux/"), std::string::npos) << request;
  }
  EXPECT_TRUE(platform.applied_updates().empty());
}

// Two stops: first there is no offer, because check_update has not run; then the launcher's folder
// path runs through a regular file and cannot be prepared.
TEST_F(SelfUpdateTest, UnpreparableFolderOrNoOfferStopsBeforeDownloading) {
  write_text_file(dir_.file("plain"), "a file where the launcher's folder should be");
  LinuxPlatform platform("", dir_.file("plain/ZelvoLauncher"));
  offer(kNewer, "/launcher/linux/ZelvoLauncher", kDigest);
  test::FakeJobContext& core = make_core(platform);
  ASSERT_TRUE(select_host(core));

  // With nothing offered, run_self_update must leave the phase and message exactly as they were.
  const CoreStatus before = core.snapshot();
  LogCapture log;
  run_self_update(core);
  EXPECT_TRUE(log.has("update: nothing to apply"));
  EXPECT_EQ(core.snapshot().phase, before.phase);
  EXPECT_EQ(core.snapshot().message, before.message);

  // The offer now exists, so this run reaches folder preparation and fails there.
  check_update(core);
  run_self_update(core);
  const CoreStatus status = core.snapshot();
  EXPECT_EQ(status.phase, CorePhase::Error);
  EXPECT_EQ(status.message, "Не удалось подготовить каталог для обновления лаунчера");
  for (const std::string& request : server_.requests()) {
    EXPECT_EQ(request.find("/launcher/linux/"), std::string::npos) << request;
  }
}

}  // namespace
}  // namespace zelvo::launcher
