#include "gui/look.h"

#include <QStringList>
#include <utility>

#include "base/text.h"

namespace deid::gui {

std::u32string_view cat_icon(std::u32string_view category) {
  for (const auto& [cat, icon] : CAT_ICON)
    if (cat == category) return icon;
  return {};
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
  for (const auto& [name, value] : NAMES) sheet.replace(QLatin1String(name), QLatin1String(value));
  return sheet;
}

QFont ui_font(const char* family, int points, bool bold) {
  QFont f(QString::fromUtf8(family), points);
  f.setFamilies({QString::fromUtf8(family), QString::fromUtf8(CJK_TC_FALLBACK)});
  f.setBold(bold);
  return f;
}

QString qs(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

QString qs(std::u32string_view text) { return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())); }

std::string u8(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

}  // namespace deid::gui
