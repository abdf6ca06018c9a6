// What players look for in the real window, driven by keys and clicks: the
// server browser (search as you type, the orders, favourites, the ping
// column, the rows' texts) and what an update brings; and what a new player
// met there: the nickname's form, a folder that cannot take the game, the
// previous run's log, the logs view at the minimum size.
#include "net/server_pings.hpp"
#include "tests/support/fake_pinger.hpp"
#include "tests/ui/window_fixture.hpp"

namespace zelvo::launcher {
namespace {

using namespace window_test;

constexpr const char* kBrowserServers = R"({"servers": [
  {"id": "rp", "name": "Zelvo RP", "address": "127.0.10.1", "mode": "RolePlay", "map": "Los Santos",
   "players": 37, "maxplayers": 1000},
  {"id": "dm", "name": "Арена", "address": "127.0.10.2", "mode": "DM", "players": 120, "maxplayers": 200},
  {"id": "fr", "name": "Zelvo Freeroam", "address": "127.0.10.3", "mode": "Freeroam", "players": 5,
   "maxplayers": 100},
  {"id": "off", "name": "Closed", "address": "127.0.10.4", "enabled": false}
]})";

class BrowserWindowTest : public WindowTest {
 protected:
  BrowserWindowTest() {
    http.set_get(std::string(kRu) + "/launcher/online.php", kBrowserServers);
    pinger.set_round_trip("127.0.10.1", 42);
    pinger.set_round_trip("127.0.10.2", 120);
    pinger.set_round_trip("127.0.10.3", 300);
  }
  ~BrowserWindowTest() override {
    close_window();
    vm.pings = nullptr;
  }

  // Start-up with the pings measured.
  void start_with_pings(LauncherSettings settings) {
    vm.pings = &pings;
    start(std::move(settings));
    frames_until([this] {
      for (const ServerVM& row : vm.servers) {
        if (row.enabled && row.ping == kPingUnknown) return false;
      }
      return true;
    });
  }
  std::vector<QString> row_names() {
    std::vector<QString> names;
    for (int row = 0; row < list()->model()->rowCount(); ++row) {
      names.push_back(list()->model()->index(row, 0).data(ServerListModel::NameRole).toString());
    }
    return names;
  }
  // The selected server, also while a search hides its row.
  QString selected_server() {
    for (const ServerEntry& entry : vm.entries) {
      if (server_key(entry) == vm.selected_key) return QString::fromStdString(entry.name);
    }
    return QStringLiteral("(none)");
  }
  // Keys typed into the focused widget, as the keyboard sends them (letters
  // QTest has no key for go as key events with their text).
  void type_text(const QString& text) {
    for (const QChar ch : text) {
      QWidget* target = QApplication::focusWidget();
      if (ch.unicode() < 0x80) {
        QTest::keyClick(target, ch.toLatin1());
      } else {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
      }
    }
    frame();
  }
  ServerRowLayout layout_of_row(int row) {
    const QModelIndex index = list()->model()->index(row, 0);
    return lay_out_server_row(window->theme(), QRectF(box(QStringLiteral("server-%1").arg(row))),
                              index.data(ServerListModel::NameRole).toString(),
                              index.data(ServerListModel::DetailRole).toString(),
                              index.data(ServerListModel::NickRole).toString(),
                              index.data(ServerListModel::PlayersRole).toString());
  }

  test::FakePinger pinger;
  ServerPings pings{pinger};
};

