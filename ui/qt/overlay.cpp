/*
 * Builds the layer that covers the whole window during a transfer or an error: a centred column
 * with a title, a detail line, the current file, a progress bar, a splash text, a row of transfer
 * actions and an OK button. Lambdas bound to model values set the content and visibility of every
 * part, and "is_error" swaps the bar and splash for the OK button. The window asks initial_focus()
 * for the widget that takes the keys when the overlay opens, and keyPressEvent maps Escape and
 * Enter to the model's dismiss and cancel calls. resizeEvent keeps the column at column_width_ by
 * changing the side margins.
 */
#include "ui/qt/overlay.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/qt/launcher_model.hpp"

namespace zelvo::launcher {

namespace {

// An empty label, centred at the top of its cell and word-wrapped so that a long message breaks
// into lines within the column's width.
QLabel* centred(const QString& name, QWidget* parent) {
  QLabel* label = plain_label(QString(), "", parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setWordWrap(true);
  return label;
}

// One line of plain text shortened in its middle to the width it has, so a
// long path keeps its folder's start and its file name; the whole text is
// its tooltip and its accessible name.
class ElidedLine : public QLabel {
 public:
  explicit ElidedLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("ov-file"));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The layout gives it the column's width; the text fits itself in.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  // full_ keeps the unshortened text for refit(). Empty text hides the line and clears the
  // accessible name, so the prefix is never read on its own.
  void set_full_text(const QString& text) {
    full_ = text;
    setToolTip(text);
    setAccessibleName(text.isEmpty() ? QString() : QStringLiteral("Текущий файл: ") + text);
    setVisible(!text.isEmpty());
    refit();
  }

 protected:
  // A new width changes how much of the text fits, so the text is shortened again.
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    refit();
  }
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    // A font or style sheet change alters the font metrics, and with them the shortened text.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) refit();
  }

 private:
  void refit() {
    // ElideMiddle keeps the start and the end of the text and puts an ellipsis in the middle. The
    // width is clamped at 0 so that a negative contents width never reaches elidedText.
    const QString shown =
        fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(0, contentsRect().width()));
    // Skips setText when the text has not changed, as it has not on most resizes.
    if (shown != text()) setText(shown);
  }

  QString full_;
};

}  // namespace

Overlay::Overlay(LauncherModel& model, const Theme& theme, QWidget* parent)
    : RingHost(theme, parent), model_(model), column_width_(theme.px(900)) {
  setObjectName(QStringLiteral("overlay"));
  setFocusPolicy(Qt::ClickFocus);
  set_accessible_role(this, QAccessible::AlertMessage);

  // A centred column, at most 900 wide (resizeEvent keeps the margins).
  outer_ = new QVBoxLayout(this);
  // The stretches above and below the column centre it vertically. resizeEvent sets the side
  // margins that centre it horizontally.
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->addStretch(1);
  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  outer_->addLayout(column);
  outer_->addStretch(1);

  QLabel* title = centred(QStringLiteral("ov-title"), this);
  column->addWidget(title);
  column->addSpacing(theme.px(8));
  QLabel* detail = centred(QStringLiteral("ov-detail"), this);
  column->addWidget(detail);
  auto* file = new ElidedLine(this);
  file->setContentsMargins(0, theme.px(6), 0, 0);
  column->addWidget(file);
  column->addSpacing(theme.px(22));
  auto* bar = new QProgressBar(this);
  bar->setObjectName(QStringLiteral("bar-track"));
  bar->setRange(0, 100);
  bar->setTextVisible(false);
  bar->setFixedSize(theme.px(Theme::bar_width), theme.px(Theme::bar_height));
  bar->setAccessibleName(QStringLiteral("Ход загрузки"));
  column->addWidget(bar, 0, Qt::AlignHCenter);
  QLabel* splash = centred(QStringLiteral("ov-splash"), this);
  splash->setContentsMargins(0, theme.px(18), 0, 0);
  column->addWidget(splash);
  auto* actions_gap = new QWidget(this);
  actions_gap->setFixedHeight(theme.px(26));
  column->addWidget(actions_gap);
  QWidget* actions = build_actions(theme);
  column->addWidget(actions, 0, Qt::AlignHCenter);
  // Created after the action row but added below close_gap, so OK sits under the actions.
  close_ = new ActionButton(theme, QStringLiteral("OK"), true, this);
  close_->setObjectName(QStringLiteral("ov-close"));
  auto* close_gap = new QWidget(this);
  close_gap->setFixedHeight(theme.px(22));
  column->addWidget(close_gap);
  column->addWidget(close_, 0, Qt::AlignHCenter);
  connect(close_, &QPushButton::clicked, &model, &LauncherModel::dismiss_error);

  model.bind(title, "status_message", [this, title](const QVariant& v) {
    title->setText(v.toString());
    setAccessibleName(v.toString());
  });
  model.bind(detail, "status_detail", [this, detail](const QVariant& v) {
    detail->setText(v.toString());
    setAccessibleDescription(v.toString());
  });
  model.bind(file, "status_file", [file](const QVariant& v) { file->set_full_text(v.toString()); });
  // QProgressBar ignores a value outside its range, so the value is clamped instead. For example,
  // 130 shows a full bar rather than leaving the old value.
  model.bind(bar, "progress_width", [bar](const QVariant& v) { bar->setValue(std::clamp(v.toInt(), 0, 100)); });
  model.bind(splash, "splash", [splash](const QVariant& v) { splash->setText(v.toString()); });
  // An error hides the bar and splash and shows OK with its gap. The "error" style property lets
  // the style sheet restyle the title.
  model.bind(this, "is_error", [this, title, bar, splash, close_gap](const QVariant& v) {
    const bool error = v.toBool();
    set_style_property(title, "error", error);
    bar->setVisible(!error);
    splash->setVisible(!error);
    close_->setVisible(error);
    close_gap->setVisible(error);
    // A transfer that fails while shown: its OK takes the keys.
    if (error && isVisible()) close_->setFocus(Qt::PopupFocusReason);
  });
  // The row shows while any of its buttons does.
  const auto shown = [this, actions, actions_gap](const QVariant&) {
    // Both flags are read from the model's vm() rather than from v, because this lambda is bound
    // to two values and v carries only the one that changed.
    const bool any = model_.vm().can_cancel || model_.vm().can_hide;
    actions->setVisible(any);
    actions_gap->setVisible(any);
  };
  model.bind(actions, "can_cancel", shown);
  model.bind(actions, "can_hide", shown);
}

