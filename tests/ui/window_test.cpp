// The real launcher document in Qt's offscreen platform, on a real core with
// scripted HTTP and platform fakes. Clicks and keys are real input events on
// the window; screenshots of the views and overlays go to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFileDialog>
#include <QImage>
#include <QMetaMethod>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QRegularExpression>
#include <QScreen>
#include <QTcpServer>
#include <QSet>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <unistd.h>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/helpers.hpp"
#include "app/version.hpp"
#include "config/client_config.hpp"
#include "config/launcher_settings.hpp"
#include "files/file_digest.hpp"
#include "core/launcher_core.hpp"
#include "net/cdn_config.hpp"
#include "core/status_report.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/model/launcher_vm.hpp"
#include "ui/qt/desktop_services_qt.hpp"
#include "ui/qt/fonts.hpp"
#include "ui/qt/frame_loop.hpp"
#include "ui/qt/launcher_model.hpp"
#include "ui/qt/launcher_window.hpp"

namespace zelvo::launcher {
namespace {

using test::FakeHttpClient;
using test::FakePlatform;
using test::Gate;
using test::FakeClock;
using test::TempDir;
using test::write_text_file;

constexpr const char* kRu = "https://cdn-ru.test";
constexpr const char* kEu = "https://cdn-eu.test";
constexpr const char* kServers = R"({"servers": [
  {"id": "main", "name": "Zelvo RP", "address": "10.0.0.1", "port": 7777, "mode": "RolePlay",
   "players": 37, "maxplayers": 1000, "enabled": true, "online": true},
  {"name": "Closed", "address": "10.0.0.2", "port": 7777, "enabled": false},
  {"name": "", "address": "10.0.0.3", "port": 7778, "enabled": true, "online": false}
]})";

// Qt's offscreen platform with three screens: a 1280 x 800 one at scale 1
// (the primary), the same at scale 1.5 (853 x 533 device-independent
// pixels) and a 1024 x 600 one at scale 1.5 (682 x 400).
// A private D-Bus session bus for this test process, so that no desktop
// service of the machine (a file manager, a portal) answers the tests. It
// is started before Qt first looks at the bus and ends with the process.
void start_private_session_bus() {
  static const std::string config = "/tmp/zelvo-test-bus-" + std::to_string(::getpid()) + ".conf";
  test::write_text_file(config,
                        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                        "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  const std::string command =
      "dbus-daemon --config-file=" + config + " --fork --print-address=1 --print-pid=1";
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

void ensure_application() {
  if (QCoreApplication::instance()) return;
  start_private_session_bus();
  static const QString config = QDir::temp().filePath(
      QStringLiteral("zelvo-offscreen-%1.json").arg(QCoreApplication::applicationPid()));
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(R"({"windowFrameMargins": false, "screens": [
    {"name": "normal", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96},
    {"name": "scaled", "x": 1280, "y": 0, "width": 1280, "height": 800, "logicalDpi": 144},
    {"name": "small", "x": 2560, "y": 0, "width": 1024, "height": 600, "logicalDpi": 144}]})");
  file.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
  qputenv("QT_QUICK_BACKEND", "software");
  static int argc = 1;
  static char name[] = "ui_window_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  ASSERT_TRUE(load_fonts());
}

void collect(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out) {
  if (item->objectName() == name) out.push_back(item);
  for (QQuickItem* child : item->childItems()) collect(child, name, out);
}

