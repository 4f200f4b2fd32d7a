// The building blocks' bodies: a row around a packed widget, a named label, the fill of a
// tick's box. Small on purpose, so each place that builds widgets still reads as the
// list of its widgets and their spacing.
#include "gui/blocks.h"

#include <QColor>
#include <QPalette>

namespace deid::gui {

void pack(QBoxLayout* col, QWidget* w, Pad p, Qt::Alignment align, int stretch) {
  auto* row = tight<QHBoxLayout>(nullptr, p);
  row->addWidget(w, 0, align);
  col->addLayout(row, stretch);
}

QLabel* label(const QString& text, const char* name, const QFont& f) {
  auto* l = new QLabel(text);
  l->setObjectName(name);
  l->setFont(f);
  return l;
}

void tick_fill(QWidget* w) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Base, QColor("#eef4e6"));
  w->setPalette(pal);
}

}  // namespace deid::gui
