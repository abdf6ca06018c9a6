/*
 * Builds the logs view: a header whose two choice buttons ask the model for this run's or the
 * previous run's log, a framed box that scrolls the log text both ways, and a row of action
 * buttons wired straight to model slots. The model drives the widgets through bindings: the chosen
 * run marks the active choice, the log text fills the label, the Android flag picks one of the two
 * file buttons, and the status text shows or hides the status label. place_status moves that label
 * between the button row and the column below it, and runs after each resize and each binding that
 * changes the row's width.
 */
#include "ui/qt/views/logs_view.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/qt/launcher_model.hpp"

namespace zelvo::launcher {

namespace {

// "#logscroll": the log text, never wrapped; the keys scroll it while it has
// the focus, and its scroll bars lie in the box's padding.
class LogScroll : public QScrollArea {
 public:
  // Both built-in scroll bars stay hidden; LogBox places bars built on them in its padding.
  // TabFocus alone means a mouse click does not move the keyboard focus here.
  LogScroll(const Theme& theme, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("logscroll"));
    setFrameShape(QFrame::NoFrame);
    // The label is stretched to fill the viewport but never below its size hint, so an unwrapped
    // long line widens it and gives the horizontal scroll range.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::TabFocus);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Журнал лаунчера"));
    set_accessible_role(this, QAccessible::StaticText);
    text_ = plain_label(QString(), "", this);
    text_->setObjectName(QStringLiteral("logtext"));
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(text_);
    // One arrow-key or wheel step moves 20 px down or 40 px across, scaled by the theme.
    verticalScrollBar()->setSingleStep(theme.px(20));
    horizontalScrollBar()->setSingleStep(theme.px(40));
  }
  QLabel* text() const { return text_; }

 protected:
  // Home goes to the top-left corner; End goes to the bottom but keeps the horizontal position.
  // Other keys, such as the arrows and Page Up or Down, get the scroll area's own handling.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Home) {
      horizontalScrollBar()->setValue(0);
      verticalScrollBar()->setValue(0);
    } else if (event->key() == Qt::Key_End) {
      verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else {
      QScrollArea::keyPressEvent(event);
    }
  }

 private:
  QLabel* text_ = nullptr;
};

// "#logbox": the framed box around the log.
class LogBox : public QFrame {
 public:
  LogBox(const Theme& theme, QWidget* parent) : QFrame(parent), theme_(theme) {
    setObjectName(QStringLiteral("logbox"));
    scroll_ = new LogScroll(theme, this);
    vertical_ = new MirrorScrollBar(scroll_->verticalScrollBar(), this);
    horizontal_ = new MirrorScrollBar(scroll_->horizontalScrollBar(), this);
    show_focus_ring(scroll_, theme.px(Theme::radius), this);
  }
  LogScroll* scroll() const { return scroll_; }

 protected:
  // The log is inset 14 px across and 12 px down on each side; the vertical bar lies 5 px in from
  // the right edge and the horizontal one 5 px up from the bottom. At a scale of one, a 400×300
  // box puts the log at (14, 12) sized 372×276 and the vertical bar at x = 395 − bar width.
  void resizeEvent(QResizeEvent* event) override {
    QFrame::resizeEvent(event);
    const int bar = theme_.px(Theme::scroll_bar_width);
    const int edge = theme_.px(5);
    scroll_->setGeometry(theme_.px(14), theme_.px(12), width() - 2 * theme_.px(14), height() - 2 * theme_.px(12));
    vertical_->setGeometry(width() - edge - bar, theme_.px(12), bar, height() - 2 * theme_.px(12));
    horizontal_->setGeometry(theme_.px(14), height() - edge - bar, width() - 2 * theme_.px(14), bar);
  }

 private:
  // A copy, so that resizeEvent can still scale sizes after the constructor returns.
  Theme theme_;
  LogScroll* scroll_ = nullptr;
  QScrollBar* vertical_ = nullptr;
  QScrollBar* horizontal_ = nullptr;
};

// Connects a click straight to a no-argument model slot passed as a member pointer; a null name
// leaves the object name unset.
ActionButton* log_button(LauncherModel& model, const Theme& theme, const char* name, const QString& text,
                         const QString& accessible_name, bool primary, void (LauncherModel::*event)(),
                         QWidget* parent) {
  auto* button = new ActionButton(theme, text, primary, parent);
  if (name) button->setObjectName(QString::fromLatin1(name));
  button->setAccessibleName(accessible_name);
  QObject::connect(button, &QPushButton::clicked, &model, event);
  return button;
}

}  // namespace

