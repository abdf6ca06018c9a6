// The launcher window's test fixture, shared by the window's test files: the
// real window on Qt's offscreen platform, or on an X display of its own
// (Xvfb) when ZELVO_WINDOW_TEST_PLATFORM is "xcb", on a real core with
// scripted HTTP and platform fakes; real input events; screenshots of the
// views and overlays in the build folder.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryFile>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/helpers.hpp"
#include "app/version.hpp"
#include "config/client_config.hpp"
#include "config/launcher_settings.hpp"
#include "core/launcher_core.hpp"
#include "core/status_report.hpp"
#include "files/file_digest.hpp"
#include "net/cdn_config.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"
#include "tests/ui/private_display.hpp"
#include "ui/model/launcher_vm.hpp"
#include "ui/qt/desktop_services_qt.hpp"
#include "ui/qt/translations.hpp"
#include "ui/qt/fonts.hpp"
#include "ui/qt/frame_loop.hpp"
#include "ui/qt/launcher_model.hpp"
#include "ui/qt/launcher_window.hpp"
#include "ui/qt/views/server_list.hpp"

// Readable QStrings in the tests' messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace zelvo::launcher::window_test {

using test::FakeClock;
using test::FakeHttpClient;
using test::FakePlatform;
using test::Gate;
using test::TempDir;
using test::write_text_file;

constexpr const char* kRu = "https://cdn-ru.test";
constexpr const char* kEu = "https://cdn-eu.test";
constexpr const char* kServers = R"({"servers": [
  {"id": "main", "name": "Zelvo RP", "address": "127.0.10.1", "port": 7777, "mode": "RolePlay",
   "players": 37, "maxplayers": 1000, "enabled": true, "online": true},
  {"name": "Closed", "address": "127.0.10.2", "port": 7777, "enabled": false},
  {"name": "", "address": "127.0.10.3", "port": 7778, "enabled": true, "online": false}
]})";

inline bool on_x11() { return qEnvironmentVariable("ZELVO_WINDOW_TEST_PLATFORM") == QLatin1String("xcb"); }

// A private D-Bus session bus for this test process, so that no desktop
// service of the machine (a file manager, a portal) answers the tests. It
// is started before Qt first looks at the bus and ends with the process.
inline void start_private_session_bus() {
  static const std::string config = "/tmp/zelvo-test-bus-" + std::to_string(::getpid()) + ".conf";
  write_text_file(config,
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                  "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  const std::string command = "dbus-daemon --config-file=" + config + " --fork --print-address=1 --print-pid=1";
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_TRUE(out);
  char address[512] = {};
  char pid[32] = {};
  const bool read = std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out);
  ::pclose(out);
  std::remove(config.c_str());
  ASSERT_TRUE(read) << "dbus-daemon did not start";
  address[std::strcspn(address, "\n")] = '\0';
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  static const pid_t daemon = static_cast<pid_t>(std::atoi(pid));
  std::atexit([] { ::kill(daemon, SIGTERM); });
}

// Qt's offscreen platform with three screens: a 1280 x 800 one at scale 1
// (the primary), the same at scale 1.5 (853 x 533 device-independent
// pixels) and a 1024 x 600 one at scale 1.5 (682 x 400). Or, on X11, one
// 1280 x 800 screen of a private Xvfb.
inline void ensure_application() {
  if (QCoreApplication::instance()) return;
  start_private_session_bus();
  if (on_x11()) {
    static test::PrivateDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(error)) << error;
    qputenv("DISPLAY", QByteArray::fromStdString(display.name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
  } else {
    // A new file of this process's own (another user's run may have left
    // one of any name in the shared temp folder), removed at exit.
    static QTemporaryFile file(QDir::temp().filePath(QStringLiteral("zelvo-offscreen-XXXXXX.json")));
    ASSERT_TRUE(file.open()) << file.errorString().toStdString();
    const QString config = file.fileName();
    file.write(R"({"windowFrameMargins": false, "screens": [
      {"name": "normal", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96},
      {"name": "scaled", "x": 1280, "y": 0, "width": 1280, "height": 800, "logicalDpi": 144},
      {"name": "small", "x": 2560, "y": 0, "width": 1024, "height": 600, "logicalDpi": 144}]})");
    file.flush();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
  }
  static int argc = 1;
  static char name[] = "ui_window_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  ASSERT_TRUE(load_fonts());
}

