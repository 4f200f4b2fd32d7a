// Building blocks that the window's layout, the checklist and the settings dialog share.
// Outer spacing is given by the margins of a row around each widget, with no spacing
// inside layouts, so every gap of the window reads as one number where it is built.
#pragma once
#include <QBoxLayout>
#include <QFont>
#include <QLabel>
#include <QString>

namespace deid::gui {

// Outer spacing: left, top, right, bottom.
struct Pad {
  int l = 0, t = 0, r = 0, b = 0;
};

// A new box layout (QHBoxLayout or QVBoxLayout) of `host`, or of nobody when `host` is
// null, with the margins `p` and no spacing between its items.
template <class Box>
Box* tight(QWidget* host, Pad p = {}) {
  auto* box = new Box(host);
  box->setContentsMargins(p.l, p.t, p.r, p.b);
  box->setSpacing(0);
  return box;
}

// Adds `w` to the column `col` inside a row with the outer spacing `p`. With an
// alignment the widget keeps its natural width; without one it fills the width.
void pack(QBoxLayout* col, QWidget* w, Pad p, Qt::Alignment align = {}, int stretch = 0);

// A label with the object name its style sheet rules use, in the font `f`.
QLabel* label(const QString& text, const char* name, const QFont& f);

// Gives a check box or radio button the light green fill of its box.
void tick_fill(QWidget* w);

}  // namespace deid::gui
