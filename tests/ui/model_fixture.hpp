#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/helpers.hpp"
#include "config/launcher_settings.hpp"
#include "core/launcher_core.hpp"
#include "net/cdn_config.hpp"
#include "tests/support/fake_http_client.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/model/launcher_vm.hpp"
#include "ui/model/publisher.hpp"

namespace zelvo::launcher::test {

inline CdnConfig cdn_with(std::vector<std::string> nodes) {
  CdnConfig cdn;
  cdn.nodes = std::move(nodes);
  cdn.geo_probe = "https://geo.test/probe";
  return cdn;
}

// A model wired to a real core (fake network on which every node answers its
// ping, fake platform), with launcher.json and a game folder in a temp
// folder, and a publisher standing for the window's document.
class ModelFixture : public ::testing::Test {
 protected:
  explicit ModelFixture(const std::vector<std::string>& nodes)
      : core(http, platform, cdn_with(nodes)) {
    for (const std::string& node : nodes) http.set_head(node + "/launcher/ping.txt", true);
    vm.settings_path = dir.file("launcher.json");
    vm.core = &core;
    vm.platform = &platform;
    create_directories(game_dir);
    publish();
  }

  // Publishes as the window does after an event or a frame: told becomes the
  // names of the bound variables (and "servers" for the rows) whose values
  // differ from what the document saw at the previous publish, and shown
  // what the document holds now.
  void publish() {
    told.clear();
    publisher.publish(
        vm,
        [this](const BoundVariable& variable, const BoundValue& value) {
          told.emplace_back(variable.name);
          shown[std::string(variable.name)] = value;
        },
        [this](const std::vector<ServerVM>&) { told.emplace_back("servers"); });
  }
  // What the window does when the player types into a text box or ticks a
  // checkbox bound to name.
  void edit(const std::string& name, const BoundValue& value) {
    const BoundVariable* variable = find_bound_variable(name);
    ASSERT_TRUE(variable != nullptr && variable->two_way) << name;
    ASSERT_TRUE(variable->write(vm, value)) << name;
    publisher.seen(*variable, value);
  }
  bool told_about(const std::string& name) const {
    return std::find(told.begin(), told.end(), name) != told.end();
  }

  bool settings_written() const { return !read_text_file(vm.settings_path).empty(); }
  LauncherSettings saved() const { return LauncherSettings::load(vm.settings_path); }

  TempDir dir;
  const std::string game_dir = dir.file("game");
  FakeHttpClient http;
  FakePlatform platform;
  LauncherCore core;
  LauncherVM vm;
  ModelPublisher publisher;
  std::vector<std::string> told;
  std::map<std::string, BoundValue> shown;
};

}  // namespace zelvo::launcher::test