bool shown(const QQuickItem* item) {
  for (; item; item = item->parentItem()) {
    if (!item->isVisible()) return false;
  }
  return true;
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

  ~WindowTest() override {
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    loop = std::make_unique<FrameLoop>(*model, *window->window(), [this] { return clock_ns; });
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

  // Frames (with the worker's time to act) until done() or five seconds pass.
  void frames_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    frame();
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frame();
    }
    ASSERT_TRUE(done());
  }

  // The shown item of that name (names may repeat, as the two placeholders do).
  QQuickItem* item(const QString& name) {
    std::vector<QQuickItem*> all;
    collect(window->root(), name, all);
    for (QQuickItem* it : all) {
      if (shown(it)) return it;
    }
    return all.empty() ? nullptr : all.front();
  }
  bool visible(const QString& name) {
    QQuickItem* it = item(name);
    return it && shown(it);
  }
  QPoint centre(const QString& name) {
    QQuickItem* it = item(name);
    EXPECT_TRUE(it) << name.toStdString();
    if (!it) return {};
    return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
  }
  void click(const QString& name) {
    ASSERT_TRUE(visible(name)) << name.toStdString();
    QTest::mouseClick(window->window(), Qt::LeftButton, {}, centre(name));
    frame();
  }
  void type_into(const QString& field, const QString& text) {
    click(field);
    QTest::keyClick(window->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->window(), Qt::Key_Backspace);
    for (const QChar ch : text) QTest::keyClick(window->window(), ch.toLatin1());
  }
  QString text_of(const QString& name) {
    QQuickItem* it = item(name);
    return it ? it->property("text").toString() : QString();
  }

  QImage grab(const char* screenshot) {
    QImage image = window->window()->grabWindow();
    QString folder = qEnvironmentVariable("ZELVO_SCREENSHOT_DIR");
    if (folder.isEmpty()) folder = ZELVO_SCREENSHOT_DEFAULT_DIR;
    QDir().mkpath(folder);
    image.save(folder + "/" + screenshot + ".png");
    return image;
  }
  // Colour at a point inside an item (offset from its top-left corner).
  QColor pixel(const QImage& image, const QString& name, QPointF offset) {
    QQuickItem* it = item(name);
    if (!it) return {};
    const QPointF p = it->mapToScene(offset) * window->window()->devicePixelRatio();
    return image.pixelColor(p.toPoint());
  }

  LauncherSettings saved() { return LauncherSettings::load(dir.file("launcher.json")); }

  // The named item below parent (the first one met).
  static QQuickItem* child(QQuickItem* parent, const QString& name) {
    std::vector<QQuickItem*> found;
    collect(parent, name, found);
    return found.empty() ? nullptr : found.front();
  }
  // An item's box in window coordinates.
  static QRectF box(const QQuickItem* it) {
    return it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
  }
  void resize(int width, int height) {
    window->window()->resize(width, height);
    frame();
  }
  void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window->window(), k, modifiers);
    frame();
  }
  // What has the keyboard focus: its name, or its box's for a text input.
  QString focused() {
    QQuickItem* it = window->window()->activeFocusItem();
    for (; it; it = it->parentItem()) {
      if (!it->objectName().isEmpty()) return it->objectName();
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
  // Frames for a while of real time, so the document's timers can run.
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

// The notify signal of a model property, as QML bindings follow it.
QMetaMethod notify_signal(QObject& model, const char* name) {
  return QQmlProperty(&model, QString::fromLatin1(name)).property().notifySignal();
}

// The adapter alone: what QML is told, and when.
TEST(LauncherModelTest, NotifiesOnlyValuesThatChanged) {
  LauncherVM vm;
  LauncherModel model(vm);
  QSignalSpy label(&model, notify_signal(model, "host_label"));
  QSignalSpy selected(&model, notify_signal(model, "selected"));
  ASSERT_TRUE(label.isValid());
  ASSERT_TRUE(selected.isValid());

  vm.host_label = "Подключение...";
  model.publish();
  model.publish();
  EXPECT_EQ(label.count(), 1);
  EXPECT_EQ(selected.count(), 0);
  EXPECT_EQ(model.value("host_label").toString(), "Подключение...");

  vm.host_label = "Подключено (RU)";
  EXPECT_EQ(model.value("host_label").toString(), "Подключение...") << "published by publish() only";
  model.publish();
  EXPECT_EQ(model.value("host_label").toString(), "Подключено (RU)");
  EXPECT_EQ(model.value("selected").toInt(), -1);
  EXPECT_EQ(model.value("progress_width").toInt(), 0) << "the progress is a number";
}

TEST(LauncherModelTest, TwoWayWritesReachTheRecordWithoutEchoes) {
  LauncherVM vm;
  LauncherModel model(vm);
  QSignalSpy nickname(&model, notify_signal(model, "nickname"));
  QSignalSpy frames(&model, &LauncherModel::frame_wanted);
  ASSERT_TRUE(QQmlProperty::write(&model, "nickname", QString("Pavel_Zorin")));
  ASSERT_TRUE(QQmlProperty::write(&model, "restore_files", true));
  EXPECT_EQ(vm.settings.nickname, "Pavel_Zorin");
  EXPECT_TRUE(vm.settings.restore_files);
  EXPECT_EQ(nickname.count(), 1);
  model.publish();
  EXPECT_EQ(nickname.count(), 1);
  EXPECT_EQ(frames.count(), 2) << "an edit asks for the frame that saves it";

  // Only the document's inputs write back; the rest follows the model.
  QQmlProperty::write(&model, "host_label", QString("forged"));
  EXPECT_EQ(model.value("host_label").toString(), "");
  EXPECT_EQ(vm.host_label, "");
}

TEST(LauncherModelTest, ServerRowsAnnounceOnlyWhatChanged) {
  LauncherVM vm;
  LauncherModel model(vm);
  QAbstractListModel* rows = model.servers();
  EXPECT_EQ(model.value("servers").value<QObject*>(), rows);
  QSignalSpy reset(rows, &QAbstractListModel::modelReset);
  QSignalSpy changed(rows, &QAbstractListModel::dataChanged);

  vm.servers = {ServerVM{"A", "RP", "1/10", "", true}, ServerVM{"B", "", "Выключен", "", false}};
  model.publish();
  EXPECT_EQ(reset.count(), 1);
  ASSERT_EQ(rows->rowCount(), 2);
  EXPECT_EQ(rows->data(rows->index(1), ServerListModel::PlayersRole).toString(), "Выключен");
  EXPECT_FALSE(rows->data(rows->index(1), ServerListModel::EnabledRole).toBool());

  vm.servers[1].nick = "Ivan";
  model.publish();
  model.publish();
  EXPECT_EQ(reset.count(), 1);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
  EXPECT_EQ(rows->data(rows->index(1), ServerListModel::NickRole).toString(), "Ivan");
}

// The document's files as compiled into the binary.
std::vector<std::pair<QString, QString>> document_files() {
  std::vector<std::pair<QString, QString>> files;
  QDirIterator it(QStringLiteral(":/Zelvo/Launcher"), {QStringLiteral("*.qml")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (!file.open(QIODevice::ReadOnly)) {
      ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
      continue;
    }
    files.emplace_back(file.fileName(), QString::fromUtf8(file.readAll()));
  }
  return files;
}

// A name the document reads from the model that the model does not have would
// silently be undefined: every launcher.<name> of every document file is a
// bound variable, the rows, or an event.
TEST(LauncherModelTest, EveryNameTheDocumentUsesExists) {
  LauncherVM vm;
  LauncherModel model(vm);
  QSet<QString> methods;
  for (int i = 0; i < model.metaObject()->methodCount(); ++i) {
    methods.insert(QString::fromLatin1(model.metaObject()->method(i).name()));
  }
  const QRegularExpression use(QStringLiteral(R"(\blauncher\.([A-Za-z_]+))"));
  const auto files = document_files();
  int uses = 0;
  for (const auto& [path, text] : files) {
    for (auto match = use.globalMatch(text); match.hasNext();) {
      const QString name = match.next().captured(1);
      ++uses;
      EXPECT_TRUE(model.contains(name) || methods.contains(name))
          << path.toStdString() << ": launcher." << name.toStdString();
    }
  }
  EXPECT_GT(files.size(), 10u);
  EXPECT_GT(uses, 50);
}

// Every colour of the document comes from its Theme.
TEST(DocumentStyleTest, ColoursAreWrittenOnlyInTheTheme) {
  const QRegularExpression literal(
      QStringLiteral(R"("#[0-9A-Fa-f]{3,8}"|"transparent"|Qt\.(rgba|hsla|hsva)\()"));
  int themes = 0;
  for (const auto& [path, text] : document_files()) {
    if (path.endsWith(QStringLiteral("/Theme.qml"))) {
      ++themes;
      continue;
    }
    const auto match = literal.match(text);
    EXPECT_FALSE(match.hasMatch()) << path.toStdString() << ": " << match.captured().toStdString();
  }
  EXPECT_EQ(themes, 1);
}

TEST_F(WindowTest, DocumentComesFromTheBinaryAndNamesTheModel) {
  start(with_game_and_nick());
  const QQmlContext* context = qmlContext(window->root());
  ASSERT_TRUE(context);
  // The module compiled into the executable, not a file on disk.
  EXPECT_EQ(context->baseUrl(), QUrl("qrc:/Zelvo/Launcher/Main.qml"));
  EXPECT_EQ(window->window()->color(), QColor("#0c0f17")) << "the theme's page colour";
  EXPECT_EQ(window->root()->property("launcher").value<QObject*>(), model.get());
  EXPECT_EQ(window->window()->title(), "Zelvo Launcher");
  EXPECT_EQ(window->window()->size(), QSize(980, 640));
  EXPECT_FALSE(window->window()->icon().isNull());
}

// Every id of the launcher's document is an item's objectName, once; the two
// list placeholders share theirs.
TEST_F(WindowTest, DocumentCarriesEveryId) {
  start(with_game_and_nick(), false);
  const char* const ids[] = {
      "bg", "app", "sidebar", "logo", "side-spacer", "updatebox", "update-note", "update-btn",
      "sidebottom", "hoststatus", "hostdot", "version", "main", "topbar", "nickbox",
      "servers-head", "serverlist", "empty", "play", "browse-btn", "logbox", "logscroll",
      "logtext", "logactions", "logstatus", "overlay", "ov-title", "ov-detail", "bar-track",
      "bar-fill", "ov-splash", "ov-cancel", "ov-close", "dirmask", "dircard", "dir-title",
      "dir-text", "dir-actions", "dir-choose", "permmask", "permcard", "perm-title", "perm-text",
      "perm-actions", "perm-grant", "perm-later", "batterymask", "batterycard", "battery-title",
      "battery-text", "battery-actions", "battery-grant", "battery-later", "batterywarnmask",
      "batterywarncard", "batterywarn-title", "batterywarn-text", "batterywarn-actions",
      "batterywarn-grant", "batterywarn-ok", "ssmask", "sscard", "ss-title", "ss-actions",
  };
  for (const char* id : ids) {
    std::vector<QQuickItem*> found;
    collect(window->root(), id, found);
    EXPECT_EQ(found.size(), std::string(id) == "empty" ? 2u : 1u) << id;
  }
}

// The Qt desktop services answer the platform's requests.
class DesktopServicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_application(); }

  // Answers the next modal dialog as soon as it shows (the picker first asks
  // the session bus for a portal, processing events meanwhile).
  void answer_dialog(std::function<void(QFileDialog*)> answer) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer = std::move(answer)] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      poll->stop();
      poll->deleteLater();
      answer(dialog);
    });
    poll->start();
  }

  QtDesktopServices services;
  TempDir dir;
};