// Type to search, sort, favour and play, by keyboard alone.
TEST_F(BrowserWindowTest, FindSortFavourAndPlayAServerByKeyboard) {
  start_with_pings(with_game_and_nick());
  EXPECT_EQ(row_names(), (std::vector<QString>{"Арена", "Zelvo RP", "Zelvo Freeroam", "Closed"}));

  // Tab reaches the search after the nickname, and typing narrows the list.
  EXPECT_EQ(tab_through(5), (std::vector<QString>{"nav-play", "nav-settings", "nav-logs", "nick", "server-search"}));
  type_text(QStringLiteral("zelvo"));
  EXPECT_EQ(row_names(), (std::vector<QString>{"Zelvo RP", "Zelvo Freeroam"}));
  EXPECT_EQ(selected_server(), "Арена") << "selected still, though hidden";
  EXPECT_FALSE(vm.can_play) << "Play waits for a shown server";
  type_text(QStringLiteral(" fr"));
  EXPECT_EQ(row_names(), (std::vector<QString>{"Zelvo Freeroam"}));
  key(Qt::Key_Backspace);
  key(Qt::Key_Backspace);
  key(Qt::Key_Backspace);
  EXPECT_EQ(row_names(), (std::vector<QString>{"Zelvo RP", "Zelvo Freeroam"}));

  // Down goes to the list; the arrows move, Enter selects.
  key(Qt::Key_Down);
  EXPECT_EQ(focused(), "server-0");
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  EXPECT_EQ(selected_server(), "Zelvo Freeroam");
  EXPECT_TRUE(vm.can_play);

  // Sort by name with the keyboard: back to the order choices.
  EXPECT_EQ(tab_through(3, true), (std::vector<QString>{"refresh-servers", "sort-ping", "sort-name"}));
  key(Qt::Key_Space);
  EXPECT_EQ(vm.server_sort, "name");
  EXPECT_EQ(row_names(), (std::vector<QString>{"Zelvo Freeroam", "Zelvo RP"}));
  EXPECT_EQ(selected_server(), "Zelvo Freeroam") << "the selection follows its server";

  // Favour Zelvo RP with its star: it comes first, and the keyboard stays on its star.
  EXPECT_EQ(tab_through(4), (std::vector<QString>{"sort-ping", "refresh-servers", "server-0", "star-0"}));
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), "server-0");
  key(Qt::Key_Down);
  EXPECT_EQ(focused(), "server-1");
  key(Qt::Key_Tab);
  ASSERT_EQ(focused(), "star-1");
  key(Qt::Key_Space);
  EXPECT_EQ(row_names(), (std::vector<QString>{"Zelvo RP", "Zelvo Freeroam"}));
  EXPECT_EQ(focused(), "star-0") << "the keyboard went with the star";
  EXPECT_EQ(saved().favourite_servers, (std::set<std::string>{"rp"}));
  QAccessibleInterface* star = QAccessible::queryAccessibleInterface(widget("star-0"));
  ASSERT_TRUE(star);
  EXPECT_EQ(star->role(), QAccessible::CheckBox);
  EXPECT_EQ(star->text(QAccessible::Name), "Избранное: Zelvo RP");
  EXPECT_TRUE(star->state().checked);

  // Escape empties the search; the favourite leads the whole list.
  EXPECT_EQ(tab_through(6, true), (std::vector<QString>{"server-0", "refresh-servers", "sort-ping", "sort-name",
                                                        "sort-players", "server-search"}));
  key(Qt::Key_Escape);
  EXPECT_EQ(text_of("server-search"), "");
  EXPECT_EQ(row_names(), (std::vector<QString>{"Zelvo RP", "Closed", "Zelvo Freeroam", "Арена"}));

  // F on a row favours it too; the list is one stop of Tab, then Play.
  key(Qt::Key_Return);
  ASSERT_EQ(focused(), "server-2") << "the selected server's row";
  key(Qt::Key_F);
  EXPECT_EQ(saved().favourite_servers, (std::set<std::string>{"fr", "rp"}));
  EXPECT_EQ(row_names(), (std::vector<QString>{"Zelvo Freeroam", "Zelvo RP", "Closed", "Арена"}));
  EXPECT_EQ(focused(), "server-0") << "the row moved, the keyboard with it";
  EXPECT_EQ(tab_through(3), (std::vector<QString>{"star-0", "gear-0", "play"}));
  key(Qt::Key_Return);
  frames_until([&] { return !platform.launches().empty(); });
  EXPECT_EQ(platform.launches().front().server.name, "Zelvo Freeroam");
}

