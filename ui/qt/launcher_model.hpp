#pragma once

#include <QAbstractListModel>
#include <QQmlPropertyMap>
#include <QString>
#include <vector>

#include "ui/model/launcher_vm.hpp"
#include "ui/model/publisher.hpp"

namespace zelvo::launcher {

// The rows of `servers` for the document (roles name, sub, players, nick,
// server_enabled, server_online). Only rows whose content changed are announced.
class ServerListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { NameRole = Qt::UserRole + 1, SubRole, PlayersRole, NickRole, EnabledRole, OnlineRole };

  explicit ServerListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void publish(const std::vector<ServerVM>& rows);

 private:
  std::vector<ServerVM> rows_;
};

// The data model "launcher": the LauncherVM as QML sees it. Each bound
// variable of publisher.cpp's table is a property of the same name, and
// `servers` is the list of rows. publish() tells the document what differs
// from what it last saw; the document's two-way inputs write through to the
// record. Each event is an invokable of the same name, with two exceptions:
// `show_settings` and `show_logs` are both a variable and an event, so the
// variables keep those names (bindings read them) and the events are
// show_settings_view() and show_logs_view(), matching show_play().
class LauncherModel : public QQmlPropertyMap {
  Q_OBJECT
 public:
  // vm must outlive the model.
  explicit LauncherModel(LauncherVM& vm, QObject* parent = nullptr);

  LauncherVM& vm() { return vm_; }
  QAbstractListModel* servers() { return &servers_; }
  // True while an event handler runs (it may wait in a modal dialog).
  bool in_event() const { return event_depth_ > 0; }

  // Hands the document every bound variable and row that changed since the
  // last call; run after each frame and each event.
  void publish();

  Q_INVOKABLE void show_play();
  Q_INVOKABLE void show_settings_view();
  Q_INVOKABLE void show_logs_view();
  Q_INVOKABLE void update_launcher();
  Q_INVOKABLE void select(int row);
  Q_INVOKABLE void server_settings(int row);
  Q_INVOKABLE void play();
  Q_INVOKABLE void browse_dir();
  Q_INVOKABLE void set_window_mode(const QString& mode);
  Q_INVOKABLE void set_font(const QString& font);
  Q_INVOKABLE void set_keyboard(const QString& keyboard);
  Q_INVOKABLE void pick_android_keyboard();
  Q_INVOKABLE void set_region(const QString& region);
  Q_INVOKABLE void copy_logs();
  Q_INVOKABLE void share_logs();
  Q_INVOKABLE void refresh_logs();
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void save_settings();
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void dismiss_error();
  Q_INVOKABLE void grant_install();
  Q_INVOKABLE void dismiss_install_perm();
  Q_INVOKABLE void grant_battery_opt();
  Q_INVOKABLE void dismiss_battery_opt();
  Q_INVOKABLE void dismiss_battery_opt_warn();
  Q_INVOKABLE void close_server_settings();
  Q_INVOKABLE void save_server_settings();
  Q_INVOKABLE void retry();

 signals:
  // An event or an edit changed the model: the next frame should run soon.
  void frame_wanted();

 protected:
  // A write from the document: two-way variables reach the record, every
  // other name keeps its value.
  QVariant updateValue(const QString& key, const QVariant& input) override;

 private:
  // Runs an event handler, shows what it changed and asks for a frame.
  template <typename Handler>
  void handle(Handler handler);

  LauncherVM& vm_;
  ModelPublisher publisher_;
  ServerListModel servers_;
  int event_depth_ = 0;
};

}  // namespace zelvo::launcher
