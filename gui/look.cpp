/*
 * Carries the look's constants into Qt: style sheets get palette names swapped for colours, fonts
 * get the fallback family behind the named one, and plain label text becomes rich text whose emoji
 * runs sit in spans of ICON_PX pixels. The qs and u8 helpers convert UTF-8 and code-point strings
 * to and from QString, and the caption and emoji code builds on them.
 */
#include "gui/look.h"

#include <QLabel>
#include <QStringList>
#include <utility>

#include "base/text.h"

namespace deid::gui {

QString category_caption(Category category) {
  const CategoryRow& row = row_of(category);
  return qs(row.icon) + QStringLiteral(" ") + qs(row.word);
}

QString with_palette(QString sheet) {
  // A name that holds another (BTN_BG and GO_OFF_BG hold BG) comes before it.
  static constexpr std::pair<const char*, const char*> NAMES[] = {
      {"BTN_PRESSED", BTN_PRESSED},
      {"BTN_BG", BTN_BG},
      {"GO_OFF_BG", GO_OFF_BG},
      {"GO_OFF_FG", GO_OFF_FG},
      {"GO_ON_FG", GO_ON_FG},
      {"ACCENT", ACCENT},
      {"ACC2", ACC2},
      {"BROWN", BROWN},
      {"GREEN", GREEN},
      {"MUTE", MUTE},
      {"CARD", CARD},
      {"HEAD", HEAD},
      {"LINE", LINE},
      {"INK", INK},
      {"BG", BG},
  };
  // Each name is replaced everywhere in table order, so the order matters: if BG came first,
  // "BTN_BG" would become "BTN_#fbf6ec" and its own entry would no longer match.
  for (const auto& [name, value] : NAMES) sheet.replace(QLatin1String(name), QLatin1String(value));
  return sheet;
}

QFont ui_font(const char* family, int points, bool bold) {
  QFont f(QString::fromUtf8(family), points);
  f.setFamilies({QString::fromUtf8(family), QString::fromUtf8(CJK_TC_FALLBACK)});
  f.setBold(bold);
  return f;
}

namespace {
bool is_emoji(char32_t c) {
  return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2300 && c <= 0x23FF) ||
         c == 0x2139 || c == 0x25B6 || c == 0xFE0F || c == 0x200D;
}
}  // namespace

QString with_big_emoji(const QString& plain) {
  QString html;
  bool in_span = false;
  // Working on code points rather than UTF-16 units keeps a surrogate pair whole when is_emoji
  // tests it.
  for (const char32_t c : plain.toUcs4()) {
    const bool emoji = is_emoji(c);
    // There is one span per run of emoji: "A✅✅B" becomes A, then a single span holding both marks,
    // then B.
    if (emoji && !in_span) html += QStringLiteral("<span style=\"font-size:%1px\">").arg(ICON_PX);
    if (!emoji && in_span) html += QStringLiteral("</span>");
    in_span = emoji;
    const QString ch = QString::fromUcs4(&c, 1);
    html += ch == QLatin1String("\n") ? QStringLiteral("<br>") : ch.toHtmlEscaped();
  }
  if (in_span) html += QStringLiteral("</span>");
  // Runs of blanks stay as wide as in the plain text.
  return QStringLiteral("<span style=\"white-space:pre\">") + html + QStringLiteral("</span>");
}

void set_icon_text(QLabel* label, const QString& plain) {
  label->setTextFormat(Qt::RichText);
  label->setProperty("plain", plain);
  label->setText(with_big_emoji(plain));
}

// The length is passed, so the view does not need to end in a null.
QString qs(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

QString qs(std::u32string_view text) { return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())); }

std::string u8(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

}  // namespace deid::gui
