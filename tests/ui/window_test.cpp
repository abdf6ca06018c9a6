// The real launcher window on Qt's offscreen platform, or on an X display of
// its own (Xvfb) when ZELVO_WINDOW_TEST_PLATFORM is "xcb", on a real core with
// scripted HTTP and platform fakes. Clicks and keys are real input events
// sent to the window; screenshots of the views and overlays go to the build
// folder.
#include "tests/ui/window_fixture.hpp"

namespace zelvo::launcher {
namespace {

using namespace window_test;

// --- the adapter between the model and the widgets ------------------------

TEST(LauncherModelTest, NotifiesOnlyValuesThatChanged) {
  ensure_application();
  LauncherVM vm;
  LauncherModel model(vm);
  QSignalSpy label(model.value("host_label"), &ModelValue::changed);
  QSignalSpy selected(model.value("selected"), &ModelValue::changed);
  QSignalSpy page(model.value("page"), &ModelValue::changed);

  vm.host_label = "Подключение...";
  model.publish();
  model.publish();
  EXPECT_EQ(label.count(), 1);
  EXPECT_EQ(selected.count(), 0);
  EXPECT_EQ(model.value("host_label")->value().toString(), "Подключение...");

  vm.host_label = "Подключено (RU)";
  EXPECT_EQ(model.value("host_label")->value().toString(), "Подключение...") << "published by publish() only";
  model.publish();
  EXPECT_EQ(model.value("host_label")->value().toString(), "Подключено (RU)");
  EXPECT_EQ(model.value("progress_width")->value().toInt(), 0) << "the progress is a number";

  // The page is one name, from the model's two view flags.
  EXPECT_EQ(model.value("page")->value().toString(), "play");
  model.show_logs_view();
  EXPECT_EQ(model.value("page")->value().toString(), "logs");
  model.show_settings_view();
  EXPECT_EQ(model.value("page")->value().toString(), "settings");
  EXPECT_EQ(page.count(), 2);
  EXPECT_EQ(model.value("no_such_variable"), nullptr);
}

TEST(LauncherModelTest, TwoWayWritesReachTheRecordWithoutEchoes) {
  ensure_application();
  LauncherVM vm;
  LauncherModel model(vm);
  QSignalSpy nickname(model.value("nickname"), &ModelValue::changed);
  QSignalSpy frames(&model, &LauncherModel::frame_wanted);
  model.write("nickname", QString("Pavel_Zorin"));
  model.write("restore_files", true);
  EXPECT_EQ(vm.settings.nickname, "Pavel_Zorin");
  EXPECT_TRUE(vm.settings.restore_files);
  model.publish();
  EXPECT_EQ(nickname.count(), 0) << "the box that was typed into is not told back";
  EXPECT_EQ(model.value("nickname")->value().toString(), "Pavel_Zorin");
  EXPECT_EQ(frames.count(), 2) << "an edit asks for the frame that saves it";

  // Only the controls' variables are written back; the rest follows the model.
  model.write("host_label", QString("forged"));
  EXPECT_EQ(vm.host_label, "");
}

TEST(LauncherModelTest, ServerRowsAnnounceOnlyWhatChanged) {
  ensure_application();
  LauncherVM vm;
  LauncherModel model(vm);
  QAbstractListModel* rows = model.servers();
  QSignalSpy reset(rows, &QAbstractListModel::modelReset);
  QSignalSpy changed(rows, &QAbstractListModel::dataChanged);

  vm.servers.assign(2, ServerVM{});
  vm.servers[0].name = "A";
  vm.servers[0].sub = "RP";
  vm.servers[0].players = "1/10";
  vm.servers[1].name = "B";
  vm.servers[1].players = "Выключен";
  vm.servers[1].nick = "Ivan";
  vm.servers[1].enabled = false;
  model.publish();
  EXPECT_EQ(reset.count(), 1);
  ASSERT_EQ(rows->rowCount(), 2);
  EXPECT_EQ(rows->data(rows->index(1), ServerListModel::PlayersRole).toString(), "Выключен");
  EXPECT_FALSE(rows->data(rows->index(1), ServerListModel::EnabledRole).toBool());
  EXPECT_TRUE(rows->flags(rows->index(1)) & Qt::ItemIsEnabled) << "its gear is still reached";
  EXPECT_EQ(rows->data(rows->index(1), Qt::AccessibleTextRole).toString(), "Сервер B");
  EXPECT_EQ(rows->data(rows->index(1), Qt::AccessibleDescriptionRole).toString(), "Выключен, ник Ivan");
  EXPECT_EQ(rows->data(rows->index(0), ServerListModel::FullTextRole).toString(), "A / RP");

  vm.servers[1].nick = "Petr";
  model.publish();
  model.publish();
  EXPECT_EQ(reset.count(), 1);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
}

// Every colour of the window comes from its theme.
TEST(WindowStyleTest, ColoursAreWrittenOnlyInTheTheme) {
  const QRegularExpression literal(
      QStringLiteral(R"("#[0-9A-Fa-f]{3,8}"|Qt::(white|black|red|green|blue|gray|darkGray|lightGray)\b|QColor\(\s*\d)"));
  int files = 0;
  QDirIterator it(QStringLiteral(ZELVO_SOURCE_DIR "/ui/qt"), {QStringLiteral("*.cpp"), QStringLiteral("*.hpp")},
                  QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ++files;
    if (QFileInfo(file).baseName() == QLatin1String("theme")) continue;
    const auto match = literal.match(QString::fromUtf8(file.readAll()));
    EXPECT_FALSE(match.hasMatch()) << file.fileName().toStdString() << ": " << match.captured().toStdString();
  }
  EXPECT_GT(files, 15);
}

// --- the window ------------------------------------------------------------

TEST_F(WindowTest, OpensWithItsTitleIconSizeAndTheme) {
  start(with_game_and_nick());
  EXPECT_EQ(window->windowTitle(), "Zelvo Launcher");
  EXPECT_FALSE(window->windowIcon().isNull());
  EXPECT_EQ(window->size(), QSize(980, 640));
  EXPECT_EQ(window->minimumSize(), QSize(800, 520));
  EXPECT_TRUE(qApp->styleSheet().contains("#4be3a7"));
  EXPECT_TRUE(model->unknown_names().isEmpty()) << model->unknown_names().join(", ").toStdString();
  // The page's gradient under everything, the sidebar's colour over it.
  const QImage image = grab("start");
  EXPECT_EQ(pixel(image, "sidebar", {2, 300}), QColor("#10141f"));
  const QColor top = pixel(image, "main", {400, 0});
  EXPECT_NEAR(top.red(), 0x14, 2);
  EXPECT_NEAR(top.green(), 0x1a, 2);
  EXPECT_NEAR(top.blue(), 0x28, 2);
}

// Each part has its name, once; the two list placeholders share theirs.
TEST_F(WindowTest, WindowCarriesEveryPart) {
  start(with_game_and_nick(), false);
  const char* const names[] = {
      "app", "sidebar", "logo", "nav-play", "nav-settings", "nav-logs", "side-spacer", "updatebox",
      "update-note", "update-btn", "sidebottom", "hoststatus", "hostdot", "host-label", "version", "main",
      "view-play", "topbar", "nickbox", "nick", "servers-head", "retry-head", "server-list", "empty", "retry",
      "play", "view-settings", "game-dir", "browse-btn", "restore-files", "view-logs", "logbox", "logscroll",
      "logtext", "logactions", "copy-logs", "share-logs", "refresh-logs", "logstatus", "overlay", "ov-title",
      "ov-detail", "bar-track", "ov-splash", "ov-cancel", "ov-close", "dirmask", "dircard", "dir-title",
      "dir-text", "dir-actions", "dir-choose", "permmask", "permcard", "perm-title", "perm-text", "perm-actions",
      "perm-grant", "perm-later", "batterymask", "batterycard", "battery-title", "battery-text",
      "battery-actions", "battery-grant", "battery-later", "batterywarnmask", "batterywarncard",
      "batterywarn-title", "batterywarn-text", "batterywarn-actions", "batterywarn-grant", "batterywarn-ok",
      "ssmask", "sscard", "ss-title", "ss-nick", "ss-actions", "ss-cancel", "ss-save",
      // The server browser, the update's notes, the problems said inline, the previous run's log.
      "server-search", "sort-players", "sort-name", "sort-ping", "refresh-servers", "no-matches", "update-size",
      "update-notes", "nick-problem", "dir-problem", "ss-nick-problem", "log-current", "log-previous",
  };
  for (const char* name : names) {
    EXPECT_EQ(named(window.get(), name).size(), std::string(name) == "empty" ? 2 : 1) << name;
  }
}

// --- the desktop services: folder picker, clipboard, file manager ----------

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
  const std::string chosen = services.pick_folder("Куда установить Zelvo Online?", dir.file("games"));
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
      write_text_file(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" > \"" + bin + "/asked\"\n" + c.opener + "\n");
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

// Without a desktop dialog, Qt's own speaks Russian and wears the theme.
TEST_F(DesktopServicesTest, QtsFolderDialogIsRussianInTheLaunchersColours) {
  ASSERT_TRUE(install_russian_translations());
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
  qApp->setStyleSheet(Theme{}.style_sheet());
  QStringList buttons;
  QColor background;
  answer_dialog([&](QFileDialog* dialog) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      if (button->isVisible()) buttons << button->text().remove(QLatin1Char('&'));
    }
    background = dialog->grab().toImage().pixelColor(2, 2);
    dialog->reject();
  });
  EXPECT_EQ(services.pick_folder("Куда установить Zelvo Online?", dir.path()), "");
  EXPECT_TRUE(buttons.contains("Выбрать")) << buttons.join(", ").toStdString();
  EXPECT_TRUE(buttons.contains("Отмена")) << buttons.join(", ").toStdString();
  EXPECT_EQ(background, QColor("#121a2b")) << "the dialog cards' colour";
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
    const QString handle =
        "/org/freedesktop/portal/desktop/request/" + sender + "/" + options.value("handle_token").toString();
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
    QTimer::singleShot(50, [this, handle] {
      QDBusMessage signal = QDBusMessage::createSignal(handle, "org.freedesktop.portal.Request", "Response");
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
  QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                      QStringLiteral("fake-portal"));
  ASSERT_TRUE(bus.isConnected());
  FakePortal portal(bus);
  ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal));
  ASSERT_TRUE(bus.registerService("org.freedesktop.portal.Desktop"));