TEST_F(BrowserWindowTest, TheSearchSaysWhenNothingMatchesAndRowsStayListItems) {
  start_with_pings(with_game_and_nick());
  click("server-search");
  type_text(QStringLiteral("нет такого"));
  EXPECT_TRUE(visible("no-matches"));
  EXPECT_EQ(text_of("no-matches"), "По запросу «нет такого» серверов нет.");
  EXPECT_FALSE(visible("retry"));
  grab("browser-no-matches");
  key(Qt::Key_Escape);
  EXPECT_FALSE(visible("no-matches"));

  QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list());
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->role(), QAccessible::List);
  QStringList items;
  for (int i = 0; i < rows->childCount(); ++i) {
    QAccessibleInterface* item = rows->child(i);
    if (item && item->role() == QAccessible::ListItem) items << item->text(QAccessible::Name);
  }
  EXPECT_EQ(items, QStringList({"Сервер Арена", "Сервер Zelvo RP", "Сервер Zelvo Freeroam", "Сервер Closed"}));
  EXPECT_EQ(list()->model()->index(1, 0).data(Qt::AccessibleDescriptionRole).toString(),
            "RolePlay, карта Los Santos, 37/1000, пинг 42 мс");
  struct Named {
    const char* widget;
    const char* name;
  };
  for (const Named& n : {Named{"server-search", "Поиск сервера по названию"}, Named{"sort-players", "Сортировка: Игроки"},
                         Named{"sort-name", "Сортировка: Название"}, Named{"sort-ping", "Сортировка: Пинг"},
                         Named{"refresh-servers", "Обновить список серверов"}}) {
    QAccessibleInterface* ui = QAccessible::queryAccessibleInterface(widget(n.widget));
    ASSERT_TRUE(ui) << n.widget;
    EXPECT_EQ(ui->text(QAccessible::Name), QString::fromUtf8(n.name)) << n.widget;
  }
}

// The ping is a number in a colour by how quick it is; no answer is a dash.
TEST_F(BrowserWindowTest, PingsShowAsANumberInAColourOrADash) {
  pinger.set_round_trip("127.0.10.3", IPinger::kNoAnswer);
  pinger.set_round_trip("127.0.10.2", 100);
  start_with_pings(with_game_and_nick());
  const QImage image = grab("browser-pings");
  struct Case {
    const char* server;
    QString text;
    const char* colour;
  };
  const Case cases[] = {
      {"Zelvo RP", "42 мс", "#4be3a7"},
      {"Арена", "100 мс", "#f0b132"},
      {"Zelvo Freeroam", "—", "#5e6b82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    int row = -1;
    for (int r = 0; r < list()->model()->rowCount(); ++r) {
      if (list()->model()->index(r, 0).data(ServerListModel::NameRole).toString() == QString::fromUtf8(c.server)) row = r;
    }
    ASSERT_GE(row, 0);
    EXPECT_EQ(ping_text(list()->model()->index(row, 0).data(ServerListModel::PingRole).toInt()), c.text);
    // The glyphs carry the colour, at their edges mixed with the row's (a
    // thin dash only so).
    const QRectF ping = layout_of_row(row).ping;
    const QColor wanted(QLatin1String(c.colour));
    const QColor row_colour("#131a28");
    bool found = false;
    for (int y = int(ping.top()); y < int(ping.bottom()) && !found; ++y) {
      for (int x = int(ping.left()); x < int(ping.right()) && !found; ++x) {
        const QColor got = image.pixelColor((QPointF(x, y) * image.devicePixelRatio()).toPoint());
        for (double share = 0.5; share <= 1.0 && !found; share += 0.05) {
          const auto mix = [share](int a, int b) { return share * a + (1 - share) * b; };
          found = std::abs(got.red() - mix(wanted.red(), row_colour.red())) < 6 &&
                  std::abs(got.green() - mix(wanted.green(), row_colour.green())) < 6 &&
                  std::abs(got.blue() - mix(wanted.blue(), row_colour.blue())) < 6;
        }
      }
    }
    EXPECT_TRUE(found) << "no pixel of " << c.colour;
  }
  // The refresh asks the CDN for the list again, and the list is pinged again.
  const std::size_t batches = pinger.batches().size();
  click("refresh-servers");
  frames_until([&] { return pinger.batches().size() > batches; });
}

// A short mode such as "DM" is shown; a row that shows everything has no
// tooltip, a row that cuts its name has one.
TEST_F(BrowserWindowTest, ShortModesShowAndOnlyACutRowHasATooltip) {
  http.set_get(std::string(kRu) + "/launcher/online.php", R"({"servers": [
    {"name": "DM", "address": "127.0.10.1", "mode": "DM", "players": 1, "maxplayers": 50},
    {"name": "Zelvo Online — Role Play Server Number One With A Very Long Name That Goes On",
     "address": "127.0.10.2", "mode": "RP"}]})");
  start(with_game_and_nick());
  for (const QSize size : {QSize(800, 520), QSize(980, 640)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    frame();
    const ServerRowLayout short_row = layout_of_row(0);
    EXPECT_TRUE(short_row.show_sub) << "DM is shown";
    EXPECT_EQ(short_row.sub_text, "DM");
    EXPECT_FALSE(short_row.shortened);
    EXPECT_TRUE(layout_of_row(1).shortened);
  }
  // (A tooltip that was shown fades out for a while: none is asked for before.)
  window->resize(800, 520);
  frame();
  hover_for_tooltip(list(), list()->visualRect(list()->model()->index(0, 0)).center());
  EXPECT_FALSE(QToolTip::isVisible()) << "nothing was cut";
  hover_for_tooltip(list(), list()->visualRect(list()->model()->index(1, 0)).center());
  EXPECT_TRUE(QToolTip::isVisible());
  QToolTip::hideText();
}