TEST_F(DesktopServicesTest, FolderPickerOpensAtTheFolderWithItsTitle) {
  create_directories(dir.file("games/inner"));
  QString title;
  QString opened_at;
  bool answered = false;
  answer_dialog([&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    opened_at = dialog->directory().absolutePath();
    dialog->selectFile(QString::fromStdString(dir.file("games/inner")));
    static_cast<QDialog*>(dialog)->accept();
    answered = true;
  });
  const std::string chosen =
      services.pick_folder("Куда установить Zelvo Online?", dir.file("games"));
  ASSERT_TRUE(answered);
  EXPECT_EQ(title, "Куда установить Zelvo Online?");
  EXPECT_EQ(opened_at.toStdString(), dir.file("games"));
  EXPECT_EQ(chosen, dir.file("games/inner"));

  answer_dialog([](QFileDialog* dialog) { dialog->close(); });
  EXPECT_EQ(services.pick_folder("Куда установить Zelvo Online?", dir.file("games")), "");
}

TEST_F(DesktopServicesTest, ClipboardAndMissingLogFile) {
  EXPECT_TRUE(services.copy_text("строка лога\n"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "строка лога\n");
  EXPECT_FALSE(services.show_file(dir.file("no-such.log")));
}

// Without a file manager service, the log's folder goes to xdg-open, and
// only its success counts: an opener that found nothing is a failure.
TEST_F(DesktopServicesTest, ShowingTheLogSucceedsOnlyWhenSomethingOpenedIt) {
  write_text_file(dir.file("launcher.log"), "log\n");
  const QByteArray path = qgetenv("PATH");
  struct Case {
    const char* opener;  // the fake xdg-open's script, or null for none
    bool shown;
  };
  for (const Case& c : {Case{"exit 0", true}, Case{"exit 3", false}, Case{nullptr, false}}) {
    SCOPED_TRACE(c.opener ? c.opener : "no xdg-open");
    const std::string bin = dir.file(std::string("bin-") + (c.opener ? c.opener : "none"));
    create_directories(bin);
    if (c.opener) {
      write_text_file(bin + "/xdg-open",
                      "#!/bin/sh\necho \"$1\" > \"" + bin + "/asked\"\n" + c.opener + "\n");
      QFile::setPermissions(QString::fromStdString(bin + "/xdg-open"),
                            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", QByteArray::fromStdString(bin));
    EXPECT_EQ(services.show_file(dir.file("launcher.log")), c.shown);
    qputenv("PATH", path);
    if (c.opener) {
      EXPECT_EQ(test::read_text_file(bin + "/asked"), dir.path() + "\n");
    }
  }
}

TEST_F(DesktopServicesTest, QtTextsAreRussianAndTheDialogTakesTheLaunchersColours) {
  ASSERT_TRUE(install_russian_translations());
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");

  LauncherVM vm;
  LauncherModel model(vm);
  LauncherWindow window(model);
  ASSERT_TRUE(window.open());
  ASSERT_TRUE(window.theme());
  services.set_theme(window.theme());
  QString style;
  QString accept;
  answer_dialog([&](QFileDialog* dialog) {
    style = dialog->styleSheet();
    accept = dialog->labelText(QFileDialog::Accept);
    dialog->reject();
  });
  EXPECT_EQ(services.pick_folder("Куда установить Zelvo Online?", dir.path()), "");
  EXPECT_EQ(accept, "Выбрать");
  EXPECT_TRUE(style.contains("#121a2b")) << "the dialog cards' colour";
  EXPECT_TRUE(style.contains("#4be3a7")) << "the accent";
}

// A stand-in for xdg-desktop-portal's FileChooser on the private bus: it
// answers OpenFile with its request handle, then the Response signal.
class FakePortal : public QDBusVirtualObject {
 public:
  explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}

  uint response = 0;
  QString folder;
  QVariantMap options;
  QString title;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == "Get") {
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(3u))));
      return true;
    }
    if (message.member() != "OpenFile") return false;
    title = message.arguments().at(1).toString();
    options = qdbus_cast<QVariantMap>(message.arguments().at(2));
    QString sender = message.service().mid(1);
    sender.replace('.', '_');
    const QString handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                           options.value("handle_token").toString();
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
    QTimer::singleShot(50, [this, handle] {
      QDBusMessage signal =
          QDBusMessage::createSignal(handle, "org.freedesktop.portal.Request", "Response");
      QVariantMap results;
      if (response == 0) results.insert("uris", QStringList{QUrl::fromLocalFile(folder).toString()});
      signal << response << results;
      bus_.send(signal);
    });
    return true;
  }

 private:
  QDBusConnection bus_;
};

TEST_F(DesktopServicesTest, TheDesktopPortalsFolderDialogIsUsedWhereThereIsOne) {
  create_directories(dir.file("games/inner"));
  QDBusConnection bus = QDBusConnection::connectToBus(
      qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("fake-portal"));
  ASSERT_TRUE(bus.isConnected());
  FakePortal portal(bus);
  ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal));
  ASSERT_TRUE(bus.registerService("org.freedesktop.portal.Desktop"));

  portal.folder = QString::fromStdString(dir.file("games/inner"));
  EXPECT_EQ(services.pick_folder("Куда установить Zelvo Online?", dir.file("games")),
            dir.file("games/inner"));
  EXPECT_EQ(portal.title, "Куда установить Zelvo Online?");
  EXPECT_TRUE(portal.options.value("directory").toBool());
  EXPECT_EQ(portal.options.value("current_folder").toByteArray(),
            QByteArray::fromStdString(dir.file("games")) + '\0');

  // Cancelled in the portal's dialog: no other dialog opens.
  portal.response = 1;
  bool other_dialog = false;
  QTimer::singleShot(200, [&] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      other_dialog = true;
      dialog->close();
    }
  });
  EXPECT_EQ(services.pick_folder("Куда установить Zelvo Online?", dir.file("games")), "");
  EXPECT_FALSE(other_dialog);

  bus.unregisterService("org.freedesktop.portal.Desktop");
  bus.unregisterObject("/org/freedesktop/portal/desktop");
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

