#pragma once

#include <QAbstractButton>
#include <QListView>
#include <QStyledItemDelegate>
#include <vector>

#include "ui/qt/theme.hpp"

namespace zelvo::launcher {

class LauncherModel;
class ServerListView;

// Where the parts of a ".server" row lie in its body, at a width: the parts
// never overlap; the badge and the gear keep their room, the mode and then
// the nickname give way, and the name is elided last.
struct ServerRowLayout {
  QRectF name;
  QRectF separator;  // "/" before the mode
  QRectF sub;
  QRectF nick;
  QRectF ping;
  QRectF badge;
  QRectF star;
  QRectF gear;
  QString name_text;  // elided where it had to be
  QString sub_text;
  QString nick_text;
  bool show_sub = false;
  bool show_nick = false;
  // Something of the row is not shown whole: the tooltip shows it all.
  bool shortened = false;
};

// sub is what follows the name after "/": the mode and the map. The ping's
// column and the star keep their room in every row, so that rows align.
ServerRowLayout lay_out_server_row(const Theme& theme, const QRectF& body, const QString& name,
                                   const QString& sub, const QString& nick, const QString& players);

// Draws one row of the server list: dimmed when the server is disabled,
// green when selected, with the focus ring while the list has the keyboard
// on it. A shortened row shows everything in its tooltip, as plain text.
class ServerRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  ServerRowDelegate(const Theme& theme, ServerListView& view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // A row's body inside its cell: the room around it holds the focus ring.
  QRectF body_of(const QRect& cell) const;

 private:
  Theme theme_;
  ServerListView& view_;
};

// A button of a row, reached with Tab after the row: the star marks the
// server as a favourite (or no longer); the gear opens the server's nickname
// dialog (and selects the row, as a click on the row would).
class RowButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum Kind { Star, Gear };
  RowButton(const Theme& theme, ServerListView& view, Kind kind, int row, QWidget* parent);
  int row() const { return row_; }
  Kind kind() const { return kind_; }
  // The row's server is disabled: the button is drawn dimmed with it.
  void set_dimmed(bool dimmed);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  Theme theme_;
  ServerListView& view_;
  Kind kind_;
  int row_;
  bool dimmed_ = false;
};

// "#serverlist": the rows of `servers`, drawn from the model's list by the
// delegate. The row of `selected` is green; a click, Enter or Space selects
// a row (a disabled one stays unselected). The list is one stop of Tab: the
// row the keyboard is on, then its star and its gear; the arrows move
// between rows; F toggles the favourite of the row the keyboard is on.
class ServerListView : public QListView {
  Q_OBJECT
 public:
  ServerListView(LauncherModel& model, const Theme& theme, QWidget* parent = nullptr);

  int selected_row() const { return selected_; }
  RowButton* gear(int row) const;
  RowButton* star(int row) const;
  // Moves the keyboard to a row (or from a gear back to it).
  void focus_row(int row);
  void press_gear(int row);
  void press_star(int row);
  // Gives the keyboard to what follows the list (after the last row's gear).
  void leave_forward();

 protected:
  bool focusNextPrevChild(bool next) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                      const QEvent* event) const override;
  // Rows are not edited; Qt would hand a row's keyboard to its gear.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  void set_selected_row(int row);
  void rebuild_gears();
  void refresh_gears();

  LauncherModel& model_;
  Theme theme_;
  ServerRowDelegate delegate_;
  std::vector<RowButton*> gears_;
  std::vector<RowButton*> stars_;
  int selected_ = -1;
};

}  // namespace zelvo::launcher
