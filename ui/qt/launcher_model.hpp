#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/model/launcher_vm.hpp"
#include "ui/model/publisher.hpp"

namespace zelvo::launcher {

// One published value of the data model "launcher": the widgets that show it
// follow changed().
class ModelValue : public QObject {
  Q_OBJECT
 public:
  const QVariant& value() const { return value_; }

 signals:
  void changed(const QVariant& value);

 private:
  friend class LauncherModel;
  void set(const QVariant& value);

  QVariant value_;
};

// The rows of `servers` for the server list. Only rows whose content changed
// are announced. Every row is enabled, so that a disabled server's gear is
// still reached; the delegate draws it dimmed and it is never selected.
class ServerListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    NameRole = Qt::UserRole + 1,
    SubRole,
    PlayersRole,
    NickRole,
    EnabledRole,
    OnlineRole,
    // Everything the row shows, for the tooltip of a shortened row.
    FullTextRole,
    MapRole,
    // The mode and the map as the row shows them after the name.
    DetailRole,
    // Round trip in ms; kPingUnknown before it was measured, -1 without answer.
    PingRole,
    FavouriteRole,
    // The server's key: a row's identity while rows move.
    KeyRole,
  };

  explicit ServerListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void publish(const std::vector<ServerVM>& rows);

 private:
  std::vector<ServerVM> rows_;
};

// The data model "launcher" as the widgets see it. Each bound variable of
// publisher.cpp's table is a ModelValue of the same name, plus "page", the
// name of the view to show ("play", "settings" or "logs"). publish() hands
// the widgets what differs from what they last saw; a control that edits a
// two-way variable writes it back with write(). Each event is a member of the
// same name, but `show_settings` and `show_logs`, which are also variables:
// their events are show_settings_view() and show_logs_view().
class LauncherModel : public QObject {
  Q_OBJECT
 public:
  // vm must outlive the model.
  explicit LauncherModel(LauncherVM& vm, QObject* parent = nullptr);
  ~LauncherModel() override;

  LauncherVM& vm() { return vm_; }
  ServerListModel* servers() { return &servers_; }
  // True while an event handler runs (it may wait in a modal dialog).
  bool in_event() const { return event_depth_ > 0; }

  // Hands the widgets every bound variable and row that changed since the
  // last call; run after each frame and each event.
  void publish();

  // The published value of a variable, null for a name the model lacks.
  ModelValue* value(std::string_view name);
  // Calls show with the published value now and whenever it changes, for as
  // long as context lives. A name the model lacks is logged and remembered.
  template <typename Show>
  void bind(QObject* context, std::string_view name, Show show) {
    ModelValue* published = value(name);
    if (!published) {
      unknown_name(name);
      return;
    }
    show(published->value());
    QObject::connect(published, &ModelValue::changed, context, show);
  }
  // The user edited a two-way variable (a text box, the checkbox). Other
  // names are ignored.
  void write(std::string_view name, const QVariant& input);
  // Names bound that the model does not have: a fault of the window.
  const QStringList& unknown_names() const { return unknown_names_; }

 public slots:
  void show_play();
  void show_settings_view();
  void show_logs_view();
  void update_launcher();
  void select(int row);
  void server_settings(int row);
  void search_servers(const QString& text);
  void sort_servers(const QString& sort);
  void toggle_favourite(int row);
  void play();
  void browse_dir();
  void set_window_mode(const QString& mode);
  void set_font(const QString& font);
  void set_keyboard(const QString& keyboard);
  void pick_android_keyboard();
  void set_region(const QString& region);
  void set_download_limit(const QString& kib);
  void copy_logs();
  void share_logs();
  void refresh_logs();
  void show_log_run(bool previous);
  void refresh();
  void save_settings();
  void cancel();
  void hide_overlay();
  void pause_transfers();
  void resume_transfers();
  void dismiss_error();
  void grant_install();
  void dismiss_install_perm();
  void grant_battery_opt();
  void dismiss_battery_opt();
  void dismiss_battery_opt_warn();
  void close_server_settings();
  void save_server_settings();
  void retry();
  void repair_files();

 signals:
  // An event or an edit changed the model: the next frame should run soon.
  void frame_wanted();

 private:
  // Runs an event handler, shows what it changed and asks for a frame.
  template <typename Handler>
  void handle(Handler handler);
  void unknown_name(std::string_view name);

  LauncherVM& vm_;
  ModelPublisher publisher_;
  ServerListModel servers_;
  // By position in bound_variables(), then "page".
  std::vector<std::unique_ptr<ModelValue>> values_;
  QStringList unknown_names_;
  int event_depth_ = 0;
};

// The view a model shows: "play", "settings" or "logs".
QString page_of(const LauncherVM& vm);
// A round trip as a row shows it: "42 мс", "—" without answer, "" before it was measured.
QString ping_text(int ping);

}  // namespace zelvo::launcher