TEST_F(WindowTest, NavigationSwitchesTheViews) {
  start(with_game_and_nick());
  EXPECT_TRUE(visible("view-play"));
  EXPECT_FALSE(visible("view-settings"));
  EXPECT_EQ(pixel(grab("main-view"), "nav-play", {4, 4}), QColor("#18352b"));

  struct Case {
    const char* nav;
    const char* view;
    const char* screenshot;
  };
  for (const Case& c :
       {Case{"nav-settings", "view-settings", "settings-view"},
        Case{"nav-logs", "view-logs", "logs-view"}, Case{"nav-play", "view-play", "main-view"}}) {
    click(c.nav);
    for (const char* view : {"view-play", "view-settings", "view-logs"}) {
      EXPECT_EQ(visible(view), std::string(view) == c.view) << c.nav << " " << view;
    }
    const QImage image = grab(c.screenshot);
    EXPECT_EQ(pixel(image, c.nav, {4, 4}), QColor("#18352b")) << c.nav;
  }
  click("nav-logs");
  EXPECT_TRUE(
      text_of("logtext").startsWith(QString("Zelvo Launcher v%1 (pc)\nhost: https://cdn-ru.test\n")
                                        .arg(kLauncherVersion)));
  EXPECT_TRUE(loop->animating()) << "the logs view refreshes itself";
}

TEST_F(WindowTest, LogStatusShowsForTwoHundredFortyFrames) {
  start(with_game_and_nick());
  click("nav-logs");
  click("copy-logs");
  ASSERT_EQ(platform.clipboard_texts().size(), 1u);
  EXPECT_EQ(platform.clipboard_texts()[0], vm.log_text);
  EXPECT_EQ(text_of("logstatus"), "Скопировано в буфер обмена");
  click("nav-play");
  EXPECT_TRUE(loop->animating()) << "the status timer counts frames at the display rate";
  // Frame counting itself belongs to the model's tests; here the timer ends
  // within its 240 frames and the loop goes back to waiting.
  for (int i = 0; i < 240 && !vm.log_status.empty(); ++i) loop->frame();
  EXPECT_TRUE(vm.log_status.empty());
  EXPECT_FALSE(loop->animating());

  platform.set_clipboard_result(false);
  click("nav-logs");
  click("copy-logs");
  EXPECT_EQ(text_of("logstatus"), "Не удалось скопировать");
}

TEST_F(WindowTest, RowsSelectOnlyWhenEnabledAndGearsOpenTheirDialog) {
  start(with_game_and_nick());
  EXPECT_EQ(vm.selected, 0);
  EXPECT_EQ(text_of("sname"), "Zelvo RP");

  click("server-2");
  EXPECT_EQ(vm.selected, 2);
  click("server-1");
  EXPECT_EQ(vm.selected, 2) << "a disabled row cannot be selected";

  click("gear-1");
  EXPECT_EQ(vm.selected, 2);
  ASSERT_TRUE(visible("ssmask"));
  EXPECT_EQ(text_of("ss-title"), "Настройки Closed");
  click("ss-cancel");
  EXPECT_FALSE(visible("ssmask"));

  click("gear-0");
  EXPECT_EQ(vm.selected, 0) << "the row under the gear is selected after its dialog opened";
  EXPECT_EQ(text_of("ss-title"), "Настройки Zelvo RP");
}

TEST_F(WindowTest, PlayButtonIsGreenWhenPlayableAndGreyWhileBusy) {
  Gate gate;
  http.set_hook([&gate](const FakeHttpClient::Call& call) {
    if (call.url.find("online.php") != std::string::npos) gate.wait();
  });
  start(with_game_and_nick(), false);
  frames_until([&] { return gate.entered(); });
  frame();
  EXPECT_FALSE(vm.can_play);
  EXPECT_TRUE(visible("empty"));
  EXPECT_EQ(text_of("empty"), "Загружаем список серверов...");
  EXPECT_EQ(pixel(grab("loading-servers"), "play", {6, 6}), QColor("#233042"));

  gate.open();
  frames_until([&] { return vm.can_play; });
  EXPECT_FALSE(visible("empty"));
  EXPECT_EQ(pixel(grab("main-view"), "play", {6, 6}), QColor("#4be3a7"));
}

TEST_F(WindowTest, PlayWithoutGameFolderAsksForOne) {
  start(LauncherSettings{});
  EXPECT_TRUE(visible("dirmask")) << "first run";
  grab("choose-folder");
  platform.set_pick_folder_result(dir.file("games"));
  click("dir-choose");
  EXPECT_FALSE(visible("dirmask"));
  EXPECT_EQ(saved().game_dir, game_dir);

  click("nav-settings");
  type_into("game-dir", "");
  click("nav-play");
  click("play");
  EXPECT_TRUE(visible("dirmask"));
  EXPECT_TRUE(platform.launches().empty());
}

TEST_F(WindowTest, PickedFolderReplacesTheTypedOneInTheBox) {
  start(with_game_and_nick());
  click("nav-settings");
  type_into("game-dir", "/tmp/typed");
  frame();
  EXPECT_EQ(saved().game_dir, "/tmp/typed");
  create_directories(dir.file("picked"));
  platform.set_pick_folder_result(dir.file("picked"));
  click("browse-btn");
  const QString picked = QString::fromStdString(dir.file("picked/ZelvoOnline"));
  EXPECT_EQ(item("game-dir")->property("input").value<QObject*>()->property("text").toString(),
            picked)
      << "the box follows the model after the user typed in it";
  EXPECT_EQ(saved().game_dir, picked.toStdString());
}

TEST_F(WindowTest, KeysDoNotReachABoxOfAHiddenView) {
  start(with_game_and_nick("Pavel"));
  struct Case {
    const char* box;
    const char* leave;  // what hides the box's view or dialog
  };
  for (const Case& c : {Case{"nick", "nav-settings"}, Case{"game-dir", "nav-logs"}}) {
    SCOPED_TRACE(c.box);
    if (!visible(c.box)) click("nav-settings");
    click(c.box);
    click(c.leave);
    QTest::keyClick(window->window(), Qt::Key_X);
    frame();
    click("nav-play");
  }
  click("gear-0");
  click("ss-nick");
  click("ss-cancel");
  QTest::keyClick(window->window(), Qt::Key_X);
  EXPECT_EQ(vm.settings.nickname, "Pavel");
  EXPECT_EQ(vm.settings.game_dir, game_dir);
  EXPECT_EQ(vm.ss_nick, "");
}

TEST_F(WindowTest, PlayWithoutNicknameShowsTheHintUntilOk) {
  start(with_game_and_nick(""));
  click("play");
  ASSERT_TRUE(visible("overlay"));
  EXPECT_EQ(text_of("ov-title"), "Введите ник");
  EXPECT_EQ(text_of("ov-detail"), "Формат: Ник_Фамилия, например Pavel_Zorin");
  EXPECT_TRUE(visible("ov-close"));
  EXPECT_FALSE(visible("bar-track"));
  EXPECT_FALSE(visible("ov-cancel"));
  const QImage image = grab("error-overlay");
  EXPECT_EQ(pixel(image, "ov-close", {4, 4}), QColor("#4be3a7"));

  click("ov-close");
  EXPECT_FALSE(visible("overlay"));
  EXPECT_TRUE(platform.launches().empty());
}

