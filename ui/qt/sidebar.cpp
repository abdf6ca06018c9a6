/*
 * Builds the fixed-width sidebar from top to bottom: the logo, three navigation entries, the
 * download badge, a stretching spacer, a note about the launcher's folder, the update offer and a
 * bottom line with the connection dot and version. Each changing part is bound to a model value by
 * a lambda that sets its text, its accessible name and its visibility. The model's "page" value
 * marks which entry is active. entries_ maps each page name to its NavEntry, so entry() can return
 * one by name.
 */
#include "ui/qt/sidebar.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <QVBoxLayout>

#include "ui/qt/launcher_model.hpp"

namespace zelvo::launcher {

namespace {

// "#hostdot": green when connected, red when offline, amber while connecting.
class HostDot : public QWidget {
 public:
  // The fixed size is square, so the ellipse drawn in paintEvent is a circle.
  HostDot(const Theme& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    setObjectName(QStringLiteral("hostdot"));
    setFixedSize(theme.px(Theme::host_dot), theme.px(Theme::host_dot));
  }
  void set_state(bool ok, bool bad) {
    // ok takes precedence over bad, and neither gives the pending colour. For example, ok and bad
    // both true gives accent.
    colour_ = ok ? Theme::accent : (bad ? Theme::error : Theme::pending);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // colour_ holds a Theme colour name, turned into a colour at paint time.
    painter.setBrush(theme_colour(colour_));
    painter.drawEllipse(QRectF(rect()));
  }

