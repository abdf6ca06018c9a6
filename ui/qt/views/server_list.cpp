/*
 * Draws and drives the server list. lay_out_server_row computes a row's rectangles and elided
 * texts from its strings, and painting, tooltips and the button placement all take it, so what is
 * drawn and what counts as shortened agree. Each row carries a real star and gear button, grouped
 * in a RowActions index widget, which rebuild_gears creates anew on each model reset and
 * refresh_gears updates on data changes. The view never selects on its own: the selection mirrors
 * the model's "selected", while clicks, Enter and F call the model, and its own Tab chain runs
 * from the row to its star and gear, then past the list.
 */
#include "ui/qt/views/server_list.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "ui/qt/controls.hpp"
#include "ui/qt/launcher_model.hpp"

namespace zelvo::launcher {

namespace {

// The opacity of disabled rows and of dimmed star and gear buttons.
constexpr double kDisabledOpacity = 0.45;

// Rounded up to whole pixels, so a width granted from it always holds the whole text.
double advance(const QFontMetricsF& metrics, const QString& text) {
  return std::ceil(metrics.horizontalAdvance(text));
}

// Rich text that shows the server's own text literally (QToolTip would take
// markup in it for its own).
QString literal_tooltip(const QString& text) {
  return QStringLiteral("<p style=\"white-space: pre-wrap\">") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

// The row's layout for a model row.
ServerRowLayout layout_of(const Theme& theme, const QRectF& body, const QModelIndex& index) {
  return lay_out_server_row(theme, body, index.data(ServerListModel::NameRole).toString(),
                            index.data(ServerListModel::DetailRole).toString(),
                            index.data(ServerListModel::NickRole).toString(),
                            index.data(ServerListModel::PlayersRole).toString());
}

// Green while quick, amber when slow, red when very slow; grey without answer.
const char* ping_colour(int ping) {
  // A negative ping means no answer; the thresholds are strict, so a ping equal to ping_good_ms is
  // already amber.
  if (ping < 0) return Theme::text_muted;
  if (ping < Theme::ping_good_ms) return Theme::accent;
  if (ping < Theme::ping_fair_ms) return Theme::pending;
  return Theme::error;
}

// Its two buttons as one editor of the row, side by side.
class RowActions : public QWidget {
 public:
  RowActions(const Theme& theme, RowButton* star, RowButton* gear, QWidget* parent)
      : QWidget(parent), theme_(theme), star_(star), gear_(gear) {
    star->setParent(this);
    gear->setParent(this);
  }

 protected:
  // The star at the left edge and the gear at the right, each gear_size plus a ring on both sides
  // wide; the width set by updateEditorGeometry leaves the gap between them.
  void resizeEvent(QResizeEvent*) override {
    // As the delegate lays them out: the star, a gap, the gear, each with
    // the room for its ring.
    const int ring = theme_.px(Theme::focus_ring_offset);
    const int side = theme_.px(Theme::gear_size) + 2 * ring;
    star_->setGeometry(0, 0, side, height());
    gear_->setGeometry(width() - side, 0, side, height());
  }

 private:
  Theme theme_;
  RowButton* star_;
  RowButton* gear_;
};

}  // namespace

ServerRowLayout lay_out_server_row(const Theme& theme, const QRectF& body, const QString& name,
                                   const QString& sub, const QString& nick, const QString& players) {
  // Works from right to left: the gear inside the right padding, the star 4 px to its left, the
  // players badge 10 px left of the star when there is a count, then the fixed ping column. What
  // is left of the ping is then shared by the name, the nickname and the mode, in that order.
  const QFontMetricsF name_metrics(theme.font(Theme::font_nav));
  const QFontMetricsF note_metrics(theme.font(Theme::font_note));
  const double pad = theme.px(12);
  const double gear = theme.px(Theme::gear_size);
  ServerRowLayout row;
  // Square and centred vertically in the body.
  row.gear = QRectF(body.right() - pad - gear, body.center().y() - gear / 2, gear, gear);
  row.star = QRectF(row.gear.left() - theme.px(4) - gear, row.gear.top(), gear, gear);

  // With no player count the badge stays an empty rect, and the ping column starts 20 px left of
  // the star.
  double badge_left = row.star.left() - theme.px(10);
  if (!players.isEmpty()) {
    const double width = advance(note_metrics, players) + theme.px(18);
    const double height = std::ceil(note_metrics.height()) + theme.px(8);
    badge_left -= width;
    row.badge = QRectF(badge_left, body.center().y() - height / 2, width, height);
  }
  // The ping's column: as wide in every row, whatever it shows.
  const double ping_width = advance(note_metrics, QStringLiteral("9999 мс"));
  row.ping = QRectF(badge_left - theme.px(10) - ping_width, body.top(), ping_width, body.height());

  // The room for the texts, shared out by priority: name, nickname, mode.
  const double room = std::max(0.0, row.ping.left() - body.left() - 2 * pad);
  const QString nick_full = nick.isEmpty() ? QString() : QStringLiteral("(") + nick + QLatin1Char(')');
  const double name_width = std::min(advance(name_metrics, name), room);
  // Includes a 10 px gap, which the nickname's rect below leaves out.
  const double nick_width =
      nick.isEmpty() ? 0 : std::min(advance(note_metrics, nick_full) + theme.px(10), room - name_width);
  const double separator_width = advance(note_metrics, QStringLiteral("/")) + 2 * theme.px(8);
  const double sub_advance = advance(note_metrics, sub);
  const double sub_width =
      sub.isEmpty() ? 0 : std::min(separator_width + sub_advance, room - name_width - nick_width);

  row.name = QRectF(body.left() + pad, body.top(), name_width, body.height());
  row.name_text = name_metrics.elidedText(name, Qt::ElideRight, name_width);
  // A mode is shown whole when it fits (a short one such as "DM" too), and
  // cut only when at least a few letters of it fit; else it is left out.
  row.show_sub = !sub.isEmpty() && sub_width >= separator_width + std::min(sub_advance, double(theme.px(24)));
  row.separator = QRectF(row.name.right(), body.top(), separator_width, body.height());
  row.sub = QRectF(row.separator.right(), body.top(), std::max(0.0, sub_width - separator_width), body.height());
  row.sub_text = row.sub.width() >= sub_advance ? sub : note_metrics.elidedText(sub, Qt::ElideRight, row.sub.width());
  row.show_nick = !nick.isEmpty() && nick_width >= theme.px(40);
  // The nickname is right-aligned against the ping: its rect ends pad + 10 px left of the ping
  // column, wherever the name and the mode end.
  row.nick = QRectF(row.ping.left() - pad - nick_width, body.top(), std::max(0.0, nick_width - theme.px(10)),
                    body.height());
  const double nick_advance = advance(note_metrics, nick_full);
  row.nick_text = row.nick.width() >= nick_advance ? nick_full
                                                   : note_metrics.elidedText(nick_full, Qt::ElideRight, row.nick.width());
  // Whenever the name's whole rounded width was granted it is kept whole, whatever elidedText
  // returned.
  if (name_width >= advance(name_metrics, name)) row.name_text = name;
  // True when any text is cut or left out; helpEvent shows the full text as a tooltip only then.
  row.shortened = row.name_text != name || (!sub.isEmpty() && (!row.show_sub || row.sub_text != sub)) ||
                  (!nick.isEmpty() && (!row.show_nick || row.nick_text != nick_full));
  return row;
}

ServerRowDelegate::ServerRowDelegate(const Theme& theme, ServerListView& view)
    : QStyledItemDelegate(&view), theme_(theme), view_(view) {}

// The cell less the ring's room on both sides and half the row gap above and below; sizeHint adds
// one whole gap to each cell. With a row height of 56 and a gap of 8, a 64 px cell gives a 56 px
// body with 4 px above and below.
QRectF ServerRowDelegate::body_of(const QRect& cell) const {
  const double side = theme_.px(Theme::focus_ring_offset);
  const double gap = theme_.px(Theme::row_gap) / 2.0;
  return QRectF(cell).adjusted(side, gap, -side, -gap);
}

// The selected look comes from the view's selected_row, the model's value, not from the option's
// state; hover counts only on enabled rows. Everything but the focus ring is drawn between save
// and restore, so the disabled opacity never reaches the ring.
void ServerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const QRectF body = body_of(option.rect);
  const bool enabled = index.data(ServerListModel::EnabledRole).toBool();
  const bool online = index.data(ServerListModel::OnlineRole).toBool();
  const bool selected = index.row() == view_.selected_row();
  const bool hover = enabled && (option.state & QStyle::State_MouseOver);
  const QString players = index.data(ServerListModel::PlayersRole).toString();
  const ServerRowLayout row = layout_of(theme_, body, index);
  const int ping = index.data(ServerListModel::PingRole).toInt();

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (!enabled) painter->setOpacity(kDisabledOpacity);
  const char* border = selected ? Theme::accent : (hover ? Theme::row_hover_border : Theme::row_border);
  const char* fill = selected ? Theme::accent_soft : (hover ? Theme::row_hover : Theme::row);
  painter->setPen(QPen(theme_colour(border), 1));
  painter->setBrush(theme_colour(fill));
  const double corner = theme_.px(Theme::radius) - 0.5;
  // The half-pixel inset centres the 1 px pen on pixels, and the corner shrinks by the same half.
  painter->drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), corner, corner);

  painter->setFont(theme_.font(Theme::font_nav));
  painter->setPen(theme_colour(Theme::text_strong));
  painter->drawText(row.name, Qt::AlignLeft | Qt::AlignVCenter, row.name_text);
  painter->setFont(theme_.font(Theme::font_note));
  if (row.show_sub) {
    painter->setPen(theme_colour(Theme::text_separator));
    painter->drawText(row.separator, Qt::AlignCenter, QStringLiteral("/"));
    painter->setPen(theme_colour(Theme::text_address));
    painter->drawText(row.sub, Qt::AlignLeft | Qt::AlignVCenter, row.sub_text);
  }
  if (row.show_nick) {
    painter->setPen(theme_colour(Theme::text_nick));
    painter->drawText(row.nick, Qt::AlignLeft | Qt::AlignVCenter, row.nick_text);
  }
  // Nothing is drawn where ping_text returns an empty string.
  if (const QString ping_shown = ping_text(ping); !ping_shown.isEmpty()) {
    painter->setPen(theme_colour(ping_colour(ping)));
    painter->drawText(row.ping, Qt::AlignRight | Qt::AlignVCenter, ping_shown);
  }
  if (!players.isEmpty()) {
    // Green for a live count, neutral for an offline server, grey when disabled.
    const char* badge = !enabled ? Theme::badge_off : (online ? Theme::accent_soft : Theme::badge_offline);
    const char* badge_text = !enabled ? Theme::text_muted : (online ? Theme::accent : Theme::text_offline);
    painter->setPen(Qt::NoPen);
    painter->setBrush(theme_colour(badge));
    painter->drawRoundedRect(row.badge, theme_.px(Theme::radius_small), theme_.px(Theme::radius_small));
    painter->setPen(theme_colour(badge_text));
    painter->drawText(row.badge, Qt::AlignCenter, players);
  }
  painter->restore();

  // A ring only while the list itself has the focus and this is its current row; drawn after
  // restore, at full opacity even on a disabled row.
  if (view_.hasFocus() && view_.currentIndex() == index) {
    paint_focus_ring(*painter, body, theme_.px(Theme::radius), theme_);
  }
}