TEST_F(WindowTest, ServerNicknameIsSavedAndRemoved) {
  start(with_game_and_nick());
  click("gear-0");
  type_into("ss-nick", "Ivan_Petrov");
  click("ss-save");
  EXPECT_FALSE(visible("ssmask"));
  EXPECT_EQ(saved().server_nicknames["main"], "Ivan_Petrov");
  EXPECT_EQ(text_of("snick"), "(Ivan_Petrov)");
  EXPECT_TRUE(visible("snick"));

  click("gear-0");
  EXPECT_EQ(item("ss-nick")->property("value").toString(), "Ivan_Petrov");
  type_into("ss-nick", "");
  click("ss-save");
  EXPECT_EQ(saved().server_nicknames.count("main"), 0u);
  EXPECT_FALSE(visible("snick"));
}

TEST_F(WindowTest, RegionChoiceIsSavedAndReselectsTheHost) {
  start(with_game_and_nick());
  EXPECT_EQ(text_of("host-label"), "Подключено (RU)");
  EXPECT_EQ(pixel(grab("main-view"), "hostdot", {4.5, 4.5}), QColor("#4be3a7"));
  click("nav-settings");
  click("region-eu");
  EXPECT_EQ(saved().region, "eu");
  frames_until([&] { return text_of("host-label") == "Подключено (EU)"; });
  EXPECT_EQ(pixel(grab("settings-region-eu"), "region-eu", {4, 20}), QColor("#18352b"));

  click("region-auto");
  EXPECT_EQ(saved().region, "");
}

TEST_F(WindowTest, FontAndWindowModeButtonsWriteTheClientConfiguration) {
  start(with_game_and_nick());
  click("nav-settings");
  click("font-arial");
  click("wm-windowed");
  std::string font;
  std::string mode;
  ASSERT_TRUE(ClientConfig::read_font(game_dir, font));
  ASSERT_TRUE(ClientConfig::read_window_mode(game_dir, mode));
  EXPECT_EQ(font, "arial");
  EXPECT_EQ(mode, "windowed");
  EXPECT_EQ(saved().window_mode, "windowed");
}

TEST_F(WindowTest, TypedNicknameAndRestoreOptionAreSavedOnTheNextFrame) {
  start(with_game_and_nick(""));
  type_into("nick", "Pavel_Zorin");
  frame();
  EXPECT_EQ(saved().nickname, "Pavel_Zorin");

  click("nav-settings");
  // The last setting lies below the fold of a 640 high window.
  QQuickItem* settings = item("view-settings");
  settings->setProperty("contentY",
                        settings->property("contentHeight").toReal() - settings->height());
  click("restore-files");
  frame();
  EXPECT_TRUE(saved().restore_files);
  EXPECT_TRUE(visible("tick"));
  EXPECT_EQ(pixel(grab("settings-restore-checked"), "cbox", {4, 12}), QColor("#4be3a7"));
}

TEST_F(WindowTest, OverlayFollowsThePhase) {
  start(with_game_and_nick());
  struct Case {
    CorePhase phase;
    float progress;
    bool overlay;
    bool bar;
    bool cancel;
    bool ok;
    double fill;  // of 460
    const char* screenshot;
  };
  const Case cases[] = {
      {CorePhase::Checking, 0.25f, true, true, true, false, 115, nullptr},
      {CorePhase::Downloading, 0.5f, true, true, true, false, 230, "progress-overlay"},
      {CorePhase::Downloading, 0.999f, true, true, true, false, 455.4, nullptr},
      {CorePhase::Finishing, 1.0f, true, true, false, false, 460, nullptr},
      {CorePhase::Error, 0.0f, true, false, false, true, 0, "core-error-overlay"},
      {CorePhase::LoadingServers, 0.0f, false, false, false, false, 0, nullptr},
      {CorePhase::Idle, 0.0f, false, false, false, false, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    core->set_status(c.phase, "Скачиваем файлы...", c.progress, "12.0 МБ из 24.0 МБ");
    frame();
    EXPECT_EQ(visible("overlay"), c.overlay);
    EXPECT_EQ(visible("bar-track"), c.bar);
    EXPECT_EQ(visible("ov-cancel"), c.cancel);
    EXPECT_EQ(visible("ov-close"), c.ok);
    if (c.bar) {
      EXPECT_NEAR(item("bar-fill")->width(), c.fill, 0.01);
    }
    if (c.overlay) {
      // A failure shows its advice (none here), not the figures before it.
      EXPECT_EQ(text_of("ov-detail"), c.ok ? "" : "12.0 МБ из 24.0 МБ");
    }
    EXPECT_FALSE(loop->animating()) << "the worker's reports bring the frames, not the display rate";
    if (c.screenshot) grab(c.screenshot);
  }
}

TEST_F(WindowTest, SplashFollowsTheThreeSecondSlotsAndCancelReachesTheCore) {
  start(with_game_and_nick());
  core->set_status(CorePhase::Downloading, "Скачиваем файлы...", 0.1f, "");
  clock_ns = 0;
  frame();
  EXPECT_EQ(text_of("ov-splash"), "Заводим Сан-Андреас...");
  clock_ns = 2'999'999'999;
  frame();
  EXPECT_EQ(text_of("ov-splash"), "Заводим Сан-Андреас...");
  clock_ns = 3'000'000'000;
  frame();
  EXPECT_EQ(text_of("ov-splash"), "Протираем пыль с текстур...");

  click("ov-cancel");
  EXPECT_TRUE(core->is_cancelled());
}

TEST_F(WindowTest, HostLabelWhileConnectingAndOffline) {
  http.set_head(std::string(kRu) + "/launcher/ping.txt", false);
  http.set_head(std::string(kEu) + "/launcher/ping.txt", false);
  Gate gate;
  http.set_hook([&gate](const FakeHttpClient::Call& call) {
    if (call.method == "HEAD") gate.wait();
  });
  start(with_game_and_nick(), false);
  frames_until([&] { return gate.entered(); });
  frame();
  EXPECT_EQ(text_of("host-label"), "Подключение...");
  EXPECT_EQ(pixel(grab("host"), "hostdot", {4.5, 4.5}), QColor("#f0b132"));

  gate.open();
  frames_until([&] { return vm.host_bad; });
  EXPECT_EQ(text_of("host-label"), "Не в сети");
  EXPECT_EQ(text_of("empty"), "Серверов пока нет.");
  click("ov-close");
  EXPECT_EQ(pixel(grab("offline"), "hostdot", {4.5, 4.5}), QColor("#e25563"));
}

TEST_F(WindowTest, ClosingPhaseEndsTheLoop) {
  start(with_game_and_nick());
  QTimer watchdog;
  bool timed_out = false;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    timed_out = true;
    window->window()->close();
  });
  // The core reports Closing from its worker, as a started game does.
  core->post_job([c = core.get()] { c->set_status(CorePhase::Closing, "", 1.0f, ""); });
  watchdog.start(3000);
  loop->run();
  EXPECT_FALSE(timed_out) << "the change listener must wake the loop";
  EXPECT_TRUE(vm.quit_requested);
  EXPECT_TRUE(loop->finished());
}

// Runs a call when the watched object receives an event of one type; being
// installed last, it sees the event before the frame loop's filter does.
class OnEvent : public QObject {
 public:
  OnEvent(QEvent::Type type, std::function<void()> call) : type_(type), call_(std::move(call)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) call_();
    return false;
  }

 private:
  QEvent::Type type_;
  std::function<void()> call_;
};

