/*
 * Builds a two-choice modal card from a Texts description: a title, a centred rich-text paragraph,
 * and a row holding a primary and a secondary button. The names of its parts are derived from
 * texts.name. The model drives both sides: its variable named by texts.shown shows or hides the
 * card, and accepting or rejecting calls the given member functions of the model.
 */
#include "ui/qt/dialogs/android_prompt.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/qt/launcher_model.hpp"

namespace zelvo::launcher {

AndroidPrompt::AndroidPrompt(LauncherModel& model, const Theme& theme, const Texts& texts,
                             void (LauncherModel::*accept)(), void (LauncherModel::*decline)(), QWidget* parent)
    : ModalCard(theme, texts.name, (QString::fromLatin1(texts.name).chopped(4) + QStringLiteral("card")).toLatin1().constData(),
                420, 28, parent) {
  // The same cut gives the prefix of the parts, e.g. "perm" for "perm-title", "perm-text" and
  // "perm-actions".
  const QString prefix = QString::fromLatin1(texts.name).chopped(4);
  setAccessibleName(texts.title);
  card_layout()->addWidget(
      dialog_title((prefix + QStringLiteral("-title")).toLatin1().constData(), texts.title, "prompt-title", card()));
  card_layout()->addSpacing(theme.px(12));
  auto* text = new QLabel(card());
  text->setObjectName(prefix + QStringLiteral("-text"));
  text->setProperty("look", QStringLiteral("dialog-text"));
  text->setTextFormat(Qt::RichText);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // With fixed_line_height the paragraph gets a line height of 21 pixels, scaled by the theme;
  // otherwise the label's default spacing applies.
  const QString line_height =
      texts.fixed_line_height ? QStringLiteral(" style=\"line-height: %1px\"").arg(theme.px(21)) : QString();
  text->setText(QStringLiteral("<p align=\"center\"%1>%2</p>").arg(line_height, texts.text));
  card_layout()->addWidget(text);
  card_layout()->addSpacing(theme.px(22));

  auto* actions = new QWidget(card());
  actions->setObjectName(prefix + QStringLiteral("-actions"));
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(theme.px(12));
  // Stretches on both sides keep the pair centred whatever the card's width.
  row->addStretch(1);
  auto* yes = new ActionButton(theme, texts.accept, true, actions);
  yes->setObjectName(QString::fromLatin1(texts.accept_name));
  row->addWidget(yes);
  auto* no = new ActionButton(theme, texts.decline, false, actions);
  no->setObjectName(QString::fromLatin1(texts.decline_name));
  row->addWidget(no);
  row->addStretch(1);
  card_layout()->addWidget(actions);
  set_initial_focus(yes);

  // Clicks and the keys Enter and Escape all go through accepted and rejected, so each path
  // reaches the same member function of the model.
  connect(yes, &QPushButton::clicked, this, &ModalCard::accepted);
  connect(no, &QPushButton::clicked, this, &ModalCard::rejected);
  connect(this, &ModalCard::accepted, &model, accept);
  connect(this, &ModalCard::rejected, &model, decline);
  model.bind(this, texts.shown, [this](const QVariant& v) { setVisible(v.toBool()); });
}

}  // namespace zelvo::launcher
