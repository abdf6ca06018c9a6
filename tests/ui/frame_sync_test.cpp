#include <gtest/gtest.h>

#include <future>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/helpers.hpp"
#include "app/log.hpp"
#include "config/launcher_settings.hpp"
#include "core/flows/select_host.hpp"
#include "core/launcher_core.hpp"
#include "core/status_report.hpp"
#include "tests/support/test_os.hpp"
#include "tests/ui/model_fixture.hpp"
#include "ui/model/launcher_vm.hpp"

namespace zelvo::launcher {
namespace {

constexpr std::int64_t kSlot = 3'000'000'000;

ServerEntry server(const std::string& id, bool enabled = true) {
  ServerEntry e;
  e.id = id;
  e.name = id;
  e.address = "127.0.10.1";
  e.enabled = enabled;
  e.online = enabled;
  return e;
}

// A model on a real core whose state the tests set through its public status
// operations.
class FrameSyncTest : public test::ModelFixture {
 protected:
  explicit FrameSyncTest(const std::string& node = "https://cdn-ru.test")
      : ModelFixture({node}) {}

  // One frame as the window runs it: synchronise, then publish.
  void sync(std::int64_t steady_ns = 0) {
    sync_frame(vm, steady_ns);
    publish();
  }
};

TEST_F(FrameSyncTest, OverlayFollowsThePhase) {
  struct Case {
    CorePhase phase;
    bool overlay;
    bool cancel;
    bool splash;
  };
  const std::vector<Case> cases = {
      {CorePhase::Idle, false, false, false},
      {CorePhase::Connecting, false, false, false},
      {CorePhase::LoadingServers, false, false, false},
      {CorePhase::MovingFiles, false, false, false},
      {CorePhase::Checking, true, true, true},
      {CorePhase::Downloading, true, true, true},
      {CorePhase::Finishing, true, false, true},
      {CorePhase::Closing, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    core.set_status(c.phase, "Сообщение", 0.25f, "детали");
    vm.splash.clear();
    sync(kSlot * 4);
    EXPECT_EQ(vm.overlay_visible, c.overlay);
    EXPECT_FALSE(vm.is_error);
    EXPECT_EQ(vm.can_cancel, c.cancel);
    EXPECT_EQ(vm.splash, c.splash ? "Расставляем фонари на Гроув-стрит..." : "");
    // Copied also while the overlay is hidden.
    EXPECT_EQ(vm.status_message, "Сообщение");
    EXPECT_EQ(vm.status_detail, "детали");
    EXPECT_EQ(vm.progress_width, 25);
  }
}

// A Play that has to find a node first can be cancelled from its overlay;
// the start-up's own search for a node shows none.
TEST_F(FrameSyncTest, APlayLookingForANodeCanBeCancelled) {
  std::promise<void> gate;
  core.post_job([held = gate.get_future().share()] { held.wait(); });
  core.request_play("Pavel_Zorin", server("main"), false);
  core.set_status(CorePhase::Connecting, "Подключаемся...", 0.0f, "");
  sync(kSlot * 4);
  EXPECT_TRUE(vm.overlay_visible);
  EXPECT_TRUE(vm.can_cancel);
  EXPECT_EQ(vm.status_message, "Подключаемся...");
  on_cancel(vm);
  gate.set_value();
  std::promise<void> ended;
  core.post_job([&ended] { ended.set_value(); });
  ended.get_future().wait();
  EXPECT_EQ(core.snapshot().message, "Отменено");
  EXPECT_FALSE(core.snapshot().operation);
}

TEST_F(FrameSyncTest, AnUpdateOfferShowsItsSizeAndNotes) {
  core.set_update_offer(UpdateOffer{true, "0.48", "https://cdn-ru.test/u", "", "Пинг\nИзбранное", 12582912});
  sync();
  EXPECT_TRUE(vm.update_available);
  EXPECT_EQ(vm.update_notes, "Пинг\nИзбранное");
  EXPECT_EQ(vm.update_size, "12 МБ");
  EXPECT_TRUE(told_about("update_notes"));
  EXPECT_TRUE(told_about("update_size"));
  core.set_update_offer(UpdateOffer{true, "0.48", "https://cdn-ru.test/u", "", "", -1});
  sync();
  EXPECT_EQ(vm.update_notes, "");
  EXPECT_EQ(vm.update_size, "") << "a size update.json does not tell is not shown";
}


TEST_F(FrameSyncTest, ErrorShowsUntilDismissedAndAgainAfterPlay) {
  core.fail("Что-то сломалось.");
  sync();
  EXPECT_TRUE(vm.overlay_visible);
  EXPECT_TRUE(vm.is_error);
  EXPECT_FALSE(vm.can_cancel);
  EXPECT_EQ(vm.status_message, "Что-то сломалось.");
  EXPECT_EQ(vm.host_label, "Не в сети");
  EXPECT_FALSE(vm.host_ok);
  EXPECT_TRUE(vm.host_bad);

  on_dismiss_error(vm);
  sync();
  EXPECT_FALSE(vm.overlay_visible);
  EXPECT_FALSE(vm.is_error);
  EXPECT_EQ(vm.host_label, "Не в сети");

  // Play clears the acknowledgement, so the next error shows again. The
  // worker waits at the gate so that error is the one the frame sees.
  vm.entries = {server("a")};
  rebuild_server_rows(vm);
  vm.settings.game_dir = game_dir;
  vm.settings.nickname = "Pavel_Zorin";
  // Shared: the worker may still be leaving wait() when the test ends.
  auto gate = std::make_shared<test::Gate>();
  core.post_job([gate] { gate->wait(); });
  gate->wait_entered();
  on_play(vm);
  core.fail("Новая ошибка.");
  sync();
  gate->open();
  EXPECT_TRUE(vm.is_error);
  EXPECT_TRUE(vm.overlay_visible);
  EXPECT_EQ(vm.status_message, "Новая ошибка.");
}

// The file being downloaded, a path from the CDN, is shown as the system
// writes paths.
TEST_F(FrameSyncTest, TheFileBeingDownloadedIsShownWithTheSystemsSeparators) {
  core.set_status(CorePhase::Downloading, "Загружаем файлы...", 0.2f, "");
  core.set_current_file("models/игрок/skin.dff");
  sync();
  EXPECT_EQ(vm.status_file, test::kWindows ? "models\\игрок\\skin.dff" : "models/игрок/skin.dff");
  core.set_status(CorePhase::Finishing, "Запускаем игру...", 1.0f, "");
  sync();
  EXPECT_EQ(vm.status_file, "");
}

// A failure shows what to do about it, not the transfer figures before it.
TEST_F(FrameSyncTest, ErrorOverlayShowsTheFirstHintInsteadOfTheTransferText) {
  core.set_status(CorePhase::Downloading, "Загружаем файлы...", 0.38f,
                  "38%  ·  18.4 / 49.0 МБ  ·  1.8 МБ/с");
  sync();
  EXPECT_EQ(vm.status_detail, "38%  ·  18.4 / 49.0 МБ  ·  1.8 МБ/с");
  log_hints("play", {"проверьте интернет-соединение", "второй совет"});
  core.fail("Не удалось скачать: data/a.img");
  sync();
  EXPECT_TRUE(vm.is_error);
  EXPECT_EQ(vm.status_message, "Не удалось скачать: data/a.img");
  EXPECT_EQ(vm.status_detail, "проверьте интернет-соединение");
  core.fail("Список CDN-узлов пуст.");
  sync();
  EXPECT_EQ(vm.status_detail, "") << "a failure without advice shows none";
}

// «Повторить» is offered while the launcher is offline or has no server list
// after a failure; while an attempt runs the sidebar says it is connecting.
TEST_F(FrameSyncTest, RetryIsOfferedOfflineOrWithoutAListAndShowsItsAttempt) {
  core.fail("CDN недоступны. Проверь интернет или попробуй позже.");
  sync();
  EXPECT_TRUE(vm.can_retry);
  EXPECT_FALSE(vm.retrying);
  EXPECT_EQ(vm.host_label, "Не в сети");

  core.set_retrying(true);
  sync();
  EXPECT_TRUE(vm.retrying);
  EXPECT_EQ(vm.host_label, "Подключение...");
  EXPECT_FALSE(vm.host_bad);
  core.set_retrying(false);

  struct Case {
    const char* name;
    bool host;
    bool list;
    CorePhase phase;
    bool can_retry;
  };
  const Case cases[] = {
      {"offline with an old list", false, true, CorePhase::Error, true},
      {"list failed on a host", true, false, CorePhase::Error, true},
      {"Play failed online", true, true, CorePhase::Error, false},
      {"connecting", false, false, CorePhase::Connecting, false},
      {"online", true, true, CorePhase::Idle, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.set_host(c.host ? "https://cdn-ru.test" : "");
    core.store_servers(c.list ? std::vector<ServerEntry>{server("a")} : std::vector<ServerEntry>{});
    core.set_status(c.phase, "m", 0.0f, "");
    sync();
    EXPECT_EQ(vm.can_retry, c.can_retry);
  }
}

// Offline (no host after a failure) Play only fails again: it waits for a
// node to answer, also while an attempt to reach one runs.
TEST_F(FrameSyncTest, PlayIsDisabledOfflineUntilANodeAnswers) {
  core.set_host("https://cdn-ru.test");
  core.store_servers({server("a")});
  core.set_ready("Подключено через https://cdn-ru.test");
  sync();
  ASSERT_TRUE(vm.can_play);

  core.set_host("");
  core.fail("Нет связи с CDN: не удалось скачать a.bin.");
  sync();
  EXPECT_EQ(vm.host_label, "Не в сети");
  EXPECT_FALSE(vm.can_play);
  EXPECT_TRUE(vm.can_retry);
  core.set_retrying(true);
  sync();
  EXPECT_FALSE(vm.can_play);
  core.set_retrying(false);

  core.set_host("https://cdn-ru.test");
  core.set_ready("Подключено через https://cdn-ru.test");
  sync();
  EXPECT_TRUE(vm.host_ok);
  EXPECT_TRUE(vm.can_play);
}

TEST_F(FrameSyncTest, RetryEventAsksTheCoreToTryAtOnce) {
  core.fail("CDN недоступны. Проверь интернет или попробуй позже.");
  const auto pings = [this] { return http.urls("HEAD").size(); };
  const std::size_t before = pings();
  on_retry(vm);
  // Shared: the worker may still be leaving open() when wait() returns.
  auto done = std::make_shared<test::Gate>();
  core.post_job([done] { done->open(); });
  done->wait();
  EXPECT_GT(pings(), before);
  EXPECT_EQ(core.current_host(), "https://cdn-ru.test");
}

TEST_F(FrameSyncTest, MissingNicknameOverlayOverridesTheCoreStatus) {
  vm.entries = {server("a")};
  rebuild_server_rows(vm);
  vm.settings.game_dir = game_dir;
  on_play(vm);
  ASSERT_TRUE(vm.nick_missing);
  core.set_status(CorePhase::Idle, "Подключено через x", 1.0f, "деталь");
  sync();
  EXPECT_TRUE(vm.overlay_visible);
  EXPECT_TRUE(vm.is_error);
  EXPECT_FALSE(vm.can_cancel);
  EXPECT_EQ(vm.status_message, "Введите ник");
  EXPECT_EQ(vm.status_detail, "Формат: Ник_Фамилия, например Pavel_Zorin");

  on_dismiss_error(vm);
  sync();
  EXPECT_FALSE(vm.overlay_visible);
  EXPECT_EQ(vm.status_message, "Подключено через x");

  vm.settings.nickname = "Pavel_Zorin";
  on_play(vm);
  sync();
  EXPECT_NE(vm.status_message, "Введите ник");
}

TEST_F(FrameSyncTest, ProgressWidthTruncatesInSinglePrecision) {
  struct Case {
    float progress;
    int width;  // percent
  };
  const std::vector<Case> cases = {
      {0.0f, 0},     {0.5f, 50}, {0.999f, 99},  {1.0f, 100},         {0.07f, 7},
      {-0.25f, -25}, {NAN, 0},   {INFINITY, 0}, {1e12f, 1000000000},
  };
  for (const Case& c : cases) {
    core.set_status(CorePhase::Downloading, "m", c.progress, "");
    sync();
    EXPECT_EQ(vm.progress_width, c.width) << c.progress;
  }
}

TEST_F(FrameSyncTest, SplashFollowsTheClockSlots) {
  core.set_status(CorePhase::Downloading, "m", 0.1f, "");
  struct Case {
    std::int64_t t;
    const char* phrase;
  };
  const std::vector<Case> cases = {
      {0, "Заводим Сан-Андреас..."},
      {kSlot - 1, "Заводим Сан-Андреас..."},
      {kSlot, "Протираем пыль с текстур..."},
      {kSlot * 10 + 5, "Ищем чизбургеры в Cluckin' Bell..."},
      {kSlot * 14, "Почти готово, держись!"},
      {kSlot * 15, "Заводим Сан-Андреас..."},
      {kSlot * 15 * 1000 + kSlot * 2, "Подключаем нитро..."},
      {-1, "Заводим Сан-Андреас..."},
  };
  for (const Case& c : cases) {
    sync(c.t);
    EXPECT_EQ(vm.splash, c.phrase) << c.t;
  }
  // Without the busy overlay the last phrase stays.
  core.set_status(CorePhase::Idle, "m", 1.0f, "");
  sync(kSlot * 3);
  EXPECT_EQ(vm.splash, "Заводим Сан-Андреас...");
}

struct HostCase {
  std::string node;
  const char* label;
};

class HostLabelTest : public FrameSyncTest, public ::testing::WithParamInterface<HostCase> {
 protected:
  HostLabelTest() : FrameSyncTest(GetParam().node) {}
};

TEST_P(HostLabelTest, ConnectedShowsTheRegionOfTheNode) {
  sync();
  EXPECT_EQ(vm.host_label, "Подключение...");
  EXPECT_FALSE(vm.host_ok);
  EXPECT_FALSE(vm.host_bad);

  ASSERT_TRUE(select_host(core));
  sync();
  EXPECT_EQ(vm.host_label, GetParam().label);
  EXPECT_TRUE(vm.host_ok);
  EXPECT_FALSE(vm.host_bad);

  // A later error keeps the connected label while a host is selected.
  core.fail("Ошибка.");
  sync();
  EXPECT_EQ(vm.host_label, GetParam().label);
  EXPECT_TRUE(vm.host_ok);
}

INSTANTIATE_TEST_SUITE_P(Nodes, HostLabelTest,
                         ::testing::Values(HostCase{"https://cdn-ru.test", "Подключено (RU)"},
                                           HostCase{"https://cdn-eu.test", "Подключено (EU)"},
                                           HostCase{"https://mirror.test", "Подключено"}));

TEST_F(FrameSyncTest, ServerListArrivesWithPlaceholdersAndPlayButton) {
  sync();
  EXPECT_TRUE(vm.servers_loading);
  EXPECT_FALSE(vm.no_servers);
  EXPECT_FALSE(vm.can_play);

  core.store_servers({});
  sync();
  EXPECT_TRUE(told_about("no_servers"));
  EXPECT_FALSE(vm.servers_loading);
  EXPECT_TRUE(vm.no_servers);

  core.store_servers({server("off", false), server("on")});
  sync();
  ASSERT_EQ(vm.servers.size(), 2u);
  EXPECT_EQ(vm.selected, 1);
  EXPECT_FALSE(vm.servers_loading);
  EXPECT_FALSE(vm.no_servers);
  EXPECT_TRUE(vm.can_play);

  EXPECT_TRUE(told_about("servers"));

  // Taken once: the next frame keeps the rows and tells no new list.
  sync();
  EXPECT_FALSE(told_about("servers"));
  EXPECT_EQ(vm.servers.size(), 2u);

  struct Case {
    CorePhase phase;
    int selected;
    bool can_play;
  };
  const std::vector<Case> cases = {
      {CorePhase::Idle, 1, true},
      {CorePhase::Connecting, 1, false},
      {CorePhase::LoadingServers, 1, false},
      {CorePhase::Downloading, 1, false},
      {CorePhase::Idle, 0, false},
      {CorePhase::Idle, -1, false},
      {CorePhase::Idle, 2, false},
  };
  for (const Case& c : cases) {
    core.set_status(c.phase, "m", 0.0f, "");
    vm.selected = c.selected;
    sync();
    EXPECT_EQ(vm.can_play, c.can_play) << static_cast<int>(c.phase) << " " << c.selected;
  }
}

TEST_F(FrameSyncTest, AnErrorBeforeTheListShowsTheEmptyPlaceholder) {
  core.fail("CDN недоступны.");
  sync();
  EXPECT_FALSE(vm.servers_loading);
  EXPECT_TRUE(vm.no_servers);
  core.set_status(CorePhase::Connecting, "m", 0.0f, "");
  sync();
  EXPECT_TRUE(vm.no_servers);
}

// Frames only copy the core's state: what the window edits is saved by the
// edit itself, and nothing is read from the game folder.
TEST_F(FrameSyncTest, FramesNeitherReadNorWriteFiles) {
  test::write_text_file(game_dir + "/client_config.json",
                        R"({"font": "verdana", "window": {"mode": "windowed"}})");
  vm.settings.nickname = "Pavel";
  vm.settings.game_dir = game_dir;
  for (int i = 0; i < 3; ++i) sync();
  EXPECT_FALSE(settings_written());
  EXPECT_EQ(vm.font_sel, "default");
  EXPECT_EQ(vm.window_mode_sel, "fullscreen");
  EXPECT_EQ(platform.game_dir(), "");
}

TEST_F(FrameSyncTest, RejectedStoredFolderIsShownEmptyAndGoesAtTheNextSave) {
  LauncherSettings settings;
  settings.game_dir = "Q:\\Games\\ZelvoOnline";
  settings.nickname = "Pavel_Zorin";
  init_from_settings(vm, settings, vm.settings_path);
  EXPECT_TRUE(vm.need_install_dir);
  EXPECT_EQ(vm.settings.game_dir, "");
  EXPECT_EQ(vm.region_sel, "auto");
  sync();
  EXPECT_FALSE(settings_written());
  on_set_region(vm, "eu");
  EXPECT_EQ(saved().game_dir, "");
  EXPECT_EQ(saved().nickname, "Pavel_Zorin");
  EXPECT_EQ(platform.game_dir(), "");
  EXPECT_TRUE(vm.need_install_dir);
}

TEST_F(FrameSyncTest, ClosingRequestsQuit) {
  core.set_status(CorePhase::Downloading, "m", 0.5f, "");
  sync();
  EXPECT_FALSE(vm.quit_requested);
  core.set_status(CorePhase::Closing, "Запускаем игру...", 1.0f, "");
  sync();
  EXPECT_TRUE(vm.quit_requested);
  EXPECT_FALSE(vm.overlay_visible);
}

TEST_F(FrameSyncTest, LogStatusDisappearsAfter240Frames) {
  set_log_status(vm, "Скопировано в буфер обмена");
  for (int frame = 1; frame < 240; ++frame) sync();
  EXPECT_EQ(vm.log_status, "Скопировано в буфер обмена");
  sync();
  EXPECT_EQ(vm.log_status, "");
  EXPECT_TRUE(told_about("log_status"));
  sync();
  EXPECT_FALSE(told_about("log_status"));
}

TEST_F(FrameSyncTest, LogsRefreshEverySixtiethFrameInTheLogsView) {
  // A line logged before each frame makes every rebuild change the text.
  int logged = 0;
  auto rebuilds_over = [this, &logged](int frames) {
    int rebuilds = 0;
    for (int i = 0; i < frames; ++i) {
      log_printf("ui test: frame %d", ++logged);
      sync();
      if (told_about("log_text")) ++rebuilds;
    }
    return rebuilds;
  };
  EXPECT_EQ(rebuilds_over(100), 0);
  on_show_logs(vm);  // the handler rebuilds at once
  publish();
  EXPECT_EQ(rebuilds_over(30), 1);  // the first frame in the view
  on_show_play(vm);
  publish();
  EXPECT_EQ(rebuilds_over(50), 0);
  on_show_logs(vm);
  publish();
  EXPECT_EQ(rebuilds_over(30), 0);  // frames 31 to 60 in the view
  EXPECT_EQ(rebuilds_over(1), 1);   // frame 61
  EXPECT_EQ(rebuilds_over(120), 2);
}

// Nothing names what it changed: a frame tells the document exactly the
// variables that differ from what it last saw, whoever changed them.
TEST_F(FrameSyncTest, AFrameTellsTheDocumentWhatDiffersAndNothingElse) {
  sync();
  sync();
  EXPECT_TRUE(told.empty()) << "nothing changed";

  core.set_status(CorePhase::Downloading, "Скачиваем файлы...", 0.5f, "1 / 2 МБ");
  sync(kSlot);
  EXPECT_EQ(told, (std::vector<std::string>{"can_repair", "overlay_visible", "can_cancel",
                                            "status_message", "status_detail", "progress_width",
                                            "splash"}));
  EXPECT_EQ(shown["progress_width"], BoundValue(50));
  EXPECT_EQ(shown["splash"], BoundValue(std::string("Протираем пыль с текстур...")));

  // A field set outside any handler or frame step reaches the document too.
  vm.need_install_dir = true;
  vm.ss_server_name = "Zelvo RP";
  sync(kSlot);
  EXPECT_EQ(told, (std::vector<std::string>{"need_install_dir", "ss_server_name"}));
}

TEST(FrameSyncWithoutCore, ShowsTheIdleState) {
  LauncherVM vm;
  sync_frame(vm, 0);
  EXPECT_EQ(vm.host_label, "Подключение...");
  EXPECT_FALSE(vm.overlay_visible);
  EXPECT_TRUE(vm.servers_loading);
  EXPECT_FALSE(vm.can_play);
  EXPECT_EQ(vm.progress_width, 0);
}

}  // namespace
}  // namespace zelvo::launcher