  portal.folder = QString::fromStdString(dir.file("games/inner"));
  EXPECT_EQ(services.pick_folder("Куда установить Zelvo Online?", dir.file("games")), dir.file("games/inner"));
  EXPECT_EQ(portal.title, "Куда установить Zelvo Online?");
  EXPECT_TRUE(portal.options.value("directory").toBool());
  EXPECT_EQ(portal.options.value("current_folder").toByteArray(), QByteArray::fromStdString(dir.file("games")) + '\0');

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

// --- the views ---------------------------------------------------------------

TEST_F(WindowTest, NavigationSwitchesThePages) {
  start(with_game_and_nick());
  auto* pages = window->findChild<QStackedWidget*>("main");
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->currentWidget()->objectName(), "view-play");
  EXPECT_EQ(pixel(grab("main-view"), "nav-play", {4, 4}), QColor("#18352b"));

  struct Case {
    const char* nav;
    const char* view;
    const char* page;
  };
  for (const Case& c : {Case{"nav-settings", "view-settings", "settings"}, Case{"nav-logs", "view-logs", "logs"},
                        Case{"nav-play", "view-play", "play"}}) {
    click(c.nav);
    EXPECT_EQ(window->page(), c.page);
    EXPECT_EQ(pages->currentWidget()->objectName(), c.view);
    for (const char* view : {"view-play", "view-settings", "view-logs"}) {
      EXPECT_EQ(visible(view), std::string(view) == c.view) << c.nav << " " << view;
    }
    const QImage image = grab((std::string(c.page) + "-view").c_str());
    for (const char* nav : {"nav-play", "nav-settings", "nav-logs"}) {
      EXPECT_EQ(pixel(image, nav, {4, 4}) == QColor("#18352b"), std::string(nav) == c.nav) << nav;
    }
  }
  click("nav-logs");
  EXPECT_TRUE(text_of("logtext").startsWith(
      QString("Zelvo Launcher v%1 (pc)\nhost: https://cdn-ru.test\n").arg(kLauncherVersion)));
  EXPECT_TRUE(loop->animating()) << "the logs view refreshes itself";
}

TEST_F(WindowTest, LogStatusShowsForTwoHundredFortyFrames) {
  start(with_game_and_nick());
  click("nav-logs");
  click("copy-logs");
  ASSERT_EQ(platform.clipboard_texts().size(), 1u);
  EXPECT_EQ(platform.clipboard_texts()[0], vm.log_text);
  EXPECT_TRUE(visible("logstatus"));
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
  EXPECT_EQ(list()->selectionModel()->selectedIndexes().value(0).row(), 0) << "assistive technology sees it";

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
  const QImage image = grab("server-settings");
  EXPECT_EQ(pixel(image, "sscard", {box("sscard").width() / 2.0, 4}), QColor("#121a2b"));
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
  EXPECT_EQ(pixel(grab("main-view-playable"), "play", {6, 6}), QColor("#4be3a7"));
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
  EXPECT_EQ(text_of("game-dir"), picked) << "the box follows the model after the user typed in it";
  EXPECT_EQ(saved().game_dir, picked.toStdString());
}

TEST_F(WindowTest, KeysDoNotReachABoxOfAHiddenView) {
  start(with_game_and_nick("Pavel"));
  struct Case {
    const char* box;
    const char* leave;  // what hides the box's view
  };
  for (const Case& c : {Case{"nick", "nav-settings"}, Case{"game-dir", "nav-logs"}}) {
    SCOPED_TRACE(c.box);
    if (!visible(c.box)) click("nav-settings");
    click(c.box);
    click(c.leave);
    key(Qt::Key_X);
    click("nav-play");
  }
  click("gear-0");
  click("ss-nick");
  click("ss-cancel");
  key(Qt::Key_X);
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
  EXPECT_EQ(pixel(image, "ov-title", {0, 0}).alpha(), 255);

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
  EXPECT_EQ(list()->model()->data(list()->model()->index(0, 0), ServerListModel::NickRole).toString(),
            "Ivan_Petrov");

  click("gear-0");
  EXPECT_EQ(text_of("ss-nick"), "Ivan_Petrov");
  type_into("ss-nick", "");
  click("ss-save");
  EXPECT_EQ(saved().server_nicknames.count("main"), 0u);
  EXPECT_EQ(list()->model()->data(list()->model()->index(0, 0), ServerListModel::NickRole).toString(), "");
}

TEST_F(WindowTest, RegionChoiceIsSavedAndReselectsTheHost) {
  start(with_game_and_nick());
  EXPECT_EQ(text_of("host-label"), "Подключено (RU)");
  EXPECT_EQ(pixel(grab("host-connected"), "hostdot", {4.5, 4.5}), QColor("#4be3a7"));
  click("nav-settings");
  click("region-eu");
  EXPECT_EQ(saved().region, "eu");
  frames_until([&] { return text_of("host-label") == "Подключено (EU)"; });
  EXPECT_EQ(pixel(grab("settings-region-eu"), "region-eu", {6, 20}), QColor("#18352b"));
  EXPECT_FALSE(qobject_cast<QAbstractButton*>(widget("region-auto"))->isChecked());

  click("region-auto");
  EXPECT_EQ(saved().region, "");
  click("region-auto");
  EXPECT_TRUE(qobject_cast<QAbstractButton*>(widget("region-auto"))->isChecked())
      << "a click on the chosen one keeps it chosen";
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
  EXPECT_TRUE(qobject_cast<QAbstractButton*>(widget("font-arial"))->isChecked());
  EXPECT_FALSE(qobject_cast<QAbstractButton*>(widget("font-default"))->isChecked());
}

TEST_F(WindowTest, TypedNicknameAndRestoreOptionAreSavedOnTheNextFrame) {
  start(with_game_and_nick(""));
  type_into("nick", "Pavel_Zorin");
  frame();
  EXPECT_EQ(saved().nickname, "Pavel_Zorin");

  click("nav-settings");
  // The last setting, below the fold at this size: scrolled to as a player does.
  qobject_cast<QScrollArea*>(widget("view-settings"))->ensureWidgetVisible(widget("restore-files"));
  frame();
  click("restore-files");
  frame();
  EXPECT_TRUE(saved().restore_files);
  const QImage image = grab("settings-restore-checked");
  EXPECT_EQ(pixel(image, "restore-files", {4, box("restore-files").height() / 2.0}), QColor("#4be3a7"));
  click("restore-files");
  frame();
  EXPECT_FALSE(saved().restore_files);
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
    int percent;
    const char* screenshot;
  };
  const Case cases[] = {
      {CorePhase::Checking, 0.25f, true, true, true, false, 25, nullptr},
      {CorePhase::Downloading, 0.5f, true, true, true, false, 50, "progress-overlay"},
      {CorePhase::Downloading, 0.999f, true, true, true, false, 99, nullptr},
      {CorePhase::Finishing, 1.0f, true, true, false, false, 100, nullptr},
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
      EXPECT_EQ(qobject_cast<QProgressBar*>(widget("bar-track"))->value(), c.percent);
    }
    if (c.overlay) {
      // A failure shows its advice (none here), not the figures before it.
      EXPECT_EQ(text_of("ov-detail"), c.ok ? "" : "12.0 МБ из 24.0 МБ");
      EXPECT_EQ(widget("ov-title")->property("error").toBool(), c.ok);
    }
    // The layers below an open one take neither clicks nor keys.
    EXPECT_EQ(widget("base")->isEnabled(), !c.overlay);
    EXPECT_FALSE(loop->animating()) << "the worker's reports bring the frames, not the display rate";
    if (c.screenshot) {
      const QImage image = grab(c.screenshot);
      if (c.bar) {
        EXPECT_EQ(pixel(image, "bar-track", {6, 5}), QColor("#4be3a7"));
        EXPECT_EQ(pixel(image, "bar-track", {454, 5}), QColor("#1a2233"));
      }
    }
  }
}

