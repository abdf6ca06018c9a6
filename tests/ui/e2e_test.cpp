// The real launcher binary on a real X display of each test's own (Xvfb),
// against `zelvo-cdn serve` on loopback and a fake game runner that records
// how it was started. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/helpers.hpp"
#include "config/launcher_settings.hpp"
#include "files/file_digest.hpp"
#include "files/manifest.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_test_server.hpp"
#include "tests/support/wait.hpp"
#include "tests/ui/private_display.hpp"
#include "tests/ui/x11_close.hpp"

namespace zelvo::launcher {
namespace {

using test::read_text_file;
using test::TempDir;
using test::write_text_file;
using Clock = std::chrono::steady_clock;

// Where the Play button's centre lies in the 980 x 640 window.
constexpr int kPlayX = 605;
constexpr int kPlayY = 582;

bool poll(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Runs a short command and returns its trimmed standard output.
QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished();
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Whether top-level window a (decimal id, as xdotool prints it) lies above b:
// xwininfo lists the root's children in stacking order, topmost first.
bool above(const QString& a, const QString& b) {
  const QString tree = run("xwininfo", {"-root", "-children"});
  const auto position = [&tree](const QString& id) {
    return tree.indexOf("0x" + QString::number(id.toULongLong(), 16) + " ");
  };
  const qsizetype pa = position(a);
  const qsizetype pb = position(b);
  return pa >= 0 && pb >= 0 && pa < pb;
}

class LauncherE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "ui_e2e_test";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }

  void SetUp() override {
    // A display of its own: the launcher, xdotool and xmessage meet no other
    // test's windows and no server reset.
    std::string error;
    if (!display.start(error)) GTEST_SKIP() << "needs Xvfb: " << error;
    qputenv("DISPLAY", QByteArray::fromStdString(display.name()));
    launcher_binary = ZELVO_LAUNCHER_BINARY;
    cdn_binary = ZELVO_CDN_BINARY;
    create_directories(runtime);
    QFile::setPermissions(QString::fromStdString(runtime),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    create_directories(exe_dir);
    ASSERT_TRUE(QFile::copy(QString::fromStdString(launcher_binary),
                            QString::fromStdString(exe_dir + "/ZelvoLauncher")));
    start_cdn();
    write_runner();
  }

  void TearDown() override {
    for (QProcess* p : {second.get(), launcher.get(), cdn.get()}) {
      if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(3000);
      }
    }
  }

  void start_cdn() {
    QProcess tree;
    tree.start(QString::fromStdString(cdn_binary), {"demo-tree", QString::fromStdString(cdn_root)});
    ASSERT_TRUE(tree.waitForFinished(30000));
    ASSERT_EQ(tree.exitCode(), 0) << tree.readAllStandardError().toStdString();

    cdn = std::make_unique<QProcess>();
    cdn->start(QString::fromStdString(cdn_binary),
               {"serve", QString::fromStdString(cdn_root), "--port", "0", "--tls-dir",
                QString::fromStdString(dir.file("tls"))});
    std::string ca_file;
    std::string base;
    ASSERT_TRUE(poll(
        [&] {
          cdn->waitForReadyRead(100);
          while (cdn->canReadLine()) {
            const QString line = QString::fromUtf8(cdn->readLine()).trimmed();
            if (line.startsWith("ca file: ")) ca_file = line.mid(9).toStdString();
            if (line.startsWith("serving ")) base = line.mid(8).toStdString();
          }
          return !base.empty();
        },
        std::chrono::seconds(30)))
        << cdn->readAllStandardError().toStdString();
    write_text_file(exe_dir + "/cdn.json", "{\"nodes\": [\"" + base + "/cdn-ru\", \"" + base +
                                               "/cdn-eu\"], " + "\"geo_probe\": \"" + base +
                                               "/cdn-eu/launcher/ping.txt\", " + "\"ca_file\": \"" +
                                               ca_file + "\"}");
  }

