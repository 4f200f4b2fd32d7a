// The window's fixed look: the palette, the category icons and the named fonts. Every
// widget of the window and its dialogs takes its colours and fonts from here, so the
// look is stated once.
#pragma once
#include <QFont>
#include <QString>

class QLabel;
#include <array>
#include <string>
#include <string_view>

#include "core/options.h"

namespace deid::gui {

// The palette (hexadecimal RGB).
inline constexpr const char* BG = "#fbf6ec";      // window and dialog background, body, footer, status line
inline constexpr const char* HEAD = "#f5ead4";    // header bar and bottom bar
inline constexpr const char* CARD = "#ffffff";    // the two cards, the checklist canvas and its rows
inline constexpr const char* LINE = "#ecd9b8";    // 1-px borders of cards, list box, entries, text box
inline constexpr const char* INK = "#4a3b2e";     // check boxes, radio buttons, manual-add label
inline constexpr const char* BROWN = "#8a5a34";   // title, headings, secondary buttons, output label
inline constexpr const char* ACCENT = "#c8763f";  // start control (active), save button
inline constexpr const char* ACC2 = "#a5602e";    // start control under the pointer, save button pressed
inline constexpr const char* MUTE = "#93826a";    // hints, status line, empty-checklist text, dialog note
inline constexpr const char* GREEN = "#5f7a3e";   // offline badge, scan button, dialog section headings

// Colours that belong to single widgets.
inline constexpr const char* BTN_BG = "#efe0c4";       // secondary buttons, settings and open-folder buttons
inline constexpr const char* BTN_PRESSED = "#e6d3ae";  // the same, while pressed
inline constexpr const char* GO_OFF_BG = "#d8cbb8";    // start control, inactive
inline constexpr const char* GO_OFF_FG = "#a89a86";
inline constexpr const char* GO_ON_FG = "#ffffff";  // "white"

// `sheet` with each palette name in it (BG, BTN_BG, GO_OFF_FG, ...) replaced by its
// colour: the style sheets are written with the names, so a colour is stated only here.
QString with_palette(QString sheet);

// A category's icon and word, as the checklist and the settings show it ("🆔 身分證"):
// both come from the category table.
QString category_caption(Category category);

// The two named families. Where one is missing, "Noto Sans CJK TC" stands behind it so
// that Chinese keeps Taiwan's glyph forms instead of the toolkit's Japanese fallback.
inline constexpr const char* JHENGHEI = "Microsoft JhengHei";
inline constexpr const char* PINGFANG = "PingFang TC";
inline constexpr const char* CJK_TC_FALLBACK = "Noto Sans CJK TC";

// The font (family, size in points, bold or not), with the fallback family behind it.
QFont ui_font(const char* family, int points, bool bold = false);

// The smallest size of an emoji or icon, in pixels: smaller ones cannot be told apart.
inline constexpr int ICON_PX = 16;
// `plain` as rich text for a label, HTML-escaped, each emoji (and the symbols used as
// icons: ✅ ⚠️ ⏹ ▶ …) at ICON_PX at least, whatever the label's font size.
QString with_big_emoji(const QString& plain);
// Sets `label` to `plain` with its emoji at ICON_PX; `plain` stays readable as the
// label's "plain" property.
void set_icon_text(QLabel* label, const QString& plain);

// UTF-8 and code-point text as Qt text, and back.
QString qs(std::string_view utf8);
QString qs(std::u32string_view text);
std::string u8(const QString& s);

}  // namespace deid::gui