// During a slow download the overlay can be hidden: the window is used for
// other things meanwhile (Settings, where the limit is chosen), the sidebar
// tells how the download goes and the Play button brings the overlay back,
// where the keyboard pauses the download and lets it go on.
TEST_F(WindowTest, HiddenDownloadLeavesTheWindowUsableAndPlayBringsItBack) {
  start(with_game_and_nick());
  platform.set_game_dir(game_dir);
  const std::string content(5000, 'z');
  http.set_get(std::string(kRu) + "/launcher/pc/files.json",
               R"({"files": [{"path": "data/big.bin", "md5": ")" + md5_hex(content) +
                   R"(", "size": 5000}]})");
  http.set_download(std::string(kRu) + "/launcher/pc/files/data/big.bin", content);
  test::Gate slow;
  // However the test ends, the download is let go before the window closes.
  const std::shared_ptr<void> let_go(nullptr, [&slow](void*) { slow.open(); });
  http.set_hook([&slow](const test::FakeHttpClient::Call& call) {
    if (call.method == "DOWNLOAD") slow.wait();
  });
  click("play");
  frames_until([this] { return visible("ov-pause"); });
  EXPECT_FALSE(visible("ov-resume"));
  EXPECT_EQ(text_of("ov-file"), "data/big.bin");
  grab("download-overlay-actions");

  click("ov-hide");
  EXPECT_FALSE(visible("overlay"));
  EXPECT_TRUE(widget("base")->isEnabled());
  EXPECT_EQ(text_of("download-badge"), "Загрузка · 0%");
  EXPECT_EQ(text_of("play"), "Показать ход загрузки · 0%");
  // Settings by keys: the window took the keyboard back from the overlay.
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  ASSERT_EQ(focused(), "nav-settings");
  key(Qt::Key_Return);
  ASSERT_EQ(window->page(), "settings");
  click("limit-1024");
  EXPECT_EQ(saved().download_limit_kib, 1024);
  EXPECT_TRUE(visible("download-badge"));
  grab("download-hidden-settings");

  click("nav-play");
  click("play");
  ASSERT_TRUE(visible("overlay"));
  EXPECT_FALSE(visible("download-badge"));
  EXPECT_FALSE(widget("base")->isEnabled());
  key(Qt::Key_Tab);
  ASSERT_EQ(focused(), "ov-pause");
  key(Qt::Key_Space);
  frames_until([this] { return visible("ov-resume"); });
  EXPECT_EQ(text_of("ov-title"), "Пауза — скачанное сохранено");
  EXPECT_EQ(focused(), "ov-resume") << "the button that replaced the pressed one has the keyboard";
  key(Qt::Key_Space);
  frames_until([this] { return visible("ov-pause"); });
  EXPECT_FALSE(core->snapshot().paused);

  slow.open();
  frames_until([this] { return vm.quit_requested; });
  EXPECT_EQ(platform.launches().size(), 1u);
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
  EXPECT_EQ(pixel(grab("host-connecting"), "hostdot", {4.5, 4.5}), QColor("#f0b132"));

  gate.open();
  frames_until([&] { return vm.host_bad; });
  EXPECT_EQ(text_of("host-label"), "Не в сети");
  EXPECT_EQ(text_of("empty"), "Серверов пока нет.");
  click("ov-close");
  EXPECT_EQ(pixel(grab("host-offline"), "hostdot", {4.5, 4.5}), QColor("#e25563"));
}

