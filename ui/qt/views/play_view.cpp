#include "ui/qt/views/play_view.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "ui/qt/launcher_model.hpp"
#include "ui/qt/views/server_list.hpp"

namespace zelvo::launcher {

namespace {

// «Повторить»: reach the CDN and load the server list now. While an attempt
// runs it says so, dimmed, and ignores presses (it keeps the keyboard focus).
ActionButton* retry_button(LauncherModel& model, const Theme& theme, const char* name, QWidget* parent) {
  // The opacity effect starts at full so that the binding only has to change its level; presses
  // are filtered in the slot rather than by disabling the button.
  auto* button = new ActionButton(theme, QStringLiteral("Повторить"), false, parent);
  button->setObjectName(QString::fromLatin1(name));
  auto* dim = new QGraphicsOpacityEffect(button);
  dim->setOpacity(1.0);
  button->setGraphicsEffect(dim);
  QObject::connect(button, &QPushButton::clicked, &model, [&model] {
    // A press during a running attempt does nothing, so attempts never overlap from here.
    if (!model.vm().retrying) model.retry();
  });
  // The text, the accessible name and the dimming all follow "retrying" together, so a screen
  // reader hears the same state that is shown.
  model.bind(button, "retrying", [button, dim](const QVariant& v) {
    const bool retrying = v.toBool();
    button->setText(retrying ? QStringLiteral("Подключаемся...") : QStringLiteral("Повторить"));
    button->setAccessibleName(retrying ? QStringLiteral("Подключаемся к серверу загрузки")
                                       : QStringLiteral("Повторить подключение"));
    dim->setOpacity(retrying ? 0.6 : 1.0);
  });
  return button;
}

// A top-centred "placeholder" label named "empty" with 24 px margins; callers may rename it, as
// no_matches_ does.
QLabel* placeholder(const Theme& theme, const QString& text, QWidget* parent) {
  QLabel* label = plain_label(text, "placeholder", parent);
  label->setObjectName(QStringLiteral("empty"));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setContentsMargins(theme.px(24), theme.px(24), theme.px(24), theme.px(24));
  return label;
}

// The search over the server list: Down or Enter go to the list, Escape
// empties it.
class SearchBox : public QLineEdit {
  Q_OBJECT
 public:
  SearchBox(const Theme& theme, QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("server-search"));
    setAccessibleName(QStringLiteral("Поиск сервера по названию"));
    setPlaceholderText(QStringLiteral("Поиск сервера"));
    setMaxLength(64);
    setClearButtonEnabled(false);
    setFixedHeight(theme.px(Theme::head_height));
    setMinimumWidth(theme.px(Theme::search_width));
    QPalette colours = palette();
    colours.setColor(QPalette::PlaceholderText, theme_colour(Theme::text_muted));
    setPalette(colours);
  }

 signals:
  void to_list();
  void escape();

 protected:
  // Down, Return and Enter never reach QLineEdit, so the box itself does nothing with them. Escape
  // is taken only while there is text; in an empty box it goes to the default handling.
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Down:
      case Qt::Key_Return:
      case Qt::Key_Enter:
        emit to_list();
        return;
      case Qt::Key_Escape:
        if (!text().isEmpty()) {
          emit escape();
          return;
        }
        break;
      default:
        break;
    }
    QLineEdit::keyPressEvent(event);
  }
};

}  // namespace