QSize ServerRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // No width of its own: a row spans the list, whatever its width.
  return {0, theme_.px(Theme::row_height) + theme_.px(Theme::row_gap)};
}

// The star and gear depend only on the body, so empty texts are passed; the editor covers both
// plus the room for a ring all round.
void ServerRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const {
  // The star's and the gear's place, with the room for their focus rings.
  const ServerRowLayout row = lay_out_server_row(theme_, body_of(option.rect), {}, {}, {}, {});
  const double ring = theme_.px(Theme::focus_ring_offset);
  editor->setGeometry(row.star.united(row.gear).adjusted(-ring, -ring, ring, ring).toAlignedRect());
}

// Shows the full text only for a shortened row and hides any open tooltip otherwise; returning
// true keeps the default tooltip from ever showing. Passing option.rect hides the tip once the
// mouse leaves the row.
bool ServerRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || !index.isValid()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const ServerRowLayout row = layout_of(theme_, body_of(option.rect), index);
  if (row.shortened) {
    QToolTip::showText(event->globalPos(),
                       literal_tooltip(index.data(ServerListModel::FullTextRole).toString()), view,
                       option.rect);
  } else {
    QToolTip::hideText();
  }
  return true;
}

RowButton::RowButton(const Theme& theme, ServerListView& view, Kind kind, int row, QWidget* parent)
    : QAbstractButton(parent), theme_(theme), view_(view), kind_(kind), row_(row) {
  // Names such as "star-3" or "gear-3" carry the row; only the star is checkable, and it is read
  // out as a check box.
  setObjectName(QStringLiteral("%1-%2").arg(kind == Star ? QStringLiteral("star") : QStringLiteral("gear")).arg(row));
  setText(kind == Star ? QStringLiteral("☆") : QStringLiteral("⚙"));
  setCheckable(kind == Star);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  set_accessible_role(this, kind == Star ? QAccessible::CheckBox : QAccessible::Button);
}