TEST_F(WindowTest, ClosingPhaseEndsTheLoop) {
  start(with_game_and_nick());
  QTimer watchdog;
  bool timed_out = false;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    timed_out = true;
    window->close();
  });
  // The core reports Closing from its worker, as a started game does.
  core->post_job([c = core.get()] { c->set_status(CorePhase::Closing, "", 1.0f, ""); });
  watchdog.start(30000);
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
  window->installEventFilter(&on_close);
  QTimer::singleShot(0, [this] { window->close(); });
  QTimer watchdog;
  bool timed_out = false;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    timed_out = true;
    vm.quit_requested = true;
    loop->request_frame();
  });
  watchdog.start(30000);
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
   "address": "127.0.10.1", "port": 7777, "mode": "RolePlay Hardcore Extended Edition",
   "players": 999, "maxplayers": 1000, "enabled": true, "online": true},
  {"name": "Short", "address": "127.0.10.2", "port": 7777, "mode": "A Rather Long Mode Text That Gives Way",
   "enabled": true, "online": false}
]})";

// A loopback port that only listens: whether anyone connected to it.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  // Whether a connection came, waiting up to ms for one.
  bool connected(int ms) const {
    pollfd wait{fd_, POLLIN, 0};
    return ::poll(&wait, 1, ms) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// At the default and the minimum size, a row's parts never overlap and stay
// inside the row: the mode and the nickname give way, the name elides, and
// the tooltip shows all of it.
TEST_F(WindowTest, LongServerNamesElideWithoutOverlapAndShowATooltip) {
  http.set_get(std::string(kRu) + "/launcher/online.php", kLongServers);
  LauncherSettings settings = with_game_and_nick();
  settings.server_nicknames = {{"long", "Very_Long_Nickname"}};
  start(settings);
  const QString long_name = "Zelvo Online — Role Play Server Number One With A Very Long Name";
  for (const QSize size : {QSize(980, 640), QSize(800, 520)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    frame();
    for (int row = 0; row < 2; ++row) {
      SCOPED_TRACE(row);
      const QModelIndex index = list()->model()->index(row, 0);
      const QRectF body = QRectF(box(QStringLiteral("server-%1").arg(row)));
      const ServerRowLayout parts = lay_out_server_row(
          window->theme(), body, index.data(ServerListModel::NameRole).toString(),
          index.data(ServerListModel::SubRole).toString(), index.data(ServerListModel::NickRole).toString(),
          index.data(ServerListModel::PlayersRole).toString());
      const QRectF inside = body.adjusted(11.5, 0, -11.5, 0);
      double right = inside.left();
      // Left to right, each shown part after the one before it.
      const std::pair<bool, QRectF> shown_parts[] = {{true, parts.name},
                                                     {parts.show_sub, parts.sub},
                                                     {parts.show_nick, parts.nick},
                                                     {!parts.badge.isEmpty(), parts.badge},
                                                     {true, parts.gear}};
      for (const auto& [shown, part] : shown_parts) {
        if (!shown) continue;
        EXPECT_GE(part.left(), right - 0.5);
        EXPECT_LE(part.right(), inside.right() + 0.5);
        right = part.right();
      }
    }
    const QModelIndex first = list()->model()->index(0, 0);
    const ServerRowLayout parts = lay_out_server_row(
        window->theme(), QRectF(box("server-0")), long_name, "RolePlay Hardcore Extended Edition",
        first.data(ServerListModel::NickRole).toString(), "999/1000");
    EXPECT_NE(parts.name_text, long_name) << "the name is elided";
    EXPECT_TRUE(parts.name_text.endsWith(QChar(0x2026)));
    EXPECT_FALSE(parts.show_sub) << "the mode gave way first";
    // The offline badge is neutral, not the green of a live count.
    const QImage image = grab("long-names");
    const auto badge_colour = [&](int row) {
      const QModelIndex index = list()->model()->index(row, 0);
      const QRectF body = QRectF(box(QStringLiteral("server-%1").arg(row)));
      const QRectF badge = lay_out_server_row(window->theme(), body, index.data(ServerListModel::NameRole).toString(),
                                              index.data(ServerListModel::SubRole).toString(),
                                              index.data(ServerListModel::NickRole).toString(),
                                              index.data(ServerListModel::PlayersRole).toString())
                               .badge;
      return image.pixelColor((QPointF(badge.left() + 3, badge.center().y()) * image.devicePixelRatio()).toPoint()).name();
    };
    EXPECT_EQ(badge_colour(0), QColor("#14271f").name());
    EXPECT_EQ(badge_colour(1), QColor("#1d2536").name()) << image.width() << "x" << image.height() << " "
                                                          << box("server-1").x() << "," << box("server-1").y();
  }

  const QPoint in_row = list()->visualRect(list()->model()->index(0, 0)).center();
  hover_for_tooltip(list(), in_row);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(shown_tooltip(), long_name + " / RolePlay Hardcore Extended Edition (Very_Long_Nickname)")
      << "the tooltip holds everything the row cut";
  QToolTip::hideText();
}

// Everything the CDN, a file or the user provides is drawn as plain text: a
// server name with markup is shown as written and loads nothing.
TEST_F(WindowTest, MarkupInServerNamesIsShownLiterallyAndLoadsNothing) {
  Listener image_host;
  ASSERT_GT(image_host.port(), 0);
  const std::string hostile = "<font color=red size=7>x</font><img src=\"http://127.0.0.1:" +
                              std::to_string(image_host.port()) + "/a.png\">";
  std::string escaped;
  for (char c : hostile) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
  http.set_get(std::string(kRu) + "/launcher/online.php",
               R"({"servers": [{"id": "x", "name": ")" + escaped + R"(", "address": "127.0.10.1",
                  "port": 7777, "mode": ")" + escaped + R"(", "enabled": true, "online": true}]})");
  start(with_game_and_nick());
  const QString literal = QString::fromStdString(hostile);
  // The row draws its texts as plain text, shortened only by the room.
  const ServerRowLayout row =
      lay_out_server_row(window->theme(), QRectF(0, 0, 4000, 48), literal, literal, QString(), QString());
  EXPECT_EQ(row.name_text, literal);
  hover_for_tooltip(list(), list()->visualRect(list()->model()->index(0, 0)).center());
  EXPECT_EQ(shown_tooltip(), literal + " / " + literal) << "the tooltip shows the markup as written";
  QToolTip::hideText();

  click("gear-0");
  core->set_status(CorePhase::Downloading, hostile, 0.5f, hostile);
  frame();
  frames_for(std::chrono::milliseconds(300));
  EXPECT_EQ(text_of("ov-title"), literal);
  EXPECT_EQ(text_of("ss-title"), "Настройки " + literal);
  grab("markup-as-text");

  // Every label of the window is plain text, but the fixed ones that
  // highlight a word of their own.
  const QSet<QString> styled = {"logo", "dir-text", "perm-text", "battery-text", "batterywarn-text"};
  int labels = 0;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    ++labels;
    if (styled.contains(label->objectName())) continue;
    EXPECT_EQ(label->textFormat(), Qt::PlainText)
        << label->objectName().toStdString() << ": " << label->text().toStdString();
  }
  EXPECT_GT(labels, 30);
  EXPECT_FALSE(image_host.connected(200)) << "the image URL was requested";
}

