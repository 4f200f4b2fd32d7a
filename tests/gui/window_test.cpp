// The main window's frame: the 3 : 5 body at every width, the smallest size, the order
// of its bands, the start control's states, and refusing to start without a display.
#include "gui/window.h"

#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "base/error.h"
#include "gui/start_control.h"
#include "gui_fixture.h"

namespace gui_test {
namespace {

using WindowLayoutTest = WindowTest;

QColor pixel(QWidget* w, int x = 3, int y = 3) { return w->grab().toImage().pixelColor(x, y); }

TEST_F(WindowLayoutTest, CardsKeepThreeToFiveAtEveryWidth) {
  MainWindow& w = open();
  // Long content must not widen either card: a long file name, and a long checklist row.
  w.add_paths({file(std::string(120, 'x') + ".txt")});
  QString wide;
  for (int i = 0; i < 60; ++i) wide += QStringLiteral("遮");
  w.w.check_rows->addWidget(new QLabel(wide));
  w.show();
  for (const int width : {860, 940, 1200, 1900}) {
    SCOPED_TRACE(width);
    w.resize(width, 640);
    QCoreApplication::processEvents();
    const int l = w.w.left_cell->width(), r = w.w.right_cell->width();
    EXPECT_NEAR(l * 5.0 / 3.0, r, 2.0) << "left " << l << " right " << r;
    EXPECT_EQ(l + r, width - 28) << "the body's side spacing is 14 on each side";
  }
}

TEST_F(WindowLayoutTest, OpensAt940x640AndCannotShrinkBelow860x560) {
  MainWindow& w = open();
  w.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.size(), QSize(940, 640));
  EXPECT_EQ(S(w.windowTitle()), "去識別小工具 · Orvane");
  w.resize(400, 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.size(), QSize(860, 560));
  // Everything still fits: the page itself never needs more than the smallest size, so
  // on a screen this large nothing has to scroll.
  const QSize need = w.findChild<QWidget*>("content")->layout()->minimumSize();
  EXPECT_LE(need.width(), 860);
  EXPECT_LE(need.height(), 560);
}

TEST_F(WindowLayoutTest, BandsRunHeaderBodyStatusFooterBottomBar) {
  MainWindow& w = open();
  w.show();
  QCoreApplication::processEvents();
  const auto top = [&](QWidget* x) { return x->mapTo(&w, QPoint(0, 0)).y(); };
  EXPECT_LT(top(w.w.settings_btn), top(w.w.left_cell));
  EXPECT_LT(top(w.w.left_cell), top(w.w.status));
  EXPECT_LT(top(w.w.status), top(w.w.start));
  EXPECT_EQ(top(w.w.left_cell), top(w.w.right_cell));
  EXPECT_EQ(status(), "就緒");
  EXPECT_FALSE(w.w.open_btn->isEnabled()) << "the open-folder button starts disabled";
  EXPECT_EQ(S(w.w.out_label->text()), "③ 輸出資料夾：" + S(tmp / "out"));
  // The header and bottom bar are HEAD, the cards CARD, the body BG.
  const QImage shot = w.grab().toImage();
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(deid::gui::HEAD));
  EXPECT_EQ(shot.pixelColor(2, w.height() - 2), QColor(deid::gui::HEAD));
  EXPECT_EQ(shot.pixelColor(5, top(w.w.left_cell) + 20), QColor(deid::gui::BG));
  const QPoint in_card = w.w.right_cell->mapTo(&w, QPoint(w.w.right_cell->width() / 2, 4));
  EXPECT_EQ(shot.pixelColor(in_card), QColor(deid::gui::CARD));
}

TEST_F(WindowLayoutTest, StartControlActsOnPressOnlyWhileActive) {
  MainWindow& w = open();
  w.show();
  QCoreApplication::processEvents();
  deid::gui::StartControl* go = w.w.start;
  EXPECT_EQ(go->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(S(go->text()), "　開始去識別 ▶　");

  // Active: ACCENT, ACC2 under the pointer, a pointing hand.
  EXPECT_EQ(pixel(go), QColor(deid::gui::ACCENT));
  EXPECT_EQ(go->cursor().shape(), Qt::PointingHandCursor);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(go, &enter);
  EXPECT_EQ(pixel(go), QColor(deid::gui::ACC2));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(go, &leave);
  EXPECT_EQ(pixel(go), QColor(deid::gui::ACCENT));

  // A release alone or another button does nothing; the press of the first button acts
  // (with no files it shows the reminder).
  QTest::mouseRelease(go, Qt::LeftButton);
  QTest::mousePress(go, Qt::RightButton);
  EXPECT_TRUE(boxes.empty());
  QTest::mousePress(go, Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "提醒");
  EXPECT_EQ(boxes[0].text, "請先加入要處理的檔案。");

  // Inactive: the grey look, an arrow, no hover colour and no action.
  w.set_go(false);
  EXPECT_FALSE(w.state().go_state);
  EXPECT_EQ(pixel(go), QColor("#d8cbb8"));
  EXPECT_EQ(go->cursor().shape(), Qt::ArrowCursor);
  QCoreApplication::sendEvent(go, &enter);
  EXPECT_EQ(pixel(go), QColor("#d8cbb8"));
  QTest::mousePress(go, Qt::LeftButton);
  EXPECT_EQ(boxes.size(), 1u) << "an inactive start control must not act";

  w.set_go(true);
  EXPECT_EQ(pixel(go), QColor(deid::gui::ACCENT));
  EXPECT_EQ(go->cursor().shape(), Qt::PointingHandCursor);
}

// Qt ends the process when its platform cannot start; run_window must throw instead.
TEST(RunWindow, WithoutAUsableDisplayItThrowsInsteadOfAborting) {
  struct Case {
    const char* what;
    const char* platform;
    const char* display;
  };
  const Case cases[] = {
      {"no platform, no display", nullptr, nullptr},
      {"xcb with a display nobody serves", "xcb", ":987"},
      {"a platform plugin that does not exist", "nosuchplatform", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnvGuard platform("QT_QPA_PLATFORM", c.platform), display("DISPLAY", c.display),
        wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_THROW(deid::run_window({}), deid::Error);
  }
}

}  // namespace
}  // namespace gui_test