TEST_F(WindowTest, ClosingTheWindowEndsTheLoopAfterOneMoreFrame) {
  start(with_game_and_nick());
  ASSERT_FALSE(vm.overlay_visible);
  // The start-up work is over, so nothing else sets the core's state.
  std::promise<void> idle;
  core->post_job([&idle] { idle.set_value(); });
  idle.get_future().wait();
  // The core's state changes as the close arrives: only a frame synchronised
  // after the close request shows it.
  OnEvent on_close(QEvent::Close, [this] {
    core->set_status(CorePhase::Downloading, "Скачиваем файлы...", 0.5f, "");
  });
  window->window()->installEventFilter(&on_close);
  QTimer::singleShot(0, [this] { window->window()->close(); });
  QTimer watchdog;
  bool timed_out = false;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    timed_out = true;
    vm.quit_requested = true;
    loop->request_frame();
  });
  watchdog.start(3000);
  loop->run();
  EXPECT_FALSE(timed_out) << "the close request must end the loop";
  EXPECT_TRUE(loop->finished());
  EXPECT_TRUE(vm.overlay_visible) << "the frame of the close is still synchronised";
  EXPECT_EQ(vm.progress_width, 50);
  EXPECT_FALSE(vm.quit_requested);
}


// --- the window as a player meets it --------------------------------------

constexpr const char* kLongServers = R"({"servers": [
  {"id": "long", "name": "Zelvo Online — Role Play Server Number One With A Very Long Name",
   "address": "10.0.0.1", "port": 7777, "mode": "RolePlay Hardcore Extended Edition",
   "players": 999, "maxplayers": 1000, "enabled": true, "online": true},
  {"name": "Short", "address": "10.0.0.2", "port": 7777, "mode": "A Rather Long Mode Text That Gives Way",
   "enabled": true, "online": false}
]})";

// At the default and the minimum size, a row's parts never overlap and stay
// inside the row: the mode and the nickname give way, the name elides, and
// hovering shows all of it.
TEST_F(WindowTest, LongServerNamesElideWithoutOverlapAndShowATooltip) {
  http.set_get(std::string(kRu) + "/launcher/online.php", kLongServers);
  LauncherSettings settings = with_game_and_nick();
  settings.server_nicknames = {{"long", "Very_Long_Nickname"}};
  start(settings);
  for (const QSize size : {QSize(980, 640), QSize(800, 520)}) {
    SCOPED_TRACE(size.width());
    resize(size.width(), size.height());
    for (const char* name : {"server-0", "server-1"}) {
      SCOPED_TRACE(name);
      QQuickItem* row = item(name);
      ASSERT_TRUE(row);
      const QRectF inside = box(row).adjusted(11.5, 0, -11.5, 0);
      double right = inside.left();
      // Left to right, each shown part after the one before it.
      for (const char* part : {"sname", "saddr", "snick", "players", "gear"}) {
        QQuickItem* it = child(row, part);
        if (!it || !shown(it)) continue;
        const QRectF r = box(it);
        EXPECT_GE(r.left(), right - 0.5) << part;
        EXPECT_LE(r.right(), inside.right() + 0.5) << part;
        right = r.right();
      }
    }
    QQuickItem* name = child(item("server-0"), "sname");
    EXPECT_TRUE(name->property("truncated").toBool());
    EXPECT_EQ(name->property("text").toString(),
              "Zelvo Online — Role Play Server Number One With A Very Long Name");
    EXPECT_FALSE(shown(child(item("server-0"), "saddr"))) << "the mode gave way first";
    // The offline badge is neutral, not the green of a live count.
    const QImage image = grab("long-names");
    const auto badge_colour = [&](const char* row) {
      QQuickItem* badge = child(item(row), "players");
      const QPointF p = badge->mapToScene({3, badge->height() / 2}) * window->window()->devicePixelRatio();
      return image.pixelColor(p.toPoint()).name();
    };
    EXPECT_EQ(badge_colour("server-0"), QColor("#14271f").name());
    EXPECT_EQ(badge_colour("server-1"), QColor("#1d2536").name());
  }

  QTest::mouseMove(window->window(), centre("server-0"));
  frames_for(std::chrono::milliseconds(800));
  ASSERT_TRUE(visible("tooltip"));
  QQuickItem* tip = item("tooltip");
  bool found = false;
  for (QQuickItem* part : tip->childItems()) {
    if (part->property("text").toString() ==
        "Zelvo Online — Role Play Server Number One With A Very Long Name / RolePlay Hardcore "
        "Extended Edition (Very_Long_Nickname)") {
      found = true;
      EXPECT_EQ(part->property("textFormat").toInt(), Qt::PlainText);
    }
  }
  EXPECT_TRUE(found) << "the tooltip holds everything the row cut";
  EXPECT_TRUE(box(tip).intersected(box(window->root())) == box(tip)) << "inside the window";
  QTest::mouseMove(window->window(), centre("play"));
  frame();
  EXPECT_FALSE(visible("tooltip"));
}

// Everything the CDN, a file or the user provides is drawn as plain text: a
// server name with markup is shown as written and loads nothing.
TEST_F(WindowTest, MarkupInServerNamesIsShownLiterallyAndLoadsNothing) {
  QTcpServer image_host;
  ASSERT_TRUE(image_host.listen(QHostAddress::LocalHost));
  const std::string hostile = "<font color=red size=7>x</font><img src=\"http://127.0.0.1:" +
                              std::to_string(image_host.serverPort()) + "/a.png\">";
  std::string escaped;
  for (char c : hostile) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
  http.set_get(std::string(kRu) + "/launcher/online.php",
               R"({"servers": [{"id": "x", "name": ")" + escaped + R"(", "address": "10.0.0.1",
                  "port": 7777, "mode": ")" + escaped + R"(", "enabled": true, "online": true}]})");
  start(with_game_and_nick());
  click("gear-0");
  core->set_status(CorePhase::Downloading, hostile, 0.5f, hostile);
  frame();
  frames_for(std::chrono::milliseconds(300));

  const QString literal = QString::fromStdString(hostile);
  EXPECT_EQ(text_of("sname"), literal);
  EXPECT_EQ(item("sname")->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_EQ(text_of("ov-title"), literal);
  EXPECT_EQ(text_of("ss-title"), "Настройки " + literal);

  // Every text item of the document is plain, but the fixed ones that
  // highlight a word of their own.
  std::vector<QQuickItem*> all;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* it) {
    if (it->inherits("QQuickText")) all.push_back(it);
    for (QQuickItem* c : it->childItems()) walk(c);
  };
  walk(window->root());
  const QSet<QString> styled = {"logo", "dir-text", "perm-text", "battery-text",
                                "batterywarn-text"};
  for (QQuickItem* text : all) {
    if (styled.contains(text->objectName())) continue;
    EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText)
        << text->objectName().toStdString() << ": " << text->property("text").toString().toStdString();
  }
  EXPECT_GT(all.size(), 40u);
  EXPECT_FALSE(image_host.hasPendingConnections()) << "the image URL was requested";
  EXPECT_FALSE(image_host.waitForNewConnection(200));
}

