// See before you mask: the preview of a selected file (the run's own plan and masker,
// off the UI thread, nothing written) and the places of a selected checklist item.
#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextBrowser>
#include <future>

#include "base/error.h"
#include "base/text.h"
#include "gui_fixture.h"

namespace gui_test {
namespace {

using deid::ScanItem;

class PreviewTest : public WindowTest {
 protected:
  // Selects row `row` and waits until its preview is shown.
  void preview(MainWindow& w, int row) {
    w.w.file_list->setCurrentRow(row);
    ASSERT_TRUE(wait_until([&] { return w.state().preview_shown == w.state().preview_ticket; }));
  }
  std::string original() const { return S(win->w.preview_original->toPlainText()); }
  std::string masked() const { return S(win->w.preview_masked->toPlainText()); }
};

// The masked side is the run's output, with the ticks and settings as they stand; each
// hit is marked in its category's colour on both sides; no file is written.
TEST_F(PreviewTest, SelectedFileShowsItsMaskedTextBesideTheOriginal) {
  const std::string text = "個案王小明與母親會談，電話0912-345-678。";
  MainWindow& w = open();
  w.show();
  w.add_paths({file("紀錄.txt", text)});
  scan_all();
  w.w.manual_entry->setText(QStringLiteral("王小明"));
  w.add_manual();
  EXPECT_FALSE(w.w.preview_card->isVisible());
  preview(w, 0);
  EXPECT_TRUE(w.w.preview_card->isVisible());
  EXPECT_EQ(w.w.preview_pages->currentIndex(), 0);
  EXPECT_EQ(original(), text);
  EXPECT_EQ(masked(), "個案［姓名］與母親會談，電話［電話］。");
  const QString html = w.w.preview_masked->toHtml();
  EXPECT_TRUE(html.contains(QStringLiteral("#f6d3c4"))) << "names in their colour";
  EXPECT_TRUE(html.contains(QStringLiteral("#d6ecc9"))) << "phones in theirs";
  EXPECT_TRUE(w.w.preview_original->toHtml().contains(QStringLiteral("#f6d3c4")));

  // The preview follows the checklist and the settings: unticked, the name stays.
  // Clicking the row again shows the change.
  w.state().item_vars.find({U"王小明", deid::Category::name})->ticked = false;
  w.state().settings.style = deid::MaskStyle::block;
  const QRect row = w.w.file_list->visualItemRect(w.w.file_list->item(0));
  QTest::mouseClick(w.w.file_list->viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_TRUE(wait_until([&] { return w.state().preview_shown == w.state().preview_ticket; }));
  EXPECT_EQ(masked(), "個案王小明與母親會談，電話████████████。");
  // A file added after the scan is shown as the run will mask it: detected as the
  // command line detects, whatever the ticks of the confirmed files say.
  w.add_paths({file("後來的.txt", text)});
  preview(w, 1);
  EXPECT_EQ(masked().find("王小明"), std::string::npos) << masked();
  EXPECT_FALSE(fs::exists(tmp / "out")) << "a preview writes no output";
  EXPECT_EQ(boxes.size(), 0u);
}

// The preview runs on its own thread: the window stays live while it works, and when
// another file is selected meanwhile, only the later preview is shown.
TEST_F(PreviewTest, OnlyTheLatestPreviewIsShownAndTheWindowStaysLive) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  hooks.preview = [gate](const fs::path& p, const deid::Terms& terms, const deid::Options& options) {
    if (p.filename() == "slow.txt") gate.wait();
    return deid::preview_file(p, terms, options);
  };
  MainWindow& w = open();
  w.show();
  w.add_paths({file("slow.txt", "慢的檔案"), file("fast.txt", "快的檔案")});
  w.w.file_list->setCurrentRow(0);
  EXPECT_EQ(S(w.w.preview_note->toPlainText()), "預覽產生中…");
  w.w.manual_entry->setText(QStringLiteral("林小華"));
  w.add_manual();  // the window answers while the preview waits
  w.w.file_list->setCurrentRow(1);
  ASSERT_TRUE(wait_until([&] { return w.state().preview_shown == w.state().preview_ticket; }));
  EXPECT_EQ(original(), "快的檔案");
  release.set_value();
  const std::shared_ptr<std::atomic<int>> workers = w.state().workers;
  ASSERT_TRUE(wait_until([&] { return workers->load() == 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(original(), "快的檔案") << "the earlier preview came last and was dropped";
}

// A picture or PDF is shown as its masked pages, one under the other, scaled to the
// card's width.
TEST_F(PreviewTest, PicturesAreShownAsTheirMaskedPages) {
  const auto png = [](QColor colour, int w, int h) {
    QImage im(w, h, QImage::Format_RGB32);
    im.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    im.save(&buffer, "PNG");
    return bytes.toStdString();
  };
  hooks.preview = [&](const fs::path&, const deid::Terms&, const deid::Options&) {
    deid::FilePreview p;
    p.pictures = true;
    p.pages = {png(Qt::black, 400, 600), png(Qt::white, 400, 600)};
    return p;
  };
  MainWindow& w = open();
  w.show();
  w.add_paths({file("掃描.pdf", "%PDF")});
  preview(w, 0);
  EXPECT_EQ(w.w.preview_pages->currentIndex(), 1);
  const QPixmap shown = w.w.preview_pictures->pixmap();
  ASSERT_FALSE(shown.isNull());
  EXPECT_LE(shown.width(), w.w.preview_pages->width());
  EXPECT_NEAR(shown.height(), 2 * shown.width() * 600 / 400 + 16, 4) << "both pages, one under the other";
  const QImage im = shown.toImage();
  EXPECT_EQ(im.pixelColor(shown.width() / 2, shown.height() / 4), QColor(Qt::black));
  EXPECT_EQ(im.pixelColor(shown.width() / 2, shown.height() * 3 / 4), QColor(Qt::white));
}

TEST_F(PreviewTest, AFileThatCannotBeReadSaysWhy) {
  MainWindow& w = open();
  w.show();
  const fs::path p = file("壞.txt", "x");
  w.add_paths({p});
  fs::remove(p);
  preview(w, 0);
  EXPECT_EQ(w.w.preview_pages->currentIndex(), 2);
  EXPECT_EQ(S(w.w.preview_note->toPlainText()).rfind("無法預覽：", 0), 0u) << S(w.w.preview_note->toPlainText());
}

// A selected checklist item shows every place it occurs, with the file's name and the
// sentence around it. Pressing the item's text selects it without changing its tick;
// pressing its tick box ticks.
TEST_F(PreviewTest, SelectedItemShowsEveryPlaceItOccurs) {
  std::map<std::string, std::string> texts = {
      {"a.txt", "第一句沒有。個案王小明今天來會談。王小明的母親也來了！"},
      {"b.txt", "轉介單：王小明。"},
  };
  hooks.scan = [&](const fs::path& p, const std::atomic<bool>&) {
    deid::PathScan s;
    s.items = {{U"王小明", deid::Category::name}};
    s.texts.push_back({p, deid::from_utf8(texts[S(p.filename())])});
    return s;
  };
  MainWindow& w = open();
  w.show();
  w.add_paths({file("a.txt"), file("b.txt")});
  w.do_scan();
  ASSERT_TRUE(wait_until([&] { return !w.state().scanning; }));
  QCoreApplication::processEvents();
  QCheckBox* box = w.w.check_frame->findChild<QCheckBox*>("item");
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
  EXPECT_TRUE(box->isChecked()) << "the text selects, it does not untick";
  EXPECT_EQ(box->objectName(), "itemselected");
  EXPECT_EQ(S(w.w.preview_title->text()), "👀 「王小明」出現在 3 處");
  EXPECT_EQ(S(w.w.preview_note->toPlainText()),
            "a.txt　個案王小明今天來會談。\n"
            "a.txt　王小明的母親也來了！\n"
            "b.txt　轉介單：王小明。");
  QStyleOptionButton opt;
  opt.initFrom(box);
  const QRect tick = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
  ASSERT_TRUE(tick.isValid());
  QTest::mouseClick(box, Qt::LeftButton, {}, tick.center());
  EXPECT_FALSE(box->isChecked()) << "the tick box still ticks";
  EXPECT_FALSE(w.state().item_vars.find({U"王小明", deid::Category::name})->ticked);

  // A name added by hand that no scanned text holds says so.
  w.show_occurrences({U"陳美玲", deid::Category::name});
  EXPECT_EQ(S(w.w.preview_title->text()), "👀 「陳美玲」出現在 0 處");
}

// A long sentence is cut around the hit, with "…" where it was cut.
TEST_F(PreviewTest, LongSentencesAreCutAroundTheHit) {
  const std::string before(60, 'a'), after(60, 'b');
  hooks.scan = [&](const fs::path& p, const std::atomic<bool>&) {
    deid::PathScan s;
    s.items = {{U"王小明", deid::Category::name}};
    s.texts.push_back({p, deid::from_utf8(before + "王小明" + after)});
    return s;
  };
  MainWindow& w = open();
  w.add_paths({file("a.txt")});
  w.do_scan();
  ASSERT_TRUE(wait_until([&] { return !w.state().scanning; }));
  w.show_occurrences({U"王小明", deid::Category::name});
  EXPECT_EQ(S(w.w.preview_note->toPlainText()), "a.txt　…" + std::string(40, 'a') + "王小明" + std::string(40, 'b') + "…");
}

}  // namespace
}  // namespace gui_test
