/*
 * Bridges the LauncherVM to Qt widgets. LauncherModel keeps one ModelValue per entry of
 * bound_variables(), in table order, plus a last slot for "page". publish() lets ModelPublisher
 * report which variables and server rows changed, emitting changed() on those values and passing
 * the rows to ServerListModel. Every event slot runs through handle(), which applies the vm
 * handler, republishes and emits frame_wanted, while write() takes edits from two-way controls
 * without echoing them back.
 */
#include "ui/qt/launcher_model.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include "app/log.hpp"

namespace zelvo::launcher {

namespace {

QString to_qstring(const std::string& text) { return QString::fromStdString(text); }

// Strings become QString; every other alternative of BoundValue is stored in the QVariant as it
// is.
QVariant to_qvariant(const BoundValue& value) {
  return std::visit(
      [](const auto& v) -> QVariant {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
          return to_qstring(v);
        } else {
          return v;
        }
      },
      value);
}

// The control's value in the type of the variable's field, which its
// current value has.
BoundValue from_qvariant(const BoundValue& current, const QVariant& input) {
  // The target type comes from the field's current value, not from the input: an int field given
  // the text "abc" gets toInt's 0, and a bool field given "true" gets true.
  return std::visit(
      [&input](const auto& now) -> BoundValue {
        using Type = std::decay_t<decltype(now)>;
        if constexpr (std::is_same_v<Type, std::string>) {
          return input.toString().toStdString();
        } else if constexpr (std::is_same_v<Type, bool>) {
          return input.toBool();
        } else {
          return input.toInt();
        }
      },
      current);
}

// "page" is no bound variable; value() serves it from the last slot.
constexpr std::string_view kPage = "page";

// Empty parts are left out: sub "X" and map "Y" give "X · Y", map alone gives "Y", neither gives
// "".
QString detail(const ServerVM& row) {
  QStringList parts;
  if (!row.sub.empty()) parts << to_qstring(row.sub);
  if (!row.map.empty()) parts << to_qstring(row.map);
  return parts.join(QStringLiteral(" · "));
}

// Name "A", sub "B" and nick "n" give "A / B (n)"; without sub and map only the nick part follows
// the name.
QString full_text(const ServerVM& row) {
  QString text = to_qstring(row.name);
  if (!detail(row).isEmpty()) text += QStringLiteral(" / ") + detail(row);
  if (!row.nick.empty()) text += QStringLiteral(" (") + to_qstring(row.nick) + QLatin1Char(')');
  return text;
}

QString description(const ServerVM& row) {
  QStringList parts;
  if (!row.sub.empty()) parts << to_qstring(row.sub);
  if (!row.map.empty()) parts << QStringLiteral("карта ") + to_qstring(row.map);
  if (!row.players.empty()) parts << to_qstring(row.players);
  // Pings below -1 add no part, so an unmeasured server is described without one.
  if (row.ping >= 0) parts << QStringLiteral("пинг %1 мс").arg(row.ping);
  if (row.ping == -1) parts << QStringLiteral("пинг: нет ответа");
  if (row.favourite) parts << QStringLiteral("в избранном");
  if (!row.nick.empty()) parts << QStringLiteral("ник ") + to_qstring(row.nick);
  return parts.join(QStringLiteral(", "));
}

}  // namespace

// Emits even when the value is unchanged, so callers compare first when a repeat must not reach
// the widgets.
void ModelValue::set(const QVariant& value) {
  value_ = value;
  emit changed(value_);
}

// Any value below -1 yields the empty string.
QString ping_text(int ping) {
  if (ping >= 0) return QStringLiteral("%1 мс").arg(ping);
  if (ping == -1) return QStringLiteral("—");
  return {};
}

QString page_of(const LauncherVM& vm) {
  // Settings wins when both settings and logs are flagged.
  if (vm.show_settings) return QStringLiteral("settings");
  if (vm.show_logs) return QStringLiteral("logs");
  return QStringLiteral("play");
}