  // Records its arguments, the connection variables, its folder and the
  // connection file, then ends at once.
  void write_runner() {
    write_text_file(runner,
                    "#!/bin/sh\n"
                    "{\n"
                    "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                    "  printf 'nick=%s\\nip=%s\\nport=%s\\nname=%s\\ncwd=%s\\n' "
                    "\"$ZELVO_NICKNAME\" \"$ZELVO_SERVER_IP\" \"$ZELVO_SERVER_PORT\" "
                    "\"$ZELVO_SERVER_NAME\" \"$(pwd)\"\n"
                    "  cat z/launcher_connect.json\n"
                    "} > \"" +
                        runner_out + ".tmp\" && mv \"" + runner_out + ".tmp\" \"" + runner_out +
                        "\"\n");
    QFile::setPermissions(QString::fromStdString(runner),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  std::unique_ptr<QProcess> start_launcher(const QStringList& extra_env = {}) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : extra_env) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    env.insert("ZELVO_GAME_RUNNER", QString::fromStdString(runner));
    env.remove("ZELVO_CDN_CONFIG");
    env.remove("QT_QPA_PLATFORM");
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QString::fromStdString(exe_dir + "/ZelvoLauncher"), {});
    EXPECT_TRUE(p->waitForStarted(5000));
    return p;
  }

