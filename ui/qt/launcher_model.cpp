#include "ui/qt/launcher_model.hpp"

#include <string>
#include <type_traits>
#include <variant>

namespace zelvo::launcher {

namespace {

QString to_qstring(const std::string& text) { return QString::fromStdString(text); }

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

// The document's value in the type of the variable's field, which its
// current value has.
BoundValue from_qvariant(const BoundValue& current, const QVariant& input) {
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

}  // namespace

ServerListModel::ServerListModel(QObject* parent) : QAbstractListModel(parent) {}

int ServerListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const ServerVM& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case NameRole:
      return to_qstring(row.name);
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
    default:
      return {};
  }
}

QHash<int, QByteArray> ServerListModel::roleNames() const {
  return {{NameRole, "name"},
          {SubRole, "sub"},
          {PlayersRole, "players"},
          {NickRole, "nick"},
          {EnabledRole, "server_enabled"},
          {OnlineRole, "server_online"}};
}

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

LauncherModel::LauncherModel(LauncherVM& vm, QObject* parent)
    : QQmlPropertyMap(this, parent), vm_(vm) {
  insert(QStringLiteral("servers"), QVariant::fromValue<QObject*>(&servers_));
  publish();
}

void LauncherModel::publish() {
  publisher_.publish(
      vm_,
      [this](const BoundVariable& variable, const BoundValue& value) {
        insert(QString::fromUtf8(variable.name.data(), static_cast<qsizetype>(variable.name.size())),
               to_qvariant(value));
      },
      [this](const std::vector<ServerVM>& rows) { servers_.publish(rows); });
}

QVariant LauncherModel::updateValue(const QString& key, const QVariant& input) {
  const BoundVariable* variable = find_bound_variable(key.toStdString());
  if (!variable || !variable->two_way) return value(key);
  const BoundValue written = from_qvariant(variable->read(vm_), input);
  variable->write(vm_, written);
  publisher_.seen(*variable, written);
  emit frame_wanted();
  return to_qvariant(written);
}

template <typename Handler>
void LauncherModel::handle(Handler handler) {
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
void LauncherModel::browse_dir() { handle(on_browse_dir); }
void LauncherModel::set_window_mode(const QString& mode) {
  handle([&mode](LauncherVM& vm) { on_set_window_mode(vm, mode.toStdString()); });
}
void LauncherModel::set_font(const QString& font) {
  handle([&font](LauncherVM& vm) { on_set_font(vm, font.toStdString()); });
}
void LauncherModel::set_keyboard(const QString&) { handle(on_android_only); }
void LauncherModel::pick_android_keyboard() { handle(on_android_only); }
void LauncherModel::set_region(const QString& region) {
  handle([&region](LauncherVM& vm) { on_set_region(vm, region.toStdString()); });
}
void LauncherModel::copy_logs() { handle(on_copy_logs); }
void LauncherModel::share_logs() { handle(on_share_logs); }
void LauncherModel::refresh_logs() { handle(on_refresh_logs); }
void LauncherModel::refresh() { handle(on_refresh); }
void LauncherModel::save_settings() { handle(on_save_settings); }
void LauncherModel::cancel() { handle(on_cancel); }
void LauncherModel::dismiss_error() { handle(on_dismiss_error); }
void LauncherModel::grant_install() { handle(on_android_only); }
void LauncherModel::dismiss_install_perm() { handle(on_android_only); }
void LauncherModel::grant_battery_opt() { handle(on_android_only); }
void LauncherModel::dismiss_battery_opt() { handle(on_android_only); }
void LauncherModel::dismiss_battery_opt_warn() { handle(on_android_only); }
void LauncherModel::close_server_settings() { handle(on_close_server_settings); }
void LauncherModel::save_server_settings() { handle(on_save_server_settings); }
void LauncherModel::retry() { handle(on_retry); }

}  // namespace zelvo::launcher