ServerListModel::ServerListModel(QObject* parent) : QAbstractListModel(parent) {}

int ServerListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent, asked for its children, has none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const {
  // Out-of-range or invalid indexes yield an invalid QVariant, as do unknown roles below.
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const ServerVM& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return to_qstring(row.name);
    case Qt::AccessibleTextRole:
      return QStringLiteral("Сервер ") + to_qstring(row.name);
    case Qt::AccessibleDescriptionRole:
      return description(row);
    case SubRole:
      return to_qstring(row.sub);
    case PlayersRole:
      return to_qstring(row.players);
    case NickRole:
      return to_qstring(row.nick);
    case EnabledRole:
      return row.enabled;
    case OnlineRole:
      return row.online;
    case FullTextRole:
      return full_text(row);
    case MapRole:
      return to_qstring(row.map);
    case DetailRole:
      return detail(row);
    case PingRole:
      return row.ping;
    case FavouriteRole:
      return row.favourite;
    case KeyRole:
      return to_qstring(row.key);
    default:
      return {};
  }
}

// A change in the row count resets the whole model; with the same count only differing rows are
// announced. Going from 3 rows to 4 resets, while a ping change in row 1 of 3 emits dataChanged
// for row 1 alone.
void ServerListModel::publish(const std::vector<ServerVM>& rows) {
  if (rows.size() != rows_.size()) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
    return;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows_[i] == rows[i]) continue;
    rows_[i] = rows[i];
    const QModelIndex changed = index(static_cast<int>(i));
    emit dataChanged(changed, changed);
  }
}

LauncherModel::LauncherModel(LauncherVM& vm, QObject* parent) : QObject(parent), vm_(vm) {
  // The <= makes one more value than there are variables; the extra last one is "page".
  for (std::size_t i = 0; i <= bound_variables().size(); ++i) {
    values_.push_back(std::make_unique<ModelValue>());
  }
  // Publishing here fills every value before the first bind reads it.
  publish();
}

LauncherModel::~LauncherModel() = default;

void LauncherModel::publish() {
  const auto variables = bound_variables();
  publisher_.publish(
      vm_,
      [this, variables](const BoundVariable& variable, const BoundValue& value) {
        // The slot is the variable's offset within bound_variables(), so the publisher must pass
        // entries of that same table.
        values_[static_cast<std::size_t>(&variable - variables.data())]->set(to_qvariant(value));
      },
      [this](const std::vector<ServerVM>& rows) { servers_.publish(rows); });
  ModelValue& page = *values_.back();
  const QString shown = page_of(vm_);
  // set() emits unconditionally, hence the comparison before it.
  if (page.value().toString() != shown) page.set(shown);
}

ModelValue* LauncherModel::value(std::string_view name) {
  if (name == kPage) return values_.back().get();
  const BoundVariable* variable = find_bound_variable(name);
  if (!variable) return nullptr;
  return values_[static_cast<std::size_t>(variable - bound_variables().data())].get();
}

void LauncherModel::unknown_name(std::string_view name) {
  const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  log_printf("window: the model has no variable %s", text.toUtf8().constData());
  unknown_names_ << text;
}

void LauncherModel::write(std::string_view name, const QVariant& input) {
  const BoundVariable* variable = find_bound_variable(name);
  // Unknown names and one-way variables are dropped without a log.
  if (!variable || !variable->two_way) return;
  const BoundValue written = from_qvariant(variable->read(vm_), input);
  variable->write(vm_, written);
  // The control already shows what was typed: no echo back to it.
  publisher_.seen(*variable, written);
  // The stored value is updated without set(), so changed() is not emitted, yet value() returns
  // what was typed.
  values_[static_cast<std::size_t>(variable - bound_variables().data())]->value_ = to_qvariant(written);
  emit frame_wanted();
}

