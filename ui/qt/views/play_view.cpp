#include "ui/qt/views/play_view.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/qt/launcher_model.hpp"
#include "ui/qt/views/server_list.hpp"

namespace zelvo::launcher {

namespace {

// «Повторить»: reach the CDN and load the server list now. While an attempt
// runs it says so, dimmed, and ignores presses (it keeps the keyboard focus).
ActionButton* retry_button(LauncherModel& model, const Theme& theme, const char* name, QWidget* parent) {
  auto* button = new ActionButton(theme, QStringLiteral("Повторить"), false, parent);
  button->setObjectName(QString::fromLatin1(name));
  auto* dim = new QGraphicsOpacityEffect(button);
  dim->setOpacity(1.0);
  button->setGraphicsEffect(dim);
  QObject::connect(button, &QPushButton::clicked, &model, [&model] {
    if (!model.vm().retrying) model.retry();
  });
  model.bind(button, "retrying", [button, dim](const QVariant& v) {
    const bool retrying = v.toBool();
    button->setText(retrying ? QStringLiteral("Подключаемся...") : QStringLiteral("Повторить"));
    button->setAccessibleName(retrying ? QStringLiteral("Подключаемся к серверу загрузки")
                                       : QStringLiteral("Повторить подключение"));
    dim->setOpacity(retrying ? 0.6 : 1.0);
  });
  return button;
}

QLabel* placeholder(const Theme& theme, const QString& text, QWidget* parent) {
  QLabel* label = plain_label(text, "placeholder", parent);
  label->setObjectName(QStringLiteral("empty"));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setContentsMargins(theme.px(24), theme.px(24), theme.px(24), theme.px(24));
  return label;
}

}  // namespace

PlayView::PlayView(LauncherModel& model, const Theme& theme, QWidget* parent)
    : RingHost(theme, parent), theme_(theme) {
  setObjectName(QStringLiteral("view-play"));

  // The welcome and the nickname box beside it.
  topbar_ = new QWidget(this);
  topbar_->setObjectName(QStringLiteral("topbar"));
  auto* top_row = new QHBoxLayout(topbar_);
  top_row->setContentsMargins(0, 0, 0, 0);
  top_row->setSpacing(theme.px(16));
  auto* welcome = new QVBoxLayout;
  welcome->setSpacing(theme.px(4));
  QLabel* title = plain_label(QStringLiteral("Добро пожаловать!"), "title", topbar_);
  title->setMinimumWidth(0);
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  welcome->addWidget(title);
  QLabel* sub = plain_label(QStringLiteral("Выбери сервер и заходи в игру."), "sub", topbar_);
  sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  welcome->addWidget(sub);
  welcome->addStretch(1);
  top_row->addLayout(welcome, 1);
  auto* nickbox = new QWidget(topbar_);
  nickbox->setObjectName(QStringLiteral("nickbox"));
  auto* nick_column = new QVBoxLayout(nickbox);
  nick_column->setContentsMargins(0, 0, 0, 0);
  nick_column->setSpacing(theme.px(7));
  nick_column->addWidget(plain_label(QStringLiteral("Никнейм"), "label", nickbox));
  QLineEdit* nick = text_box(theme, "nick", QStringLiteral("Никнейм"), 20, true, nickbox);
  nick_column->addWidget(nick);
  top_row->addWidget(nickbox, 0, Qt::AlignTop);
  connect(nick, &QLineEdit::textEdited, &model, [&model](const QString& text) { model.write("nickname", text); });
  connect(nick, &QLineEdit::returnPressed, &model, &LauncherModel::play);
  model.bind(nick, "nickname", [nick](const QVariant& v) {
    if (nick->text() != v.toString()) nick->setText(v.toString());
  });

  // "Серверы", with «Повторить» at its right while offline with a list from before.
  head_ = new QWidget(this);
  head_->setObjectName(QStringLiteral("servers-head"));
  auto* head_row = new QHBoxLayout(head_);
  head_row->setContentsMargins(0, 0, 0, 0);
  head_row->addWidget(plain_label(QStringLiteral("Серверы"), "label", head_), 1, Qt::AlignVCenter);
  ActionButton* head_retry = retry_button(model, theme, "retry-head", head_);
  head_retry->setFixedHeight(theme.px(30));
  head_row->addWidget(head_retry, 0, Qt::AlignVCenter);

  // The list, or what stands in for it.
  loading_ = placeholder(theme, QStringLiteral("Загружаем список серверов..."), this);
  no_servers_ = new QWidget(this);
  auto* empty_column = new QVBoxLayout(no_servers_);
  empty_column->setContentsMargins(0, 0, 0, 0);
  empty_column->setSpacing(0);
  empty_column->addWidget(placeholder(theme, QStringLiteral("Серверов пока нет."), no_servers_));
  ActionButton* retry = retry_button(model, theme, "retry", no_servers_);
  empty_column->addWidget(retry, 0, Qt::AlignHCenter);
  list_ = new ServerListView(model, theme, this);
  // The list's scroll bar sits in the margin to its right.
  list_bar_ = new MirrorScrollBar(list_->verticalScrollBar(), this);

  play_ = new QPushButton(this);
  play_->setObjectName(QStringLiteral("play"));
  play_->setFocusPolicy(Qt::TabFocus);
  play_->setAutoDefault(true);
  show_focus_ring(play_, theme.px(12));
  connect(play_, &QPushButton::clicked, &model, &LauncherModel::play);
  model.bind(play_, "play_label", [this](const QVariant& v) {
    play_->setText(v.toString());
    play_->setAccessibleName(v.toString());
  });
  model.bind(play_, "can_play", [this](const QVariant& v) {
    set_style_property(play_, "playable", v.toBool());
    play_->setCursor(v.toBool() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  });

  model.bind(loading_, "servers_loading", [this](const QVariant& v) { loading_->setVisible(v.toBool()); });
  model.bind(no_servers_, "no_servers", [this](const QVariant& v) { no_servers_->setVisible(v.toBool()); });
  model.bind(list_, "have_servers", [this](const QVariant& v) { list_->setVisible(v.toBool()); });
  const auto retries = [this, &model, head_retry, retry](const QVariant&) {
    const bool can_retry = model.value("can_retry")->value().toBool();
    retry->setVisible(can_retry);
    head_retry->setVisible(can_retry && model.value("have_servers")->value().toBool());
    lay_out();
  };
  model.bind(this, "can_retry", retries);
  model.bind(this, "have_servers", retries);

  setTabOrder(nick, head_retry);
  setTabOrder(head_retry, list_);
  setTabOrder(list_, retry);
  setTabOrder(retry, play_);
}

void PlayView::resizeEvent(QResizeEvent* event) {
  RingHost::resizeEvent(event);
  lay_out();
}

void PlayView::lay_out() {
  const int side = theme_.px(Theme::view_side);
  const int top = theme_.px(Theme::view_top);
  const int inner = width() - 2 * side;
  const int ring = theme_.px(Theme::focus_ring_offset);
  topbar_->setGeometry(side, top, inner, topbar_->sizeHint().height());
  head_->setGeometry(side, topbar_->geometry().bottom() + 1 + theme_.px(22), inner, head_->sizeHint().height());
  const int play_top = height() - top - theme_.px(Theme::play_height);
  play_->setGeometry(side, play_top, inner, theme_.px(Theme::play_height));
  const int list_top = head_->geometry().bottom() + 1 + theme_.px(10);
  const int list_height = std::max(0, play_top - theme_.px(18) - list_top);
  // The rows' focus ring needs room around them: beside them, and half the
  // gap between two rows above the first and below the last.
  const int half_gap = theme_.px(Theme::row_gap) / 2;
  list_->setGeometry(side - ring, list_top - half_gap, inner + 2 * ring, list_height + 2 * half_gap);
  list_bar_->setGeometry(side + inner + theme_.px(10) - theme_.px(Theme::scroll_bar_width), list_top,
                         theme_.px(Theme::scroll_bar_width), list_height);
  loading_->setGeometry(side, list_top, inner, loading_->sizeHint().height());
  no_servers_->setGeometry(side, list_top, inner, no_servers_->sizeHint().height());
}

}  // namespace zelvo::launcher