TEST_F(WindowTest, SettingsScrollWithABarAtTheDefaultSizeAndTheMinimum) {
  start(with_game_and_nick());
  click("nav-settings");
  auto* view = qobject_cast<QScrollArea*>(widget("view-settings"));
  ASSERT_TRUE(view);
  QList<QScrollBar*> bars;
  for (QScrollBar* bar : view->findChildren<QScrollBar*>()) {
    if (bar != view->verticalScrollBar() && bar != view->horizontalScrollBar()) bars << bar;
  }
  ASSERT_EQ(bars.size(), 1);
  QScrollBar* bar = bars.front();
  // At 980 x 640 the first settings are in sight and the last are a scroll away.
  EXPECT_LE(box("game-dir").bottom(), box("view-settings").bottom());
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
  EXPECT_TRUE(bar->isVisible());
  grab("settings-default");

  window->resize(800, 520);
  frame();
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
  ASSERT_TRUE(bar->isVisible()) << "a scroll bar shows that the view scrolls";
  const QRect bar_box(bar->mapTo(window.get(), QPoint(0, 0)), bar->size());
  EXPECT_GT(bar_box.left(), box("browse-btn").right()) << "in the right margin";
  EXPECT_GT(box("restore-files").bottom(), box("view-settings").bottom());
  // The view reaches the window's top and bottom edges.
  EXPECT_EQ(box("view-settings").top(), 0);
  EXPECT_EQ(box("view-settings").bottom(), 519);
  // The wheel brings the last setting in whole.
  for (int i = 0; i < 6; ++i) {
    const QPoint at = centre("view-settings");
    QWheelEvent wheel(at, window->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    frame();
  }
  EXPECT_LE(box("restore-files").bottom(), box("view-settings").bottom());
  EXPECT_EQ(bar->value(), view->verticalScrollBar()->value()) << "the bar follows the view";
  grab("settings-minimum-scrolled");

  // Tab to the first setting scrolls it back into sight.
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  ASSERT_EQ(focused(), "game-dir");
  EXPECT_GE(box("game-dir").top(), box("view-settings").top());
  EXPECT_LE(box("game-dir").bottom(), box("view-settings").bottom());
}

// Tab and Shift+Tab walk every control of a view in reading order; Enter
// and Space press the focused one.
TEST_F(WindowTest, TabOrderFollowsTheReadingOrderAndEnterOrSpacePresses) {
  start(with_game_and_nick());
  EXPECT_EQ(focused(), "launcher") << "nothing has the keyboard at first";
  // The server list is one stop: the row the keyboard is on, its star and its gear.
  const std::vector<QString> play_order = {
      "nav-play",  "nav-settings",    "nav-logs", "nick",   "server-search", "sort-players", "sort-name",
      "sort-ping", "refresh-servers", "server-0", "star-0", "gear-0",        "play",         "nav-play"};
  EXPECT_EQ(tab_through(static_cast<int>(play_order.size())), play_order);
  std::vector<QString> back(play_order.rbegin() + 1, play_order.rend());
  back.push_back("play");
  EXPECT_EQ(tab_through(static_cast<int>(back.size()), true), back);

  // The focus ring follows the focus: around the button, outside it.
  ASSERT_EQ(focused(), "play");
  QImage image = grab("focus-ring");
  EXPECT_EQ(pixel(image, "play", {-2, 28}).name(), QColor("#7cf0c4").name());
  tab_through(3, true);
  ASSERT_EQ(focused(), "server-0");
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  ASSERT_EQ(focused(), "server-2");
  image = grab("focus-ring-row");
  EXPECT_EQ(pixel(image, "server-2", {-2, 24}).name(), QColor("#7cf0c4").name());
  EXPECT_NE(pixel(image, "play", {-2, 28}).name(), QColor("#7cf0c4").name());

  key(Qt::Key_Space);
  EXPECT_EQ(vm.selected, 2);
  key(Qt::Key_Up);
  key(Qt::Key_Return);
  EXPECT_EQ(vm.selected, 2) << "the disabled row above takes the keyboard but not the selection";
  key(Qt::Key_Up);
  key(Qt::Key_Return);
  EXPECT_EQ(vm.selected, 0) << "the arrows move between rows";
  tab_through(8, true);
  ASSERT_EQ(focused(), "nav-settings");
  key(Qt::Key_Return);
  EXPECT_EQ(window->page(), "settings");
  const std::vector<QString> settings_order = {
      "nav-logs",    "game-dir",     "browse-btn",    "wm-windowed", "wm-borderless", "wm-fullscreen",
      "font-default", "font-segoe_ui", "font-arial",  "font-tahoma", "font-verdana",  "font-roboto",
      "limit-0",     "limit-1024",   "limit-3072",    "limit-5120",  "limit-10240",
      "region-auto", "region-ru",    "region-eu",     "restore-files", "repair-btn", "nav-play"};
  EXPECT_EQ(tab_through(static_cast<int>(settings_order.size())), settings_order);
  tab_through(3, true);
  ASSERT_EQ(focused(), "region-eu");
  key(Qt::Key_Enter);
  EXPECT_EQ(saved().region, "eu");
  tab_through(1);
  key(Qt::Key_Space);
  frame();
  EXPECT_TRUE(saved().restore_files);
  key(Qt::Key_Return);
  frame();
  EXPECT_FALSE(saved().restore_files) << "Enter toggles it too";
}

// Dialogs take the focus, Enter confirms and Escape closes them; the focus
// goes back where it was. Enter in the nickname box plays; Escape on the
// progress asks to cancel and on an error closes it.
TEST_F(WindowTest, EnterAndEscapeInDialogsAndOverlays) {
  start(with_game_and_nick(""));
  tab_through(12);
  ASSERT_EQ(focused(), "gear-0");
  key(Qt::Key_Return);
  ASSERT_TRUE(visible("ssmask"));
  EXPECT_EQ(focused(), "ss-nick") << "the dialog's text box has the focus";
  type("Ivan_Petrov");
  key(Qt::Key_Return);
  EXPECT_FALSE(visible("ssmask"));
  EXPECT_EQ(saved().server_nicknames["main"], "Ivan_Petrov");
  EXPECT_EQ(focused(), "gear-0") << "back where it was";

  key(Qt::Key_Return);
  ASSERT_TRUE(visible("ssmask"));
  key(Qt::Key_X);
  key(Qt::Key_Escape);
  EXPECT_FALSE(visible("ssmask"));
  EXPECT_EQ(saved().server_nicknames["main"], "Ivan_Petrov") << "Escape drops the edit";
  // Tab cannot leave an open dialog for what lies below it.
  key(Qt::Key_Return);
  for (const QString& name : tab_through(4)) {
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
  key(Qt::Key_Escape);
  EXPECT_FALSE(visible("overlay"));
  EXPECT_EQ(focused(), "nick") << "back in the box";
  EXPECT_TRUE(platform.launches().empty());
}

TEST_F(WindowTest, ChooseFolderDialogTakesTheFocusAndShowsThisSystemsPaths) {
  start(LauncherSettings{}, false);
  frames_until([&] { return visible("dirmask"); });
  EXPECT_EQ(focused(), "dir-choose");
  EXPECT_TRUE(text_of("dir-text").contains("~/Games/ZelvoOnline"));
  EXPECT_FALSE(text_of("dir-text").contains("D:\\"));
  key(Qt::Key_Escape);
  EXPECT_TRUE(visible("dirmask")) << "it cannot be closed without a folder";
  platform.set_pick_folder_result(dir.file("games"));
  key(Qt::Key_Return);
  EXPECT_FALSE(visible("dirmask"));
  EXPECT_EQ(saved().game_dir, game_dir);
}

// Assistive technology finds each control by its role and its Russian name.
TEST_F(WindowTest, ControlsHaveRussianAccessibleNamesAndRoles) {
  start(with_game_and_nick());
  click("gear-0");
  struct Case {
    const char* widget;
    QAccessible::Role role;
    const char* name;  // null: not checked
  };
  const Case cases[] = {
      {"nav-play", QAccessible::PageTab, "Играть"},
      {"nav-settings", QAccessible::PageTab, "Настройки"},
      {"nick", QAccessible::EditableText, "Никнейм"},
      {"gear-1", QAccessible::Button, "Настройки сервера Closed"},
      {"ss-nick", QAccessible::EditableText, "Ник для сервера Zelvo RP"},
      {"ssmask", QAccessible::Dialog, "Настройки сервера Zelvo RP"},
      {"play", QAccessible::Button, "Играть"},
      {"game-dir", QAccessible::EditableText, "Папка с игрой"},
      {"browse-btn", QAccessible::Button, "Обзор: выбрать папку с игрой"},
      {"region-ru", QAccessible::RadioButton, "Регион загрузки: RU"},
      {"font-arial", QAccessible::RadioButton, "Шрифт в игре: Arial"},
      {"limit-0", QAccessible::RadioButton, "Ограничение скорости загрузки: Без ограничения"},
      {"limit-5120", QAccessible::RadioButton, "Ограничение скорости загрузки: 5 МБ/с"},
      {"ov-pause", QAccessible::Button, "Приостановить загрузку"},
      {"ov-resume", QAccessible::Button, "Продолжить загрузку"},
      {"ov-hide", QAccessible::Button, "Скрыть ход загрузки"},
      {"restore-files", QAccessible::CheckBox, "Восстанавливать поврежденные файлы"},
      {"repair-btn", QAccessible::Button, "Проверить и восстановить файлы игры"},
      {"logscroll", QAccessible::StaticText, "Журнал лаунчера"},
      {"copy-logs", QAccessible::Button, "Копировать логи"},
      {"overlay", QAccessible::AlertMessage, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget);
    QAccessibleInterface* ui = QAccessible::queryAccessibleInterface(widget(c.widget));
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->role(), c.role);
    if (c.name) {
      EXPECT_EQ(ui->text(QAccessible::Name), QString::fromUtf8(c.name));
    }
  }
  // The page tab of the page shown is selected, the chosen choice checked.
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(widget("nav-play"))->state().selected);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(widget("nav-logs"))->state().selected);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(widget("region-auto"))->state().checked);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(widget("region-ru"))->state().checked);
  // The server rows are list items of the list, named after their server.
  QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list());
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->role(), QAccessible::List);
  QStringList items;
  for (int i = 0; i < rows->childCount(); ++i) {
    QAccessibleInterface* item = rows->child(i);
    if (item && item->role() == QAccessible::ListItem) items << item->text(QAccessible::Name);
  }
  EXPECT_EQ(items, QStringList({"Сервер Zelvo RP", "Сервер Closed", "Сервер 127.0.10.3"}));
  // A press through assistive technology is a click.
  click("ss-cancel");
  QAccessibleInterface* eu = QAccessible::queryAccessibleInterface(widget("region-eu"));
  eu->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(saved().region, "eu");
}

