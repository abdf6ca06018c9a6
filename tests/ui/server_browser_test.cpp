// The server browser in the model: search as you type, the three orders,
// favourites first and kept in launcher.json, the map, the pings, and the
// selection that follows its server.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "net/server_pings.hpp"
#include "tests/support/fake_pinger.hpp"
#include "tests/support/wait.hpp"
#include "tests/ui/model_fixture.hpp"
#include "ui/model/launcher_vm.hpp"

namespace zelvo::launcher {
namespace {

constexpr const char* kNode = "https://cdn-ru.test";

ServerEntry server(const std::string& name, const std::string& address, int players, bool online = true,
                   bool enabled = true) {
  ServerEntry e;
  e.name = name;
  e.address = address;
  e.players = players;
  e.maxplayers = 1000;
  e.enabled = enabled;
  e.online = enabled && online;
  return e;
}

class BrowserTest : public test::ModelFixture {
 protected:
  BrowserTest() : ModelFixture({kNode}) {}

  void use(std::vector<ServerEntry> list) {
    vm.entries = std::move(list);
    rebuild_server_rows(vm);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const ServerVM& row : vm.servers) out.push_back(row.name);
    return out;
  }
  std::string selected_name() const {
    const ServerEntry* entry = selected_entry(vm);
    return entry ? entry->name : std::string("(none)");
  }
  int row_of(const std::string& name) const {
    for (std::size_t i = 0; i < vm.servers.size(); ++i) {
      if (vm.servers[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }

  std::vector<ServerEntry> list_ = {
      server("Zelvo RP", "127.0.10.1", 37),        server("Арена DM", "127.0.10.2", 120),
      server("Ёлки Role Play", "127.0.10.3", 5),   server("Closed", "127.0.10.4", 0, true, false),
      server("Asleep", "127.0.10.5", 900, false),  server("zelvo Freeroam", "127.0.10.6", 37),
  };
};

TEST_F(BrowserTest, TheOrdersRankLiveServersAndKeepTheListsOrderForTies) {
  use(list_);
  EXPECT_EQ(vm.server_sort, "players") << "the fullest first, by default";
  // Only a live count ranks: offline and disabled servers count as empty.
  EXPECT_EQ(names(), (std::vector<std::string>{"Арена DM", "Zelvo RP", "zelvo Freeroam", "Ёлки Role Play",
                                               "Closed", "Asleep"}));
  on_sort_servers(vm, "name");
  // Case and «ё» do not count; Latin before Cyrillic.
  EXPECT_EQ(names(), (std::vector<std::string>{"Asleep", "Closed", "zelvo Freeroam", "Zelvo RP", "Арена DM",
                                               "Ёлки Role Play"}));
  vm.ping_ms = {{"127.0.10.1", 80}, {"127.0.10.2", 15}, {"127.0.10.3", -1}, {"127.0.10.4", 1}, {"127.0.10.6", 80}};
  on_sort_servers(vm, "ping");
  // The quickest first; no answer, not measured, or disabled after them.
  EXPECT_EQ(names(), (std::vector<std::string>{"Арена DM", "Zelvo RP", "zelvo Freeroam", "Ёлки Role Play",
                                               "Closed", "Asleep"}));
  on_sort_servers(vm, "loudness");
  EXPECT_EQ(vm.server_sort, "ping") << "an unknown order is ignored";
  publish();
  EXPECT_EQ(shown["server_sort"], BoundValue(std::string("ping")));
}

TEST_F(BrowserTest, SearchMatchesNamesAndAddressesAsTheyAreTyped) {
  use(list_);
  struct Case {
    const char* typed;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"z", {"Zelvo RP", "zelvo Freeroam"}},
      {"ZELVO f", {"zelvo Freeroam"}},
      {"  арена ", {"Арена DM"}},
      {"елки", {"Ёлки Role Play"}},
      {"ЁЛКИ", {"Ёлки Role Play"}},
      {"127.0.10.5", {"Asleep"}},
      {"", {"Арена DM", "Zelvo RP", "zelvo Freeroam", "Ёлки Role Play", "Closed", "Asleep"}},
  };
  for (const Case& c : cases) {
    on_search_servers(vm, c.typed);
    EXPECT_EQ(names(), c.shown) << c.typed;
    EXPECT_FALSE(vm.no_matches);
  }
  on_search_servers(vm, "nothing like it");
  EXPECT_TRUE(vm.servers.empty());
  EXPECT_TRUE(vm.no_matches);
  EXPECT_TRUE(vm.have_servers) << "the list is there, the search found nothing";
  publish();
  EXPECT_EQ(shown["no_matches"], BoundValue(true));
  EXPECT_EQ(shown["server_search"], BoundValue(std::string("nothing like it")));
}

TEST_F(BrowserTest, FavouritesComeFirstAndAreKeptInLauncherJson) {
  use(list_);
  on_toggle_favourite(vm, row_of("Ёлки Role Play"));
  on_toggle_favourite(vm, row_of("Closed"));
  EXPECT_EQ(names(), (std::vector<std::string>{"Ёлки Role Play", "Closed", "Арена DM", "Zelvo RP",
                                               "zelvo Freeroam", "Asleep"}));
  EXPECT_TRUE(vm.servers[0].favourite);
  EXPECT_FALSE(vm.servers[2].favourite);
  // By key: an id where the list gives one, else address and port.
  EXPECT_EQ(saved().favourite_servers, (std::set<std::string>{"127.0.10.3:7777", "127.0.10.4:7777"}));

  // The next start lists them first too; the order applies among them.
  LauncherVM restarted;
  init_from_settings(restarted, saved(), vm.settings_path);
  restarted.entries = list_;
  restarted.server_sort = "name";
  rebuild_server_rows(restarted);
  EXPECT_EQ(restarted.servers[0].name, "Closed");
  EXPECT_EQ(restarted.servers[1].name, "Ёлки Role Play");

  on_toggle_favourite(vm, row_of("Closed"));
  EXPECT_EQ(saved().favourite_servers, (std::set<std::string>{"127.0.10.3:7777"}));
  on_toggle_favourite(vm, 99);
  EXPECT_EQ(saved().favourite_servers, (std::set<std::string>{"127.0.10.3:7777"}));
}

// The selection is a server, not a row: it follows it through new lists,
// orders, favourites and searches, and comes back with the last one played.
TEST_F(BrowserTest, TheSelectedServerStaysSelectedWhereverItsRowGoes) {
  use(list_);
  EXPECT_EQ(selected_name(), "Арена DM") << "the first enabled row at first";
  on_select(vm, row_of("Zelvo RP"));
  EXPECT_EQ(selected_name(), "Zelvo RP");

  on_sort_servers(vm, "name");
  EXPECT_EQ(selected_name(), "Zelvo RP");
  on_toggle_favourite(vm, row_of("Asleep"));
  EXPECT_EQ(selected_name(), "Zelvo RP");

  // A new list from the CDN, in another order and with more servers.
  std::vector<ServerEntry> refreshed = {server("New One", "127.0.10.9", 500), list_[5], list_[0], list_[1]};
  use(refreshed);
  EXPECT_EQ(selected_name(), "Zelvo RP");
  EXPECT_EQ(vm.servers[static_cast<std::size_t>(vm.selected)].name, "Zelvo RP");

  // Hidden by a search: selected still, but no row is, and Play waits.
  on_search_servers(vm, "арена");
  EXPECT_EQ(vm.selected, -1);
  sync_frame(vm, 0);
  EXPECT_FALSE(vm.can_play);
  on_search_servers(vm, "");
  EXPECT_EQ(selected_name(), "Zelvo RP");

  // Gone from the list, or switched off: the first enabled row instead.
  use({list_[1], list_[2]});
  EXPECT_EQ(selected_name(), "Арена DM");
  on_select(vm, row_of("Ёлки Role Play"));
  std::vector<ServerEntry> off = {list_[1], list_[2]};
  off[1].enabled = false;
  use(off);
  EXPECT_EQ(selected_name(), "Арена DM");

  // The next start selects the server selected last.
  on_select(vm, row_of("Арена DM"));
  use(list_);
  on_select(vm, row_of("zelvo Freeroam"));
  EXPECT_EQ(saved().last_server, "127.0.10.6:7777");
  LauncherVM restarted;
  init_from_settings(restarted, saved(), vm.settings_path);
  restarted.entries = list_;
  rebuild_server_rows(restarted);
  ASSERT_NE(selected_entry(restarted), nullptr);
  EXPECT_EQ(selected_entry(restarted)->name, "zelvo Freeroam");
}

TEST_F(BrowserTest, RowsShowTheMapAndHandlersActOnTheRowsServer) {
  std::vector<ServerEntry> list = list_;
  list[0].id = "main";
  list[0].mode = "RolePlay";
  list[0].map = "Los Santos";
  use(list);
  const int row = row_of("Zelvo RP");
  EXPECT_EQ(vm.servers[static_cast<std::size_t>(row)].map, "Los Santos");
  EXPECT_EQ(vm.servers[static_cast<std::size_t>(row)].key, "main");
  on_server_settings(vm, row);
  EXPECT_EQ(vm.ss_server_name, "Zelvo RP");
  EXPECT_EQ(vm.ss_key, "main");
}

// Pings are measured off the UI thread (a fake pinger here) whenever a list
// arrives, and shown as they come; a server without answer shows a dash.
TEST_F(BrowserTest, PingsOfEachNewListAreShownAsTheyCome) {
  test::FakePinger pinger;
  pinger.set_round_trip("127.0.10.1", 42);
  pinger.set_round_trip("127.0.10.2", 180);
  ServerPings pings(pinger);
  vm.pings = &pings;
  pinger.hold();
  core.store_servers(list_);
  sync_frame(vm, 0);
  ASSERT_TRUE(pinger.wait_until_held());
  // The frame did not wait: the rows are there, their pings not yet.
  ASSERT_EQ(vm.servers.size(), list_.size());
  for (const ServerVM& row : vm.servers) EXPECT_EQ(row.ping, kPingUnknown) << row.name;
  EXPECT_EQ(pinger.batches().front(), (std::vector<std::string>{"127.0.10.2", "127.0.10.1", "127.0.10.6",
                                                                  "127.0.10.3", "127.0.10.5"}))
      << "the enabled servers, each address once, in the order of the rows (most players first)";
  pinger.release();
  ASSERT_TRUE(test::wait_until([&] {
    sync_frame(vm, 0);
    return vm.servers[static_cast<std::size_t>(row_of("Zelvo RP"))].ping == 42;
  }));
  EXPECT_EQ(vm.servers[static_cast<std::size_t>(row_of("Арена DM"))].ping, 180);
  EXPECT_EQ(vm.servers[static_cast<std::size_t>(row_of("Ёлки Role Play"))].ping, -1) << "no answer";
  EXPECT_EQ(vm.servers[static_cast<std::size_t>(row_of("Closed"))].ping, kPingUnknown) << "disabled: not pinged";
  on_sort_servers(vm, "ping");
  EXPECT_EQ(vm.servers[0].name, "Zelvo RP");
  EXPECT_EQ(vm.servers[1].name, "Арена DM");

  // A refreshed list is pinged again; the last values show meanwhile.
  pinger.set_round_trip("127.0.10.1", 7);
  pinger.hold();
  core.store_servers(list_);
  sync_frame(vm, 0);
  ASSERT_TRUE(pinger.wait_until_held());
  EXPECT_EQ(vm.servers[static_cast<std::size_t>(row_of("Zelvo RP"))].ping, 42);
  pinger.release();
  ASSERT_TRUE(test::wait_until([&] {
    sync_frame(vm, 0);
    return vm.servers[0].ping == 7;
  }));
  EXPECT_EQ(pinger.batches().size(), 2u);
  vm.pings = nullptr;
}

}  // namespace
}  // namespace zelvo::launcher
