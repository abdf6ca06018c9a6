#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/model/launcher_vm.hpp"

namespace zelvo::launcher {

// A bound variable's value as the document receives it.
using BoundValue = std::variant<bool, int, std::string>;

// One variable of the data model "launcher": its name in the document, its
// field, and whether the document writes it back (the text boxes and the
// checkboxes). A setting the window edits (kSettingRows) is bound by its key
// to its member of the model's settings record; the other variables are
// fields of LauncherVM. The server rows, `servers`, are published apart.
struct BoundVariable {
  using Field = std::variant<bool LauncherVM::*, int LauncherVM::*, std::string LauncherVM::*,
                             bool LauncherSettings::*, std::string LauncherSettings::*>;

  std::string_view name;
  Field field;
  bool two_way = false;

  BoundValue read(const LauncherVM& vm) const;
  // Stores value when it has the field's type; false (nothing stored)
  // otherwise. A stored setting is an edit: on_setting_edited saves it.
  bool write(LauncherVM& vm, const BoundValue& value) const;
};

// Every bound variable, in binding order.
std::span<const BoundVariable> bound_variables();
// The variable of that name, null for none.
const BoundVariable* find_bound_variable(std::string_view name);

// The one way from the model to the document: it remembers what the document
// last saw and, on each publish() (after every event and every frame), hands
// over what differs. A handler or the frame synchronisation only changes
// fields; nothing needs to name what it changed.
class ModelPublisher {
 public:
  using VariableSink = std::function<void(const BoundVariable&, const BoundValue&)>;
  using RowsSink = std::function<void(const std::vector<ServerVM>&)>;

  // Passes each bound variable whose value differs from the one published
  // before (every one the first time) to variable_changed, in binding order,
  // then the rows to rows_changed when they differ.
  void publish(const LauncherVM& vm, const VariableSink& variable_changed,
               const RowsSink& rows_changed);
  // The document wrote value itself (a two-way binding), so it has seen it.
  void seen(const BoundVariable& variable, const BoundValue& value);

 private:
  std::vector<std::optional<BoundValue>> seen_;  // by position in bound_variables()
  std::optional<std::vector<ServerVM>> seen_rows_;
};

}  // namespace zelvo::launcher
