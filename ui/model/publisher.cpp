/*
 * Builds the one list of variables bound to the document and pushes model changes to it.
 * make_variables puts each setting the window edits first, as a two-way binding into the settings
 * record, then appends the model's own fields. The list is built once and never changed, so the
 * positions and addresses of its entries stay fixed. ModelPublisher keeps, by position, the value
 * the document last received, compares it in place with the model on each publish, and sends only
 * what differs. seen() records values the document wrote itself. read, write and holds reach a
 * field through field_of, whose overloads pick the model or its settings record from the member
 * pointer's class.
 */
#include "ui/model/publisher.hpp"

#include <cstddef>
#include <iterator>
#include <type_traits>

namespace zelvo::launcher {

namespace {

// The document's name of a variable is its field's name.
#define ZELVO_BOUND(field) BoundVariable{#field, &LauncherVM::field, false}
// The stringized field name is a string literal, so the string_view name stays valid for the whole
// run.
#define ZELVO_TWO_WAY(field) BoundVariable{#field, &LauncherVM::field, true}

// The model's own variables; the settings the window edits come first.
const BoundVariable kModelVariables[] = {
    ZELVO_BOUND(cache_in_root),
    ZELVO_BOUND(cache_note),
    ZELVO_BOUND(cache_move_note),
    ZELVO_BOUND(font_sel),
    ZELVO_BOUND(kb_sel),
    ZELVO_BOUND(show_settings),
    ZELVO_BOUND(show_logs),
    ZELVO_BOUND(is_android),
    ZELVO_BOUND(log_text),
    ZELVO_BOUND(logs_previous),
    ZELVO_BOUND(log_status),
    ZELVO_BOUND(show_game_dir),
    ZELVO_BOUND(need_install_dir),
    ZELVO_BOUND(install_dir_problem),
    ZELVO_BOUND(launcher_dir_problem),
    ZELVO_BOUND(region_sel),
    ZELVO_BOUND(window_mode_sel),
    ZELVO_BOUND(download_limit_sel),
    ZELVO_BOUND(selected),
    ZELVO_BOUND(server_search),
    ZELVO_BOUND(server_sort),
    ZELVO_BOUND(no_matches),
    ZELVO_BOUND(have_servers),
    ZELVO_BOUND(servers_loading),
    ZELVO_BOUND(no_servers),
    ZELVO_BOUND(can_play),
    ZELVO_BOUND(play_label),
    ZELVO_BOUND(host_label),
    ZELVO_BOUND(host_ok),
    ZELVO_BOUND(host_bad),
    ZELVO_BOUND(can_retry),
    ZELVO_BOUND(retrying),
    ZELVO_BOUND(can_repair),
    ZELVO_BOUND(repair_report),
    ZELVO_BOUND(overlay_visible),
    ZELVO_BOUND(is_error),
    ZELVO_BOUND(can_cancel),
    ZELVO_BOUND(can_hide),
    ZELVO_BOUND(can_pause),
    ZELVO_BOUND(paused),
    ZELVO_BOUND(download_percent),
    ZELVO_BOUND(download_badge),
    ZELVO_BOUND(finished_note),
    ZELVO_BOUND(update_available),
    ZELVO_BOUND(need_install_perm),
    ZELVO_BOUND(need_battery_opt),
    ZELVO_BOUND(need_battery_opt_warn),
    ZELVO_BOUND(show_server_settings),
    ZELVO_BOUND(ss_server_name),
    ZELVO_TWO_WAY(ss_nick),
    ZELVO_BOUND(ss_nick_problem),
    ZELVO_BOUND(nick_problem),
    ZELVO_BOUND(update_version),
    ZELVO_BOUND(update_notes),
    ZELVO_BOUND(update_size),
    ZELVO_BOUND(app_version),
    ZELVO_BOUND(status_message),
    ZELVO_BOUND(status_detail),
    ZELVO_BOUND(status_file),
    ZELVO_BOUND(progress_width),
    ZELVO_BOUND(splash),
};

#undef ZELVO_BOUND
#undef ZELVO_TWO_WAY

// True only for member pointers into the settings record. These are the alternatives for which
// write calls on_setting_edited.
template <typename Member>
constexpr bool kSettingMember = std::is_same_v<Member, bool LauncherSettings::*> ||
                                std::is_same_v<Member, std::string LauncherSettings::*>;

constexpr bool window_edits_texts_and_flags_only() {
  for (const SettingRow& row : kSettingRows) {
    if (row.edited_in_window &&
        !std::visit([](auto member) { return kSettingMember<decltype(member)>; }, row.member))
      return false;
  }
  return true;
}
// make_variables silently skips a setting whose member is neither type. This compile-time check
// keeps such a setting from going unbound.
static_assert(window_edits_texts_and_flags_only(),
              "a setting edited in the window is a string (text box) or a bool (checkbox)");

std::vector<BoundVariable> make_variables() {
  std::vector<BoundVariable> variables;
  for (const SettingRow& row : kSettingRows) {
    if (!row.edited_in_window) continue;
    std::visit(
        [&](auto member) {
          if constexpr (kSettingMember<decltype(member)>) {
            // Settings are bound by their key and are always two-way, since the window edits them.
            variables.push_back(BoundVariable{row.key, member, true});
          }
        },
        row.member);
  }
  variables.insert(variables.end(), std::begin(kModelVariables), std::end(kModelVariables));
  return variables;
}

const std::vector<BoundVariable>& variables() {
  // Built once on first use and never changed afterwards. This is why seen() can compare addresses
  // and find_bound_variable can hand out pointers into it.
  static const std::vector<BoundVariable> all = make_variables();
  return all;
}

// The field a member names: of the model, or of its settings record.
template <typename Type>
Type& field_of(LauncherVM& vm, Type LauncherVM::*member) {
  // The overload is chosen by the member pointer's class, so one generic lambda in read, write and
  // holds reaches either the model or its settings record.
  return vm.*member;
}
template <typename Type>
Type& field_of(LauncherVM& vm, Type LauncherSettings::*member) {
  return vm.settings.*member;
}
template <typename Type>
const Type& field_of(const LauncherVM& vm, Type LauncherVM::*member) {
  return vm.*member;
}
template <typename Type>
const Type& field_of(const LauncherVM& vm, Type LauncherSettings::*member) {
  return vm.settings.*member;
}

// Compares in place: the log text is long and most frames change nothing.
bool holds(const LauncherVM& vm, const BoundVariable& variable,
           const std::optional<BoundValue>& seen) {
  // A slot with nothing recorded yet (the first publish) counts as different.
  if (!seen) return false;
  return std::visit(
      [&vm, &seen](auto member) {
        const auto& field = field_of(vm, member);
        using Type = std::remove_cvref_t<decltype(field)>;
        // A recorded value holding another alternative also counts as different. Otherwise the
        // field is compared with the stored value directly, with no BoundValue built.
        const Type* typed = std::get_if<Type>(&*seen);
        return typed != nullptr && *typed == field;
      },
      variable.field);
}

}  // namespace

BoundValue BoundVariable::read(const LauncherVM& vm) const {
  // Copies the field's value into the variant alternative of its own type.
  return std::visit([&vm](auto member) { return BoundValue(field_of(vm, member)); }, field);
}

bool BoundVariable::write(LauncherVM& vm, const BoundValue& value) const {
  return std::visit(
      [&vm, &value](auto member) {
        auto& target = field_of(vm, member);
        using Type = std::remove_cvref_t<decltype(target)>;
        const Type* typed = std::get_if<Type>(&value);
        // A value of the wrong type, such as an int for a bool field, leaves the model unchanged.
        if (typed == nullptr) return false;
        target = *typed;
        // Model fields such as ss_nick are stored without calling on_setting_edited; only members
        // of the settings record trigger it.
        if constexpr (kSettingMember<decltype(member)>) on_setting_edited(vm);
        return true;
      },
      field);
}

std::span<const BoundVariable> bound_variables() { return variables(); }

const BoundVariable* find_bound_variable(std::string_view name) {
  for (const BoundVariable& variable : variables()) {
    // Linear search where the first entry with the name wins. A setting key equal to a model field
    // name would therefore shadow that field.
    if (variable.name == name) return &variable;
  }
  return nullptr;
}

void ModelPublisher::publish(const LauncherVM& vm, const VariableSink& variable_changed,
                             const RowsSink& rows_changed) {
  const std::vector<BoundVariable>& all = variables();
  // Grows the slots on first use. New slots are empty, so every variable is published the first
  // time.
  seen_.resize(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (holds(vm, all[i], seen_[i])) continue;
    seen_[i] = all[i].read(vm);
    variable_changed(all[i], *seen_[i]);
  }
  // seen_rows_ starts empty, so the rows are sent on the first publish even when there are none.
  // After that they are sent only when the ServerVM list compares unequal.
  if (seen_rows_ != vm.servers) {
    seen_rows_ = vm.servers;
    rows_changed(*seen_rows_);
  }
}

void ModelPublisher::seen(const BoundVariable& variable, const BoundValue& value) {
  const std::vector<BoundVariable>& all = variables();
  seen_.resize(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Matches by address, so variable must be an entry of this list (from bound_variables or
    // find_bound_variable); a copy matches nothing and records nothing. Without this call after
    // write, the next publish would see the new model value as a difference and send it back.
    if (&all[i] == &variable) seen_[i] = value;
  }
}

}  // namespace zelvo::launcher