// Every widget of an object name below root (names may repeat, as the two
// list placeholders do).
inline QList<QWidget*> named(QWidget* root, const QString& name) {
  QList<QWidget*> all = root->findChildren<QWidget*>(name);
  if (root->objectName() == name) all.prepend(root);
  return all;
}

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_application(); }

  WindowTest() {
    create_directories(game_dir);
    http.set_head("https://geo.test/probe", false);
    http.set_head(std::string(kRu) + "/launcher/ping.txt", true);
    http.set_head(std::string(kEu) + "/launcher/ping.txt", true);
    http.set_get(std::string(kRu) + "/launcher/online.php", kServers);
    http.set_get(std::string(kEu) + "/launcher/online.php", kServers);
  }

  ~WindowTest() override { close_window(); }

  void close_window() {
    if (core) core->cancel();
    loop.reset();
    window.reset();
    core.reset();
    model.reset();
  }

  // Start-up as the launcher does it, up to the first list of servers.
  void start(LauncherSettings settings, bool wait_for_servers = true) {
    CdnConfig cdn;
    cdn.nodes = {kRu, kEu};
    cdn.geo_probe = "https://geo.test/probe";
    init_from_settings(vm, std::move(settings), dir.file("launcher.json"));
    core = std::make_unique<LauncherCore>(http, platform, cdn, &retry_clock);
    vm.core = core.get();
    vm.platform = &platform;
    model = std::make_unique<LauncherModel>(vm);
    window = std::make_unique<LauncherWindow>(*model);
    ASSERT_TRUE(window->open(screen));
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    loop = std::make_unique<FrameLoop>(*model, *window, [this] { return clock_ns; });
    core->set_change_listener(loop->waker());
    core->set_region(vm.settings.region);
    core->start();
    if (wait_for_servers) frames_until([this] { return vm.have_servers && vm.can_play; });
  }

  LauncherSettings with_game_and_nick(const std::string& nick = "Pavel_Zorin") {
    LauncherSettings s;
    s.game_dir = game_dir;
    s.nickname = nick;
    return s;
  }

  void frame() {
    QCoreApplication::processEvents();
    loop->frame();
    QCoreApplication::processEvents();
  }

  // Frames (with the worker's time to act) until done() or the event deadline passes.
  void frames_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + test::kEventDeadline;
    frame();
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      QTest::qWait(5);
      frame();
    }
    ASSERT_TRUE(done());
  }

  ServerListView* list() { return window->findChild<ServerListView*>(); }
  // A row of the server list is named "server-<row>"; everything else by its
  // object name, the shown one first.
  QWidget* widget(const QString& name) {
    const QList<QWidget*> all = named(window.get(), name);
    for (QWidget* w : all) {
      if (w->isVisible()) return w;
    }
    return all.isEmpty() ? nullptr : all.front();
  }
  int row_of(const QString& name) {
    static const QRegularExpression row(QStringLiteral("^server-(\\d+)$"));
    const auto match = row.match(name);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
  }
  bool visible(const QString& name) {
    if (const int row = row_of(name); row >= 0) {
      return list() && list()->isVisible() && row < list()->model()->rowCount();
    }
    QWidget* w = widget(name);
    return w && w->isVisible();
  }
  // A part's box in window coordinates; a row's is its body.
  QRect box(const QString& name) {
    if (const int row = row_of(name); row >= 0) {
      const QRect cell = list()->visualRect(list()->model()->index(row, 0));
      const QRectF body = qobject_cast<ServerRowDelegate*>(list()->itemDelegate())->body_of(cell);
      return QRect(list()->viewport()->mapTo(window.get(), body.topLeft().toPoint()), body.size().toSize());
    }
    QWidget* w = widget(name);
    EXPECT_TRUE(w) << name.toStdString();
    return w ? QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()) : QRect();
  }
  QPoint centre(const QString& name) { return box(name).center(); }
  void click_at(QPoint point) {
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, point);
    frame();
  }
  void click(const QString& name) {
    ASSERT_TRUE(visible(name)) << name.toStdString();
    click_at(centre(name));
  }
  void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window->windowHandle(), static_cast<Qt::Key>(k), modifiers);
    frame();
  }
  void type(const QString& text) {
    for (const QChar ch : text) QTest::keyClick(window->windowHandle(), ch.toLatin1());
  }
  void type_into(const QString& field, const QString& text) {
    click(field);
    QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->windowHandle(), Qt::Key_Backspace);
    type(text);
  }
  QString text_of(const QString& name) {
    QWidget* w = widget(name);
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    return {};
  }
  // What has the keyboard focus: its name, "server-<row>" for a row of the
  // list, or the name of the nearest named widget around it.
  QString focused() {
    QWidget* focus = QApplication::focusWidget();
    if (auto* rows = qobject_cast<ServerListView*>(focus)) {
      return QStringLiteral("server-%1").arg(rows->currentIndex().row());
    }
    for (; focus; focus = focus->parentWidget()) {
      if (!focus->objectName().isEmpty()) return focus->objectName();
    }
    return {};
  }
  // Presses Tab (or Shift+Tab) count times and names each focused control.
  std::vector<QString> tab_through(int count, bool back = false) {
    std::vector<QString> names;
    for (int i = 0; i < count; ++i) {
      key(back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
      names.push_back(focused());
    }
    return names;
  }

  QImage grab(const char* screenshot) {
    const QImage image = window->grab().toImage();
    QString folder = qEnvironmentVariable("ZELVO_SCREENSHOT_DIR");
    if (folder.isEmpty()) folder = ZELVO_SCREENSHOT_DEFAULT_DIR;
    QDir().mkpath(folder);
    image.save(folder + "/" + screenshot + (on_x11() ? "-x11" : "") + ".png");
    return image;
  }
  // Colour at a point of a part (offset from its top-left corner).
  QColor pixel(const QImage& image, const QString& name, QPointF offset) {
    const QPointF p = (QPointF(box(name).topLeft()) + offset) * image.devicePixelRatio();
    return image.pixelColor(p.toPoint());
  }

  LauncherSettings saved() { return LauncherSettings::load(dir.file("launcher.json")); }
  // Frames for a while of real time, so that timers can run.
  void frames_for(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      QTest::qWait(10);
      frame();
    }
  }

  TempDir dir;
  const std::string game_dir = dir.file("games/ZelvoOnline");
  FakeHttpClient http;
  FakePlatform platform;
  std::unique_ptr<LauncherCore> core;
  LauncherVM vm;
  std::unique_ptr<LauncherModel> model;
  std::unique_ptr<LauncherWindow> window;
  std::unique_ptr<FrameLoop> loop;
  std::int64_t clock_ns = 0;
  // Times the core's retries while offline; the tests move it on.
  FakeClock retry_clock;
  // The screen the window opens on (null: the primary one).
  QScreen* screen = nullptr;
};

// The tooltip's text as the player reads it.
inline QString shown_tooltip() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() != QLatin1String("qtooltip_label") || !top->isVisible()) continue;
    QTextDocument document;
    document.setHtml(qobject_cast<QLabel*>(top)->text());
    return document.toPlainText();
  }
  return {};
}

// Asks the list for the tooltip of the row under point, as hovering does.
inline void hover_for_tooltip(ServerListView* rows, QPoint point_in_viewport) {
  QHelpEvent help(QEvent::ToolTip, point_in_viewport, rows->viewport()->mapToGlobal(point_in_viewport));
  QCoreApplication::sendEvent(rows->viewport(), &help);
}

}  // namespace zelvo::launcher::window_test
