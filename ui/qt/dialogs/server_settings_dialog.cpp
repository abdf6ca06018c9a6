/*
 * Builds the per-server nickname card on ModalCard and ties each part of it to the launcher model.
 * The title, label, text box, problem line and the card's own visibility follow bound variables.
 * Typing writes the nickname back through write(). The buttons raise accepted or rejected, which
 * the model turns into save_server_settings or close_server_settings. The card hides only when the
 * model's show_server_settings turns false.
 */
#include "ui/qt/dialogs/server_settings_dialog.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/qt/launcher_model.hpp"

namespace zelvo::launcher {

ServerSettingsDialog::ServerSettingsDialog(LauncherModel& model, const Theme& theme, QWidget* parent)
    : ModalCard(theme, "ssmask", "sscard", 460, 28, parent) {
  QLabel* title = dialog_title("ss-title", QString(), "dialog-title", card());
  card_layout()->addWidget(title);
  card_layout()->addSpacing(theme.px(20));
  QLabel* label = plain_label(QString(), "label", card());
  label->setWordWrap(true);
  card_layout()->addWidget(label);
  card_layout()->addSpacing(theme.px(7));
  QLineEdit* nick = text_box(theme, "ss-nick", QString(), 20, false, card());
  card_layout()->addWidget(nick);
  QLabel* problem = plain_label(QString(), "problem", card());
  problem->setObjectName(QStringLiteral("ss-nick-problem"));
  problem->setWordWrap(true);
  card_layout()->addSpacing(theme.px(6));
  card_layout()->addWidget(problem);
  card_layout()->addSpacing(theme.px(16));
  // bind calls the lambda once now with the current value and again on every change, so the
  // problem line starts hidden when no problem is published; the same text becomes the box's
  // accessible description.
  model.bind(problem, "ss_nick_problem", [problem, nick](const QVariant& v) {
    problem->setText(v.toString());
    problem->setVisible(!v.toString().isEmpty());
    nick->setAccessibleDescription(v.toString());
  });

  auto* actions = new QWidget(card());
  actions->setObjectName(QStringLiteral("ss-actions"));
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(theme.px(12));
  row->addStretch(1);
  auto* cancel = new ActionButton(theme, QStringLiteral("Отмена"), false, actions);
  cancel->setObjectName(QStringLiteral("ss-cancel"));
  row->addWidget(cancel);
  auto* save = new ActionButton(theme, QStringLiteral("Сохранить"), true, actions);
  save->setObjectName(QStringLiteral("ss-save"));
  row->addWidget(save);
  card_layout()->addWidget(actions);
  set_initial_focus(nick);

  connect(cancel, &QPushButton::clicked, this, &ModalCard::rejected);
  connect(save, &QPushButton::clicked, this, &ModalCard::accepted);
  connect(this, &ModalCard::accepted, &model, &LauncherModel::save_server_settings);
  connect(this, &ModalCard::rejected, &model, &LauncherModel::close_server_settings);
  // textEdited fires only for the user's typing, not for setText, so the binding below never
  // writes its own update back to the model.
  connect(nick, &QLineEdit::textEdited, &model, [&model](const QString& text) { model.write("ss_nick", text); });
  model.bind(nick, "ss_nick", [nick](const QVariant& v) {
    // Comparing first keeps the caret and undo history when the published value already matches
    // what the box shows.
    if (nick->text() != v.toString()) nick->setText(v.toString());
  });
  model.bind(title, "ss_server_name", [this, title, label, nick](const QVariant& v) {
    const QString name = v.toString();
    title->setText(QStringLiteral("Настройки ") + name);
    label->setText(QStringLiteral("Перезапись ника для сервера ") + name + QLatin1Char(':'));
    nick->setAccessibleName(QStringLiteral("Ник для сервера ") + name);
    setAccessibleName(QStringLiteral("Настройки сервера ") + name);
  });
  model.bind(this, "show_server_settings", [this](const QVariant& v) { setVisible(v.toBool()); });
}

}  // namespace zelvo::launcher