// Repaints only when the value changes.
void RowButton::set_dimmed(bool dimmed) {
  if (dimmed_ == dimmed) return;
  dimmed_ = dimmed;
  update();
}

// The widget is larger than the glyph by a ring on each side. The ring is drawn before the dimming
// opacity, so it stays at full strength; a checked star shows the filled glyph in the favourite
// colour, even under the mouse.
void RowButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double ring = theme_.px(Theme::focus_ring_offset);
  const QRectF body = QRectF(rect()).adjusted(ring, ring, -ring, -ring);
  if (hasFocus()) paint_focus_ring(painter, body, theme_.px(Theme::radius_small), theme_);
  if (dimmed_) painter.setOpacity(kDisabledOpacity);
  const bool hover = underMouse();
  if (hover) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme_colour(Theme::gear_hover));
    painter.drawRoundedRect(body, theme_.px(Theme::radius_small), theme_.px(Theme::radius_small));
  }
  const char* colour = hover ? Theme::text_bright : Theme::text_gear;
  if (kind_ == Star && isChecked()) colour = Theme::favourite;
  painter.setPen(theme_colour(colour));
  painter.setFont(theme_.font(Theme::font_input));
  painter.drawText(body, Qt::AlignCenter, kind_ == Star && isChecked() ? QStringLiteral("★") : text());
}

