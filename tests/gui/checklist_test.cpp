// The checklist: drawing by category with cut terms, manual additions, and scans through
// a scripted scan report (items or failures per file name), with the merge of their
// findings and their status texts and warning box.
#include <QCheckBox>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <atomic>
#include <future>
#include <map>
#include <stdexcept>

#include "base/error.h"
#include "base/text.h"
#include "gui_fixture.h"

namespace gui_test {
namespace {

using deid::ScanItem;

// What the checklist shows, row by row: "# heading", "[x] text" / "[ ] text", or the
// empty text as it is.
std::vector<std::string> checklist(MainWindow& w) {
  std::vector<std::string> out;
  for (int i = 0; i < w.w.check_rows->count(); ++i) {
    QWidget* row = w.w.check_rows->itemAt(i)->widget();
    if (auto* box = row->findChild<QCheckBox*>()) {
      out.push_back(std::string(box->isChecked() ? "[x]" : "[ ]") + S(box->text()));
    } else if (auto* l = row->findChild<QLabel*>()) {
      const QVariant plain = l->property("plain");
      out.push_back((l->objectName() == "empty" ? "" : "# ") + S(plain.isValid() ? plain.toString() : l->text()));
    }
  }
  return out;
}

QCheckBox* box_of(MainWindow& w, const std::string& text) {
  for (QCheckBox* b : w.w.check_frame->findChildren<QCheckBox*>())
    if (S(b->text()) == "　" + text) return b;
  return nullptr;
}

std::shared_ptr<deid::gui::CheckMark> mark(bool ticked) {
  return std::make_shared<deid::gui::CheckMark>(deid::gui::CheckMark{ticked});
}

const std::string EMPTY = "（尚未偵測到個資，或還沒掃描）";
const std::string FOUND_TAIL = " 項個資 —— 請勾選確認、或手動補漏，再按「開始去識別」";

// A scan report scripted per file name: the items to return, or a failure to throw.
class ChecklistTest : public WindowTest {
 protected:
  std::map<std::string, std::vector<ScanItem>> report;
  std::map<std::string, std::function<void()>> failing;
  std::map<std::string, std::string> texts;  // file name → the text its scan read
  std::atomic<int> scans{0};
  std::shared_future<void> gate;  // when valid, every scan call waits for it
  std::string status_at_box;

  void SetUp() override {
    WindowTest::SetUp();
    hooks.scan = [this](const fs::path& p, const std::atomic<bool>&) {
      ++scans;
      if (gate.valid()) gate.wait();
      const std::string name = S(p.filename());
      if (auto f = failing.find(name); f != failing.end()) f->second();
      deid::PathScan found{report[name], {}};
      if (auto t = texts.find(name); t != texts.end()) found.texts.push_back({p, deid::from_utf8(t->second)});
      return found;
    };
    hooks.show_box = [this](BoxKind k, const QString& title, const QString& text) {
      status_at_box = status();
      boxes.push_back({k, S(title), S(text)});
    };
  }

