#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace zelvo::launcher {

// The launcher's look in one place: every colour, text size and dimension of
// the window, and the style sheet built from them. Sizes are device-
// independent pixels at scale 1; a window with less room than the minimum
// size builds its widgets from a theme scaled down (px() multiplies).
struct Theme {
  // --- colours ------------------------------------------------------------
  // Brand and states.
  static constexpr const char* accent = "#4be3a7";
  static constexpr const char* accent_hover = "#5ff0b6";
  static constexpr const char* accent_text = "#06140d";
  static constexpr const char* accent_soft = "#14271f";    // selected row, update box, online badge
  static constexpr const char* active_fill = "#18352b";    // active navigation and choice
  static constexpr const char* active_border = "#2a5f47";
  static constexpr const char* error = "#e25563";
  static constexpr const char* pending = "#f0b132";        // host dot while connecting
  static constexpr const char* focus_ring = "#7cf0c4";     // keyboard focus around a control
  static constexpr const char* favourite = "#f0c54b";      // the star of a favourite server
  // Texts.
  static constexpr const char* text_strong = "#ffffff";
  static constexpr const char* text_bright = "#e6ecf7";
  static constexpr const char* text = "#c7d0e0";
  static constexpr const char* text_nav = "#9aa6bd";
  static constexpr const char* text_dialog = "#9aa6c0";
  static constexpr const char* text_log = "#9fb0c9";
  static constexpr const char* text_update = "#9fe9c8";
  static constexpr const char* text_gear = "#8b97af";
  static constexpr const char* text_nick = "#7f8aa3";
  static constexpr const char* text_label = "#7a86a0";
  static constexpr const char* text_address = "#6b7790";
  static constexpr const char* text_muted = "#5e6b82";
  static constexpr const char* text_separator = "#566078";
  static constexpr const char* text_version = "#3b4660";
  static constexpr const char* text_move_note = "#d8b25a";
  static constexpr const char* text_offline = "#9aa6bd";
  // Surfaces (#AARRGGBB where translucent).
  static constexpr const char* page = "#0c0f17";
  static constexpr const char* page_top = "#141a28";
  static constexpr const char* page_bottom = "#0a0d14";
  static constexpr const char* sidebar = "#10141f";
  static constexpr const char* sidebar_line = "#1c2433";
  static constexpr const char* hover_fill = "#1a2233";     // navigation hover, compact choice, bar track
  static constexpr const char* button = "#1d2536";
  static constexpr const char* button_hover = "#28324a";
  static constexpr const char* field = "#161c2b";
  static constexpr const char* field_border = "#232c41";
  static constexpr const char* compact_border = "#2a3348";
  static constexpr const char* row = "#131a28";
  static constexpr const char* row_border = "#1d2536";
  static constexpr const char* row_hover = "#80162031";
  static constexpr const char* row_hover_border = "#2b3a5e";  // also the checkbox's border
  static constexpr const char* checkbox_hover_border = "#3a4d76";
  static constexpr const char* badge_off = "#1a2030";
  static constexpr const char* badge_offline = "#1d2536";  // enabled server that does not answer
  static constexpr const char* gear_hover = "#1f2a40";
  static constexpr const char* play_disabled = "#233042";
  static constexpr const char* log_box = "#0b101b";
  static constexpr const char* overlay_top = "#0f1626";
  static constexpr const char* overlay_bottom = "#070a12";
  static constexpr const char* mask = "#ee060912";
  static constexpr const char* card = "#121a2b";
  static constexpr const char* card_border = "#232f47";
  static constexpr const char* move_note = "#221d10";
  static constexpr const char* move_note_border = "#3d331a";
  static constexpr const char* tip = "#1a2233";
  static constexpr const char* tip_border = "#2b3a5e";
  static constexpr const char* scroll_handle = "#2b3a5e";
  static constexpr const char* scroll_handle_active = "#3a4d76";

  // --- text sizes -----------------------------------------------------------
  static constexpr int font_tiny = 11;      // version
  static constexpr int font_small = 12;     // labels, notes, host line, log
  static constexpr int font_note = 13;      // sub-titles, row details, overlay detail
  static constexpr int font_body = 14;      // placeholders, dialog texts, compact choices
  static constexpr int font_button = 15;    // buttons, choices, checkbox labels
  static constexpr int font_nav = 16;       // navigation, server names
  static constexpr int font_input = 17;     // text boxes, the gear
  static constexpr int font_large = 19;     // Android dialog titles, the checkbox tick
  static constexpr int font_title = 20;     // dialog titles, the Play button
  static constexpr int font_headline = 22;  // overlay title
  static constexpr int font_page = 26;      // view titles
  static constexpr int font_logo = 30;

  // --- dimensions -----------------------------------------------------------
  static constexpr int window_width = 980;
  static constexpr int window_height = 640;
  // The smallest size at which every view still fits; a screen with less
  // room shows the window at a smaller scale instead.
  static constexpr int minimum_width = 800;
  static constexpr int minimum_height = 520;
  static constexpr int sidebar_width = 230;
  static constexpr int sidebar_side = 18;
  static constexpr int sidebar_top = 26;
  static constexpr int view_side = 36;      // the views' margins in the main column
  static constexpr int view_top = 30;
  static constexpr int radius = 10;
  static constexpr int radius_small = 8;
  static constexpr int radius_card = 14;
  static constexpr int button_height = 42;
  static constexpr int button_padding = 22;
  static constexpr int field_height = 44;
  static constexpr int nick_width = 140;
  static constexpr int nick_height = 36;
  static constexpr int nav_padding = 12;   // above and below a navigation entry's text
  static constexpr int choice_height = 40;
  static constexpr int choice_padding = 26;
  static constexpr int compact_height = 36;
  static constexpr int compact_padding = 18;
  static constexpr int play_height = 56;
  static constexpr int row_height = 48;
  static constexpr int row_gap = 6;        // between two server rows, room for the focus ring
  static constexpr int gear_size = 30;
  static constexpr int bar_width = 460;
  static constexpr int bar_height = 10;
  static constexpr int checkbox_size = 24;
  static constexpr int host_dot = 9;
  static constexpr int update_notes_height = 96;  // the update's notes scroll beyond it
  static constexpr int search_width = 120;         // the narrowest the server search gets
  static constexpr int head_height = 30;           // search, sort and refresh above the list
  // A ping below the first is green, below the second amber, else red.
  static constexpr int ping_good_ms = 80;
  static constexpr int ping_fair_ms = 150;
  // The focus ring: 2 wide, 1 away from the control.
  static constexpr int focus_ring_width = 2;
  static constexpr int focus_ring_offset = 3;
  static constexpr int scroll_bar_width = 6;

  double scale = 1.0;

  // A dimension at this theme's scale.
  int px(double dips) const;
  // The application font at a size of the table above.
  QFont font(int size, bool bold = false) const;
  // The whole application's style sheet: the launcher window (its widgets
  // below the object named "app"), tooltips, and Qt's own folder dialog.
  QString style_sheet() const;
};

inline QColor theme_colour(const char* hex) { return QColor(QLatin1String(hex)); }

}  // namespace zelvo::launcher
