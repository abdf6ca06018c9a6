#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QString>

#include "ui/qt/theme.hpp"

class QLineEdit;

namespace zelvo::launcher {

// The building blocks of the window's views and dialogs. Every control is
// reached with Tab (clicks do not take the focus, so the focus ring shows
// only for keyboard use), Enter or Space presses it, and it carries a Russian
// accessible name and the role that assistive technology expects.

// --- the keyboard focus ring --------------------------------------------

// Marks a control that shows the focus ring while it has the focus: its
// nearest RingHost draws the ring around body (the control when null),
// whose corners have this radius.
void show_focus_ring(QWidget* control, double radius, QWidget* body = nullptr);

// A panel (with the style sheet's background) that draws the focus ring
// around a focused control inside it, in the room around the control.
class RingHost : public QFrame {
  Q_OBJECT
 public:
  explicit RingHost(const Theme& theme, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Theme theme_;
};

// Draws the ring around a control's body (in the painter's coordinates).
void paint_focus_ring(QPainter& painter, const QRectF& body, double radius, const Theme& theme);

// --- texts ---------------------------------------------------------------

// A label that shows text as written, never as markup; look names its
// style-sheet rule (title, sub, label, note, placeholder, ...).
QLabel* plain_label(const QString& text, const char* look, QWidget* parent = nullptr);

// Sets a property that the style sheet selects on and restyles the widget.
void set_style_property(QWidget* widget, const char* name, const QVariant& value);

// Gives widget the accessible role (the press action for buttons, the
// checked or selected state from a checkable button).
void set_accessible_role(QWidget* widget, QAccessible::Role role);

// --- buttons -------------------------------------------------------------

// ".btn": a rounded text button, "primary" the green call to action.
class ActionButton : public QPushButton {
  Q_OBJECT
 public:
  ActionButton(const Theme& theme, const QString& text, bool primary, QWidget* parent = nullptr);
};

// A choice of a row of exclusive options ("choice": window mode, region;
// "compact": font), checked while it is the model's value. A click asks for
// the choice; only the model's answer checks it. Announced as a radio button
// named "group: text".
class ChoiceButton : public QPushButton {
  Q_OBJECT
 public:
  ChoiceButton(const Theme& theme, const QString& group, const QString& text, bool compact,
               QWidget* parent = nullptr);
  void set_active(bool active);

 protected:
  void nextCheckState() override {}
};

// An entry of the sidebar's navigation, checked while its page shows;
// announced as a page tab.
class NavEntry : public QPushButton {
  Q_OBJECT
 public:
  NavEntry(const Theme& theme, const QString& text, QWidget* parent = nullptr);
  void set_active(bool active);

 protected:
  void nextCheckState() override {}
};

// "label.check": the drawn box with its tick and a label; toggled by a
// click, Space or Enter.
class CheckBox : public QAbstractButton {
  Q_OBJECT
 public:
  CheckBox(const Theme& theme, const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  Theme theme_;
};

// "input.text": a one-line text box (compact for the nickname).
QLineEdit* text_box(const Theme& theme, const char* name, const QString& accessible_name,
                    int max_length, bool compact, QWidget* parent = nullptr);

// --- scrolling -----------------------------------------------------------

// A thin scroll bar that moves another one, shown only while there is
// something to scroll; it can sit anywhere, e.g. in a view's margin.
class MirrorScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  MirrorScrollBar(QScrollBar* source, QWidget* parent);

 private:
  void follow();

  QScrollBar* source_;
};

}  // namespace zelvo::launcher
