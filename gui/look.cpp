#include "gui/look.h"

#include <QStringList>

#include "base/text.h"

namespace deid::gui {

std::u32string_view cat_icon(std::u32string_view category) {
  for (const auto& [cat, icon] : CAT_ICON)
    if (cat == category) return icon;
  return {};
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