LogsView::LogsView(LauncherModel& model, const Theme& theme, QWidget* parent)
    : RingHost(theme, parent), theme_(theme) {
  setObjectName(QStringLiteral("view-logs"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(theme.px(Theme::view_side), theme.px(Theme::view_top), theme.px(Theme::view_side),
                             theme.px(Theme::view_top));
  column->setSpacing(0);
  // The title, and which run's log is shown.
  auto* head = new QHBoxLayout;
  head->setSpacing(theme.px(8));
  // Stretch 1 gives the title all the spare width, which pushes both choice buttons to the right.
  head->addWidget(plain_label(QStringLiteral("Логи"), "title", this), 1);
  const QString group = QStringLiteral("Журнал");
  auto* current = new ChoiceButton(theme, group, QStringLiteral("Этот запуск"), true, this);
  current->setObjectName(QStringLiteral("log-current"));
  auto* previous = new ChoiceButton(theme, group, QStringLiteral("Прошлый запуск"), true, this);
  previous->setObjectName(QStringLiteral("log-previous"));
  head->addWidget(current, 0, Qt::AlignVCenter);
  head->addWidget(previous, 0, Qt::AlignVCenter);
  column->addLayout(head);
  // A click only asks the model; which button looks active comes from the "logs_previous" binding
  // below, so the look always follows the model's value.
  connect(current, &QPushButton::clicked, &model, [&model] { model.show_log_run(false); });
  connect(previous, &QPushButton::clicked, &model, [&model] { model.show_log_run(true); });
  model.bind(this, "logs_previous", [current, previous](const QVariant& v) {
    current->set_active(!v.toBool());
    previous->set_active(v.toBool());
  });
  column->addSpacing(theme.px(4));
  QLabel* sub = plain_label(
      QStringLiteral("Если что-то не работает — скопируй логи и отправь их нам, так мы быстрее найдём причину."),
      "sub", this);
  sub->setWordWrap(true);
  column->addWidget(sub);
  column->addSpacing(theme.px(26));

  auto* box = new LogBox(theme, this);
  // Stretch 1 gives the log box all the spare height of the column.
  column->addWidget(box, 1);
  column->addSpacing(theme.px(16));
  QLabel* text = box->scroll()->text();
  model.bind(text, "log_text", [text](const QVariant& v) { text->setText(v.toString()); });

  auto* actions = new QWidget(this);
  actions->setObjectName(QStringLiteral("logactions"));
  actions_column_ = new QVBoxLayout(actions);
  actions_column_->setContentsMargins(0, 0, 0, 0);
  actions_column_->setSpacing(theme.px(8));
  buttons_ = new QWidget(actions);
  row_ = new QHBoxLayout(buttons_);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(theme.px(12));
  row_->addWidget(log_button(model, theme, "copy-logs", QStringLiteral("Копировать"),
                             QStringLiteral("Копировать логи"), true, &LauncherModel::copy_logs, buttons_));
  // Both file buttons call share_logs; the "is_android" binding below shows "send" on Android and
  // "open" everywhere else.
  ActionButton* send = log_button(model, theme, nullptr, QStringLiteral("Отправить файлом"),
                                  QStringLiteral("Отправить файлом"), false, &LauncherModel::share_logs, buttons_);
  row_->addWidget(send);
  ActionButton* open = log_button(model, theme, "share-logs", QStringLiteral("Открыть файл"),
                                  QStringLiteral("Открыть файл логов"), false, &LauncherModel::share_logs, buttons_);
  row_->addWidget(open);
  row_->addWidget(log_button(model, theme, "refresh-logs", QStringLiteral("Обновить"),
                             QStringLiteral("Обновить логи"), false, &LauncherModel::refresh_logs, buttons_));
  // Keeps the buttons at the left and leaves room at the right, where place_status may put the
  // status.
  row_->addStretch(1);
  actions_column_->addWidget(buttons_);
  // Parented to the actions widget but added to no layout here; place_status gives it one.
  status_ = plain_label(QString(), "", actions);
  status_->setObjectName(QStringLiteral("logstatus"));
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  column->addWidget(actions);
  // Showing or hiding a button changes the row's width hint, so the status is placed again.
  model.bind(actions, "is_android", [this, send, open](const QVariant& v) {
    send->setVisible(v.toBool());
    open->setVisible(!v.toBool());
    place_status();
  });
  model.bind(status_, "log_status", [this](const QVariant& v) {
    status_->setText(v.toString());
    status_->setVisible(!v.toString().isEmpty());
    place_status();
  });
  // Gives the status a layout even when no binding has run yet; until then it belongs to neither
  // layout.
  place_status();
}

void LogsView::resizeEvent(QResizeEvent* event) {
  RingHost::resizeEvent(event);
  place_status();
}

void LogsView::place_status() {
  // room is the view's width less both side margins; needed is the buttons' hint plus the row
  // spacing, the status text's width and 4 px of slack. At a scale of one, a width of 800, side
  // margins of 32, buttons 500 wide, spacing 12 and text 200 wide give 716 ≤ 736, so the status
  // goes beside the buttons. Empty text measures 0 and usually fits.
  const int room = width() - 2 * theme_.px(Theme::view_side);
  const int needed = buttons_->sizeHint().width() + row_->spacing() +
                     status_->fontMetrics().horizontalAdvance(status_->text()) + theme_.px(4);
  const bool beside = needed <= room;
  // Returns early when nothing has to move: beside and already in the row, or below and already in
  // the column. A label that is in neither layout, as on the first call, is always placed.
  if (beside == (row_->indexOf(status_) >= 0) && (beside || actions_column_->indexOf(status_) >= 0)) return;
  // Taking it out of both layouts first ensures it never sits in two; removing a widget that a
  // layout lacks does nothing.
  row_->removeWidget(status_);
  actions_column_->removeWidget(status_);
  if (beside) {
    row_->addWidget(status_);
  } else {
    actions_column_->addWidget(status_);
  }
}

}  // namespace zelvo::launcher
