/*
 * Turns the Theme's constants into a Qt style sheet and scales lengths for fonts and widgets.
 * Theme::px rounds a device-independent length at the theme's scale without letting a non-zero
 * length become zero. The anonymous Sheet helper collects rules in call order and formats lengths
 * through px, while css writes a theme colour in style-sheet syntax. style_sheet() builds every
 * rule anew on each call: window rules are scoped below #app, and the tooltip and folder-dialog
 * rules are left unscoped.
 */
#include "ui/qt/theme.hpp"

#include <QApplication>
#include <QStringList>
#include <cmath>

namespace zelvo::launcher {

namespace {

// A colour as the style sheet writes it.
QString css(const char* hex) {
  // The hex is parsed by QColor, so a #AARRGGBB surface keeps its alpha. Opaque colours come out
  // as #rrggbb and translucent ones as rgba() with an alpha from 0 to 255; row_hover #80162031,
  // for example, gives rgba(22, 32, 49, 128).
  const QColor colour = theme_colour(hex);
  if (colour.alpha() == 255) return colour.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue())
      .arg(colour.alpha());
}

// Runs from top at the widget's top edge (y 0) to bottom at its bottom edge (y 1), with no
// horizontal change.
QString vertical_gradient(const char* top, const char* bottom) {
  return QStringLiteral("qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %1, stop: 1 %2)")
      .arg(css(top), css(bottom));
}

// Collects the rules, with lengths at the theme's scale.
class Sheet {
 public:
  explicit Sheet(const Theme& theme) : theme_(theme) {}

  // Rules are appended in call order, and where two selectors tie in specificity the later rule
  // wins; several rules in style_sheet() rely on that.
  void rule(const QString& selectors, QString body) {
    text_ += selectors + QStringLiteral(" { ") + body + QStringLiteral(" }\n");
  }
  // Every scaled length passes through here, so it shares Theme::px's rounding and never turns a
  // non-zero length into 0px.
  QString px(double dips) const { return QString::number(theme_.px(dips)) + QStringLiteral("px"); }
  QString text() const { return text_; }

 private:
  const Theme& theme_;
  QString text_;
};

}  // namespace

int Theme::px(double dips) const {
  if (dips == 0) return 0;
  const long scaled = std::lround(dips * scale);
  return static_cast<int>(scaled == 0 ? (dips > 0 ? 1 : -1) : scaled);
}

// Starts from the application font so its family stays. The size is set in pixels at this theme's
// scale, so font_note 13 at scale 0.8 becomes 10.
QFont Theme::font(int size, bool bold) const {
  QFont f = QApplication::font();
  f.setPixelSize(px(size));
  f.setBold(bold);
  return f;
}

