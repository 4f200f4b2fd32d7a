// The whole path through the window with the real scan report and batch driver: files
// of two formats, a scan, one item unticked, one name added by hand, a run, and the
// output files read back.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "gui_fixture.h"
#include "tests/formats/ooxml_builder.h"

namespace gui_test {
namespace {

using FlowTest = WindowTest;

std::string paragraph(std::string_view text) {
  return "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>";
}

bool listed(MainWindow& w, std::u32string_view term, deid::Category cat) {
  const auto& items = w.state().scan_items;
  return std::any_of(items.begin(), items.end(), [&](const deid::ScanItem& i) { return i.term == term && i.category == cat; });
}

TEST_F(FlowTest, ScanUntickAddByHandRunAndReadTheOutputs) {
  MainWindow& w = open();
  const fs::path txt = file("in/紀錄.txt", "個案王大明與母親林美華會談,電話0912-345-678。\n轉介人李志強。\n");
  const fs::path docx = tmp / "in" / "會談.docx";
  testpkg::write_docx(docx, paragraph("王大明的母親林美華到校。") + paragraph("Email:daming@example.com，阿寶也在場。"));
  w.add_paths({txt, docx});

  w.w.scan_btn->click();
  ASSERT_TRUE(wait_until([&] { return !w.state().scanning; }, std::chrono::minutes(5)));
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes.empty());
  ASSERT_TRUE(listed(w, U"王大明", deid::Category::name));
  ASSERT_TRUE(listed(w, U"林美華", deid::Category::name));
  ASSERT_TRUE(listed(w, U"0912-345-678", deid::Category::phone));
  ASSERT_TRUE(listed(w, U"daming@example.com", deid::Category::email));
  EXPECT_EQ(status().rfind("偵測到 " + std::to_string(w.state().scan_items.size()) + " 項個資", 0), 0u) << status();

  // Untick the mother's name; add a nickname that no scan finds.
  QCheckBox* mother = nullptr;
  // The checklist shows each term after a full-width space, so the match must include that space
  // to find the mother's box.
  for (QCheckBox* b : w.w.check_frame->findChildren<QCheckBox*>())
    if (S(b->text()) == "　林美華") mother = b;
  ASSERT_NE(mother, nullptr);
  mother->setChecked(false);
  // The scan must not already list the nickname, so that its masking in the output can only come
  // from the hand-added entry.
  ASSERT_FALSE(listed(w, U"阿寶", deid::Category::name));
  // The spaces around the name are dropped: the status line below names it without them.
  w.w.manual_entry->setText(" 阿寶 ");
  w.w.manual_btn->click();
  EXPECT_EQ(status(), "已加入要遮的名字：阿寶");

  w.do_process();
  // The run ends by opening exactly one box, so waiting for the first box waits for the whole run.
  ASSERT_TRUE(wait_until([&] { return !boxes.empty(); }, std::chrono::minutes(5)));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "完成") << boxes[0].text;
  const fs::path out = tmp / "out";
  EXPECT_EQ(status(), "✅ 完成 2 個 → " + S(out));

  // The unticked mother's name must survive in both outputs, while the ticked name and the
  // detected phone are masked.
  const std::string t = read_bytes(out / U8("紀錄.txt"));
  EXPECT_EQ(t.find("王大明"), std::string::npos) << t;
  EXPECT_NE(t.find("林美華"), std::string::npos) << t;
  EXPECT_EQ(t.find("0912-345-678"), std::string::npos) << t;
  EXPECT_NE(t.find("［姓名］"), std::string::npos) << t;
  // The masked text of a .docx is read back from its word/document.xml part; the nickname occurs
  // only here, so this checks the hand-added entry.
  const std::string d = testpkg::read_part(out / U8("會談.docx"), "word/document.xml");
  EXPECT_EQ(d.find("王大明"), std::string::npos) << d;
  EXPECT_NE(d.find("林美華"), std::string::npos) << d;
  EXPECT_EQ(d.find("阿寶"), std::string::npos) << d;
  EXPECT_EQ(d.find("daming@example.com"), std::string::npos) << d;
}

}  // namespace
}  // namespace gui_test