  // The launcher's X window, once it is mapped.
  QString window_of(QProcess& p) {
    QString id;
    poll(
        [&] {
          id = run("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                               QString::number(p.processId()), "--name", "^Zelvo Launcher$"})
                   .section('\n', 0, 0);
          return !id.isEmpty();
        },
        std::chrono::seconds(30));
    return id;
  }

  bool exited(QProcess& p, std::chrono::milliseconds limit) {
    return poll([&] { return p.state() == QProcess::NotRunning || p.waitForFinished(10); }, limit);
  }

  test::PrivateDisplay display;
  TempDir dir;
  const std::string runtime = dir.file("runtime");
  const std::string exe_dir = dir.file("launcher");
  const std::string cdn_root = dir.file("cdn");
  const std::string game_dir = dir.file("games/ZelvoOnline");
  const std::string runner = dir.file("runner.sh");
  const std::string runner_out = dir.file("runner.out");
  std::string launcher_binary;
  std::string cdn_binary;
  std::unique_ptr<QProcess> cdn;
  std::unique_ptr<QProcess> launcher;
  std::unique_ptr<QProcess> second;
};

TEST_F(LauncherE2ETest, PlayDownloadsTheGameStartsItAndExits) {
  LauncherSettings settings;
  settings.game_dir = game_dir;
  settings.nickname = "Pavel_Zorin";
  ASSERT_TRUE(settings.save(exe_dir + "/launcher.json"));

  launcher = start_launcher();
  const QString window = window_of(*launcher);
  ASSERT_FALSE(window.isEmpty());
  ASSERT_TRUE(poll(
      [&] {
        return read_text_file(exe_dir + "/launcher.log").find("servers: parsed") !=
               std::string::npos;
      },
      std::chrono::seconds(30)));

  // Clicks until Play is taken (the first ones may meet the start-up work).
  ASSERT_TRUE(poll(
      [&] {
        if (read_text_file(exe_dir + "/launcher.log").find("play:") == std::string::npos) {
          run("xdotool", {"mousemove", "--window", window, QString::number(kPlayX),
                          QString::number(kPlayY), "click", "1"});
        }
        return launcher->waitForFinished(200);
      },
      std::chrono::seconds(30)))
      << read_text_file(exe_dir + "/launcher.log");
  EXPECT_EQ(launcher->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(launcher->exitCode(), 0);

  const FileManifest manifest =
      FileManifest::parse(read_text_file(cdn_root + "/cdn-ru/launcher/pc/files.json"));
  ASSERT_FALSE(manifest.files.empty());
  for (const ManifestEntry& file : manifest.files) {
    EXPECT_EQ(md5_file(join_path(game_dir, file.path)), file.md5) << file.path;
  }

  ASSERT_TRUE(poll([&] { return !read_text_file(runner_out).empty(); }, std::chrono::seconds(15)));
  const std::string log = read_text_file(exe_dir + "/launcher.log");
  EXPECT_EQ(log.find("launch: started"), log.rfind("launch: started")) << "one game start";
  const std::string connect = read_text_file(game_dir + "/z/launcher_connect.json");
  EXPECT_EQ(read_text_file(runner_out), "arg=" + game_dir +
                                            "/gta_sa.exe\n"
                                            "arg=-n\narg=Pavel_Zorin\narg=-h\narg=127.0.0.1\n"
                                            "arg=-p\narg=7777\n"
                                            "nick=Pavel_Zorin\nip=127.0.0.1\nport=7777\n"
                                            "name=Zelvo Online #1\ncwd=" +
                                            game_dir + "\n" + connect);
  EXPECT_EQ(connect,
            "{\r\n  \"ip\": \"127.0.0.1\",\r\n  \"nickname\": \"Pavel_Zorin\",\r\n"
            "  \"port\": 7777,\r\n  \"server_name\": \"Zelvo Online #1\"\r\n}");
}

TEST_F(LauncherE2ETest, SecondStartRaisesTheFirstWindowAndExits) {
  launcher = start_launcher();
  const QString window = window_of(*launcher);
  ASSERT_FALSE(window.isEmpty());
  const std::string log_before = read_text_file(exe_dir + "/launcher.log");
  ASSERT_NE(log_before.find("launcher start (pc)"), std::string::npos);

  // Another window is mapped over the launcher's.
  QProcess other;
  const QString other_name = QString("other-window-%1").arg(QCoreApplication::applicationPid());
  other.start("xmessage", {"-name", other_name, "elsewhere"});
  ASSERT_TRUE(other.waitForStarted(5000));
  QString other_window;
  ASSERT_TRUE(poll(
      [&] {
        other_window =
            run("xdotool", {"search", "--onlyvisible", "--classname", "^" + other_name + "$"})
                .section('\n', 0, 0);
        return !other_window.isEmpty();
      },
      std::chrono::seconds(30)));
  ASSERT_TRUE(above(other_window, window));

  second = start_launcher();
  ASSERT_TRUE(second->waitForFinished(5000));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(poll([&] { return above(window, other_window); }, std::chrono::seconds(15)))
      << "the first launcher's window must come to the front";
  EXPECT_EQ(read_text_file(exe_dir + "/launcher.log").rfind(log_before, 0), 0u)
      << "the second start must not touch the log";
  EXPECT_EQ(launcher->state(), QProcess::Running);

  other.kill();
  other.waitForFinished(3000);
}

// The window is sized in device-independent pixels and never opens larger
// than the screen: at scale 1.5 the 980 x 640 window (1470 x 960 pixels)
// shrinks to the 1280 x 800 screen with room for a frame, staying at least
// its minimum size.
TEST_F(LauncherE2ETest, WindowIsSizedInDeviceIndependentPixelsAndFitsTheScreen) {
  const QStringList screen = run("xdotool", {"getdisplaygeometry"}).split(' ');
  ASSERT_EQ(screen.size(), 2);
  const int screen_width = screen[0].toInt();
  const int screen_height = screen[1].toInt();
  struct Case {
    const char* scale;
    double factor;
  };
  for (const Case& c : {Case{"1", 1.0}, Case{"1.5", 1.5}}) {
    SCOPED_TRACE(c.scale);
    launcher = start_launcher({QString("QT_SCALE_FACTOR=") + c.scale});
    const QString window = window_of(*launcher);
    ASSERT_FALSE(window.isEmpty());
    const QString geometry = run("xdotool", {"getwindowgeometry", window});
    const QRegularExpression numbers(R"(Position: (\d+),(\d+) .*Geometry: (\d+)x(\d+))",
                                     QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = numbers.match(geometry);
    ASSERT_TRUE(m.hasMatch()) << geometry.toStdString();
    const int x = m.captured(1).toInt();
    const int y = m.captured(2).toInt();
    const int width = m.captured(3).toInt();
    const int height = m.captured(4).toInt();
    // Room is kept for the frame a window manager would add (here none):
    // borders of 4 and a title bar of 32 device-independent pixels.
    const int frame_width = static_cast<int>(8 * c.factor);
    const int frame_height = static_cast<int>(36 * c.factor);
    const int wanted_width = std::min(static_cast<int>(980 * c.factor), screen_width - frame_width);
    const int wanted_height = std::min(static_cast<int>(640 * c.factor), screen_height - frame_height);
    EXPECT_NEAR(width, wanted_width, 2) << geometry.toStdString();
    EXPECT_NEAR(height, wanted_height, 2) << geometry.toStdString();
    EXPECT_GE(width, std::min(static_cast<int>(800 * c.factor), screen_width - frame_width) - 2);
    EXPECT_LE(x + width, screen_width);
    EXPECT_LE(y + height, screen_height);
    EXPECT_NEAR(x, (screen_width - width - frame_width) / 2, 2) << "centred with its frame";
    EXPECT_NEAR(y, (screen_height - height - frame_height) / 2, 2) << "centred with its frame";
    launcher->kill();
    launcher->waitForFinished(3000);
  }
}

// On a 1024 x 600 screen at scale 1.5 (683 x 400 device-independent
// pixels) under a window manager that frames windows with a title bar, the
// whole frame, title bar first, lies on the screen.
TEST_F(LauncherE2ETest, OnASmallScaledScreenTheTitleBarStaysOnScreen) {
  if (run("sh", {"-c", "command -v openbox"}).isEmpty()) GTEST_SKIP() << "needs openbox (a window manager)";
  test::PrivateDisplay small;
  std::string error;
  ASSERT_TRUE(small.start(error, "1024x600x24")) << error;
  qputenv("DISPLAY", QByteArray::fromStdString(small.name()));
  QProcess manager;
  manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  manager.start("openbox", {"--sm-disable", "--config-file", "/dev/null"});
  ASSERT_TRUE(manager.waitForStarted(5000));
  // A window manager announces itself on the root window.
  ASSERT_TRUE(poll([] { return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); },
                   std::chrono::seconds(30)));

  launcher = start_launcher({"QT_SCALE_FACTOR=1.5"});
  const QString window = window_of(*launcher);
  ASSERT_FALSE(window.isEmpty());
  // The frame's extents (left, right, top, bottom), once the manager set them.
  QStringList extents;
  ASSERT_TRUE(poll(
      [&] {
        const QString line = run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"});
        extents = line.section('=', 1).split(',', Qt::SkipEmptyParts);
        return extents.size() == 4 && extents[2].trimmed().toInt() > 0;
      },
      std::chrono::seconds(30)));
  const int top = extents[2].trimmed().toInt();
  const int bottom = extents[3].trimmed().toInt();
  const QRegularExpression numbers(R"(Position: (-?\d+),(-?\d+) .*Geometry: (\d+)x(\d+))",
                                   QRegularExpression::DotMatchesEverythingOption);
  // Wait until the window has settled where the launcher puts its frame.
  QRegularExpressionMatch m;
  const bool on_screen = poll(
      [&] {
        m = numbers.match(run("xdotool", {"getwindowgeometry", window}));
        return m.hasMatch() && m.captured(2).toInt() - top >= 0 &&
               m.captured(2).toInt() + m.captured(4).toInt() + bottom <= 600;
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(on_screen) << run("xdotool", {"getwindowgeometry", window}).toStdString() << " frame top " << top;
  launcher->kill();
  launcher->waitForFinished(3000);
  manager.kill();
  manager.waitForFinished(3000);
  qputenv("DISPLAY", QByteArray::fromStdString(display.name()));
}

// A CDN node that answers the probe and the lists at once but sends one byte
// of every other resource and then nothing until the test ends. Closing the
// window must end the process whatever it waits for (the next byte never
// comes), and the next start must get its own window (the old process no
// longer holds the lock).
TEST_F(LauncherE2ETest, ClosingTheWindowEndsTheProcessWhateverItWaitsFor) {
  test::TlsTestServer node;
  std::mutex mutex;
  std::string drip_path;  // the resource that drips
  const std::string file_entry = R"({"path":"big.bin","md5":"NONE","size":1000000})";
  auto answer = [&](const std::string& path, const std::string& body) {
    node.server().Get(path, [&, path, body](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (path != drip_path) {
          res.set_content(body, "application/json");
          return;
        }
      }
      res.set_chunked_content_provider("application/octet-stream",
                                       [&node](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset > 0) {
                                           node.wait_for_stop(std::chrono::hours(1));
                                           return false;
                                         }
                                         return sink.write("x", 1);
                                       });
    });
  };
  answer("/cdn-ru/launcher/ping.txt", "pong");
  answer("/cdn-ru/launcher/online.php", R"([{"name":"Main","address":"127.0.0.1","port":7777}])");
  answer("/cdn-ru/launcher/update.json", "{}");
  answer("/cdn-ru/launcher/pc/files.json", "[" + file_entry + "]");
  answer("/cdn-ru/launcher/pc/files/big.bin", "");
  node.start();
  write_text_file(exe_dir + "/cdn.json", R"({"nodes": [")" + node.url("/cdn-ru") +
                                             R"("], "ca_file": ")" + node.ca_file() + R"("})");
  LauncherSettings settings;
  settings.game_dir = game_dir;
  settings.nickname = "Pavel_Zorin";
  settings.region = "ru";
  ASSERT_TRUE(settings.save(exe_dir + "/launcher.json"));

  struct Case {
    std::string state;
    std::string drip;
    std::string log_line;  // seen once the launcher waits for the dripping resource
  };
  const std::vector<Case> cases = {
      {"loading the server list", "/cdn-ru/launcher/online.php", "servers: GET "},
      {"fetching the manifest", "/cdn-ru/launcher/pc/files.json", "play: GET manifest "},
      {"downloading a game file", "/cdn-ru/launcher/pc/files/big.bin", "play: download "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    {
      std::lock_guard<std::mutex> lock(mutex);
      drip_path = c.drip;
    }
    launcher = start_launcher();
    const QString window = window_of(*launcher);
    ASSERT_FALSE(window.isEmpty());
    const auto waiting = [&] {
      return read_text_file(exe_dir + "/launcher.log").find(c.log_line) != std::string::npos;
    };
    // Play is clicked until it is taken (the first clicks may meet the start-up).
    ASSERT_TRUE(poll(
        [&] {
          if (waiting()) return true;
          if (c.log_line.starts_with("play:") &&
              read_text_file(exe_dir + "/launcher.log").find("servers: parsed") != std::string::npos) {
            run("xdotool", {"mousemove", "--window", window, QString::number(kPlayX),
                            QString::number(kPlayY), "click", "1"});
          }
          return false;
        },
        std::chrono::seconds(30)))
        << read_text_file(exe_dir + "/launcher.log");

    ASSERT_TRUE(test::request_window_close(window.toULong()));
    ASSERT_TRUE(exited(*launcher, test::kEventDeadline)) << read_text_file(exe_dir + "/launcher.log");
    EXPECT_EQ(launcher->exitCode(), 0);

    launcher = start_launcher();
    EXPECT_FALSE(window_of(*launcher).isEmpty()) << "a new start gets its window";
    launcher->kill();
    launcher->waitForFinished(3000);
  }
}

