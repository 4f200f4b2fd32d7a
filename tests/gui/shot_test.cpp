// The screenshot mode on the offscreen platform: it scans its demonstration file by
// itself and saves the main window, the window with the file's preview, and the
// settings dialog, then closes.
#include <QImage>
#include <QStackedWidget>
#include <QTextBrowser>

#include "gui/shot.h"
#include "gui_fixture.h"

namespace gui_test {
namespace {

using ShotTest = WindowTest;

TEST_F(ShotTest, SavesTheMainWindowThePreviewAndTheSettings) {
  const fs::path dir = tmp / "pictures" / "new";
  EnvGuard env("DEID_SHOT_DIR", S(dir).c_str());
  MainWindow& w = open();
  w.rebuild_checklist();
  deid::gui::start_shot_if_asked(w);
  ASSERT_TRUE(fs::is_directory(dir)) << "the picture folder is made with its parents";
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "shot-settings.png") && !w.isVisible(); }, std::chrono::minutes(2)));
  const QImage main(deid::gui::qs(S(dir / "shot-main.png"))), preview(deid::gui::qs(S(dir / "shot-preview.png")));
  ASSERT_FALSE(main.isNull());
  ASSERT_FALSE(preview.isNull());
  EXPECT_EQ(main.size(), QSize(944, 644)) << "the window with a margin of 2 on every side";
  EXPECT_GT(preview.height(), main.height()) << "the preview opens below the cards";
  EXPECT_EQ(w.state().preview_shown, w.state().preview_ticket);
  EXPECT_EQ(w.w.preview_pages->currentIndex(), 0) << "the demonstration text is previewed as a text";
  EXPECT_TRUE(w.w.preview_masked->toPlainText().contains(QStringLiteral("［姓名］")));
  EXPECT_FALSE(w.w.preview_masked->toPlainText().contains(QStringLiteral("王大明")));
  EXPECT_FALSE(QImage(deid::gui::qs(S(dir / "shot-settings.png"))).isNull());
}

}  // namespace
}  // namespace gui_test