// Builds the pause, resume, hide and cancel buttons in one row. Only cancel_ is kept as a member,
// for its visibility binding.
QWidget* Overlay::build_actions(const Theme& theme) {
  auto* actions = new QWidget(this);
  actions->setObjectName(QStringLiteral("ov-actions"));
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(theme.px(12));
  const auto button = [&](const char* name, const char* text, const char* accessible) {
    auto* b = new ActionButton(theme, QString::fromUtf8(text), false, actions);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(QString::fromUtf8(accessible));
    row->addWidget(b);
    return b;
  };
  ActionButton* pause = button("ov-pause", "Пауза", "Приостановить загрузку");
  ActionButton* resume = button("ov-resume", "Продолжить", "Продолжить загрузку");
  ActionButton* hide = button("ov-hide", "Скрыть", "Скрыть ход загрузки");
  cancel_ = button("ov-cancel", "Отмена", "Отмена");
  connect(pause, &QPushButton::clicked, &model_, &LauncherModel::pause_transfers);
  connect(resume, &QPushButton::clicked, &model_, &LauncherModel::resume_transfers);
  connect(hide, &QPushButton::clicked, &model_, &LauncherModel::hide_overlay);
  connect(cancel_, &QPushButton::clicked, &model_, &LauncherModel::cancel);
  // The button that replaces the one pressed keeps the keyboard.
  const auto pause_or_resume = [this, pause, resume](const QVariant&) {
    // Focus is read before any setVisible, because hiding the focused button moves the focus
    // elsewhere.
    const bool had_focus = pause->hasFocus() || resume->hasFocus();
    const bool paused = model_.vm().paused;
    // Pause follows can_pause and resume follows paused, so the model decides whether one, both or
    // neither shows.
    pause->setVisible(model_.vm().can_pause);
    resume->setVisible(paused);
    QWidget* now = paused ? resume : pause;
    if (had_focus && now->isVisible()) now->setFocus(Qt::TabFocusReason);
  };
  // Bound to both values so that either change re-evaluates the pair.
  model_.bind(pause, "can_pause", pause_or_resume);
  model_.bind(resume, "paused", pause_or_resume);
  model_.bind(hide, "can_hide", [hide](const QVariant& v) { hide->setVisible(v.toBool()); });
  model_.bind(cancel_, "can_cancel",
              [this](const QVariant& v) { cancel_->setVisible(v.toBool()); });
  return actions;
}

QWidget* Overlay::initial_focus() const {
  // isVisibleTo(this) answers even while the overlay itself is hidden. With no error, the overlay
  // takes focus itself (it accepts click focus), so Escape still reaches keyPressEvent.
  return close_->isVisibleTo(this) ? static_cast<QWidget*>(close_) : const_cast<Overlay*>(this);
}

void Overlay::resizeEvent(QResizeEvent* event) {
  RingHost::resizeEvent(event);
  // For example, a width of 1200 with a column of 900 gives margins of 150. A width below 900
  // gives 0, and the column takes the full width.
  const int side = std::max(0, (width() - column_width_) / 2);
  outer_->setContentsMargins(side, 0, side, 0);
}

void Overlay::keyPressEvent(QKeyEvent* event) {
  const bool error = model_.vm().is_error;
  switch (event->key()) {
    case Qt::Key_Escape:
      if (error) {
        model_.dismiss_error();
      } else if (model_.vm().can_cancel) {
        model_.cancel();
      }
      // Escape and Enter are consumed even when they do nothing, so they never reach the base
      // class or the widgets behind.
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (error) model_.dismiss_error();
      return;
    default:
      RingHost::keyPressEvent(event);
  }
}

}  // namespace zelvo::launcher