// «Проверить и восстановить файлы» by keyboard: while it runs it is disabled
// and the progress shows; afterwards Settings says what it found. A file the
// player changed comes back although restoring is off; the game stays closed.
TEST_F(WindowTest, RepairButtonRestoresTheFilesAndShowsWhatItFound) {
  start(with_game_and_nick());
  platform.set_game_dir(game_dir);
  const std::string files = std::string(kRu) + "/launcher/pc/files/";
  write_text_file(game_dir + "/a.bin", "as published");
  write_text_file(game_dir + "/b.bin", "changed by the player");
  http.set_get(std::string(kRu) + "/launcher/pc/files.json",
               R"({"files": [{"path": "a.bin", "md5": ")" + md5_hex("as published") +
                   R"(", "size": 12}, {"path": "b.bin", "md5": ")" + md5_hex("the original") +
                   R"(", "size": 12}]})");
  http.set_download(files + "b.bin", "the original");
  // The file's transfer waits until the test has seen the repair running.
  auto fetching = std::make_shared<std::atomic<bool>>(false);
  auto go_on = std::make_shared<Gate>();
  http.set_hook([fetching, go_on](const FakeHttpClient::Call& call) {
    if (call.method != "DOWNLOAD") return;
    fetching->store(true);
    go_on->wait();
  });
  click("nav-settings");
  EXPECT_FALSE(visible("repair-report"));
  for (int i = 0; i < 30 && focused() != "repair-btn"; ++i) key(Qt::Key_Tab);
  ASSERT_EQ(focused(), "repair-btn");
  key(Qt::Key_Space);
  frames_until([&] { return fetching->load() && vm.overlay_visible && !vm.can_repair; });
  EXPECT_FALSE(widget("repair-btn")->isEnabled()) << "one job at a time";
  EXPECT_TRUE(visible("overlay"));
  EXPECT_TRUE(vm.can_cancel);
  go_on->open();
  frames_until([this] { return !vm.repair_report.empty() && vm.can_repair; });
  EXPECT_TRUE(visible("repair-report"));
  EXPECT_EQ(text_of("repair-report"), "Проверено файлов: 2. Восстановлено: 1\nb.bin");
  EXPECT_FALSE(visible("overlay"));
  EXPECT_TRUE(widget("repair-btn")->isEnabled());
  EXPECT_EQ(test::read_text_file(game_dir + "/b.bin"), "the original");
  EXPECT_EQ(test::read_text_file(game_dir + "/a.bin"), "as published");
  EXPECT_TRUE(platform.launches().empty());
  EXPECT_FALSE(saved().restore_files);
  frame();
  EXPECT_LE(box("repair-report").bottom(), box("view-settings").bottom()) << "scrolled into sight";
  EXPECT_LE(box("repair-btn").right(), box("view-settings").right());
  EXPECT_GT(box("restore-files").width(), widget("restore-files")->sizeHint().width() - 1)
      << "the option's text is not cut";
  grab("settings-repaired");
  http.set_hook(nullptr);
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
  const std::size_t before = pings();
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
// minimum its widgets are built smaller, never cut.
TEST_F(WindowTest, WindowFitsTheScreenAndEverythingFitsTheWindow) {
  struct Case {
    int screen;
    QSize size;  // device-independent pixels, of the screen's available area
    double scale;
  };
  const Case cases[] = {
      {0, {980, 640}, 1.0},
      {1, {853, 533}, 1.0},
      {2, {683, 400}, 0.76},
  };
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (const Case& c : cases) {
    if (c.screen >= screens.size()) continue;  // X11 here has one screen
    SCOPED_TRACE(c.screen);
    close_window();
    vm = LauncherVM{};
    screen = screens[c.screen];
    start(with_game_and_nick());
    const QRect area = screen->availableGeometry();
    EXPECT_EQ(window->size(), c.size);
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << window->x() << "," << window->y() << " in " << area.x() << "," << area.y() << " " << area.width() << "x"
        << area.height();
    EXPECT_EQ(window->minimumSize(), QSize(800, 520).boundedTo(c.size));
    EXPECT_NEAR(window->scale(), c.scale, 0.005);
    const QRect inside(QPoint(0, 0), window->size());
    for (const char* part : {"play", "nickbox", "version", "hoststatus", "server-2", "nav-logs"}) {
      EXPECT_TRUE(inside.contains(box(part))) << part;
    }
    // The nickname box keeps clear of the welcome title.
    EXPECT_GE(box("nickbox").left(), box("topbar").left() + 300 * c.scale);
    EXPECT_GE(box("play").height(), 56 * c.scale - 1);
    click("server-2");
    EXPECT_EQ(vm.selected, 2) << "clicks land where the row shows";
    grab(("fit-screen-" + std::to_string(c.screen)).c_str());
  }
}