  void scan_and_wait(MainWindow& w) {
    w.do_scan();
    ASSERT_TRUE(w.state().scanning);
    ASSERT_TRUE(wait_until([&] { return !w.state().scanning; }));
    QCoreApplication::processEvents();
  }
};

TEST_F(ChecklistTest, DrawsGroupsInCategoryOrderWithMarksAndCutTerms) {
  MainWindow& w = open();
  auto& st = w.state();
  w.rebuild_checklist();
  EXPECT_EQ(checklist(w), std::vector<std::string>{EMPTY});

  const std::u32string t40(40, U'甲'), t41 = std::u32string(38, U'乙') + U"丙丁戊";
  st.item_vars.set({U"陳美玲", deid::Category::name}, mark(false));  // an earlier mark is shown as it is
  st.scan_items = {{U"台北市信義路", deid::Category::address}, {U"王小明", deid::Category::name}, {U"0912-345-678", deid::Category::phone},
                   {t41, deid::Category::name},          {U"陳美玲", deid::Category::name}, {U"王小明", deid::Category::address},
                   {t40, deid::Category::email}};
  w.rebuild_checklist();
  const std::vector<std::string> expected = {
      "# 🙍 姓名（3）",
      "[x]　王小明",
      "[x]　" + deid::to_utf8(std::u32string(38, U'乙')) + "…",
      "[ ]　陳美玲",
      "# 📞 電話（1）",
      "[x]　0912-345-678",
      "# 📧 Email（1）",
      "[x]　" + deid::to_utf8(t40),
      "# 🏠 地址（2）",
      "[x]　台北市信義路",
      "[x]　王小明",
  };
  EXPECT_EQ(checklist(w), expected);

  // New marks are created in drawing order: category by category, list order inside.
  std::vector<std::u32string> order;
  for (const auto& [item, m] : st.item_vars.entries()) order.push_back(item.term + U"/" + std::u32string(deid::row_of(item.category).word));
  const std::vector<std::u32string> expected_order = {U"陳美玲/姓名", U"王小明/姓名",        t41 + U"/姓名",
                                                      U"0912-345-678/電話", t40 + U"/Email", U"台北市信義路/地址",
                                                      U"王小明/地址"};
  EXPECT_EQ(order, expected_order);

  // A box changes only its own mark; a redraw keeps it.
  QCheckBox* addr = nullptr;
  for (QCheckBox* b : w.w.check_frame->findChildren<QCheckBox*>())
    if (S(b->text()) == "　王小明" && !addr) addr = b;  // the first: the name
  ASSERT_NE(addr, nullptr);
  addr->setChecked(false);
  EXPECT_FALSE(st.item_vars.find({U"王小明", deid::Category::name})->ticked);
  EXPECT_TRUE(st.item_vars.find({U"王小明", deid::Category::address})->ticked);
  w.rebuild_checklist();
  EXPECT_EQ(checklist(w)[1], "[ ]　王小明");
  EXPECT_EQ(checklist(w)[10], "[x]　王小明");
}

TEST_F(ChecklistTest, ManualAdditions) {
  struct Case {
    std::string name, typed;
    std::vector<std::string> rows;  // the checklist after the addition
    std::string entry, status;      // the entry and the status line after it
  };
  // Listed before each case: 王小明 (name, unticked) and 陳美玲 (address).
  const std::vector<Case> cases = {
      {"blank only", " \t　 ", {"# 🙍 姓名（1）", "[ ]　王小明", "# 🏠 地址（1）", "[x]　陳美玲"}, " \t　 ", "就緒"},
      {"new name goes last",
       "  林大同 ",
       {"# 🙍 姓名（2）", "[ ]　王小明", "[x]　林大同", "# 🏠 地址（1）", "[x]　陳美玲"},
       "",
       "已加入要遮的名字：林大同"},
      {"listed name unchanged",
       "王小明",
       {"# 🙍 姓名（1）", "[ ]　王小明", "# 🏠 地址（1）", "[x]　陳美玲"},
       "",
       "已加入要遮的名字：王小明"},
      {"listed under another category",
       "陳美玲",
       {"# 🙍 姓名（2）", "[ ]　王小明", "[x]　陳美玲", "# 🏠 地址（1）", "[x]　陳美玲"},
       "",
       "已加入要遮的名字：陳美玲"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainWindow& w = open();
    auto& st = w.state();
    st.scan_items = {{U"王小明", deid::Category::name}, {U"陳美玲", deid::Category::address}};
    st.item_vars.set(st.scan_items[0], mark(false));
    w.rebuild_checklist();
    w.w.manual_entry->setText(QString::fromStdString(c.typed));
    w.w.manual_btn->click();
    EXPECT_EQ(checklist(w), c.rows);
    EXPECT_EQ(S(w.w.manual_entry->text()), c.entry);
    EXPECT_EQ(status(), c.status);
  }
}

TEST_F(ChecklistTest, ScanNeedsFilesAndRunsOnceAtATime) {
  MainWindow& w = open();
  w.w.scan_btn->click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::info);
  EXPECT_EQ(boxes[0].title, "提醒");
  EXPECT_EQ(boxes[0].text, "請先加入要處理的檔案。");
  EXPECT_FALSE(w.state().scanning);
  EXPECT_EQ(status(), "就緒");

  std::promise<void> open_gate;
  gate = open_gate.get_future().share();
  report["a.txt"] = {{U"王小明", deid::Category::name}};
  w.add_paths({file("a.txt")});
  w.w.scan_btn->click();
  EXPECT_TRUE(w.state().scanning);
  EXPECT_FALSE(w.state().go_state);
  EXPECT_TRUE(w.w.scan_btn->isEnabled());
  EXPECT_EQ(status(), "掃描偵測中…(第一次掃描要載入中文詞庫,約需幾秒)");
  EXPECT_EQ(w.state().workers->load(), 1) << "run_window must know that a scan still works";
  w.w.scan_btn->click();  // does nothing while the first scan works
  ASSERT_TRUE(wait_until([&] { return scans.load() == 1 && status() == "掃描偵測中…(1/1) a.txt"; }));
  open_gate.set_value();
  ASSERT_TRUE(wait_until([&] { return !w.state().scanning; }));
  EXPECT_TRUE(wait_until([&] { return w.state().workers->load() == 0; }));
  EXPECT_EQ(scans.load(), 1);
  EXPECT_TRUE(w.state().go_state);
  EXPECT_EQ(status(), "偵測到 1" + FOUND_TAIL);
  EXPECT_EQ(boxes.size(), 1u);
}

// One window through several scans: marks survive, unticked items leave and come back.
TEST_F(ChecklistTest, MergeKeepsMarksAcrossScans) {
  MainWindow& w = open();
  auto& st = w.state();
  const fs::path a = file("a.txt"), b = file("b.txt");
  report["a.txt"] = {{U"王小明", deid::Category::name}, {U"0912-345-678", deid::Category::phone}, {U"王小明", deid::Category::address}};
  report["b.txt"] = {{U"陳美玲", deid::Category::name}, {U"王小明", deid::Category::name}, {U"林大同", deid::Category::name}};
  w.add_paths({a, b});
  scan_and_wait(w);
  EXPECT_EQ(status(), "偵測到 5" + FOUND_TAIL);
  EXPECT_EQ(checklist(w), (std::vector<std::string>{"# 🙍 姓名（3）", "[x]　王小明", "[x]　陳美玲", "[x]　林大同",
                                                    "# 📞 電話（1）", "[x]　0912-345-678", "# 🏠 地址（1）",
                                                    "[x]　王小明"}));

  // Untick a name of each file; add one by hand.
  box_of(w, "陳美玲")->setChecked(false);
  box_of(w, "0912-345-678")->setChecked(false);
  w.w.manual_entry->setText("張三");
  w.add_manual();

  // Same files: the unticked items stay, unticked; the manual one follows the findings.
  scan_and_wait(w);
  EXPECT_EQ(checklist(w), (std::vector<std::string>{"# 🙍 姓名（4）", "[x]　王小明", "[ ]　陳美玲", "[x]　林大同",
                                                    "[x]　張三", "# 📞 電話（1）", "[ ]　0912-345-678",
                                                    "# 🏠 地址（1）", "[x]　王小明"}));
  EXPECT_EQ(status(), "偵測到 5" + FOUND_TAIL) << "kept items are not counted";

  // b removed: its unticked name leaves, its ticked one stays after the findings.
  w.state().files = {a};
  scan_and_wait(w);
  const std::vector<ScanItem> after_remove = {{U"王小明", deid::Category::name}, {U"0912-345-678", deid::Category::phone}, {U"王小明", deid::Category::address},
                                              {U"林大同", deid::Category::name}, {U"張三", deid::Category::name}};
  EXPECT_EQ(st.scan_items, after_remove);
  EXPECT_EQ(status(), "偵測到 3" + FOUND_TAIL);
  ASSERT_NE(st.item_vars.find({U"陳美玲", deid::Category::name}), nullptr);

  // b back: its name returns with its old, unticked mark.
  w.add_paths({b});
  scan_and_wait(w);
  EXPECT_EQ(checklist(w), (std::vector<std::string>{"# 🙍 姓名（4）", "[x]　王小明", "[ ]　陳美玲", "[x]　林大同",
                                                    "[x]　張三", "# 📞 電話（1）", "[ ]　0912-345-678",
                                                    "# 🏠 地址（1）", "[x]　王小明"}));

}

TEST_F(ChecklistTest, ManualAdditionDuringAScanIsMerged) {
  MainWindow& w = open();
  std::promise<void> open_gate;
  gate = open_gate.get_future().share();
  report["a.txt"] = {{U"王小明", deid::Category::name}};
  w.add_paths({file("a.txt")});
  w.do_scan();
  ASSERT_TRUE(wait_until([&] { return scans.load() == 1; }));
  for (const char* name : {"林大同", "王小明"}) {
    w.w.manual_entry->setText(name);
    w.add_manual();
  }
  box_of(w, "王小明")->setChecked(false);  // the mark that the scan's finding keeps
  open_gate.set_value();
  ASSERT_TRUE(wait_until([&] { return !w.state().scanning; }));
  EXPECT_EQ(checklist(w), (std::vector<std::string>{"# 🙍 姓名（2）", "[ ]　王小明", "[x]　林大同"}));
  EXPECT_EQ(status(), "偵測到 1" + FOUND_TAIL);
}

TEST_F(ChecklistTest, NothingFoundShowsTheEmptyText) {
  MainWindow& w = open();
  w.state().scan_items = {{U"王小明", deid::Category::name}};
  w.state().item_vars.set(w.state().scan_items[0], mark(false));
  w.add_paths({file("a.txt")});
  scan_and_wait(w);
  EXPECT_EQ(checklist(w), std::vector<std::string>{EMPTY});
  EXPECT_EQ(status(), "偵測到 0" + FOUND_TAIL);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ChecklistTest, FailedFilesAreCountedAndTheFirstSixNamed) {
  struct Case {
    std::string name;
    int good;                      // files that scan, each finding one name
    std::vector<std::function<void()>> fails;  // one per failing file
    std::vector<std::string> reasons;          // as the box shows them (at most 6)
  };
  const auto throw_msg = [](std::string m) { return [m] { throw deid::Error(m); }; };
  std::vector<std::function<void()>> seven;
  std::vector<std::string> seven_reasons;
  for (int i = 1; i <= 7; ++i) {
    seven.push_back(throw_msg("壞掉 " + std::to_string(i)));
    if (i <= 6) seven_reasons.push_back("壞掉 " + std::to_string(i));
  }
  const std::vector<Case> cases = {
      {"one of three", 2, {throw_msg("  缺少轉檔程式 soffice\n第二行\n")}, {"缺少轉檔程式 soffice"}},
      {"no type name, even without a message",
       0,
       {throw_msg(" \n "), [] { throw std::out_of_range(""); }, [] { throw std::out_of_range("vector::at"); },
        [] { throw 42; }},
       {"未預期的錯誤", "未預期的錯誤", "未預期的錯誤：vector::at", "未預期的錯誤"}},
      {"seven failures", 1, seven, seven_reasons},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    report.clear();
    failing.clear();
    MainWindow& w = open();
    std::vector<fs::path> paths;
    std::vector<std::string> failed_names;
    for (int i = 0; i < c.good + static_cast<int>(c.fails.size()); ++i) {
      const std::string n = "f" + std::to_string(i) + ".txt";
      paths.push_back(file(n));
      // Failures first and last, successes between: file order decides the box's order.
      if (i < static_cast<int>(c.fails.size())) {
        failing[n] = c.fails[i];
        failed_names.push_back(n);
      } else {
        report[n] = {{U"名" + deid::from_utf8(std::to_string(i)), deid::Category::name}};
      }
    }
    w.add_paths(paths);
    scan_and_wait(w);
    EXPECT_EQ(status(), "偵測到 " + std::to_string(c.good) + FOUND_TAIL + "　⚠️ " +
                            std::to_string(c.fails.size()) + " 個檔案掃描失敗");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::warning);
    EXPECT_EQ(boxes[0].title, "部分檔案無法掃描");
    // The box says what the run does with such a file: it is still processed, detected
    // automatically; the files beyond the sixth are counted.
    std::string text =
        "以下檔案掃描失敗，清單裡沒有它們的個資。\n"
        "按「開始去識別」時仍會處理這些檔案，並像命令列一樣自動偵測個資；"
        "如果到時仍然讀不了，會列為未處理：\n";
    for (std::size_t i = 0; i < c.reasons.size(); ++i) text += "\n· " + failed_names[i] + "\n　" + c.reasons[i];
    if (c.fails.size() > 6) text += "\n…還有 " + std::to_string(c.fails.size() - 6) + " 個";
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(status_at_box, "掃描偵測中…(" + std::to_string(paths.size()) + "/" + std::to_string(paths.size()) +
                                 ") " + S(paths.back().filename()));
    EXPECT_EQ(w.state().scan_items.size(), static_cast<std::size_t>(c.good));
  }
}

}  // namespace
}  // namespace gui_test
