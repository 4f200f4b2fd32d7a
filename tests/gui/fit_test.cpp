// The window on small and scaled screens: run once per screen (a 1440×900 screen at 100,
// 125, 150 and 200 % and a 1024×700 one, set by the offscreen platform's screen file and
// QT_SCALE_FACTOR). The window must open inside the available screen, every control must
// be reachable, and the checklist must show at least five rows, with the preview open too.
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "base/text.h"
#include "gui/start_control.h"
#include "gui_fixture.h"

namespace gui_test {
namespace {

using FitTest = WindowTest;

// The controls a user must be able to reach.
std::vector<std::pair<const char*, QWidget*>> controls(MainWindow& w) {
  return {{"settings", w.w.settings_btn}, {"help", w.w.help_btn},       {"about", w.w.about_btn},
          {"add", w.w.add_btn},           {"folder", w.w.folder_btn},   {"remove", w.w.remove_btn},
          {"clear", w.w.clear_btn},       {"file list", w.w.file_list}, {"name box", w.w.manual_entry},
          {"add name", w.w.manual_btn},   {"scan", w.w.scan_btn},       {"status", w.w.status},
          {"output", w.w.out_label},      {"start", w.w.start},         {"open", w.w.open_btn}};
}

// The rows of the checklist that are wholly in sight.
int rows_in_sight(MainWindow& w) {
  const QRect view = w.w.canvas->viewport()->rect();
  int n = 0;
  for (QCheckBox* box : w.w.check_frame->findChildren<QCheckBox*>()) {
    const QRect r(box->mapTo(w.w.canvas->viewport(), QPoint(0, 0)), box->size());
    if (view.contains(r)) ++n;
  }
  return n;
}

void check_fit(MainWindow& w, const char* when) {
  SCOPED_TRACE(when);
  const QRect avail = w.screen()->availableGeometry();
  EXPECT_TRUE(avail.contains(w.frameGeometry())) << "screen " << avail.width() << "x" << avail.height() << ", window "
                                                  << w.frameGeometry().width() << "x" << w.frameGeometry().height()
                                                  << " at " << w.frameGeometry().x() << "," << w.frameGeometry().y();
  auto* page = w.findChild<QScrollArea*>("page");
  ASSERT_NE(page, nullptr);
  for (const auto& [name, c] : controls(w)) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(c->isVisible());
    // Reachable: inside the window, or brought there by the page's scroll bars.
    page->ensureWidgetVisible(c, 0, 0);
    QCoreApplication::processEvents();
    const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
    EXPECT_TRUE(w.rect().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    EXPECT_GT(c->width(), 8);
    EXPECT_GT(c->height(), 8);
  }
  page->verticalScrollBar()->setValue(0);
  page->horizontalScrollBar()->setValue(0);
  QCoreApplication::processEvents();
  EXPECT_GE(rows_in_sight(w), 5);
}

TEST_F(FitTest, OpensInsideTheScreenWithEveryControlReachable) {
  MainWindow& w = open();
  w.add_paths({file("紀錄.txt")});
  for (int i = 0; i < 12; ++i) w.state().scan_items.push_back({deid::from_utf8("王小" + std::to_string(i)), deid::Category::name});
  w.rebuild_checklist();
  w.show();
  QCoreApplication::processEvents();
  check_fit(w, "as opened");
  w.w.preview_card->show();
  QCoreApplication::processEvents();
  check_fit(w, "with the preview open");
  // A window made as small as it goes keeps the same promises.
  w.resize(1, 1);
  QCoreApplication::processEvents();
  check_fit(w, "at its smallest");
}

}  // namespace
}  // namespace gui_test
