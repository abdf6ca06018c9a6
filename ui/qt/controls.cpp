/*
 * Builds the launcher's shared Qt controls and the green focus ring drawn around them.
 * show_focus_ring stores a radius and a body widget as properties on a control. The nearest
 * enclosing RingHost paints the ring around that body in its own paintEvent whenever the focused
 * widget belongs to it. A focus-change connection and an application-wide event filter make the
 * hosts repaint when focus moves, or when a marked control or its body moves, resizes, shows or
 * hides. set_accessible_role attaches a role through a factory installed once, so the custom
 * buttons report checked or selected state and offer press actions.
 */
#include "ui/qt/controls.hpp"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyle>

namespace zelvo::launcher {

namespace {

// Only a control carrying this property shows a ring; ring_host_of ignores any other.
constexpr const char* kRingRadius = "ring_radius";
constexpr const char* kRingBody = "ring_body";
constexpr const char* kAccessibleRole = "accessible_role";

// Walks up from the parent, so the nearest enclosing RingHost owns the control's ring.
RingHost* ring_host_of(QWidget* control) {
  if (!control || !control->property(kRingRadius).isValid()) return nullptr;
  for (QWidget* p = control->parentWidget(); p; p = p->parentWidget()) {
    if (auto* host = qobject_cast<RingHost*>(p)) return host;
  }
  return nullptr;
}

// Unlike ring_host_of, this needs no ring property, since a body widget watched by the follower
// has none of its own.
RingHost* ring_host_above(QWidget* widget) {
  for (QWidget* p = widget ? widget->parentWidget() : nullptr; p; p = p->parentWidget()) {
    if (auto* host = qobject_cast<RingHost*>(p)) return host;
  }
  return nullptr;
}

// A ring drawn around a control that then moves, shrinks or hides would stay
// behind where it was: its host redraws it.
class RingFollower : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        if (RingHost* host = ring_host_above(qobject_cast<QWidget*>(watched))) host->update();
        break;
      default:
        break;
    }
    // Returns false so the watched widget still handles the event itself.
    return false;
  }
};

// The green ring is the one focus indicator: the system style's dotted
// rectangle (the Windows style draws one inside focused buttons) is left out.
class RingOnlyStyle : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_FrameFocusRect) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

// One follower serves the whole application: it is looked up among the application's direct
// children and created there on first use. With no application object it stays null, and
// show_focus_ring installs no filter.
RingFollower* ring_follower() {
  QCoreApplication* app = QCoreApplication::instance();
  auto* follower = app ? app->findChild<RingFollower*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  return follower || !app ? follower : new RingFollower(app);
}

// The hosts of the controls that lose and gain the focus redraw their rings.
void track_focus() {
  QCoreApplication* app = QCoreApplication::instance();
  // The flag on the application keeps the style and the focus connection from being installed
  // twice, since show_focus_ring and every RingHost constructor call this.
  if (!app || app->property("zelvo_focus_ring").toBool()) return;
  app->setProperty("zelvo_focus_ring", true);
  // QApplication takes ownership of the style object.
  QApplication::setStyle(new RingOnlyStyle);
  QObject::connect(qApp, &QApplication::focusChanged, app, [](QWidget* old, QWidget* now) {
    // Either widget may be null when focus comes from or goes to nothing; ring_host_of returns
    // null for it.
    for (QWidget* control : {old, now}) {
      if (RingHost* host = ring_host_of(control)) host->update();
    }
  });
}

