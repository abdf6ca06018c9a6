#include "ui/model/publisher.hpp"

#include <cstddef>
#include <type_traits>

namespace zelvo::launcher {

namespace {

// The document's name of a variable is its field's name.
#define ZELVO_BOUND(field) BoundVariable{#field, &LauncherVM::field, false}
#define ZELVO_TWO_WAY(field) BoundVariable{#field, &LauncherVM::field, true}

const BoundVariable kVariables[] = {
    ZELVO_TWO_WAY(nickname),
    ZELVO_TWO_WAY(game_dir),
    ZELVO_TWO_WAY(restore_files),
    ZELVO_BOUND(cache_in_root),
    ZELVO_BOUND(cache_note),
    ZELVO_BOUND(cache_move_note),
    ZELVO_BOUND(font_sel),
    ZELVO_BOUND(kb_sel),
    ZELVO_BOUND(show_settings),
    ZELVO_BOUND(show_logs),
    ZELVO_BOUND(is_android),
    ZELVO_BOUND(log_text),
    ZELVO_BOUND(log_status),
    ZELVO_BOUND(show_game_dir),
    ZELVO_BOUND(need_install_dir),
    ZELVO_BOUND(region_sel),
    ZELVO_BOUND(window_mode_sel),
    ZELVO_BOUND(selected),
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
    ZELVO_BOUND(overlay_visible),
    ZELVO_BOUND(is_error),
    ZELVO_BOUND(can_cancel),
    ZELVO_BOUND(update_available),
    ZELVO_BOUND(need_install_perm),
    ZELVO_BOUND(need_battery_opt),
    ZELVO_BOUND(need_battery_opt_warn),
    ZELVO_BOUND(show_server_settings),
    ZELVO_BOUND(ss_server_name),
    ZELVO_TWO_WAY(ss_nick),
    ZELVO_BOUND(update_version),
    ZELVO_BOUND(app_version),
    ZELVO_BOUND(status_message),
    ZELVO_BOUND(status_detail),
    ZELVO_BOUND(progress_width),
    ZELVO_BOUND(splash),
};

#undef ZELVO_BOUND
#undef ZELVO_TWO_WAY

// Compares in place: the log text is long and most frames change nothing.
bool holds(const LauncherVM& vm, const BoundVariable& variable,
           const std::optional<BoundValue>& seen) {
  if (!seen) return false;
  return std::visit(
      [&vm, &seen](auto member) {
        using Type = std::remove_cvref_t<decltype(vm.*member)>;
        const Type* typed = std::get_if<Type>(&*seen);
        return typed != nullptr && *typed == vm.*member;
      },
      variable.field);
}

}  // namespace

BoundValue BoundVariable::read(const LauncherVM& vm) const {
  return std::visit([&vm](auto member) { return BoundValue(vm.*member); }, field);
}

bool BoundVariable::write(LauncherVM& vm, const BoundValue& value) const {
  return std::visit(
      [&vm, &value](auto member) {
        using Type = std::remove_cvref_t<decltype(vm.*member)>;
        const Type* typed = std::get_if<Type>(&value);
        if (typed) vm.*member = *typed;
        return typed != nullptr;
      },
      field);
}

std::span<const BoundVariable> bound_variables() { return kVariables; }

const BoundVariable* find_bound_variable(std::string_view name) {
  for (const BoundVariable& variable : kVariables) {
    if (variable.name == name) return &variable;
  }
  return nullptr;
}

void ModelPublisher::publish(const LauncherVM& vm, const VariableSink& variable_changed,
                             const RowsSink& rows_changed) {
  seen_.resize(std::size(kVariables));
  for (std::size_t i = 0; i < std::size(kVariables); ++i) {
    if (holds(vm, kVariables[i], seen_[i])) continue;
    seen_[i] = kVariables[i].read(vm);
    variable_changed(kVariables[i], *seen_[i]);
  }
  if (seen_rows_ != vm.servers) {
    seen_rows_ = vm.servers;
    rows_changed(*seen_rows_);
  }
}

void ModelPublisher::seen(const BoundVariable& variable, const BoundValue& value) {
  seen_.resize(std::size(kVariables));
  for (std::size_t i = 0; i < std::size(kVariables); ++i) {
    if (&kVariables[i] == &variable) seen_[i] = value;
  }
}

}  // namespace zelvo::launcher