void RowButton::keyPressEvent(QKeyEvent* event) {
  // Enter and Return click the button too; Space is left to QAbstractButton.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

// The star goes on to its own gear or back to its row; the gear goes back to its star or on past
// the list. Returning true always keeps Qt's own chain out of these moves.
bool RowButton::focusNextPrevChild(bool next) {
  // The row, its star, its gear, then what follows the list; Shift+Tab back.
  if (kind_ == Star) {
    if (next) {
      view_.gear(row_)->setFocus(Qt::TabFocusReason);
    } else {
      view_.focus_row(row_);
    }
    return true;
  }
  if (!next) {
    view_.star(row_)->setFocus(Qt::BacktabFocusReason);
    return true;
  }
  view_.leave_forward();
  return true;
}

// The keyboard's row is the current index, or else the selected row.
void RowButton::focusInEvent(QFocusEvent* event) {
  // Shift+Tab from what follows the list lands on the gear of the row the
  // keyboard was on, not on the last row's.
  const int current = view_.currentIndex().isValid() ? view_.currentIndex().row() : view_.selected_row();
  if (event->reason() == Qt::BacktabFocusReason && kind_ == Gear && current >= 0 && current != row_ &&
      view_.gear(current)) {
    view_.gear(current)->setFocus(Qt::BacktabFocusReason);
    return;
  }
  // Otherwise the button's row is scrolled into view, so a Tab never lands on a hidden button.
  view_.scrollTo(view_.model()->index(row_, 0));
  QAbstractButton::focusInEvent(event);
}

ServerListView::ServerListView(LauncherModel& model, const Theme& theme, QWidget* parent)
    : QListView(parent), model_(model), theme_(theme), delegate_(theme, *this) {
  setObjectName(QStringLiteral("server-list"));
  setAccessibleName(QStringLiteral("Серверы"));
  setModel(model.servers());
  setItemDelegate(&delegate_);
  // A Tab stop while it shows (it hides while there are no rows).
  setFocusPolicy(Qt::TabFocus);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Each row has the same height, so the view can skip measuring them one by one.
  setUniformItemSizes(true);
  setResizeMode(QListView::Adjust);
  // Tracking and hover make entered and the mouse-over state arrive with no button held.
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  viewport()->setAutoFillBackground(false);

  // A reset recreates the buttons; a data change only updates their state.
  connect(model.servers(), &QAbstractItemModel::modelReset, this, &ServerListView::rebuild_gears);
  connect(model.servers(), &QAbstractItemModel::dataChanged, this, &ServerListView::refresh_gears);
  // A click only asks the model; the "selected" binding then updates the view.
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    model_.select(index.row());
  });
  connect(this, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
    const bool enabled = index.data(ServerListModel::EnabledRole).toBool();
    viewport()->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  });
  model.bind(this, "selected", [this](const QVariant& row) { set_selected_row(row.toInt()); });
  rebuild_gears();
}