// A widget in the role the window gives it: page tabs, radio buttons and
// the checkbox are buttons underneath; the overlay, the dialogs and the log
// are panels.
class RoleAccessible : public QAccessibleWidget {
 public:
  RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const auto* button = qobject_cast<const QAbstractButton*>(widget());
    if (button && button->isCheckable()) {
      // Page tabs report selection, while radio buttons and checkboxes report checked state.
      if (role() == QAccessible::PageTab) {
        s.selectable = true;
        s.selected = button->isChecked();
      } else {
        s.checkable = true;
        s.checked = button->isChecked();
      }
    }
    return s;
  }

  QString text(QAccessible::Text t) const override {
    const auto* button = qobject_cast<const QAbstractButton*>(widget());
    // A button without its own accessible name is read out by its label.
    if (t == QAccessible::Name && button && widget()->accessibleName().isEmpty()) return button->text();
    return QAccessibleWidget::text(t);
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    // Only enabled buttons offer actions. Press comes first, and page tabs get no toggle action.
    if (qobject_cast<const QAbstractButton*>(widget()) && widget()->isEnabled()) {
      names.prepend(pressAction());
      if (role() != QAccessible::PageTab) names.append(toggleAction());
    }
    return names;
  }

  void doAction(const QString& name) override {
    auto* button = qobject_cast<QAbstractButton*>(widget());
    // Both press and toggle click the button, so either runs the same handlers as a mouse click.
    if (button && (name == pressAction() || name == toggleAction())) {
      button->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

QAccessibleInterface* role_factory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  // Returning null lets Qt fall back to its other factories and its default interface for widgets
  // without a role.
  if (!widget) return nullptr;
  const QVariant role = widget->property(kAccessibleRole);
  if (!role.isValid()) return nullptr;
  // The role was stored as an int property by set_accessible_role.
  return new RoleAccessible(widget, static_cast<QAccessible::Role>(role.toInt()));
}

// Tells assistive technology that a button's checked or selected state changed.
void announce_checked(QAbstractButton* button) {
  if (!QAccessible::isActive()) return;
  // The kind of state is not known here, so both checked and selected are flagged as changed. The
  // early return skips the event when no assistive technology listens.
  QAccessible::State changed;
  changed.checked = true;
  changed.selected = true;
  QAccessibleStateChangeEvent event(button, changed);
  QAccessible::updateAccessibility(&event);
}


}  // namespace

void show_focus_ring(QWidget* control, double radius, QWidget* body) {
  control->setProperty(kRingRadius, radius);
  // The body is the widget the ring surrounds, or the control itself when none is given.
  control->setProperty(kRingBody, QVariant::fromValue<QObject*>(body ? body : control));
  track_focus();
  if (RingFollower* follower = ring_follower()) {
    control->installEventFilter(follower);
    // The body's own moves and resizes must also redraw the ring, so it is watched as well.
    if (body && body != control) body->installEventFilter(follower);
  }
}

RingHost::RingHost(const Theme& theme, QWidget* parent) : QFrame(parent), theme_(theme) {
  track_focus();
}

void RingHost::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QWidget* focus = QApplication::focusWidget();
  // Also returns when nothing has focus or the focused widget shows no ring, since ring_host_of
  // gives null for both.
  if (ring_host_of(focus) != this) return;
  auto* body = qobject_cast<QWidget*>(focus->property(kRingBody).value<QObject*>());
  if (!body || !body->isVisible()) return;
  QPainter painter(this);
  // The ring is placed from the body's origin mapped into this host's coordinates.
  paint_focus_ring(painter, QRectF(body->mapTo(this, QPoint(0, 0)), body->size()),
                   focus->property(kRingRadius).toDouble(), theme_);
}

void paint_focus_ring(QPainter& painter, const QRectF& body, double radius, const Theme& theme) {
  const double offset = theme.px(Theme::focus_ring_offset);
  const double width = theme.px(Theme::focus_ring_width);
  // Expands the body by the offset minus half the pen width, so the stroke, centred on the path,
  // ends exactly offset pixels outside the body. With offset 3 and width 2 the path lies 2 px out,
  // and the stroke covers 1 to 3 px.
  const QRectF ring = body.adjusted(-offset + width / 2, -offset + width / 2, offset - width / 2,
                                    offset - width / 2);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(theme_colour(Theme::focus_ring), width));
  painter.setBrush(Qt::NoBrush);
  // Growing the corner by the same distance keeps the ring concentric with the body's corners: a
  // radius 8 body gets 8 + 3 - 1 = 10.
  const double corner = radius + offset - width / 2;
  painter.drawRoundedRect(ring, corner, corner);
  painter.restore();
}