 private:
  Theme theme_;
  const char* colour_ = Theme::pending;
};

// The update's notes: plain text, wrapped, scrolling when long; a Tab stop
// (its keys scroll it) that reads the notes to assistive technology.
class NotesScroll : public QScrollArea {
 public:
  // The scroll area resizes its label to the viewport's width and has no horizontal scrollbar, so
  // the notes wrap instead of scrolling sideways.
  NotesScroll(const Theme& theme, QWidget* parent) : QScrollArea(parent), theme_(theme) {
    setObjectName(QStringLiteral("update-notes"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Reached by Tab only, not by a click.
    setFocusPolicy(Qt::TabFocus);
    // With no auto-filled background on the viewport, the update box's background shows through.
    viewport()->setAutoFillBackground(false);
    set_accessible_role(this, QAccessible::StaticText);
    text_ = plain_label(QString(), "", this);
    text_->setObjectName(QStringLiteral("update-notes-text"));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(text_);
    show_focus_ring(this, theme.px(Theme::radius_small));
  }
  void set_text(const QString& text) {
    text_->setText(text);
    setAccessibleDescription(text);
    // Empty notes hide the area. updateGeometry makes the layout ask sizeHint() again for the new
    // text.
    setVisible(!text.isEmpty());
    updateGeometry();
  }
  QSize sizeHint() const override {
    // As tall as the notes, up to a few lines; the rest scrolls.
    const int width = std::max(1, viewport()->width());
    // The height the wrapped notes need at the viewport's width. It is clamped at 0 because
    // heightForWidth can return -1, and capped at update_notes_height. Notes needing 300 px
    // against a smaller cap show at the cap and scroll.
    const int wanted = text_->heightForWidth(width);
    return {QScrollArea::sizeHint().width(), std::min(std::max(wanted, 0), theme_.px(Theme::update_notes_height))};
  }
  // The layout may squeeze the area, but never below 48 scaled pixels, or below the notes' own
  // height when that is shorter.
  QSize minimumSizeHint() const override { return {0, std::min(sizeHint().height(), theme_.px(48))}; }

 private:
  Theme theme_;
  QLabel* text_ = nullptr;
};

// While the overlay of a download is hidden: how it goes (Play brings it back).
QLabel* download_badge(LauncherModel& model, QWidget* parent) {
  QLabel* badge = plain_label(QString(), "", parent);
  badge->setObjectName(QStringLiteral("download-badge"));
  model.bind(badge, "download_badge", [badge](const QVariant& v) {
    badge->setText(v.toString());
    badge->setAccessibleName(QStringLiteral("Ход загрузки: ") + v.toString());
    // An empty badge value hides the badge.
    badge->setVisible(!v.toString().isEmpty());
  });
  return badge;
}

}  // namespace

Sidebar::Sidebar(LauncherModel& model, const Theme& theme, QWidget* parent) : RingHost(theme, parent) {
  setObjectName(QStringLiteral("sidebar"));
  // Fixed width, so the pages beside it take all of the window's remaining width.
  setFixedWidth(theme.px(Theme::sidebar_width));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(theme.px(Theme::sidebar_side), theme.px(Theme::sidebar_top),
                             theme.px(Theme::sidebar_side), theme.px(Theme::sidebar_top));
  column->setSpacing(0);

  // The product's own mark: the one text of the sidebar with markup.
  auto* logo = new QLabel(this);
  logo->setObjectName(QStringLiteral("logo"));
  logo->setTextFormat(Qt::RichText);
  logo->setText(QStringLiteral("ZELVO<span style=\"color: %1\">.</span>").arg(QLatin1String(Theme::accent)));
  logo->setAccessibleName(QStringLiteral("Zelvo"));
  column->addWidget(logo);
  column->addSpacing(theme.px(34));

  // These names are the keys of entries_, the suffixes of the object names and the values compared
  // against the model's "page".
  const std::pair<const char*, const char*> pages[] = {
      {"play", "Играть"}, {"settings", "Настройки"}, {"logs", "Логи"}};
  for (const auto& [page, text] : pages) {
    auto* entry = new NavEntry(theme, QString::fromUtf8(text), this);
    entry->setObjectName(QStringLiteral("nav-") + QLatin1String(page));
    entries_[QLatin1String(page)] = entry;
    column->addWidget(entry);
    column->addSpacing(theme.px(8));
  }
  // A click only asks the model for the page. The highlight follows the model's "page" value,
  // bound below, rather than the click itself.
  connect(entries_[QStringLiteral("play")], &QPushButton::clicked, &model, &LauncherModel::show_play);
  connect(entries_[QStringLiteral("settings")], &QPushButton::clicked, &model,
          &LauncherModel::show_settings_view);
  connect(entries_[QStringLiteral("logs")], &QPushButton::clicked, &model, &LauncherModel::show_logs_view);
  column->addSpacing(theme.px(4));
  column->addWidget(download_badge(model, this), 0, Qt::AlignLeft);
  model.bind(this, "page", [this](const QVariant& page) {
    for (const auto& [name, entry] : entries_) entry->set_active(name == page.toString());
  });

  auto* spacer = new QWidget(this);
  spacer->setObjectName(QStringLiteral("side-spacer"));
  // The stretch factor of 1 pushes everything after the spacer to the bottom of the sidebar.
  column->addWidget(spacer, 1);

  // A launcher that may not write into its folder: why it matters and where
  // to put it instead. A Tab stop, so a screen reader reads it.
  QLabel* folder_problem = plain_label(QString(), "", this);
  folder_problem->setObjectName(QStringLiteral("folder-problem"));
  folder_problem->setWordWrap(true);
  folder_problem->setFocusPolicy(Qt::TabFocus);
  show_focus_ring(folder_problem, theme.px(Theme::radius_small));
  column->addWidget(folder_problem);
  column->addSpacing(theme.px(12));
  model.bind(folder_problem, "launcher_dir_problem", [folder_problem](const QVariant& v) {
    folder_problem->setText(v.toString());
    folder_problem->setAccessibleName(QStringLiteral("Папка лаунчера: ") + v.toString());
    // An empty problem text hides the note, focus stop included.
    folder_problem->setVisible(!v.toString().isEmpty());
  });

  // The update offer, with its distance to the line below.
  auto* update = new QWidget(this);
  auto* update_margin = new QVBoxLayout(update);
  // The bottom margin belongs to the wrapper, so hiding the update offer also removes its gap.
  update_margin->setContentsMargins(0, 0, 0, theme.px(12));
  auto* box = new QFrame(update);
  box->setObjectName(QStringLiteral("updatebox"));
  update_margin->addWidget(box);
  auto* box_column = new QVBoxLayout(box);
  box_column->setContentsMargins(theme.px(12), theme.px(12), theme.px(12), theme.px(12));
  box_column->setSpacing(theme.px(10));
  QLabel* note = plain_label(QString(), "", box);
  note->setObjectName(QStringLiteral("update-note"));
  note->setWordWrap(true);
  box_column->addWidget(note);
  // Its size and what it brings, as update.json tells them (plain text).
  QLabel* size = plain_label(QString(), "", box);
  size->setObjectName(QStringLiteral("update-size"));
  box_column->addWidget(size);
  auto* notes = new NotesScroll(theme, box);
  box_column->addWidget(notes);
  auto* update_button = new ActionButton(theme, QStringLiteral("Обновить"), true, box);
  update_button->setObjectName(QStringLiteral("update-btn"));
  update_button->setFixedHeight(theme.px(36));
  box_column->addWidget(update_button);
  connect(update_button, &QPushButton::clicked, &model, &LauncherModel::update_launcher);
  column->addWidget(update);
  model.bind(update, "update_available", [update](const QVariant& v) { update->setVisible(v.toBool()); });
  // One version value updates three texts: the visible note and the accessible names of the button
  // and the notes.
  model.bind(update, "update_version", [note, notes, update_button](const QVariant& v) {
    note->setText(QStringLiteral("Доступно обновление ") + v.toString());
    update_button->setAccessibleName(QStringLiteral("Обновить лаунчер до версии ") + v.toString());
    notes->setAccessibleName(QStringLiteral("Что нового в версии ") + v.toString());
  });
  model.bind(size, "update_size", [size, update_button](const QVariant& v) {
    size->setText(QStringLiteral("Размер: ") + v.toString());
    size->setVisible(!v.toString().isEmpty());
    // The button's description is cleared when the size is empty, so it never reads the size
    // prefix alone.
    update_button->setAccessibleDescription(v.toString().isEmpty() ? QString() : size->text());
  });
  model.bind(notes, "update_notes", [notes](const QVariant& v) { notes->set_text(v.toString()); });

  // The line at the bottom: the CDN connection and the version.
  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("sidebottom"));
  auto* bottom_column = new QVBoxLayout(bottom);
  bottom_column->setContentsMargins(0, 0, 0, 0);
  bottom_column->setSpacing(theme.px(14));
  auto* line = new QFrame(bottom);
  line->setObjectName(QStringLiteral("sidebar-line"));
  // One device-independent pixel at every scale, not passed through theme.px.
  line->setFixedHeight(1);
  bottom_column->addWidget(line);
  auto* status = new QHBoxLayout;
  status->setSpacing(theme.px(6));
  auto* host = new QWidget(bottom);
  host->setObjectName(QStringLiteral("hoststatus"));
  auto* host_row = new QHBoxLayout(host);
  host_row->setContentsMargins(0, 0, 0, 0);
  host_row->setSpacing(theme.px(6));
  auto* dot = new HostDot(theme, host);
  host_row->addWidget(dot, 0, Qt::AlignVCenter);
  QLabel* host_label = plain_label(QString(), "", host);
  host_label->setObjectName(QStringLiteral("host-label"));
  host_row->addWidget(host_label, 1);
  status->addWidget(host, 1);
  QLabel* version = plain_label(QString(), "", bottom);
  version->setObjectName(QStringLiteral("version"));
  status->addWidget(version, 0, Qt::AlignRight | Qt::AlignVCenter);
  bottom_column->addLayout(status);
  column->addWidget(bottom);

  model.bind(host_label, "host_label", [host_label](const QVariant& v) { host_label->setText(v.toString()); });
  const auto dot_state = [&model, dot](const QVariant&) {
    // Reads both flags from the model, because this lambda is bound to two values and its argument
    // carries only the one that changed.
    dot->set_state(model.value("host_ok")->value().toBool(), model.value("host_bad")->value().toBool());
  };
  model.bind(dot, "host_ok", dot_state);
  model.bind(dot, "host_bad", dot_state);
  // The version is shown with a "v" prefix in front of the model's text.
  model.bind(version, "app_version", [version](const QVariant& v) { version->setText(QStringLiteral("v") + v.toString()); });
}

NavEntry* Sidebar::entry(const QString& page) const {
  // find rather than operator[], so an unknown page returns null without adding an entry to the
  // map.
  const auto it = entries_.find(page);
  return it == entries_.end() ? nullptr : it->second;
}

}  // namespace zelvo::launcher