// The launcher copied into a temp folder and started without a window it
// could set up.
class LauncherStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    create_directories(dir.file("launcher"));
    create_directories(dir.file("runtime"));
    ASSERT_TRUE(QFile::copy(ZELVO_LAUNCHER_BINARY,
                            QString::fromStdString(dir.file("launcher/ZelvoLauncher"))));
  }

  // Runs the copy with env and expects exit 1 with the reason in its log.
  void expect_exit_one(QProcessEnvironment env, const std::string& reason) {
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.file("runtime")));
    env.insert("ZELVO_CDN_CONFIG", QString::fromStdString(dir.file("no-cdn.json")));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(dir.file("launcher/ZelvoLauncher")), {});
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_NE(read_text_file(dir.file("launcher/launcher.log")).find(reason), std::string::npos);
  }

  TempDir dir;
};

// Without any font the window cannot show its texts: exit 1, with the reason
// in the log. Qt's offscreen platform needs no display.
TEST_F(LauncherStartTest, ExitsWithOneWhenNoFontFaceLoads) {
  write_text_file(dir.file("fonts.conf"),
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                  "<fontconfig><dir>" +
                      dir.file("no-fonts") + "</dir><cachedir>" + dir.file("fc-cache") +
                      "</cachedir></fontconfig>\n");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("FONTCONFIG_FILE", QString::fromStdString(dir.file("fonts.conf")));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  expect_exit_one(env, "window: no regular font face");
}

// A platform named in the environment that needs a display it cannot reach
// is a window that cannot be set up: exit 1, not Qt's abort.
TEST_F(LauncherStartTest, ExitsWithOneWhenTheNamedPlatformHasNoDisplay) {
  for (const char* platform : {"xcb", "wayland;xcb"}) {
    SCOPED_TRACE(platform);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", platform);
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    expect_exit_one(env, "window: no display");
  }
}

}  // namespace
}  // namespace zelvo::launcher