QLabel* plain_label(const QString& text, const char* look, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Plain text keeps markup-like characters in the text from being rendered as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setProperty("look", QString::fromLatin1(look));
  return label;
}

void set_style_property(QWidget* widget, const char* name, const QVariant& value) {
  // Skipping an unchanged value avoids a repolish on every model update.
  if (widget->property(name) == value) return;
  widget->setProperty(name, value);
  // Unpolishing and repolishing makes style sheet rules that select on the property take effect.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

void set_accessible_role(QWidget* widget, QAccessible::Role role) {
  // The static's initialisation runs the comma expression once, so the factory is installed on the
  // first call only.
  static const bool installed = (QAccessible::installFactory(role_factory), true);
  (void)installed;
  widget->setProperty(kAccessibleRole, static_cast<int>(role));
  // Qt may have made the widget's interface already (a button's text makes
  // one while assistive technology listens): the next one has the role.
  if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget)) {
    // Deleting an interface made before the property was set makes the next query go through
    // role_factory.
    if (!dynamic_cast<RoleAccessible*>(made)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}

ActionButton::ActionButton(const Theme& theme, const QString& text, bool primary, QWidget* parent)
    : QPushButton(text, parent) {
  setProperty("look", primary ? QStringLiteral("primary") : QStringLiteral("button"));
  // Tab focus only, so a mouse click neither moves the focus nor shows the ring.
  setFocusPolicy(Qt::TabFocus);
  setAutoDefault(true);  // Enter presses it, as Space does
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(theme.px(Theme::button_height));
  setAccessibleName(text);
  show_focus_ring(this, theme.px(Theme::radius));
}

ChoiceButton::ChoiceButton(const Theme& theme, const QString& group, const QString& text, bool compact,
                           QWidget* parent)
    : QPushButton(text, parent) {
  setProperty("look", compact ? QStringLiteral("compact") : QStringLiteral("choice"));
  // Not auto-exclusive: the model checks one of the row, and Tab stops at
  // every choice, not only at the checked one.
  setCheckable(true);
  setFocusPolicy(Qt::TabFocus);
  setAutoDefault(true);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(theme.px(compact ? Theme::compact_height : Theme::choice_height));
  setAccessibleName(group + QStringLiteral(": ") + text);
  set_accessible_role(this, QAccessible::RadioButton);
  show_focus_ring(this, theme.px(compact ? Theme::radius_small : Theme::radius));
}

void ChoiceButton::set_active(bool active) {
  if (isChecked() != active) {
    setChecked(active);
    // Announces only an actual change, so repeated model updates with the same state stay silent.
    announce_checked(this);
  }
  // Runs on every call; set_style_property itself skips an unchanged value.
  set_style_property(this, "active", active);
}

NavEntry::NavEntry(const Theme& theme, const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setProperty("look", QStringLiteral("nav"));
  setCheckable(true);
  setFocusPolicy(Qt::TabFocus);
  setAutoDefault(true);
  setCursor(Qt::PointingHandCursor);
  // The height is one line of the nav font plus padding above and below it.
  setFixedHeight(QFontMetrics(theme.font(Theme::font_nav)).height() + 2 * theme.px(Theme::nav_padding));
  setAccessibleName(text);
  set_accessible_role(this, QAccessible::PageTab);
  show_focus_ring(this, theme.px(Theme::radius));
}

void NavEntry::set_active(bool active) {
  if (isChecked() != active) {
    setChecked(active);
    announce_checked(this);
  }
  set_style_property(this, "active", active);
}

CheckBox::CheckBox(const Theme& theme, const QString& text, QWidget* parent)
    : QAbstractButton(parent), theme_(theme) {
  setText(text);
  setCheckable(true);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFont(theme.font(Theme::font_button));
  setAccessibleName(text);
  set_accessible_role(this, QAccessible::CheckBox);
  show_focus_ring(this, theme.px(6));
}

QSize CheckBox::sizeHint() const {
  const int box = theme_.px(Theme::checkbox_size);
  const QFontMetrics metrics(font());
  // The width adds the box, the px(12) gap that paintEvent leaves before the text, the text's
  // advance and one pixel. The height is the larger of the box and one text line.
  return {box + theme_.px(12) + metrics.horizontalAdvance(text()) + 1, std::max(box, metrics.height())};
}

void CheckBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int size = theme_.px(Theme::checkbox_size);
  const double border = theme_.px(2);
  // Insetting by half the border keeps the stroke inside the square; the box is centred
  // vertically.
  const QRectF box(border / 2, (height() - size) / 2.0 + border / 2, size - border, size - border);
  const bool checked = isChecked();
  const char* edge = checked ? Theme::accent
                             : (underMouse() ? Theme::checkbox_hover_border : Theme::row_hover_border);
  painter.setPen(QPen(theme_colour(edge), border));
  painter.setBrush(theme_colour(checked ? Theme::accent : Theme::field));
  const double corner = theme_.px(6) - border / 2;
  painter.drawRoundedRect(box, corner, corner);
  if (checked) {
    painter.setPen(theme_colour(Theme::page));
    painter.setFont(theme_.font(Theme::font_large, true));
    // The tick is drawn in the page colour over the accent fill, centred in the square.
    painter.drawText(QRectF(0, (height() - size) / 2.0, size, size), Qt::AlignCenter,
                     QStringLiteral("✔"));
  }
  painter.setPen(theme_colour(Theme::text));
  painter.setFont(font());
  // The text starts after the box and the same gap that sizeHint counts.
  painter.drawText(QRect(size + theme_.px(12), 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
}

void CheckBox::keyPressEvent(QKeyEvent* event) {
  // Return and Enter toggle the box, as they press the autoDefault buttons. Space and other keys
  // go to QAbstractButton.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

bool CheckBox::event(QEvent* event) {
  // The box's border follows the mouse.
  if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
  return QAbstractButton::event(event);
}

QLineEdit* text_box(const Theme& theme, const char* name, const QString& accessible_name,
                    int max_length, bool compact, QWidget* parent) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setAccessibleName(accessible_name);
  box->setMaxLength(max_length);
  if (compact) {
    // Compact boxes get the nickname box's fixed width and height; other boxes get only a fixed
    // height.
    box->setFixedSize(theme.px(Theme::nick_width), theme.px(Theme::nick_height));
  } else {
    box->setFixedHeight(theme.px(Theme::field_height));
  }
  return box;
}

MirrorScrollBar::MirrorScrollBar(QScrollBar* source, QWidget* parent)
    : QScrollBar(source->orientation(), parent), source_(source) {
  // The mirror takes no focus and is driven only by the mouse.
  setFocusPolicy(Qt::NoFocus);
  // The mirror copies range, steps and value whenever the source changes, and writes its own value
  // back. QAbstractSlider emits valueChanged only on an actual change, so the two connections do
  // not loop.
  connect(source, &QScrollBar::rangeChanged, this, &MirrorScrollBar::follow);
  connect(source, &QScrollBar::valueChanged, this, &MirrorScrollBar::follow);
  connect(this, &QScrollBar::valueChanged, source, &QScrollBar::setValue);
  follow();
}

void MirrorScrollBar::follow() {
  setRange(source_->minimum(), source_->maximum());
  setPageStep(source_->pageStep());
  setSingleStep(source_->singleStep());
  setValue(source_->value());
  // The mirror is hidden when the source has nothing to scroll, that is, when its maximum equals
  // its minimum.
  setVisible(source_->maximum() > source_->minimum());
}

}  // namespace zelvo::launcher
