#include "ui/qt/views/server_list.hpp"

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

constexpr double kDisabledOpacity = 0.45;

double advance(const QFontMetricsF& metrics, const QString& text) {
  return std::ceil(metrics.horizontalAdvance(text));
}

// Rich text that shows the server's own text literally (QToolTip would take
// markup in it for its own).
QString literal_tooltip(const QString& text) {
  return QStringLiteral("<p style=\"white-space: pre-wrap\">") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

}  // namespace

ServerRowLayout lay_out_server_row(const Theme& theme, const QRectF& body, const QString& name,
                                   const QString& sub, const QString& nick, const QString& players) {
  const QFontMetricsF name_metrics(theme.font(Theme::font_nav));
  const QFontMetricsF note_metrics(theme.font(Theme::font_note));
  const double pad = theme.px(12);
  const double gear = theme.px(Theme::gear_size);
  ServerRowLayout row;
  row.gear = QRectF(body.right() - pad - gear, body.center().y() - gear / 2, gear, gear);

  double badge_left = row.gear.left() - theme.px(10);
  if (!players.isEmpty()) {
    const double width = advance(note_metrics, players) + theme.px(18);
    const double height = std::ceil(note_metrics.height()) + theme.px(8);
    badge_left -= width;
    row.badge = QRectF(badge_left, body.center().y() - height / 2, width, height);
  }

  // The room for the texts, shared out by priority: name, nickname, mode.
  const double room = std::max(0.0, badge_left - body.left() - 2 * pad);
  const QString nick_full = nick.isEmpty() ? QString() : QStringLiteral("(") + nick + QLatin1Char(')');
  const double name_width = std::min(advance(name_metrics, name), room);
  const double nick_width =
      nick.isEmpty() ? 0 : std::min(advance(note_metrics, nick_full) + theme.px(10), room - name_width);
  const double separator_width = advance(note_metrics, QStringLiteral("/")) + 2 * theme.px(8);
  const double sub_width =
      sub.isEmpty() ? 0
                    : std::min(separator_width + advance(note_metrics, sub), room - name_width - nick_width);

  row.name = QRectF(body.left() + pad, body.top(), name_width, body.height());
  row.name_text = name_metrics.elidedText(name, Qt::ElideRight, name_width);
  // A mode with less room than one letter is left out with its separator.
  row.show_sub = !sub.isEmpty() && sub_width >= separator_width + theme.px(24);
  row.separator = QRectF(row.name.right(), body.top(), separator_width, body.height());
  row.sub = QRectF(row.separator.right(), body.top(), std::max(0.0, sub_width - separator_width), body.height());
  row.sub_text = note_metrics.elidedText(sub, Qt::ElideRight, row.sub.width());
  row.show_nick = !nick.isEmpty() && nick_width >= theme.px(40);
  row.nick = QRectF(badge_left - pad - nick_width, body.top(), std::max(0.0, nick_width - theme.px(10)),
                    body.height());
  row.nick_text = note_metrics.elidedText(nick_full, Qt::ElideRight, row.nick.width());
  row.shortened = row.name_text != name || (!sub.isEmpty() && (!row.show_sub || row.sub_text != sub)) ||
                  (!nick.isEmpty() && (!row.show_nick || row.nick_text != nick_full));
  return row;
}

ServerRowDelegate::ServerRowDelegate(const Theme& theme, ServerListView& view)
    : QStyledItemDelegate(&view), theme_(theme), view_(view) {}

QRectF ServerRowDelegate::body_of(const QRect& cell) const {
  const double side = theme_.px(Theme::focus_ring_offset);
  const double gap = theme_.px(Theme::row_gap) / 2.0;
  return QRectF(cell).adjusted(side, gap, -side, -gap);
}

void ServerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const QRectF body = body_of(option.rect);
  const bool enabled = index.data(ServerListModel::EnabledRole).toBool();
  const bool online = index.data(ServerListModel::OnlineRole).toBool();
  const bool selected = index.row() == view_.selected_row();
  const bool hover = enabled && (option.state & QStyle::State_MouseOver);
  const QString players = index.data(ServerListModel::PlayersRole).toString();
  const ServerRowLayout row = lay_out_server_row(
      theme_, body, index.data(ServerListModel::NameRole).toString(),
      index.data(ServerListModel::SubRole).toString(), index.data(ServerListModel::NickRole).toString(),
      players);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (!enabled) painter->setOpacity(kDisabledOpacity);
  const char* border = selected ? Theme::accent : (hover ? Theme::row_hover_border : Theme::row_border);
  const char* fill = selected ? Theme::accent_soft : (hover ? Theme::row_hover : Theme::row);
  painter->setPen(QPen(theme_colour(border), 1));
  painter->setBrush(theme_colour(fill));
  const double corner = theme_.px(Theme::radius) - 0.5;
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

  if (view_.hasFocus() && view_.currentIndex() == index) {
    paint_focus_ring(*painter, body, theme_.px(Theme::radius), theme_);
  }
}

QSize ServerRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // No width of its own: a row spans the list, whatever its width.
  return {0, theme_.px(Theme::row_height) + theme_.px(Theme::row_gap)};
}

void ServerRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const {
  // The gear's place, with the room for its own focus ring around it.
  const QRectF gear = lay_out_server_row(theme_, body_of(option.rect), {}, {}, {}, {}).gear;
  const double ring = theme_.px(Theme::focus_ring_offset);
  editor->setGeometry(gear.adjusted(-ring, -ring, ring, ring).toAlignedRect());
}

bool ServerRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || !index.isValid()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const ServerRowLayout row = lay_out_server_row(
      theme_, body_of(option.rect), index.data(ServerListModel::NameRole).toString(),
      index.data(ServerListModel::SubRole).toString(), index.data(ServerListModel::NickRole).toString(),
      index.data(ServerListModel::PlayersRole).toString());
  if (row.shortened) {
    QToolTip::showText(event->globalPos(),
                       literal_tooltip(index.data(ServerListModel::FullTextRole).toString()), view,
                       option.rect);
  } else {
    QToolTip::hideText();
  }
  return true;
}

GearButton::GearButton(const Theme& theme, ServerListView& view, int row)
    : QAbstractButton(view.viewport()), theme_(theme), view_(view), row_(row) {
  setObjectName(QStringLiteral("gear-%1").arg(row));
  setText(QStringLiteral("⚙"));
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  set_accessible_role(this, QAccessible::Button);
}

void GearButton::set_dimmed(bool dimmed) {
  if (dimmed_ == dimmed) return;
  dimmed_ = dimmed;
  update();
}

void GearButton::paintEvent(QPaintEvent*) {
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
  painter.setPen(theme_colour(hover ? Theme::text_bright : Theme::text_gear));
  painter.setFont(theme_.font(Theme::font_input));
  painter.drawText(body, Qt::AlignCenter, text());
}

void GearButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

bool GearButton::focusNextPrevChild(bool next) {
  // Tab: the next row (after the last gear, what follows the list);
  // Shift+Tab: this gear's row.
  if (!next) {
    view_.focus_row(row_);
    return true;
  }
  if (row_ + 1 < view_.model()->rowCount()) {
    view_.focus_row(row_ + 1);
    return true;
  }
  return QAbstractButton::focusNextPrevChild(next);
}

void GearButton::focusInEvent(QFocusEvent* event) {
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
  setUniformItemSizes(true);
  setResizeMode(QListView::Adjust);
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  viewport()->setAutoFillBackground(false);

  connect(model.servers(), &QAbstractItemModel::modelReset, this, &ServerListView::rebuild_gears);
  connect(model.servers(), &QAbstractItemModel::dataChanged, this, &ServerListView::refresh_gears);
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

GearButton* ServerListView::gear(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < gears_.size() ? gears_[static_cast<std::size_t>(row)]
                                                                    : nullptr;
}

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

bool ServerListView::focusNextPrevChild(bool next) {
  const int row = currentIndex().row();
  if (hasFocus() && row >= 0) {
    if (next && gear(row)) {
      gear(row)->setFocus(Qt::TabFocusReason);
      return true;
    }
    if (!next && gear(row - 1)) {
      gear(row - 1)->setFocus(Qt::BacktabFocusReason);
      return true;
    }
  }
  return QListView::focusNextPrevChild(next);
}

void ServerListView::focusInEvent(QFocusEvent* event) {
  // Entering the list with Tab starts at its first row, with Shift+Tab at its last.
  if (event->reason() == Qt::TabFocusReason || !currentIndex().isValid()) {
    setCurrentIndex(model()->index(0, 0));
  } else if (event->reason() == Qt::BacktabFocusReason) {
    setCurrentIndex(model()->index(model()->rowCount() - 1, 0));
  }
  QListView::focusInEvent(event);
  viewport()->update();
}

void ServerListView::focusOutEvent(QFocusEvent* event) {
  QListView::focusOutEvent(event);
  viewport()->update();
}

void ServerListView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
    model_.select(currentIndex().row());
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
  viewport()->update();
}

QItemSelectionModel::SelectionFlags ServerListView::selectionCommand(const QModelIndex&, const QEvent*) const {
  // The selection is the model's `selected`, set by set_selected_row only.
  return QItemSelectionModel::NoUpdate;
}

bool ServerListView::edit(const QModelIndex&, EditTrigger, QEvent*) { return false; }

void ServerListView::set_selected_row(int row) {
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
  gears_.clear();
  const int rows = model()->rowCount();
  QWidget* before = this;
  for (int row = 0; row < rows; ++row) {
    auto* gear = new GearButton(theme_, *this, row);
    setIndexWidget(model()->index(row, 0), gear);
    connect(gear, &QAbstractButton::clicked, this, [this, row] { press_gear(row); });
    // Tab from the list reaches the gears next, before what follows the list.
    QWidget::setTabOrder(before, gear);
    before = gear;
    gears_.push_back(gear);
  }
  refresh_gears();
  set_selected_row(selected_);
}

void ServerListView::refresh_gears() {
  for (GearButton* gear : gears_) {
    const QModelIndex index = model()->index(gear->row(), 0);
    gear->set_dimmed(!index.data(ServerListModel::EnabledRole).toBool());
    gear->setAccessibleName(QStringLiteral("Настройки сервера ") +
                            index.data(ServerListModel::NameRole).toString());
  }
}

}  // namespace zelvo::launcher