// The window synchronises with the core at most once per display frame,
// however often the worker reports: a Play of many small files reports
// progress thousands of times, and the frames run stay within the frame
// intervals that passed while it ran. The bound comes from the time this
// test measured, so a busy machine (fewer frames) only keeps further below it.
TEST_F(WindowTest, FrameSynchronisationsStayWithinTheDisplayRateDuringPlay) {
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
  const long frames_before = loop->frames_run();
  click("play");
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [this] { window->close(); });
  watchdog.start(300000);
  QElapsedTimer elapsed;
  elapsed.start();
  loop->run();
  const double ms = double(elapsed.nsecsElapsed()) / 1e6;
  core->set_change_listener(nullptr);
  ASSERT_TRUE(vm.quit_requested) << "the Play ended with the game started";
  const long frames = loop->frames_run() - frames_before;
  const int interval = 1000 / 60;
  // One frame per interval, plus the frames that the splash phrase's change
  // and the end bring on their own.
  const double bound = ms / interval + ms / (kSplashPeriodNs / 1e6) + 3;
  std::printf("frame sync during a Play of %d files: %ld worker reports, %ld frames run in %.0f ms "
              "(bound %.0f)\n",
              kFiles, reports.load(), frames, ms, bound);
  EXPECT_LE(frames, bound);
}

// However often the worker reports while the window is busy, one frame
// follows: the wake-ups wait in one queued call.
TEST_F(WindowTest, ReportsWhileTheWindowIsBusyBringOneFrame) {
  start(with_game_and_nick());
  frames_for(std::chrono::milliseconds(50));
  const long before = loop->frames_run();
  const std::function<void()> wake = loop->waker();
  std::thread worker([&wake] {
    for (int i = 0; i < 10000; ++i) wake();
  });
  worker.join();
  QTimer stop;
  stop.setSingleShot(true);
  QObject::connect(&stop, &QTimer::timeout, [this] { window->close(); });
  // The loop runs until the window closes, after the queued wake-up's frame.
  stop.start(0);
  loop->run();
  EXPECT_LE(loop->frames_run() - before, 3) << "10000 wake-ups, one frame (and the close's)";
}

}  // namespace
}  // namespace zelvo::launcher