// Emoji in server names are drawn in colour, not as empty boxes.
TEST_F(BrowserWindowTest, EmojiInServerNamesAreDrawnInColour) {
  http.set_get(std::string(kRu) + "/launcher/online.php",
               R"({"servers": [{"name": "🔥🔥🔥 Zelvo", "address": "127.0.10.1"}]})");
  start(with_game_and_nick());
  const QImage image = grab("emoji-names");
  const QRectF name = layout_of_row(0).name;
  int coloured = 0;
  for (int y = int(name.top()); y < int(name.bottom()); ++y) {
    for (int x = int(name.left()); x < int(name.left() + name.height() * 3); ++x) {
      const QColor c = image.pixelColor((QPointF(x, y) * image.devicePixelRatio()).toPoint());
      // Fire is orange and red; the row and the text are blue-grey and white.
      if (c.red() > 180 && c.red() - c.blue() > 100) ++coloured;
    }
  }
  EXPECT_GT(coloured, 20) << "the emoji were not drawn in colour";
}

// An offered update shows its size and what it brings, as plain text, before
// «Обновить»; long notes scroll inside the sidebar, reached with Tab.
TEST_F(BrowserWindowTest, AnUpdateShowsItsSizeAndNotesBeforeTheButton) {
  start(with_game_and_nick());
  QString notes = QStringLiteral("<b>Новое</b> в этой версии:\n");
  for (int i = 1; i <= 12; ++i) notes += QStringLiteral("- пункт %1 списка изменений\n").arg(i);
  core->set_update_offer(
      UpdateOffer{true, "0.48", "https://cdn-ru.test/u", "", notes.toStdString(), 12582912});
  frames_until([&] { return visible("update-btn"); });
  EXPECT_EQ(text_of("update-note"), "Доступно обновление 0.48");
  EXPECT_EQ(text_of("update-size"), "Размер: 12 МБ");
  auto* text = window->findChild<QLabel*>("update-notes-text");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), notes);
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  const QRect shown = box("update-notes");
  EXPECT_LE(shown.height(), 96) << "long notes scroll";
  EXPECT_LT(box("update-size").bottom(), shown.top());
  EXPECT_LT(shown.bottom(), box("update-btn").top()) << "before the button";
  for (const QSize size : {QSize(980, 640), QSize(800, 520)}) {
    window->resize(size);
    frame();
    EXPECT_GT(box("updatebox").top(), box("nav-logs").bottom()) << size.height();
    EXPECT_LT(box("updatebox").bottom(), box("sidebottom").top()) << size.height();
  }
  grab("update-notes");
  QAccessibleInterface* area = QAccessible::queryAccessibleInterface(widget("update-notes"));
  ASSERT_TRUE(area);
  EXPECT_EQ(area->text(QAccessible::Name), "Что нового в версии 0.48");
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(widget("update-btn"));
  EXPECT_EQ(button->text(QAccessible::Description), "Размер: 12 МБ");
  // Tab reaches the notes and then the button, after the navigation.
  EXPECT_EQ(tab_through(5), (std::vector<QString>{"nav-play", "nav-settings", "nav-logs", "update-notes", "update-btn"}));
}