template <typename Handler>
void LauncherModel::handle(Handler handler) {
  // The depth counter keeps in_event() true through nested events, such as those dispatched while
  // a handler waits in a modal dialog; publishing comes only after it drops.
  ++event_depth_;
  handler(vm_);
  --event_depth_;
  publish();
  emit frame_wanted();
}

void LauncherModel::show_play() { handle(on_show_play); }
void LauncherModel::show_settings_view() { handle(on_show_settings); }
void LauncherModel::show_logs_view() { handle(on_show_logs); }
void LauncherModel::update_launcher() { handle(on_update_launcher); }
void LauncherModel::select(int row) {
  handle([row](LauncherVM& vm) { on_select(vm, row); });
}
void LauncherModel::server_settings(int row) {
  handle([row](LauncherVM& vm) { on_server_settings(vm, row); });
}
void LauncherModel::play() { handle(on_play); }
void LauncherModel::search_servers(const QString& text) {
  // The reference captures hold because handle() runs the handler before returning.
  handle([&text](LauncherVM& vm) { on_search_servers(vm, text.toStdString()); });
}
void LauncherModel::sort_servers(const QString& sort) {
  handle([&sort](LauncherVM& vm) { on_sort_servers(vm, sort.toStdString()); });
}
void LauncherModel::toggle_favourite(int row) {
  handle([row](LauncherVM& vm) { on_toggle_favourite(vm, row); });
}
void LauncherModel::browse_dir() { handle(on_browse_dir); }
void LauncherModel::set_window_mode(const QString& mode) {
  handle([&mode](LauncherVM& vm) { on_set_window_mode(vm, mode.toStdString()); });
}
void LauncherModel::set_font(const QString& font) {
  handle([&font](LauncherVM& vm) { on_set_font(vm, font.toStdString()); });
}
// Android-only events run on_android_only here; the keyboard argument is ignored.
void LauncherModel::set_keyboard(const QString&) { handle(on_android_only); }
void LauncherModel::pick_android_keyboard() { handle(on_android_only); }
void LauncherModel::set_region(const QString& region) {
  handle([&region](LauncherVM& vm) { on_set_region(vm, region.toStdString()); });
}
void LauncherModel::set_download_limit(const QString& kib) {
  handle([&kib](LauncherVM& vm) { on_set_download_limit(vm, kib.toStdString()); });
}
void LauncherModel::copy_logs() { handle(on_copy_logs); }
void LauncherModel::share_logs() { handle(on_share_logs); }
void LauncherModel::refresh_logs() { handle(on_refresh_logs); }
void LauncherModel::show_log_run(bool previous) {
  handle([previous](LauncherVM& vm) { on_show_log_run(vm, previous); });
}
void LauncherModel::refresh() { handle(on_refresh); }
void LauncherModel::save_settings() { handle(on_save_settings); }
void LauncherModel::cancel() { handle(on_cancel); }
void LauncherModel::hide_overlay() { handle(on_hide_overlay); }
void LauncherModel::pause_transfers() { handle(on_pause_transfers); }
void LauncherModel::resume_transfers() { handle(on_resume_transfers); }
void LauncherModel::dismiss_error() { handle(on_dismiss_error); }
void LauncherModel::grant_install() { handle(on_android_only); }
void LauncherModel::dismiss_install_perm() { handle(on_android_only); }
void LauncherModel::grant_battery_opt() { handle(on_android_only); }
void LauncherModel::dismiss_battery_opt() { handle(on_android_only); }
void LauncherModel::dismiss_battery_opt_warn() { handle(on_android_only); }
// The server settings card's rejected and accepted signals are connected to these two slots.
void LauncherModel::close_server_settings() { handle(on_close_server_settings); }
void LauncherModel::save_server_settings() { handle(on_save_server_settings); }
void LauncherModel::retry() { handle(on_retry); }

// Like every event slot, a repair ends with a publish and a frame request.
void LauncherModel::repair_files() { handle(on_repair_files); }

}  // namespace zelvo::launcher
