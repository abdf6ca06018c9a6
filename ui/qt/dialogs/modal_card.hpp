#pragma once

#include "ui/qt/controls.hpp"

class QVBoxLayout;

namespace zelvo::launcher {

// A dialog over the whole window: a mask that takes every click and hover
// meant for what lies below, and a centred card with the dialog's parts. On
// open the keyboard goes to initial_focus(); Enter accepts and Escape
// rejects the dialog (a focused button takes Enter for itself).
class ModalCard : public QWidget {
  Q_OBJECT
 public:
  // name and card_name are the mask's and the card's object names; the card
  // is card_width wide (or less in a narrower window) with padding inside.
  ModalCard(const Theme& theme, const char* name, const char* card_name, int card_width, int padding,
            QWidget* parent = nullptr);

  QVBoxLayout* card_layout() const { return card_layout_; }
  QFrame* card() const { return card_; }
  void set_initial_focus(QWidget* widget) { initial_focus_ = widget; }
  QWidget* initial_focus() const { return initial_focus_ ? initial_focus_ : card_; }

 signals:
  void accepted();
  void rejected();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fit_card();

  Theme theme_;
  int card_width_;
  RingHost* card_ = nullptr;
  QVBoxLayout* card_layout_ = nullptr;
  QWidget* initial_focus_ = nullptr;
};

// A centred title and text of a dialog card.
QLabel* dialog_title(const char* name, const QString& text, const char* look, QWidget* parent);

}  // namespace zelvo::launcher