// --- what a new player met --------------------------------------------------------

// The nickname's form is said under the box before Play, and Play by
// keyboard takes the keyboard there instead of starting.
TEST_F(BrowserWindowTest, ANicknameOfTheWrongFormIsNamedUnderTheBox) {
  start(with_game_and_nick("Иван Петров!"));
  EXPECT_TRUE(visible("nick-problem"));
  EXPECT_EQ(text_of("nick-problem"),
            "В нике не должно быть пробелов: имя и фамилию разделяет _, например Pavel_Zorin");
  EXPECT_TRUE(box("nick-problem").bottom() < box("servers-head").top()) << "above the list, not over it";
  grab("nick-problem");
  // Play by keyboard: the keyboard goes to the nickname, nothing starts.
  QPushButton* play = qobject_cast<QPushButton*>(widget("play"));
  ASSERT_TRUE(play);
  play->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  EXPECT_EQ(focused(), "nick");
  EXPECT_FALSE(core->snapshot().busy);
  QAccessibleInterface* nick = QAccessible::queryAccessibleInterface(widget("nick"));
  EXPECT_EQ(nick->text(QAccessible::Description), text_of("nick-problem"));
  // Mended as typed.
  QTest::keyClick(widget("nick"), Qt::Key_A, Qt::ControlModifier);
  type_text(QStringLiteral("Иван_Петров"));
  EXPECT_FALSE(visible("nick-problem"));
}

// A folder the player may not write to says so in the choose-folder dialog.
TEST_F(BrowserWindowTest, AFolderThatCannotTakeTheGameAsksForAnother) {
  write_text_file(dir.file("a-file"), "x");
  LauncherSettings settings = with_game_and_nick();
  settings.game_dir = dir.file("a-file/ZelvoOnline");
  start(settings);
  click("play");
  ASSERT_TRUE(visible("dirmask"));
  EXPECT_TRUE(visible("dir-problem"));
  EXPECT_EQ(text_of("dir-problem"), QString::fromStdString("Не удалось создать папку " + dir.file("a-file/ZelvoOnline") +
                                                            " или записать в неё. Выберите другую папку."));
  EXPECT_EQ(focused(), "dir-choose");
  grab("folder-problem");
  platform.set_pick_folder_result(dir.file("games"));
  key(Qt::Key_Return);
  EXPECT_FALSE(visible("dirmask"));
}

// At the minimum size the logs view's status never covers its buttons, and
// the previous run's log is a click (or a key) away.
TEST_F(BrowserWindowTest, LogsViewAtTheMinimumSizeAndThePreviousRun) {
  vm.previous_log_path = dir.file("launcher.log.1");
  write_text_file(vm.previous_log_path, "[09:00:00.000] [info] the run before\n");
  start(with_game_and_nick());
  window->resize(800, 520);
  click("nav-logs");
  click("copy-logs");
  ASSERT_TRUE(visible("logstatus"));
  const QRect status = box("logstatus");
  for (const char* button : {"copy-logs", "share-logs", "refresh-logs"}) {
    EXPECT_FALSE(status.intersects(box(button))) << button;
  }
  EXPECT_LE(box("logactions").bottom(), box("view-logs").bottom());
  grab("logs-minimum");

  click("log-previous");
  EXPECT_NE(vm.log_text.find("the run before"), std::string::npos);
  QAccessibleInterface* previous = QAccessible::queryAccessibleInterface(widget("log-previous"));
  EXPECT_EQ(previous->text(QAccessible::Name), "Журнал: Прошлый запуск");
  EXPECT_TRUE(previous->state().checked);
  QPushButton* current = qobject_cast<QPushButton*>(widget("log-current"));
  current->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Space);
  EXPECT_EQ(vm.log_text.find("the run before"), std::string::npos);
}

}  // namespace
}  // namespace zelvo::launcher