QString Theme::style_sheet() const {
  Sheet s(*this);
  // Prefixes each comma-separated selector: "QLabel#update-size, QLabel#update-notes-text" becomes
  // "#app QLabel#update-size, #app QLabel#update-notes-text". A single selector must therefore
  // contain no comma of its own.
  const auto in = [](const QString& selectors) {
    // Every rule of the window lies below its content, so that Qt's own
    // dialogs (children of the window too) keep their own rules.
    QStringList scoped;
    for (const QString& part : selectors.split(QLatin1Char(','))) {
      scoped << QStringLiteral("#app ") + part.trimmed();
    }
    return scoped.join(QStringLiteral(", "));
  };
  // Gives a colour, a scaled font size and, if bold, a weight, each ending in a semicolon so that
  // further declarations can follow in the same rule body.
  const auto text = [&s](const char* colour, int size, bool bold = false) {
    return QStringLiteral("color: %1; font-size: %2;%3")
        .arg(css(colour), s.px(size), bold ? QStringLiteral(" font-weight: bold;") : QString());
  };

  // The page and the sidebar.
  s.rule(QStringLiteral("#launcher"),
         QStringLiteral("background: %1;").arg(vertical_gradient(page_top, page_bottom)));
  // From here on, window rules go through in(), so they reach only widgets below the object named
  // app; the #launcher rule above is not scoped.
  s.rule(in("QFrame#sidebar"), QStringLiteral("background: %1;").arg(css(sidebar)));
  s.rule(in("QFrame#sidebar-line"), QStringLiteral("background: %1; border: none;").arg(css(sidebar_line)));
  s.rule(in("QLabel#logo"), text(text_strong, font_logo, true));
  // The 1px borders are written literally and stay one pixel at every scale, unlike the radius.
  s.rule(in("QFrame#updatebox"), QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3;")
                                     .arg(css(accent_soft), css(active_border), s.px(radius)));
  s.rule(in("QLabel#update-note"), text(text_update, font_small));
  // Transparent so the update box's fill shows behind these labels.
  s.rule(in("QLabel#update-size, QLabel#update-notes-text"),
         QStringLiteral("background: transparent; %1").arg(text(text_update, font_small)));
  s.rule(in("QLabel#host-label"), text(text_muted, font_small));
  s.rule(in("QLabel#folder-problem"), text(error, font_small));
  s.rule(in("QLabel#version"), text(text_version, font_tiny));

  // Navigation entries.
  s.rule(in("QPushButton[look=\"nav\"]"),
         QStringLiteral("background: transparent; border: none; border-radius: %1; text-align: left;"
                        " padding: 0 %2; %3")
             .arg(s.px(radius), s.px(14), text(text_nav, font_nav)));
  // The hover and active selectors tie in specificity. The active rule is written later, so an
  // active entry keeps its fill and accent colour while the pointer rests on it.
  s.rule(in("QPushButton[look=\"nav\"]:hover"),
         QStringLiteral("background: %1; color: %2;").arg(css(hover_fill), css(text_bright)));
  s.rule(in("QPushButton[look=\"nav\"][active=\"true\"]"),
         QStringLiteral("background: %1; color: %2;").arg(css(active_fill), css(accent)));

  // Buttons: plain, primary, and the sizes of a few.
  s.rule(in("QPushButton[look=\"button\"]"),
         QStringLiteral("background: %1; border: none; border-radius: %2; padding: 0 %3; %4")
             .arg(css(button), s.px(radius), s.px(button_padding), text(text_bright, font_button)));
  s.rule(in("QPushButton[look=\"button\"]:hover"), QStringLiteral("background: %1;").arg(css(button_hover)));
  s.rule(in("QPushButton[look=\"primary\"]"),
         QStringLiteral("background: %1; border: none; border-radius: %2; padding: 0 %3; %4")
             .arg(css(accent), s.px(radius), s.px(button_padding), text(accent_text, font_button)));
  // An object name outweighs the look attribute, so these rules replace only the padding and font
  // size and keep the rest of their look's rule.
  s.rule(in("QPushButton#dir-choose"),
         QStringLiteral("padding: 0 %1; font-size: %2;").arg(s.px(30), s.px(font_nav)));
  s.rule(in("QPushButton#retry-head, QPushButton#repair-btn"),
         QStringLiteral("padding: 0 %1; font-size: %2;").arg(s.px(14), s.px(font_note)));
  // The server list's sort choices and refresh, small beside the search.
  s.rule(in("QPushButton[look=\"compact\"][size=\"small\"]"),
         QStringLiteral("padding: 0 %1; font-size: %2;").arg(s.px(9), s.px(font_note)));
  s.rule(in("QPushButton#refresh-servers"),
         QStringLiteral("padding: 0; font-size: %1;").arg(s.px(font_nav)));

  // Choices: large (window mode, region) and compact (font).
  s.rule(in("QPushButton[look=\"choice\"]"),
         QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3; padding: 0 %4; %5")
             .arg(css(button), css(field_border), s.px(radius), s.px(choice_padding - 1),
                  text(Theme::text, font_button)));
  // This rule's one attribute loses to the two attributes of the small-size rule above, so small
  // compact buttons keep their padding and font size despite the order. With the 1px border,
  // compact_padding - 1 and choice_padding - 1 put the text 18 and 26 from the outer edge at scale
  // 1.
  s.rule(in("QPushButton[look=\"compact\"]"),
         QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3; padding: 0 %4; %5")
             .arg(css(hover_fill), css(compact_border), s.px(radius_small), s.px(compact_padding - 1),
                  text(text_nav, font_body)));
  s.rule(in("QPushButton[look=\"choice\"]:hover, QPushButton[look=\"compact\"]:hover"),
         QStringLiteral("background: %1;").arg(css(button_hover)));
  // Written after the hover rule it ties with, so a hovered active choice keeps the active fill.
  s.rule(in("QPushButton[look=\"choice\"][active=\"true\"], QPushButton[look=\"compact\"][active=\"true\"]"),
         QStringLiteral("background: %1; border-color: %2; color: %3;")
             .arg(css(active_fill), css(active_border), css(accent)));

  // The Play button.
  s.rule(in("QPushButton#play"),
         QStringLiteral("background: %1; border: none; border-radius: %2; %3")
             .arg(css(accent), s.px(12), text(accent_text, font_title, true)));
  // Only playable buttons change on hover; an unplayable one keeps play_disabled.
  s.rule(in("QPushButton#play[playable=\"true\"]:hover"),
         QStringLiteral("background: %1;").arg(css(accent_hover)));
  s.rule(in("QPushButton#play[playable=\"false\"]"),
         QStringLiteral("background: %1; color: %2;").arg(css(play_disabled), css(text_muted)));

  // Text boxes; the focused border is wider, the padding gives way (Qt
  // keeps 2 more pixels before the text of its own).
  s.rule(in("QLineEdit"),
         QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3; padding: 0 %4;"
                        " selection-background-color: %5; selection-color: %6; %7")
             .arg(css(field), css(field_border), s.px(radius), s.px(11), css(active_border),
                  css(text_strong), text(text_strong, font_input)));
  // Border and padding add up to the same width as when unfocused, 1 + 11 = 2 + 10 at scale 1, so
  // the text does not shift on focus.
  s.rule(in("QLineEdit:focus"),
         QStringLiteral("border: 2px solid %1; padding: 0 %2;").arg(css(accent), s.px(10)));
  // The object name outweighs plain QLineEdit, so these two boxes get a smaller font and less
  // padding than the other text boxes.
  s.rule(in("QLineEdit#nick, QLineEdit#server-search"),
         QStringLiteral("font-size: %1; padding: 0 %2;").arg(s.px(font_body), s.px(9)));
  // The 2px accent border still comes from QLineEdit:focus, and only the padding changes: 1 + 9 =
  // 2 + 8 again.
  s.rule(in("QLineEdit#nick:focus, QLineEdit#server-search:focus"), QStringLiteral("padding: 0 %1;").arg(s.px(8)));

  // Texts.
  s.rule(in("QLabel[look=\"title\"]"), text(text_strong, font_page, true));
  s.rule(in("QLabel[look=\"sub\"]"), text(text_muted, font_note));
  s.rule(in("QLabel[look=\"label\"]"), text(text_label, font_small));
  s.rule(in("QLabel[look=\"note\"]"), text(text_muted, font_small));
  s.rule(in("QLabel[look=\"placeholder\"]"), text(text_muted, font_body));
  s.rule(in("QLabel[look=\"problem\"]"), text(error, font_small));
  s.rule(in("QLabel#move-note"),
         QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3; padding: %4 %5; %6")
             .arg(css(move_note), css(move_note_border), s.px(radius_small), s.px(8), s.px(10),
                  text(text_move_note, font_small)));

  // The logs view.
  s.rule(in("QFrame#logbox"), QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3;")
                                  .arg(css(log_box), css(row_border), s.px(radius)));
  // Transparent so the log box's fill and rounded border show behind the text.
  s.rule(in("QLabel#logtext"), QStringLiteral("background: transparent; %1").arg(text(text_log, font_small)));
  s.rule(in("QLabel#logstatus"), text(accent, font_note));

  // Scroll areas and lists draw no frame or background of their own.
  s.rule(in("QScrollArea, QListView, QScrollArea > QWidget > QWidget"),
         QStringLiteral("background: transparent; border: none;"));
  s.rule(in("QScrollBar:vertical"), QStringLiteral("background: transparent; width: %1; margin: 0;")
                                        .arg(s.px(scroll_bar_width)));
  s.rule(in("QScrollBar:horizontal"), QStringLiteral("background: transparent; height: %1; margin: 0;")
                                          .arg(s.px(scroll_bar_width)));
  // The radius is half the bar width, 3 at scale 1, which rounds the handle's ends fully. %3
  // appears twice and arg fills both, so the handle is at least 24 long in either direction.
  s.rule(in("QScrollBar::handle"), QStringLiteral("background: %1; border-radius: %2; min-height: %3; min-width: %3;")
                                       .arg(css(scroll_handle), s.px(scroll_bar_width / 2.0), s.px(24)));
  s.rule(in("QScrollBar::handle:hover, QScrollBar::handle:pressed"),
         QStringLiteral("background: %1;").arg(css(scroll_handle_active)));
  // Zero size removes the arrow buttons at both ends of a bar.
  s.rule(in("QScrollBar::add-line, QScrollBar::sub-line"),
         QStringLiteral("width: 0; height: 0; border: none; background: none;"));
  // The track areas beside the handle stay unpainted, leaving the bar's transparent background.
  s.rule(in("QScrollBar::add-page, QScrollBar::sub-page"), QStringLiteral("background: none;"));

  // The progress and error overlay.
  s.rule(in("QFrame#overlay"),
         QStringLiteral("background: %1;").arg(vertical_gradient(overlay_top, overlay_bottom)));
  s.rule(in("QLabel#ov-title"), text(text_strong, font_headline, true));
  // Only the colour changes; size and weight come from the rule above.
  s.rule(in("QLabel#ov-title[error=\"true\"]"), QStringLiteral("color: %1;").arg(css(error)));
  s.rule(in("QLabel#ov-detail"), text(text_label, font_note));
  s.rule(in("QLabel#ov-file"), text(text_muted, font_note));
  s.rule(in("QLabel#ov-splash"), text(text_muted, font_body));
  // The sidebar's note of a download whose overlay is hidden.
  s.rule(in("QLabel#download-badge"),
         QStringLiteral("background: %1; border-radius: %2; padding: %3 %4; %5")
             .arg(css(accent_soft), s.px(radius_small), s.px(4), s.px(10),
                  text(accent, font_small)));
  // A radius of 5 is half of bar_height, both taken at the same scale.
  s.rule(in("QProgressBar#bar-track"),
         QStringLiteral("background: %1; border: none; border-radius: %2;").arg(css(hover_fill), s.px(5)));
  // The chunk takes the same radius, so the filled part matches the track's rounded ends.
  s.rule(in("QProgressBar#bar-track::chunk"),
         QStringLiteral("background: %1; border-radius: %2;").arg(css(accent), s.px(5)));

  // Dialogs: the mask over the window and the card on it.
  s.rule(in("QWidget[look=\"mask\"]"), QStringLiteral("background: %1;").arg(css(mask)));
  s.rule(in("QFrame[look=\"card\"]"), QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3;")
                                          .arg(css(card), css(card_border), s.px(radius_card)));
  s.rule(in("QLabel[look=\"dialog-title\"]"), text(text_strong, font_title, true));
  s.rule(in("QLabel[look=\"prompt-title\"]"), text(text_strong, font_large, true));
  s.rule(in("QLabel[look=\"dialog-text\"]"), text(text_dialog, font_body));

  // Tooltips (the full text of a shortened server row).
  s.rule(QStringLiteral("QToolTip"),
         QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3; padding: %4 %5; %6")
             .arg(css(tip), css(tip_border), s.px(radius_small), s.px(5), s.px(9),
                  text(text_bright, font_note)));

  // Qt's own folder dialog, where the desktop has none, in the same colours.
  s.rule(QStringLiteral("QFileDialog, QFileDialog QWidget"),
         QStringLiteral("background: %1; color: %2; font-size: %3;").arg(css(card), css(Theme::text), s.px(font_body)));
  // Like the tooltip rule, these rules are not passed through in(), so they reach every
  // QFileDialog in the application. Their lengths are fixed pixels and do not follow the theme's
  // scale.
  s.rule(QStringLiteral("QFileDialog QLineEdit, QFileDialog QComboBox, QFileDialog QListView,"
                        " QFileDialog QTreeView"),
         QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 4px;"
                        " selection-background-color: %4; selection-color: %2;")
             .arg(css(field), css(text_strong), css(field_border), css(active_border)));
  s.rule(QStringLiteral("QFileDialog QPushButton, QFileDialog QToolButton"),
         QStringLiteral("background: %1; color: %2; border: none; border-radius: 8px; padding: 8px 18px;")
             .arg(css(button), css(text_strong)));
  s.rule(QStringLiteral("QFileDialog QPushButton:hover, QFileDialog QToolButton:hover"),
         QStringLiteral("background: %1;").arg(css(button_hover)));
  // The :default state ties with :hover in specificity and comes later, so the default button
  // keeps the accent while hovered.
  s.rule(QStringLiteral("QFileDialog QPushButton:default"),
         QStringLiteral("background: %1; color: %2;").arg(css(accent), css(accent_text)));
  // While focused, this two-pixel ring replaces the buttons' border: none and the fields' 1px
  // border, since the added pseudo-state outweighs those rules.
  s.rule(QStringLiteral("QFileDialog QPushButton:focus, QFileDialog QToolButton:focus,"
                        " QFileDialog QLineEdit:focus, QFileDialog QListView:focus, QFileDialog QTreeView:focus"),
         QStringLiteral("border: 2px solid %1;").arg(css(focus_ring)));
  s.rule(QStringLiteral("QFileDialog QHeaderView::section"),
         QStringLiteral("background: %1; color: %2; border: none; padding: 4px;").arg(css(card), css(text_label)));
  // The rules come out one per line, in the order they were written above.
  return s.text();
}

}  // namespace zelvo::launcher