RowButton* ServerListView::gear(int row) const {
  // Null outside the rows, which each caller checks.
  return row >= 0 && static_cast<std::size_t>(row) < gears_.size() ? gears_[static_cast<std::size_t>(row)]
                                                                    : nullptr;
}

RowButton* ServerListView::star(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < stars_.size() ? stars_[static_cast<std::size_t>(row)]
                                                                    : nullptr;
}

// Moves the current index, the keyboard's row, without selecting it.
void ServerListView::focus_row(int row) {
  setCurrentIndex(model()->index(row, 0));
  // Not a Tab into the list: the row stays the one just chosen.
  setFocus(Qt::OtherFocusReason);
  viewport()->update();
}

void ServerListView::press_gear(int row) {
  // As a click on the gear reaches its row too: the dialog first, then the row.
  model_.server_settings(row);
  model_.select(row);
}

void ServerListView::press_star(int row) {
  // The server's row moves (the favourites come first); the keyboard, when
  // it was on this star or row, moves with it.
  const QString key = model()->index(row, 0).data(ServerListModel::KeyRole).toString();
  QWidget* focus = QApplication::focusWidget();
  const bool on_star = focus == star(row);
  const bool on_row = focus == this && currentIndex().row() == row;
  model_.toggle_favourite(row);
  for (int moved = 0; moved < model()->rowCount(); ++moved) {
    if (model()->index(moved, 0).data(ServerListModel::KeyRole).toString() != key) continue;
    if (on_star && star(moved)) star(moved)->setFocus(Qt::OtherFocusReason);
    if (on_row) focus_row(moved);
    scrollTo(model()->index(moved, 0));
    break;
  }
}

bool ServerListView::focusNextPrevChild(bool next) {
  // The list is one stop of Tab (the arrows move between its rows): from a
  // row to its star, and back to what comes before the list.
  const int row = currentIndex().row();
  if (hasFocus() && row >= 0 && next && star(row)) {
    star(row)->setFocus(Qt::TabFocusReason);
    return true;
  }
  return QListView::focusNextPrevChild(next);
}

