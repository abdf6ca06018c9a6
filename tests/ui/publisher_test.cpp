/*
 * Checks the table of bound variables and ModelPublisher. The tests cover how each variable reads
 * and writes its own field of LauncherVM and which variables are two-way. They also cover what one
 * publish tells through its two callbacks: every variable the first time, then only values that
 * differ from what was last told, plus a rows callback when the server rows differ. seen records a
 * value the document wrote, so that value is not told back to it.
 */
#include "ui/model/publisher.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ui/model/launcher_vm.hpp"

namespace zelvo::launcher {
namespace {

// What a document would be told by one publish.
struct Told {
  std::vector<std::string> names;
  std::vector<BoundValue> values;
  int rows = 0;
};

Told publish(ModelPublisher& publisher, const LauncherVM& vm) {
  Told told;
  publisher.publish(
      vm,
      [&told](const BoundVariable& variable, const BoundValue& value) {
        told.names.emplace_back(variable.name);
        told.values.push_back(value);
      },
      [&told](const std::vector<ServerVM>&) { ++told.rows; });
  return told;
}

TEST(BoundVariablesTest, EachNameOnceAndFoundByName) {
  std::set<std::string> names;
  for (const BoundVariable& variable : bound_variables()) {
    EXPECT_TRUE(names.insert(std::string(variable.name)).second) << variable.name;
    EXPECT_EQ(find_bound_variable(variable.name), &variable);
  }
  EXPECT_EQ(find_bound_variable("servers"), nullptr) << "the rows are published apart";
  EXPECT_EQ(find_bound_variable("no_such_variable"), nullptr);

  std::set<std::string> two_way;
  for (const BoundVariable& variable : bound_variables()) {
    if (variable.two_way) two_way.insert(std::string(variable.name));
  }
  // Exactly these four variables are two-way; any other variable is one-way.
  EXPECT_EQ(two_way, (std::set<std::string>{"nickname", "game_dir", "restore_files", "ss_nick"}));
  // The settings among them are bound by their keys in launcher.json.
  for (const SettingRow& row : kSettingRows) {
    // A setting row is two-way exactly when it is edited in the window, matched by its
    // launcher.json key.
    EXPECT_EQ(two_way.contains(std::string(row.key)), row.edited_in_window) << row.key;
  }
}

TEST(BoundVariablesTest, ReadAndWriteTheFieldInItsOwnType) {
  LauncherVM vm;
  const BoundVariable& nickname = *find_bound_variable("nickname");
  const BoundVariable& selected = *find_bound_variable("selected");
  const BoundVariable& restore = *find_bound_variable("restore_files");

  // write returns true only when the value's type matches the field's type.
  EXPECT_TRUE(nickname.write(vm, std::string("Pavel_Zorin")));
  EXPECT_TRUE(selected.write(vm, 3));
  EXPECT_TRUE(restore.write(vm, true));
  EXPECT_EQ(vm.settings.nickname, "Pavel_Zorin");
  EXPECT_EQ(vm.selected, 3);
  EXPECT_TRUE(vm.settings.restore_files);
  EXPECT_EQ(nickname.read(vm), BoundValue(std::string("Pavel_Zorin")));
  EXPECT_EQ(selected.read(vm), BoundValue(3));

  // A value of another type is refused and leaves the field alone.
  EXPECT_FALSE(nickname.write(vm, 5));
  EXPECT_FALSE(selected.write(vm, std::string("5")));
  EXPECT_FALSE(restore.write(vm, 0));
  EXPECT_EQ(vm.settings.nickname, "Pavel_Zorin");
  EXPECT_EQ(vm.selected, 3);
  EXPECT_TRUE(vm.settings.restore_files);
}

TEST(ModelPublisherTest, TellsEverythingFirstThenOnlyWhatDiffers) {
  LauncherVM vm;
  ModelPublisher publisher;
  const Told first = publish(publisher, vm);
  // The first publish tells every variable once, in the same order as bound_variables().
  ASSERT_EQ(first.names.size(), bound_variables().size());
  for (std::size_t i = 0; i < first.names.size(); ++i) {
    EXPECT_EQ(first.names[i], bound_variables()[i].name);
  }
  // The rows are told once on the first publish, even though the server list is still empty.
  EXPECT_EQ(first.rows, 1);

  const Told idle = publish(publisher, vm);
  EXPECT_TRUE(idle.names.empty());
  EXPECT_EQ(idle.rows, 0);

  vm.log_text = "a long log";
  vm.overlay_visible = true;
  vm.progress_width = 42;
  ServerVM server;
  server.name = "Zelvo RP";
  server.players = "37/1000";
  // A new server reaches the document only through the rows callback, never as a named variable.
  vm.servers.push_back(server);
  const Told changed = publish(publisher, vm);
  EXPECT_EQ(changed.names,
            (std::vector<std::string>{"log_text", "overlay_visible", "progress_width"}));
  // values lines up with names, so index 2 holds progress_width's 42.
  EXPECT_EQ(changed.values[2], BoundValue(42));
  EXPECT_EQ(changed.rows, 1);

  // Setting a field back and forth between two publishes tells nothing.
  vm.overlay_visible = false;
  vm.overlay_visible = true;
  vm.servers.back().nick = "Ivan";
  const Told row = publish(publisher, vm);
  EXPECT_TRUE(row.names.empty());
  EXPECT_EQ(row.rows, 1) << "a row's content changed";
}

TEST(ModelPublisherTest, AValueTheDocumentWroteIsNotToldBack) {
  LauncherVM vm;
  ModelPublisher publisher;
  publish(publisher, vm);
  const BoundVariable& nickname = *find_bound_variable("nickname");

  nickname.write(vm, std::string("Pavel"));
  // The document wrote "Pavel", so the next publish compares against it and finds nothing new.
  publisher.seen(nickname, std::string("Pavel"));
  EXPECT_TRUE(publish(publisher, vm).names.empty());

  // The model may still change it afterwards; that reaches the document.
  vm.settings.nickname = "Pavel_Zorin";
  EXPECT_EQ(publish(publisher, vm).names, std::vector<std::string>{"nickname"});
}

}  // namespace
}  // namespace zelvo::launcher
