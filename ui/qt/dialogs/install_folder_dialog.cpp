/*
 * Builds the card that asks for the install folder and keeps its wording in step with the model.
 * When the model reports a problem with the folder chosen before, the text changes from a first
 * request to asking for another folder, and the problem shows with its gap. The one button, like
 * Enter, emits accepted, which asks the model to browse for a folder. Escape emits rejected, which
 * nothing here connects, so the card stays until need_install_dir turns false.
 */
#include "ui/qt/dialogs/install_folder_dialog.hpp"

#include <QHBoxLayout>
#include <QOperatingSystemVersion>
#include <QVBoxLayout>

#include "ui/qt/launcher_model.hpp"

namespace zelvo::launcher {

InstallFolderDialog::InstallFolderDialog(LauncherModel& model, const Theme& theme, QWidget* parent)
    : ModalCard(theme, "dirmask", "dircard", 460, 30, parent) {
  const QString title_text = QStringLiteral("Куда установить игру?");
  setAccessibleName(title_text);
  card_layout()->addWidget(dialog_title("dir-title", title_text, "dialog-title", card()));
  card_layout()->addSpacing(theme.px(14));

  // The example paths follow the running system: a drive path on Windows and a home-relative one
  // elsewhere.
  const bool windows = QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows;
  const QString folder = windows ? QStringLiteral("D:\\games") : QStringLiteral("~/Games");
  const QString game = windows ? QStringLiteral("D:\\games\\ZelvoOnline") : QStringLiteral("~/Games/ZelvoOnline");
  // A path is never broken across lines: "D:" alone on one says nothing.
  const auto highlight = [](const QString& part) {
    // Each path is HTML-escaped before it is wrapped, because the label renders rich text.
    return QStringLiteral("<span style=\"color: %1; white-space: nowrap\">%2</span>")
        .arg(QLatin1String(Theme::accent), part.toHtmlEscaped());
  };
  // A fixed text of the launcher's own, with two paths in the accent colour;
  // once a folder was refused, it asks for another one.
  auto* text = new QLabel(card());
  text->setObjectName(QStringLiteral("dir-text"));
  text->setProperty("look", QStringLiteral("dialog-text"));
  text->setTextFormat(Qt::RichText);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // Captures the label pointer, the scaled line height, the helper and both paths by value, so the
  // model binding can call it after the constructor returns.
  const auto set_text = [text, line = theme.px(21), highlight, folder, game](bool again) {
    text->setText(QStringLiteral("<p align=\"center\" style=\"line-height: %1px\">%2 папку, "
                                 "куда установить Zelvo Online (нужно ~4.5 ГБ свободного места).<br><br>Например, "
                                 "если выбрать %3, игра появится в %4.</p>")
                      .arg(line)
                      .arg(again ? QStringLiteral("Выберите другую") : QStringLiteral("Перед первым запуском выберите"),
                           highlight(folder), highlight(game)));
  };
  set_text(false);
  card_layout()->addWidget(text);
  // Why the folder chosen before cannot take the game (its path is the player's).
  QLabel* problem = plain_label(QString(), "problem", card());
  problem->setObjectName(QStringLiteral("dir-problem"));
  problem->setWordWrap(true);
  problem->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // A separate fixed-height spacer, rather than layout spacing, lets the gap above the problem
  // hide together with it.
  auto* problem_gap = new QWidget(card());
  problem_gap->setFixedHeight(theme.px(14));
  card_layout()->addWidget(problem_gap);
  card_layout()->addWidget(problem);
  card_layout()->addSpacing(theme.px(24));
  // An empty problem restores the first-run wording and hides both the text and its gap. A
  // non-empty one also becomes the dialog's accessible description, so assistive technology reads
  // why the folder was refused.
  model.bind(problem, "install_dir_problem", [this, problem, problem_gap, set_text](const QVariant& v) {
    set_text(!v.toString().isEmpty());
    problem->setText(v.toString());
    problem->setVisible(!v.toString().isEmpty());
    problem_gap->setVisible(!v.toString().isEmpty());
    setAccessibleDescription(v.toString());
  });

  auto* choose = new ActionButton(theme, QStringLiteral("Выбрать папку"), true, card());
  choose->setObjectName(QStringLiteral("dir-choose"));
  choose->setFixedHeight(theme.px(46));
  auto* actions = new QWidget(card());
  actions->setObjectName(QStringLiteral("dir-actions"));
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  // Centred in a row of its own, so the button keeps its natural width instead of spanning the
  // card.
  row->addWidget(choose, 0, Qt::AlignHCenter);
  card_layout()->addWidget(actions);
  set_initial_focus(choose);

  connect(choose, &QPushButton::clicked, this, &ModalCard::accepted);
  // The click and Enter both arrive here through accepted.
  connect(this, &ModalCard::accepted, &model, &LauncherModel::browse_dir);
  model.bind(this, "need_install_dir", [this](const QVariant& v) { setVisible(v.toBool()); });
}

}  // namespace zelvo::launcher
