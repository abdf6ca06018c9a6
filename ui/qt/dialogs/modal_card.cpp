/*
 * Implements the full-window mask with its centred card. The constructor places the card between
 * two stretches in a vertical layout. The mask swallows presses and wheel turns, and turns Enter
 * and Escape into accepted and rejected. fit_card recomputes the card's size whenever the mask
 * resizes or the card's layout asks to be redone, so the wrapped texts set its height.
 */
#include "ui/qt/dialogs/modal_card.hpp"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace zelvo::launcher {

ModalCard::ModalCard(const Theme& theme, const char* name, const char* card_name, int card_width, int padding,
                     QWidget* parent)
    : QWidget(parent), theme_(theme), card_width_(theme.px(card_width)) {
  setObjectName(QString::fromLatin1(name));
  setProperty("look", QStringLiteral("mask"));
  setAttribute(Qt::WA_StyledBackground);
  // Click focus lets the mask hold the focus without joining the Tab chain.
  setFocusPolicy(Qt::ClickFocus);
  set_accessible_role(this, QAccessible::Dialog);

  auto* centre = new QVBoxLayout(this);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addStretch(1);
  card_ = new RingHost(theme, this);
  card_->setObjectName(QString::fromLatin1(card_name));
  card_->setProperty("look", QStringLiteral("card"));
  centre->addWidget(card_, 0, Qt::AlignHCenter);
  centre->addStretch(1);
  card_layout_ = new QVBoxLayout(card_);
  const int inside = theme.px(padding);
  card_layout_->setContentsMargins(inside, inside, inside, inside);
  card_layout_->setSpacing(0);
  // Watches the card for layout requests, which come when a text or a part's visibility changes.
  card_->installEventFilter(this);
}

void ModalCard::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter arrives here only when the focused child did not take it for itself.
      emit accepted();
      return;
    case Qt::Key_Escape:
      emit rejected();
      return;
    default:
      // Other keys get the default handling, which passes them on to the parent.
      QWidget::keyPressEvent(event);
  }
}

// The mask keeps clicks and the wheel from what lies below.
void ModalCard::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ModalCard::wheelEvent(QWheelEvent* event) { event->accept(); }

void ModalCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit_card();
}

bool ModalCard::eventFilter(QObject* watched, QEvent* event) {
  // A text of the card changed: its height follows.
  if (watched == card_ && event->type() == QEvent::LayoutRequest) fit_card();
  return QWidget::eventFilter(watched, event);
}

void ModalCard::fit_card() {
  // As high as its wrapped texts need at its width.
  const int width = std::min(card_width_, this->width() - theme_.px(32));
  // Word-wrapped labels give the layout height-for-width, so its height is worked out at this
  // width; otherwise the size hint's height is used.
  const int height = card_layout_->hasHeightForWidth() ? card_layout_->totalHeightForWidth(width)
                                                       : card_layout_->totalSizeHint().height();
  // The fixed size overrides the layout's own choice, so the card neither stretches with the mask
  // nor grows wider than its width.
  card_->setFixedSize(width, height);
}

QLabel* dialog_title(const char* name, const QString& text, const char* look, QWidget* parent) {
  QLabel* title = plain_label(text, look, parent);
  title->setObjectName(QString::fromLatin1(name));
  title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  title->setWordWrap(true);
  return title;
}

}  // namespace zelvo::launcher
