/*
 * Builds the settings page as a scroll area whose content widget holds one column of settings,
 * each a labelled group of choice buttons, check boxes, a folder field or a repair button. Widgets
 * reach the launcher model two ways: signal connections carry user actions to it, and model.bind
 * carries its values back into the widgets. Choice buttons come from `choices`, which wires each
 * click to a setter and binds its active state to a selection variable; rows that must wrap use
 * FlowRow, which places its items itself. The content's size is kept by fit_content, rerun through
 * queued calls after layout requests and on resize, while a focusChanged handler scrolls the
 * focused control into view and a mirror scroll bar sits over the right margin.
 */
#include "ui/qt/views/settings_view.hpp"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <functional>
#include <vector>

#include "ui/qt/launcher_model.hpp"

namespace zelvo::launcher {

namespace {

// id is what is raised to the model and compared with the bound variable; text is the button's
// caption.
struct Choice {
  const char* id;
  const char* text;
};

// Lays its buttons out left to right, wrapping onto the next line.
class FlowRow : public QWidget {
 public:
  // With height-for-width set, a parent layout asks heightForWidth and gives the row more lines as
  // it narrows.
  FlowRow(int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void add(QWidget* item) { items_.push_back(item); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(width, false); }
  QSize sizeHint() const override {
    int width = 0;
    // All items on one line, plus one trailing spacing: two 100-wide items with spacing 8 give a
    // width of 216.
    for (const QWidget* item : items_) width += size_of(item).width() + spacing_;
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override {
    int width = 0;
    // The widest single item: at that width each item sits on its own line.
    for (const QWidget* item : items_) width = std::max(width, size_of(item).width());
    return {width, heightForWidth(width)};
  }

 protected:
  // Children are placed only here; heightForWidth and the size hints only measure, with apply
  // false.
  void resizeEvent(QResizeEvent*) override { arrange(width(), true); }

 private:
  // An item's size as a layout would give it: its hint within its limits.
  static QSize size_of(const QWidget* item) {
    // For example a hint of 50x20 with a minimum of 60x0 and no maximum gives 60x20.
    return item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
  }
  // The height the items take at width; places them when apply is set.
  int arrange(int width, bool apply) const {
    int x = 0;
    int y = 0;
    int line = 0;
    for (QWidget* item : items_) {
      const QSize size = size_of(item);
      // x > 0 keeps an item wider than the row on the line it starts, so it overflows instead of
      // leaving an empty line before it. At width 200 with spacing 8, items of width 90 land at x
      // 0 and 98; the third would end at 286, so it wraps to x 0, one line height plus 8 lower.
      if (x > 0 && x + size.width() > width) {
        x = 0;
        y += line + spacing_;
        line = 0;
      }
      if (apply) item->setGeometry(x, y, size.width(), size.height());
      x += size.width() + spacing_;
      line = std::max(line, size.height());
    }
    // The bottom of the last line; with no items this is 0.
    return y + line;
  }

  int spacing_;
  std::vector<QWidget*> items_;
};

// One setting: its parts one below the other, and the gap to the next.
QVBoxLayout* add_setting(QVBoxLayout* column, QWidget* parent, const char* name, int gap) {
  // The object name is the setting's own name; the bottom margin is the gap to the next setting,
  // so a gap of 0 leaves none.
  auto* setting = new QWidget(parent);
  setting->setObjectName(QString::fromLatin1(name));
  auto* layout = new QVBoxLayout(setting);
  layout->setContentsMargins(0, 0, 0, gap);
  layout->setSpacing(0);
  column->addWidget(setting);
  return layout;
}

void add_label(const Theme& theme, QVBoxLayout* setting, const QString& text) {
  // The parent of the setting's layout is the setting widget made by add_setting, so the label
  // belongs to it.
  setting->addWidget(plain_label(text, "label", setting->parentWidget()));
  setting->addSpacing(theme.px(7));
}

// ".path-note": a wrapped explanatory line under a setting.
QLabel* add_note(const Theme& theme, QVBoxLayout* setting, const QString& text) {
  // Returned so that callers can fill the text later from the model, as the folder and cache
  // settings do.
  QLabel* note = plain_label(text, "note", setting->parentWidget());
  note->setWordWrap(true);
  setting->addWidget(note);
  setting->addSpacing(theme.px(12));
  return note;
}

// The buttons of an exclusive choice bound to a variable of the model;
// pressing one raises its id.
std::vector<ChoiceButton*> choices(LauncherModel& model, const Theme& theme, QWidget* parent,
                                   const char* variable, const char* prefix, const QString& group,
                                   std::initializer_list<Choice> options, bool compact,
                                   const std::function<void(const QString&)>& raise) {
  std::vector<ChoiceButton*> buttons;
  for (const Choice& option : options) {
    auto* button = new ChoiceButton(theme, group, QString::fromUtf8(option.text), compact, parent);
    const QString id = QString::fromLatin1(option.id);
    // Without a prefix the button keeps no object name of its own.
    if (prefix) button->setObjectName(QString::fromLatin1(prefix) + id);
    // The model is the connection's context, so the click stops raising once the model is gone.
    QObject::connect(button, &QPushButton::clicked, &model, [raise, id] { raise(id); });
    // Exactly one button is active when the variable holds one of the ids; the buttons do not
    // track each other, the model's single value does.
    model.bind(button, variable, [button, id](const QVariant& v) { button->set_active(v.toString() == id); });
    buttons.push_back(button);
  }
  return buttons;
}

QHBoxLayout* choice_row(const Theme& theme, const std::vector<ChoiceButton*>& buttons) {
  auto* row = new QHBoxLayout;
  row->setSpacing(theme.px(10));
  for (ChoiceButton* button : buttons) row->addWidget(button);
  // The stretch keeps the buttons at their own width, packed to the left.
  row->addStretch(1);
  return row;
}

// The bandwidth limit: its presets, for all downloads together.
void add_download_limit(LauncherModel& model, const Theme& theme, QVBoxLayout* column,
                        QWidget* content, int gap) {
  QVBoxLayout* limit = add_setting(column, content, "setting-download-limit", gap);
  add_label(theme, limit, QStringLiteral("Ограничение скорости загрузки"));
  // A FlowRow rather than choice_row, so the five presets wrap when the view is narrow.
  auto* limits = new FlowRow(theme.px(8), limit->parentWidget());
  for (ChoiceButton* button :
       choices(model, theme, limits, "download_limit_sel", "limit-",
               QStringLiteral("Ограничение скорости загрузки"),
               {{"0", "Без ограничения"}, {"1024", "1 МБ/с"}, {"3072", "3 МБ/с"},
                {"5120", "5 МБ/с"}, {"10240", "10 МБ/с"}},
               true, [&model](const QString& id) { model.set_download_limit(id); })) {
    // The ids are handed to set_download_limit as strings, "0" for no limit.
    limits->add(button);
  }
  limit->addWidget(limits);
  limit->addSpacing(theme.px(16));
  add_note(theme, limit,
           QStringLiteral("Для всех загрузок вместе: игра и обновление лаунчера. Меняется сразу, "
                          "даже во время загрузки."));
}

}  // namespace

SettingsView::SettingsView(LauncherModel& model, const Theme& theme, QWidget* parent)
    : QScrollArea(parent), theme_(theme) {
  setObjectName(QStringLiteral("view-settings"));
  // Its controls take the keyboard, not the view itself.
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  // Both bars are hidden; the vertical one still scrolls and is shown through the MirrorScrollBar
  // made after the content.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Not filled, so what lies behind the view shows through the viewport.
  viewport()->setAutoFillBackground(false);

  auto* content = new RingHost(theme, this);
  content->setObjectName(QStringLiteral("settings-content"));
  auto* column = new QVBoxLayout(content);
  // A little tighter at the bottom than the other views, so that at the
  // default size every setting shows without scrolling.
  column->setContentsMargins(theme.px(Theme::view_side), theme.px(Theme::view_top), theme.px(Theme::view_side),
                             theme.px(12));
  column->setSpacing(0);
  column->addWidget(plain_label(QStringLiteral("Настройки"), "title", content));
  column->addSpacing(theme.px(4));
  // The gap between one setting and the next, used for all settings but the last.
  const int gap = theme.px(18);

  // The game folder: typed, or chosen in the system's folder dialog.
  QVBoxLayout* folder = add_setting(column, content, "setting-game-dir", gap);
  add_label(theme, folder, QStringLiteral("Папка с игрой"));
  auto* folder_row = new QHBoxLayout;
  folder_row->setSpacing(theme.px(10));
  QLineEdit* game_dir =
      text_box(theme, "game-dir", QStringLiteral("Папка с игрой"), 32767, false, folder->parentWidget());
  folder_row->addWidget(game_dir, 1);
  auto* browse = new ActionButton(theme, QStringLiteral("Обзор"), false, folder->parentWidget());
  browse->setObjectName(QStringLiteral("browse-btn"));
  browse->setAccessibleName(QStringLiteral("Обзор: выбрать папку с игрой"));
  browse->setFixedHeight(theme.px(Theme::field_height));
  folder_row->addWidget(browse);
  folder->addLayout(folder_row);
  folder->addSpacing(theme.px(8));
  QLabel* target = add_note(theme, folder, QString());
  // textEdited comes only from the user, not from setText, so the bind below does not write back
  // into the model.
  connect(game_dir, &QLineEdit::textEdited, &model, [&model](const QString& text) { model.write("game_dir", text); });
  connect(browse, &QPushButton::clicked, &model, &LauncherModel::browse_dir);
  // Shown as the system writes paths (backslashes on Windows); the launcher
  // takes either separator back.
  model.bind(game_dir, "game_dir", [game_dir, target](const QVariant& v) {
    const QString shown = QDir::toNativeSeparators(v.toString());
    // Compared in native form, so a value that differs only in separators leaves the text, and the
    // cursor in it, alone while typing.
    if (QDir::toNativeSeparators(game_dir->text()) != shown) game_dir->setText(shown);
    target->setText(QStringLiteral("Игра будет установлена в: ") + shown);
  });
  // Typing shows in the note at once, before the model takes it.
  connect(game_dir, &QLineEdit::textEdited, target, [target](const QString& text) {
    target->setText(QStringLiteral("Игра будет установлена в: ") + QDir::toNativeSeparators(text));
  });
  QWidget* folder_setting = folder->parentWidget();
  // The whole folder setting, label and note included, follows show_game_dir.
  model.bind(folder_setting, "show_game_dir", [folder_setting](const QVariant& v) { folder_setting->setVisible(v.toBool()); });

  QVBoxLayout* window_mode = add_setting(column, content, "setting-window-mode", gap);
  add_label(theme, window_mode, QStringLiteral("Режим экрана"));
  window_mode->addLayout(choice_row(
      theme, choices(model, theme, window_mode->parentWidget(), "window_mode_sel", "wm-",
                     QStringLiteral("Режим экрана"),
                     {{"windowed", "Окно"}, {"borderless", "Без рамки"}, {"fullscreen", "Полный экран"}}, false,
                     [&model](const QString& id) { model.set_window_mode(id); })));
  window_mode->addSpacing(theme.px(8));
  add_note(theme, window_mode,
           QStringLiteral("В режимах «Окно» и «Без рамки» игру можно свернуть без подвисаний, а Alt+Enter "
                          "переключает между ними прямо в игре. Размер окна берётся из разрешения, выбранного "
                          "в настройках самой игры. Применится после следующего запуска игры."));
  QWidget* window_mode_setting = window_mode->parentWidget();
  // Shown only off Android, the reverse of the three settings bound at the end.
  model.bind(window_mode_setting, "is_android",
             [window_mode_setting](const QVariant& v) { window_mode_setting->setVisible(!v.toBool()); });

  QVBoxLayout* font = add_setting(column, content, "setting-font", gap);
  add_label(theme, font, QStringLiteral("Шрифт в игре"));
  auto* fonts = new FlowRow(theme.px(8), font->parentWidget());
  for (ChoiceButton* button :
       choices(model, theme, fonts, "font_sel", "font-", QStringLiteral("Шрифт в игре"),
               {{"default", "Встроенный"}, {"segoe_ui", "Segoe UI"}, {"arial", "Arial"}, {"tahoma", "Tahoma"},
                {"verdana", "Verdana"}, {"roboto", "Roboto"}},
               true, [&model](const QString& id) { model.set_font(id); })) {
    fonts->add(button);
  }
  font->addWidget(fonts);
  font->addSpacing(theme.px(16));
  add_note(theme, font,
           QStringLiteral("Влияет только на интерфейс в игре (чат, диалоги). Лаунчер не меняется. Применится "
                          "после следующего запуска игры."));

  QVBoxLayout* keyboard = add_setting(column, content, "setting-keyboard", gap);
  add_label(theme, keyboard, QStringLiteral("Клавиатура в игре"));
  keyboard->addLayout(choice_row(
      theme, choices(model, theme, keyboard->parentWidget(), "kb_sel", nullptr, QStringLiteral("Клавиатура в игре"),
                     {{"modern", "Современная"}, {"classic", "Классическая"}, {"system", "Системная"}}, false,
                     [&model](const QString& id) { model.set_keyboard(id); })));
  keyboard->addSpacing(theme.px(8));
  add_note(theme, keyboard,
           QStringLiteral("Для чата и диалогов в игре. «Современная» и «Классическая» — встроенные клавиатуры "
                          "Zelvo. «Системная» — клавиатура Android (Gboard, SwiftKey и т.д.). Применится после "
                          "следующего запуска. В игре можно быстро переключить через /kb."));
  auto* pick_keyboard =
      new ActionButton(theme, QStringLiteral("Выбрать клавиатуру Android"), false, keyboard->parentWidget());
  keyboard->addWidget(pick_keyboard, 0, Qt::AlignLeft);
  connect(pick_keyboard, &QPushButton::clicked, &model, &LauncherModel::pick_android_keyboard);
  // Bound to the same variable as the keyboard choices, so the picker appears only while "system"
  // is chosen.
  model.bind(pick_keyboard, "kb_sel",
             [pick_keyboard](const QVariant& v) { pick_keyboard->setVisible(v.toString() == QLatin1String("system")); });

  add_download_limit(model, theme, column, content, gap);

  QVBoxLayout* region = add_setting(column, content, "setting-region", gap);
  add_label(theme, region, QStringLiteral("Регион загрузки (CDN)"));
  region->addLayout(choice_row(
      theme, choices(model, theme, region->parentWidget(), "region_sel", "region-",
                     QStringLiteral("Регион загрузки"), {{"auto", "Авто"}, {"ru", "RU"}, {"eu", "EU"}}, false,
                     [&model](const QString& id) { model.set_region(id); })));
  region->addSpacing(theme.px(8));
  add_note(theme, region,
           QStringLiteral("Авто — лаунчер сам выберет самый быстрый сервер. Выберите RU или EU, чтобы всегда "
                          "качать через нужный регион."));

  QVBoxLayout* cache = add_setting(column, content, "setting-cache", gap);
  add_label(theme, cache, QStringLiteral("Где хранить кэш игры"));
  auto* cache_in_root = new CheckBox(theme, QStringLiteral("Кэш в корне телефона"), cache->parentWidget());
  cache->addWidget(cache_in_root);
  cache->addSpacing(theme.px(16));
  QLabel* cache_note = add_note(theme, cache, QString());
  QLabel* move_note = plain_label(QString(), "", cache->parentWidget());
  move_note->setObjectName(QStringLiteral("move-note"));
  move_note->setWordWrap(true);
  cache->addWidget(move_note);
  // The box's checked state follows cache_in_root in the model.
  model.bind(cache_in_root, "cache_in_root", [cache_in_root](const QVariant& v) { cache_in_root->setChecked(v.toBool()); });
  model.bind(cache_note, "cache_note", [cache_note](const QVariant& v) { cache_note->setText(v.toString()); });
  model.bind(move_note, "cache_move_note", [move_note](const QVariant& v) {
    move_note->setText(v.toString());
    // Hidden while empty, so it takes no room.
    move_note->setVisible(!v.toString().isEmpty());
  });

  QVBoxLayout* fullscreen = add_setting(column, content, "setting-fullscreen", gap);
  fullscreen->addWidget(new CheckBox(theme, QStringLiteral("Полноэкранный режим"), fullscreen->parentWidget()));
  fullscreen->addSpacing(theme.px(16));
  add_note(theme, fullscreen,
           QStringLiteral("Лаунчер всегда в полноэкранном режиме. Эта настройка относится только к игре: при "
                          "включении она займёт всю ширину экрана, включая область под «чёлкой». Применится после "
                          "следующего запуска."));
  // The keyboard, cache and fullscreen settings show only while is_android is true.
  for (QWidget* android : {keyboard->parentWidget(), cache->parentWidget(), fullscreen->parentWidget()}) {
    model.bind(android, "is_android", [android](const QVariant& v) { android->setVisible(v.toBool()); });
  }

  // The last setting: no gap, the column's own bottom margin follows.
  QVBoxLayout* restore = add_setting(column, content, "setting-restore", 0);
  // The repair beside the option it overrides, small; a narrower window puts it
  // on the next line.
  auto* restore_row = new FlowRow(theme.px(12), restore->parentWidget());
  auto* restore_files =
      new CheckBox(theme, QStringLiteral("Восстанавливать поврежденные файлы"), restore_row);
  restore_files->setObjectName(QStringLiteral("restore-files"));
  restore_row->add(restore_files);
  auto* repair =
      new ActionButton(theme, QStringLiteral("Проверить и восстановить файлы"), false, restore_row);
  repair->setObjectName(QStringLiteral("repair-btn"));
  repair->setAccessibleName(QStringLiteral("Проверить и восстановить файлы игры"));
  restore_row->add(repair);
  restore->addWidget(restore_row);
  QLabel* repair_report = plain_label(QString(), "note", restore->parentWidget());
  repair_report->setObjectName(QStringLiteral("repair-report"));
  repair_report->setWordWrap(true);
  // Only while shown: a hidden label takes no room.
  repair_report->setContentsMargins(0, theme.px(8), 0, 0);
  restore->addWidget(repair_report);
  connect(repair, &QPushButton::clicked, &model, &LauncherModel::repair_files);
  // The button is enabled only while can_repair is true.
  model.bind(repair, "can_repair", [repair](const QVariant& v) { repair->setEnabled(v.toBool()); });
  model.bind(repair_report, "repair_report", [this, repair_report](const QVariant& v) {
    repair_report->setText(v.toString());
    repair_report->setVisible(!v.toString().isEmpty());
    // An empty report only hides the label; there is nothing to scroll to.
    if (v.toString().isEmpty()) return;
    // What the repair found comes into sight once the view has made room for it.
    QMetaObject::invokeMethod(
        this,
        [this, repair_report] {
          fit_content();
          content_->layout()->activate();
          ensureWidgetVisible(repair_report, 0, theme_.px(12));
        },
        Qt::QueuedConnection);
  });
  // Each toggle by the user writes restore_files into the model.
  connect(restore_files, &QAbstractButton::toggled, &model,
          [&model](bool checked) { model.write("restore_files", checked); });
  model.bind(restore_files, "restore_files", [restore_files](const QVariant& v) {
    // Signals are blocked while the model's value is set, so setChecked does not raise toggled and
    // write the same value back.
    const QSignalBlocker quiet(restore_files);
    restore_files->setChecked(v.toBool());
  });
  // When the view is taller than the settings, the stretch keeps them at the top.
  column->addStretch(1);
  setWidget(content);
  content_ = content;
  // The filter catches the content's layout requests, see eventFilter.
  content->installEventFilter(this);

  bar_ = new MirrorScrollBar(verticalScrollBar(), this);
  // The keyboard's control is always in sight, whole (with its focus ring).
  connect(qApp, &QApplication::focusChanged, this, [this, content](QWidget*, QWidget* now) {
    if (!now || !content->isAncestorOf(now)) return;
    // The margin leaves room for the focus ring above and below the control.
    const int margin = theme_.px(8);
    const int top = now->mapTo(content, QPoint(0, 0)).y() - margin;
    const int bottom = top + now->height() + 2 * margin;
    QScrollBar* scroll = verticalScrollBar();
    // Scrolls up to the top edge, or down just enough for the bottom edge. With a viewport 400
    // high at value 100, a 30-high control at y 520 gives top 512 and bottom 558; 558 exceeds 500,
    // so the value becomes 158.
    if (top < scroll->value()) {
      scroll->setValue(top);
    } else if (bottom > scroll->value() + viewport()->height()) {
      scroll->setValue(bottom - viewport()->height());
    }
  });
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::LayoutRequest) {
    // Queued so fit_content runs after the layout request has been handled, when heightForWidth
    // reflects the new content.
    QMetaObject::invokeMethod(this, &SettingsView::fit_content, Qt::QueuedConnection);
  }
  return QScrollArea::eventFilter(watched, event);
}

void SettingsView::fit_content() {
  // As wide as the view and as high as the settings need at that width (a
  // layout's minimum height counts wrapped notes at their narrowest).
  const int width = viewport()->width();
  // With a viewport of 600x400, content needing 700 at width 600 becomes 600x700 and scrolls;
  // content needing 300 is stretched to 400, so the stretch fills the rest.
  content_->resize(width, std::max(viewport()->height(), content_->heightForWidth(width)));
}

void SettingsView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // The content follows the viewport's new width, which changes how high the wrapped notes and
  // rows need to be.
  fit_content();
  const int top = theme_.px(Theme::view_top);
  // The bar is centred in the right side margin, x at width minus half the margin minus half the
  // bar, and runs from the top margin to 12 px above the bottom.
  bar_->setGeometry(width() - theme_.px(Theme::view_side) / 2 - theme_.px(Theme::scroll_bar_width) / 2, top,
                    theme_.px(Theme::scroll_bar_width), height() - top - theme_.px(12));
  // Raised so that the bar stays above the viewport and the content.
  bar_->raise();
}

}  // namespace zelvo::launcher
