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
  LogScroll(const Theme& theme, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("logscroll"));
    setFrameShape(QFrame::NoFrame);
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
    verticalScrollBar()->setSingleStep(theme.px(20));
    horizontalScrollBar()->setSingleStep(theme.px(40));
  }
  QLabel* text() const { return text_; }

 protected:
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
  void resizeEvent(QResizeEvent* event) override {
    QFrame::resizeEvent(event);
    const int bar = theme_.px(Theme::scroll_bar_width);
    const int edge = theme_.px(5);
    scroll_->setGeometry(theme_.px(14), theme_.px(12), width() - 2 * theme_.px(14), height() - 2 * theme_.px(12));
    vertical_->setGeometry(width() - edge - bar, theme_.px(12), bar, height() - 2 * theme_.px(12));
    horizontal_->setGeometry(theme_.px(14), height() - edge - bar, width() - 2 * theme_.px(14), bar);
  }

 private:
  Theme theme_;
  LogScroll* scroll_ = nullptr;
  QScrollBar* vertical_ = nullptr;
  QScrollBar* horizontal_ = nullptr;
};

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

LogsView::LogsView(LauncherModel& model, const Theme& theme, QWidget* parent) : RingHost(theme, parent) {
  setObjectName(QStringLiteral("view-logs"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(theme.px(Theme::view_side), theme.px(Theme::view_top), theme.px(Theme::view_side),
                             theme.px(Theme::view_top));
  column->setSpacing(0);
  column->addWidget(plain_label(QStringLiteral("Логи"), "title", this));
  column->addSpacing(theme.px(4));
  QLabel* sub = plain_label(
      QStringLiteral("Если что-то не работает — скопируй логи и отправь их нам, так мы быстрее найдём причину."),
      "sub", this);
  sub->setWordWrap(true);
  column->addWidget(sub);
  column->addSpacing(theme.px(26));

  auto* box = new LogBox(theme, this);
  column->addWidget(box, 1);
  column->addSpacing(theme.px(16));
  QLabel* text = box->scroll()->text();
  model.bind(text, "log_text", [text](const QVariant& v) { text->setText(v.toString()); });

  auto* actions = new QWidget(this);
  actions->setObjectName(QStringLiteral("logactions"));
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(theme.px(12));
  row->addWidget(log_button(model, theme, "copy-logs", QStringLiteral("Копировать"),
                            QStringLiteral("Копировать логи"), true, &LauncherModel::copy_logs, actions));
  ActionButton* send = log_button(model, theme, nullptr, QStringLiteral("Отправить файлом"),
                                  QStringLiteral("Отправить файлом"), false, &LauncherModel::share_logs, actions);
  row->addWidget(send);
  ActionButton* open = log_button(model, theme, "share-logs", QStringLiteral("Открыть файл"),
                                  QStringLiteral("Открыть файл логов"), false, &LauncherModel::share_logs, actions);
  row->addWidget(open);
  row->addWidget(log_button(model, theme, "refresh-logs", QStringLiteral("Обновить"),
                            QStringLiteral("Обновить логи"), false, &LauncherModel::refresh_logs, actions));
  row->addStretch(1);
  QLabel* status = plain_label(QString(), "", actions);
  status->setObjectName(QStringLiteral("logstatus"));
  row->addWidget(status);
  column->addWidget(actions);
  model.bind(actions, "is_android", [send, open](const QVariant& v) {
    send->setVisible(v.toBool());
    open->setVisible(!v.toBool());
  });
  model.bind(status, "log_status", [status](const QVariant& v) {
    status->setText(v.toString());
    status->setVisible(!v.toString().isEmpty());
  });
}

}  // namespace zelvo::launcher