TEST_F(WindowTest, SettingsFitAtTheDefaultSizeAndScrollWithABarAtTheMinimum) {
  start(with_game_and_nick());
  click("nav-settings");
  QQuickItem* view = item("view-settings");
  QQuickItem* restore = item("restore-files");
  ASSERT_TRUE(view && restore);
  EXPECT_LE(view->property("contentHeight").toReal(), view->height()) << "fits at 980 x 640";
  EXPECT_FALSE(visible("scroll-handle"));
  EXPECT_LE(box(restore).bottom(), box(view).bottom());
  grab("settings-default");

  resize(800, 520);
  EXPECT_GT(view->property("contentHeight").toReal(), view->height());
  ASSERT_TRUE(visible("scroll-handle")) << "a scroll bar shows that the view scrolls";
  EXPECT_GT(box(restore).bottom(), box(view).bottom());
  // The wheel brings the last setting in whole; the view is clipped at the
  // window's edge, not in mid-air below the margin.
  for (int i = 0; i < 4; ++i) {
    QWheelEvent wheel(centre("view-settings"), window->window()->mapToGlobal(centre("view-settings")),
                      {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window->window(), &wheel);
    frame();
  }
  EXPECT_LE(box(restore).bottom(), box(view).bottom());
  EXPECT_EQ(box(view).top(), 0) << "the view reaches the window's top edge";
  EXPECT_EQ(box(view).bottom(), 520);
  grab("settings-minimum-scrolled");

  // Tab to the first setting scrolls it back into sight.
  click("restore-files");
  tab_through(1, true);
  tab_through(1, true);
  QQuickItem* focus = window->window()->activeFocusItem();
  ASSERT_TRUE(focus);
  EXPECT_GE(box(focus).top(), box(view).top());
  EXPECT_LE(box(focus).bottom(), box(view).bottom());
}

// Tab and Shift+Tab walk every control of a view in reading order; Enter
// and Space press the focused one.
TEST_F(WindowTest, TabOrderFollowsTheReadingOrderAndEnterOrSpacePresses) {
  start(with_game_and_nick());
  const std::vector<QString> play_order = {
      "nav-play", "nav-settings", "nav-logs", "nick", "server-0", "gear-0", "server-1",
      "gear-1", "server-2", "gear-2", "play", "nav-play"};
  EXPECT_EQ(tab_through(static_cast<int>(play_order.size())), play_order);
  std::vector<QString> back(play_order.rbegin() + 1, play_order.rend());
  back.push_back("play");
  EXPECT_EQ(tab_through(static_cast<int>(back.size()), true), back);

  // The focus ring follows the focus.
  ASSERT_EQ(focused(), "play");
  const QImage image = grab("focus-ring");
  EXPECT_EQ(pixel(image, "play", {-2, 28}).name(), QColor("#7cf0c4").name());

  tab_through(9);
  ASSERT_EQ(focused(), "server-2");
  key(Qt::Key_Space);
  EXPECT_EQ(vm.selected, 2);
  tab_through(7, true);
  ASSERT_EQ(focused(), "nav-settings");
  key(Qt::Key_Return);
  EXPECT_TRUE(visible("view-settings"));
  const std::vector<QString> settings_order = {
      "nav-logs", "game-dir", "browse-btn", "wm-windowed", "wm-borderless", "wm-fullscreen",
      "font-default", "font-segoe_ui", "font-arial", "font-tahoma", "font-verdana",
      "font-roboto", "region-auto", "region-ru", "region-eu", "restore-files", "nav-play"};
  EXPECT_EQ(tab_through(static_cast<int>(settings_order.size())), settings_order);
  tab_through(2, true);
  ASSERT_EQ(focused(), "region-eu");
  key(Qt::Key_Enter);
  EXPECT_EQ(saved().region, "eu");
  tab_through(1);
  key(Qt::Key_Space);
  EXPECT_TRUE(saved().restore_files);
}

// Dialogs take the focus, Enter confirms and Escape closes them; the focus
// goes back where it was. Enter in the nickname box plays; Escape on the
// progress asks to cancel and on an error closes it.
TEST_F(WindowTest, EnterAndEscapeInDialogsAndOverlays) {
  start(with_game_and_nick(""));
  tab_through(6);
  ASSERT_EQ(focused(), "gear-0");
  key(Qt::Key_Return);
  ASSERT_TRUE(visible("ssmask"));
  EXPECT_EQ(focused(), "ss-nick") << "the dialog's text box has the focus";
  for (const QChar ch : QString("Ivan_Petrov")) QTest::keyClick(window->window(), ch.toLatin1());
  key(Qt::Key_Return);
  EXPECT_FALSE(visible("ssmask"));
  EXPECT_EQ(saved().server_nicknames["main"], "Ivan_Petrov");
  EXPECT_EQ(focused(), "gear-0") << "back where it was";

  key(Qt::Key_Return);
  ASSERT_TRUE(visible("ssmask"));
  QTest::keyClick(window->window(), Qt::Key_X);
  key(Qt::Key_Escape);
  EXPECT_FALSE(visible("ssmask"));
  EXPECT_EQ(saved().server_nicknames["main"], "Ivan_Petrov") << "Escape drops the edit";
  // Tab cannot leave an open dialog for what lies below it.
  key(Qt::Key_Return);
  const std::vector<QString> inside = tab_through(4);
  for (const QString& name : inside) {
    EXPECT_TRUE(name == "ss-nick" || name == "ss-cancel" || name == "ss-save") << name.toStdString();
  }
  key(Qt::Key_Escape);

  core->set_status(CorePhase::Downloading, "Загружаем файлы...", 0.3f, "");
  frame();
  ASSERT_TRUE(visible("overlay"));
  key(Qt::Key_Escape);
  EXPECT_TRUE(core->is_cancelled()) << "Escape on the progress asks to cancel";

  log_hints("play", kDownloadHints);
  core->fail("Не удалось скачать: a.bin");
  frame();
  frame();
  ASSERT_TRUE(visible("ov-close"));
  EXPECT_EQ(text_of("ov-detail"), QString::fromStdString(kDownloadHints.front()));
  EXPECT_EQ(focused(), "ov-close");
  key(Qt::Key_Return);
  EXPECT_FALSE(visible("overlay"));

  // Enter in the nickname box plays: on a server without a nickname of its
  // own that asks for one, and Enter closes that.
  click("server-2");
  click("nick");
  key(Qt::Key_Return);
  ASSERT_TRUE(visible("overlay"));
  EXPECT_EQ(text_of("ov-title"), "Введите ник");
  EXPECT_EQ(focused(), "ov-close");
  key(Qt::Key_Return);
  EXPECT_FALSE(visible("overlay"));
  EXPECT_TRUE(platform.launches().empty());

}

TEST_F(WindowTest, ChooseFolderDialogTakesTheFocusAndShowsThisSystemsPaths) {
  start(LauncherSettings{}, false);
  frames_until([&] { return visible("dirmask"); });
  frame();
  EXPECT_EQ(focused(), "dir-choose");
  EXPECT_TRUE(text_of("dir-text").contains("~/Games/ZelvoOnline"));
  EXPECT_FALSE(text_of("dir-text").contains("D:\\"));
  platform.set_pick_folder_result(dir.file("games"));
  key(Qt::Key_Return);
  EXPECT_FALSE(visible("dirmask"));
  EXPECT_EQ(saved().game_dir, game_dir);
}

// Accessible names say in Russian what a control is.
TEST_F(WindowTest, ControlsHaveRussianAccessibleNames) {
  start(with_game_and_nick());
  const auto name_of = [](QQuickItem* it) {
    return QQmlProperty::read(it, "Accessible.name", qmlContext(it)).toString();
  };
  struct Case {
    const char* item;
    const char* inner;  // a text box's input inside it, or ""
    QString name;
  };
  click("gear-0");
  const Case cases[] = {
      {"nick", "", "Никнейм"},
      {"gear-1", "", "Настройки сервера Closed"},
      {"server-0", "", "Сервер Zelvo RP"},
      {"ss-nick", "", "Ник для сервера Zelvo RP"},
      {"play", "", "Играть"},
  };
  for (const Case& c : cases) {
    QQuickItem* it = item(c.item);
    ASSERT_TRUE(it) << c.item;
    // A text box announces its input.
    QQuickItem* input = it->property("input").value<QQuickItem*>();
    EXPECT_EQ(name_of(input ? input : it), c.name) << c.item;
  }
  click("ss-cancel");
  click("nav-settings");
  QQuickItem* dir_box = item("game-dir")->property("input").value<QQuickItem*>();
  EXPECT_EQ(name_of(dir_box), "Папка с игрой");
  EXPECT_EQ(name_of(item("region-ru")), "Регион загрузки: RU");
}

// Started without a reachable CDN, the window comes back by itself once the
// CDN answers, and «Повторить» tries at once.
TEST_F(WindowTest, OfflineStartRecoversByItselfAndRetryTriesAtOnce) {
  for (const char* node : {kRu, kEu}) http.set_head(std::string(node) + "/launcher/ping.txt", false);
  start(with_game_and_nick(), false);
  frames_until([&] { return vm.host_bad && vm.is_error; });
  EXPECT_EQ(text_of("ov-detail"), "проверьте интернет-соединение");
  click("ov-close");
  EXPECT_EQ(text_of("host-label"), "Не в сети");
  ASSERT_TRUE(visible("retry"));
  EXPECT_EQ(text_of("retry"), "Повторить");
  grab("offline");

  // «Повторить» while still offline: one attempt, still offline.
  const auto pings = [this] { return http.urls("HEAD").size(); };
  std::size_t before = pings();
  click("retry");
  frames_until([&] { return pings() >= before + 2 && !vm.retrying; });
  EXPECT_EQ(text_of("host-label"), "Не в сети");
  EXPECT_FALSE(visible("overlay")) << "a failed retry does not pop the error up again";

  // The CDN comes up; the next automatic attempt brings everything back.
  for (const char* node : {kRu, kEu}) http.set_head(std::string(node) + "/launcher/ping.txt", true);
  retry_clock.advance(std::chrono::seconds(30));
  frames_until([&] { return vm.have_servers && vm.can_play; });
  EXPECT_EQ(text_of("host-label"), "Подключено (RU)");
  EXPECT_FALSE(visible("retry"));
  EXPECT_TRUE(visible("server-0"));
}

// The window opens at its size, or smaller to fit the screen; below the
// minimum the document is scaled down, never cut.
TEST_F(WindowTest, WindowFitsTheScreenAndEverythingFitsTheWindow) {
  struct Case {
    int screen;
    QSize size;  // device-independent pixels, of the screen's available area
    double scale;
  };
  const Case cases[] = {
      {0, {980, 640}, 1.0},
      {1, {853, 533}, 1.0},
      {2, {683, 400}, 400.0 / 520.0},
  };
  ASSERT_EQ(QGuiApplication::screens().size(), 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    loop.reset();
    window.reset();
    core.reset();
    model.reset();
    vm = LauncherVM{};
    screen = QGuiApplication::screens()[c.screen];
    start(with_game_and_nick());
    QQuickWindow* w = window->window();
    const QRect area = screen->availableGeometry();
    EXPECT_EQ(w->size(), c.size);
    EXPECT_TRUE(area.contains(QRect(w->position(), w->size())))
        << w->x() << "," << w->y() << " in " << area.x() << "," << area.y() << " "
        << area.width() << "x" << area.height();
    EXPECT_EQ(w->minimumSize(), QSize(800, 520).boundedTo(c.size));
    EXPECT_NEAR(window->root()->scale(), c.scale, 0.001);
    // The whole document lies in the window, its size never below the minimum.
    EXPECT_GE(window->root()->width(), 800 - 0.5);
    EXPECT_GE(window->root()->height(), 520 - 0.5);
    const QRectF inside(QPointF(0, 0), QSizeF(w->size()));
    for (const char* part : {"play", "nickbox", "version", "hoststatus", "server-2"}) {
      EXPECT_TRUE(inside.contains(box(item(part)))) << part;
    }
    // The nickname box keeps clear of the welcome title.
    EXPECT_GE(box(item("nickbox")).left(), box(item("topbar")).left() + 300 * c.scale);
    click("server-2");
    EXPECT_EQ(vm.selected, 2) << "clicks land where the scaled document shows";
    grab(("fit-screen-" + std::to_string(c.screen)).c_str());
  }
}

// The window synchronises with the core at most once per displayed frame,
// however often the worker reports. A Play of many small files reports
// progress thousands of times; the frames run stay within the frames drawn.
TEST_F(WindowTest, FrameSynchronisationsStayWithinTheFramesDrawnDuringPlay) {
  start(with_game_and_nick());
  platform.set_game_dir(game_dir);
  constexpr int kFiles = 3000;
  std::string manifest = R"({"files": [)";
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = "data/f" + std::to_string(i) + ".bin";
    const std::string content(64, static_cast<char>('a' + i % 26));
    manifest += (i ? "," : "") + (R"({"path": ")" + path + R"(", "md5": ")" + md5_hex(content) +
                                  R"(", "size": 64})");
    http.set_download(std::string(kRu) + "/launcher/pc/files/" + path, content);
  }
  http.set_get(std::string(kRu) + "/launcher/pc/files.json", manifest + "]}");
  std::atomic<long> reports{0};
  core->set_change_listener([&reports, wake = loop->waker()] {
    ++reports;
    wake();
  });
  std::atomic<long> drawn{0};
  QObject::connect(window->window(), &QQuickWindow::frameSwapped, window->window(),
                   [&drawn] { ++drawn; }, Qt::DirectConnection);
  const long frames_before = loop->frames_run();
  const long drawn_before = drawn;
  click("play");
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [this] { window->window()->close(); });
  watchdog.start(60000);
  loop->run();
  core->set_change_listener(nullptr);
  ASSERT_TRUE(vm.quit_requested) << "the Play ended with the game started";
  const long frames = loop->frames_run() - frames_before;
  const long frames_drawn = drawn - drawn_before;
  std::printf("frame sync during a Play of %d files: %ld worker reports, %ld frames run, "
              "%ld frames drawn\n",
              kFiles, reports.load(), frames, frames_drawn);
  EXPECT_GT(reports.load(), 10 * frames);
  EXPECT_LE(frames, frames_drawn + 2);
}

}  // namespace
}  // namespace zelvo::launcher