PlayView::PlayView(LauncherModel& model, const Theme& theme, QWidget* parent)
    : RingHost(theme, parent), theme_(theme) {
  setObjectName(QStringLiteral("view-play"));

  // The welcome and the nickname box beside it; under them, what is wrong
  // with the nickname.
  topbar_ = new QWidget(this);
  topbar_->setObjectName(QStringLiteral("topbar"));
  auto* top_column = new QVBoxLayout(topbar_);
  top_column->setContentsMargins(0, 0, 0, 0);
  top_column->setSpacing(theme.px(6));
  auto* top_row = new QHBoxLayout;
  top_column->addLayout(top_row);
  top_row->setContentsMargins(0, 0, 0, 0);
  top_row->setSpacing(theme.px(16));
  auto* welcome = new QVBoxLayout;
  welcome->setSpacing(theme.px(4));
  QLabel* title = plain_label(QStringLiteral("Добро пожаловать!"), "title", topbar_);
  // An ignored horizontal policy lets the title and the line under it be cut instead of widening
  // the row, so the nickname box keeps its width in a narrow window.
  title->setMinimumWidth(0);
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  welcome->addWidget(title);
  QLabel* sub = plain_label(QStringLiteral("Выбери сервер и заходи в игру."), "sub", topbar_);
  sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  welcome->addWidget(sub);
  // Holds the two lines at the top when the nickname box is taller than they are.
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
  QLabel* nick_problem = plain_label(QString(), "problem", topbar_);
  nick_problem->setObjectName(QStringLiteral("nick-problem"));
  nick_problem->setWordWrap(true);
  nick_problem->setAlignment(Qt::AlignRight | Qt::AlignTop);
  top_column->addWidget(nick_problem);
  // textEdited fires only for the user's edits, never for setText, so the binding below does not
  // write back to the model.
  connect(nick, &QLineEdit::textEdited, &model, [&model](const QString& text) { model.write("nickname", text); });
  model.bind(nick, "nickname", [nick](const QVariant& v) {
    // Only a real change is set, so echoing the user's own text back does not reset the cursor
    // while typing.
    if (nick->text() != v.toString()) nick->setText(v.toString());
  });
  // The problem also becomes the box's accessible description; its label showing or hiding changes
  // the top bar's height, so lay_out runs again.
  model.bind(nick_problem, "nick_problem", [this, nick, nick_problem](const QVariant& v) {
    nick_problem->setText(v.toString());
    nick_problem->setVisible(!v.toString().isEmpty());
    nick->setAccessibleDescription(v.toString());
    lay_out();
  });
  // Play that the nickname stops takes the keyboard to the nickname.
  const auto play = [&model, nick] {
    model.play();
    const LauncherVM& vm = model.vm();
    const ServerEntry* entry = selected_entry(vm);
    if (!vm.nick_problem.empty() && entry && effective_nickname(vm, *entry) == vm.settings.nickname) {
      nick->setFocus(Qt::OtherFocusReason);
    }
  };
  connect(nick, &QLineEdit::returnPressed, &model, play);

  // "Серверы", the search, the order and the refresh, with «Повторить» at
  // its right while offline with a list from before.
  head_ = new QWidget(this);
  head_->setObjectName(QStringLiteral("servers-head"));
  auto* head_row = new QHBoxLayout(head_);
  head_row->setContentsMargins(0, 0, 0, 0);
  head_row->setSpacing(theme.px(10));
  head_label_ = plain_label(QStringLiteral("Серверы"), "label", head_);
  head_row->addWidget(head_label_, 0, Qt::AlignVCenter);
  auto* search = new SearchBox(theme, head_);
  head_row->addWidget(search, 1, Qt::AlignVCenter);
  // Each typed change goes to the model; the "server_search" binding sets the text only when it
  // differs.
  connect(search, &QLineEdit::textEdited, &model, &LauncherModel::search_servers);
  model.bind(search, "server_search", [search](const QVariant& v) {
    if (search->text() != v.toString()) search->setText(v.toString());
  });
  // Clears both the box and the model's search; textEdited does not fire for clear, so the model
  // is called by hand.
  connect(search, &SearchBox::escape, &model, [&model, search] {
    search->clear();
    model.search_servers(QString());
  });
  auto* sorts = new QHBoxLayout;
  sorts->setSpacing(theme.px(4));
  std::vector<ChoiceButton*> sort_buttons;
  const std::pair<const char*, const char*> orders[] = {
      {kSortByPlayers, "Игроки"}, {kSortByName, "Название"}, {kSortByPing, "Пинг"}};
  // One choice button per order id. Each binding marks its button active when "server_sort" equals
  // that id, so at most one of the three looks active.
  for (const auto& [id, text] : orders) {
    auto* button = new ChoiceButton(theme, QStringLiteral("Сортировка"), QString::fromUtf8(text), true, head_);
    button->setObjectName(QStringLiteral("sort-") + QLatin1String(id));
    button->setProperty("size", QStringLiteral("small"));
    button->setFixedHeight(theme.px(Theme::head_height));
    // Copied into each lambda, since the loop's strings do not outlive the constructor as
    // QStrings.
    const QString sort = QLatin1String(id);
    connect(button, &QPushButton::clicked, &model, [&model, sort] { model.sort_servers(sort); });
    model.bind(button, "server_sort", [button, sort](const QVariant& v) { button->set_active(v.toString() == sort); });
    sorts->addWidget(button);
    sort_buttons.push_back(button);
  }
  head_row->addLayout(sorts);
  auto* refresh = new ActionButton(theme, QStringLiteral("⟳"), false, head_);
  refresh->setObjectName(QStringLiteral("refresh-servers"));
  refresh->setAccessibleName(QStringLiteral("Обновить список серверов"));
  refresh->setToolTip(QStringLiteral("Обновить список серверов и пинг"));
  // A square as tall as the head row.
  refresh->setFixedSize(theme.px(Theme::head_height), theme.px(Theme::head_height));
  connect(refresh, &QPushButton::clicked, &model, &LauncherModel::refresh);
  head_row->addWidget(refresh, 0, Qt::AlignVCenter);
  // A second retry button in the head; it and the one under "no servers" each bind "retrying" on
  // their own.
  ActionButton* head_retry = retry_button(model, theme, "retry-head", head_);
  head_retry->setFixedHeight(theme.px(Theme::head_height));
  head_row->addWidget(head_retry, 0, Qt::AlignVCenter);

  // The list, or what stands in for it.
  loading_ = placeholder(theme, QStringLiteral("Загружаем список серверов..."), this);
  // The text and a retry button, held at the top of the list's room by the stretch.
  no_servers_ = new QWidget(this);
  auto* empty_column = new QVBoxLayout(no_servers_);
  empty_column->setContentsMargins(0, 0, 0, 0);
  empty_column->setSpacing(0);
  empty_column->addWidget(placeholder(theme, QStringLiteral("Серверов пока нет."), no_servers_));
  ActionButton* retry = retry_button(model, theme, "retry", no_servers_);
  empty_column->addWidget(retry, 0, Qt::AlignHCenter);
  empty_column->addStretch(1);
  // Its text is written by the matches lambda below.
  no_matches_ = placeholder(theme, QString(), this);
  no_matches_->setObjectName(QStringLiteral("no-matches"));
  no_matches_->setWordWrap(true);
  list_ = new ServerListView(model, theme, this);
  // Down or Enter in the search: to the selected row, else the first.
  connect(search, &SearchBox::to_list, this, [this] {
    if (list_->model()->rowCount() == 0) return;
    list_->focus_row(std::max(0, list_->selected_row()));
  });
  // The list's scroll bar sits in the margin to its right.
  list_bar_ = new MirrorScrollBar(list_->verticalScrollBar(), this);

  play_ = new QPushButton(this);
  play_->setObjectName(QStringLiteral("play"));
  play_->setFocusPolicy(Qt::TabFocus);
  // Lets Enter press Play while it has the focus.
  play_->setAutoDefault(true);
  show_focus_ring(play_, theme.px(12));
  connect(play_, &QPushButton::clicked, &model, play);
  // The label comes whole from the model, and it is also read out as the accessible name.
  model.bind(play_, "play_label", [this](const QVariant& v) {
    play_->setText(v.toString());
    play_->setAccessibleName(v.toString());
  });
  // "playable" restyles the button and sets the cursor; presses reach the play lambda either way.
  model.bind(play_, "can_play", [this](const QVariant& v) {
    set_style_property(play_, "playable", v.toBool());
    play_->setCursor(v.toBool() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  });

  model.bind(loading_, "servers_loading", [this](const QVariant& v) { loading_->setVisible(v.toBool()); });
  model.bind(no_servers_, "no_servers", [this](const QVariant& v) { no_servers_->setVisible(v.toBool()); });
  model.bind(list_, "have_servers", [this](const QVariant& v) { list_->setVisible(v.toBool()); });
  // Bound to two values, because the text uses the search and the visibility uses "no_matches";
  // both are read from the model, never from the passed value. A search for "dm" gives «По запросу
  // «dm» серверов нет.»
  const auto matches = [this, &model](const QVariant&) {
    no_matches_->setText(QStringLiteral("По запросу «") + model.value("server_search")->value().toString() +
                         QStringLiteral("» серверов нет."));
    no_matches_->setVisible(model.value("no_matches")->value().toBool());
  };
  model.bind(no_matches_, "no_matches", matches);
  model.bind(no_matches_, "server_search", matches);
  // The retry under "no servers" shows whenever a retry is possible; the head's one only when a
  // list from before is also shown. The head's width changes, so lay_out runs again.
  const auto retries = [this, &model, head_retry, retry](const QVariant&) {
    const bool can_retry = model.value("can_retry")->value().toBool();
    retry->setVisible(can_retry);
    head_retry->setVisible(can_retry && model.value("have_servers")->value().toBool());
    lay_out();
  };
  model.bind(this, "can_retry", retries);
  model.bind(this, "have_servers", retries);

  // Tab order: nickname, search, the three sorts, refresh, head retry, list, retry, Play; Qt's Tab
  // skips the hidden ones.
  setTabOrder(nick, search);
  QWidget* before = search;
  for (ChoiceButton* button : sort_buttons) {
    setTabOrder(before, button);
    before = button;
  }
  setTabOrder(before, refresh);
  setTabOrder(refresh, head_retry);
  setTabOrder(head_retry, list_);
  setTabOrder(list_, retry);
  setTabOrder(retry, play_);
}

void PlayView::resizeEvent(QResizeEvent* event) {
  RingHost::resizeEvent(event);
  lay_out();
}

void PlayView::lay_out() {
  // Bound values arrive while the view is still being built.
  if (!play_) return;
  // Places the top bar at the top, the head 16 px under it and Play at the bottom, and fills the
  // rest with the list, 10 px under the head and 18 px above Play. QRect::bottom is top + height −
  // 1, hence the + 1. At a scale of one, a height of 600, a top margin of 24 and a Play height of
  // 48 give play_top = 528; with the head ending at 120, list_top = 131 and list_height = 528 − 18
  // − 131 = 379.
  const int side = theme_.px(Theme::view_side);
  const int top = theme_.px(Theme::view_top);
  const int inner = width() - 2 * side;
  const int ring = theme_.px(Theme::focus_ring_offset);
  topbar_->setGeometry(side, top, inner, topbar_->sizeHint().height());
  head_->setGeometry(side, topbar_->geometry().bottom() + 1 + theme_.px(16), inner, head_->sizeHint().height());
  const int play_top = height() - top - theme_.px(Theme::play_height);
  play_->setGeometry(side, play_top, inner, theme_.px(Theme::play_height));
  const int list_top = head_->geometry().bottom() + 1 + theme_.px(10);
  // Clamped at 0 so that a very short window never gives a negative height.
  const int list_height = std::max(0, play_top - theme_.px(18) - list_top);
  // The rows' focus ring needs room around them: beside them, and half the
  // gap between two rows above the first and below the last.
  const int half_gap = theme_.px(Theme::row_gap) / 2;
  list_->setGeometry(side - ring, list_top - half_gap, inner + 2 * ring, list_height + 2 * half_gap);
  // The bar's right edge lies 10 px right of the content, inside the side margin: x = side + inner
  // + 10 − bar width.
  list_bar_->setGeometry(side + inner + theme_.px(10) - theme_.px(Theme::scroll_bar_width), list_top,
                         theme_.px(Theme::scroll_bar_width), list_height);
  loading_->setGeometry(side, list_top, inner, loading_->sizeHint().height());
  // The whole list's room, the text and the button at its top: a face taller
  // than the one the hint was taken with (Tahoma) still fits.
  no_servers_->setGeometry(side, list_top, inner, std::max(list_height, no_servers_->sizeHint().height()));
  // The text wraps, so its height is taken for the content width.
  no_matches_->setGeometry(side, list_top, inner, no_matches_->heightForWidth(inner));
  // "Серверы" gives way to the search where the row is short of room.
  head_label_->show();
  const QLineEdit* search = head_->findChild<QLineEdit*>();
  // The head's full width hint with the search counted at its minimum width rather than its
  // preferred one; the label hides when even that exceeds the content width.
  const int wanted = head_->layout()->sizeHint().width() - search->sizeHint().width() + search->minimumWidth();
  head_label_->setVisible(wanted <= inner);
}

}  // namespace zelvo::launcher

#include "play_view.moc"
