// The checklist in the right card. Scanning and the check rows arrive with the scan;
// until then scan_items stays empty, so drawing shows only the empty-checklist text and
// the scan button and "＋ 加入" do nothing.
#include <QLabel>
#include <QLayoutItem>
#include <QVBoxLayout>

#include "gui/look.h"
#include "gui/main_window.h"

namespace deid::gui {

void MainWindow::rebuild_checklist() {
  while (QLayoutItem* item = w.check_rows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (st_.scan_items.empty()) {
    auto* empty = new QLabel(QStringLiteral("（尚未偵測到個資，或還沒掃描）"));
    empty->setObjectName("empty");
    empty->setFont(ui_font(JHENGHEI, 10));
    auto* row = new QWidget;
    auto* lay = new QVBoxLayout(row);
    lay->setContentsMargins(0, 6, 0, 6);
    lay->addWidget(empty, 0, Qt::AlignLeft);
    w.check_rows->addWidget(row);
  }
}

void MainWindow::do_scan() {}

void MainWindow::add_manual() {}

}  // namespace deid::gui