void ServerListView::leave_forward() {
  // The first control after the rows' buttons in the chain of Tab.
  QWidget* after = gears_.empty() ? static_cast<QWidget*>(this) : gears_.back();
  for (QWidget* w = after->nextInFocusChain(); w && w != after; w = w->nextInFocusChain()) {
    if (w == this || isAncestorOf(w)) continue;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void ServerListView::focusInEvent(QFocusEvent* event) {
  // Tab into the list lands on the selected server's row (the first row when
  // none is shown); the row the keyboard was on otherwise.
  const bool tabbed = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  if (tabbed || !currentIndex().isValid()) {
    // A selected row of -1 goes to row 0; with no rows the index is invalid.
    setCurrentIndex(model()->index(std::max(0, selected_), 0));
  }
  QListView::focusInEvent(event);
  // The ring depends on hasFocus, so the rows are repainted.
  viewport()->update();
}

void ServerListView::focusOutEvent(QFocusEvent* event) {
  QListView::focusOutEvent(event);
  viewport()->update();
}

void ServerListView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Enter, Return and Space select the current row in the model, and F alone toggles its
  // favourite. Other keys, such as the arrows, move only the current index, since selectionCommand
  // never selects.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
    model_.select(currentIndex().row());
    event->accept();
    return;
  }
  if (key == Qt::Key_F && event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
    press_star(currentIndex().row());
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
  // The ring follows the current index, so it is repainted.
  viewport()->update();
}

QItemSelectionModel::SelectionFlags ServerListView::selectionCommand(const QModelIndex&, const QEvent*) const {
  // The selection is the model's `selected`, set by set_selected_row only.
  return QItemSelectionModel::NoUpdate;
}

// Never edits; the star and gear are index widgets, not editors.
bool ServerListView::edit(const QModelIndex&, EditTrigger, QEvent*) { return false; }

void ServerListView::set_selected_row(int row) {
  // Kept even when out of range, such as -1, so that rebuild_gears can apply it again after a
  // reset. The selection model is set directly, which selectionCommand does not block.
  selected_ = row;
  const QModelIndex index = model()->index(row, 0);
  if (index.isValid()) {
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  } else {
    selectionModel()->clearSelection();
  }
  viewport()->update();
}

void ServerListView::rebuild_gears() {
  // Only the pointers are dropped here; the new RowActions take the rows' index widgets.
  gears_.clear();
  stars_.clear();
  const int rows = model()->rowCount();
  QWidget* before = this;
  for (int row = 0; row < rows; ++row) {
    // Created without a parent; RowActions takes them in.
    auto* star = new RowButton(theme_, *this, RowButton::Star, row, nullptr);
    auto* gear = new RowButton(theme_, *this, RowButton::Gear, row, nullptr);
    setIndexWidget(model()->index(row, 0), new RowActions(theme_, star, gear, viewport()));
    connect(star, &QAbstractButton::clicked, this, [this, row] { press_star(row); });
    connect(gear, &QAbstractButton::clicked, this, [this, row] { press_gear(row); });
    // Tab from the list reaches the buttons next, before what follows the list.
    QWidget::setTabOrder(before, star);
    QWidget::setTabOrder(star, gear);
    before = gear;
    stars_.push_back(star);
    gears_.push_back(gear);
  }
  // Gives the new buttons their state, and selects the stored row on the new indexes.
  refresh_gears();
  set_selected_row(selected_);
}

void ServerListView::refresh_gears() {
  // stars_ and gears_ grow together, so one index serves both. Every row is refreshed, whatever
  // range dataChanged reported.
  for (std::size_t i = 0; i < gears_.size(); ++i) {
    const QModelIndex index = model()->index(static_cast<int>(i), 0);
    const QString name = index.data(ServerListModel::NameRole).toString();
    const bool dimmed = !index.data(ServerListModel::EnabledRole).toBool();
    gears_[i]->set_dimmed(dimmed);
    gears_[i]->setAccessibleName(QStringLiteral("Настройки сервера ") + name);
    RowButton* star = stars_[i];
    star->set_dimmed(dimmed);
    star->setChecked(index.data(ServerListModel::FavouriteRole).toBool());
    star->setAccessibleName(QStringLiteral("Избранное: ") + name);
    star->setToolTip(star->isChecked() ? QStringLiteral("Убрать из избранного") : QStringLiteral("В избранное"));
  }
}

}  // namespace zelvo::launcher
