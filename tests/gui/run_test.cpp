// The processing run: the configured pairs, the options it hands the engine, real runs
// over temporary files with their status texts and boxes, whole-run failures with the
// error log, closing the window under a run, and opening the output folder.
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <future>

#include "base/error.h"
#include "base/text.h"
#include "gui/platform.h"
#include "gui/start_control.h"
#include "gui_fixture.h"

namespace gui_test {
namespace {

using deid::BatchResult;
using deid::Terms;
using deid::ReplacementPair;
using RunTest = WindowTest;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) return out;
    start = nl + 1;
  }
}

std::string rule40() {
  std::string r;
  for (int i = 0; i < 40; ++i) r += "─";
  return r;
}

TEST_F(RunTest, ConfigTakesTickedListedItemsInMarkOrderThenTheCustomList) {
  MainWindow& w = open();
  auto& st = w.state();
  const auto mark = [](bool ticked) { return std::make_shared<deid::gui::CheckMark>(deid::gui::CheckMark{ticked}); };
  // Marks in creation order; scan_items in another order.
  st.item_vars.set({U"0912-345-678", U"電話"}, mark(true));
  st.item_vars.set({U"王小明", U"姓名"}, mark(true));
  st.item_vars.set({U"陳美玲", U"姓名"}, mark(false));       // unticked
  st.item_vars.set({U"台北市信義路", U"地址"}, mark(true));  // not listed any more
  st.item_vars.set({U"王小明", U"地址"}, mark(true));
  st.scan_items = {{U"王小明", U"地址"}, {U"陳美玲", U"姓名"}, {U"王小明", U"姓名"}, {U"0912-345-678", U"電話"}};
  st.settings.custom =
      U"\n  # 註解\n王小明\n林大同=甲\na=b=c\n \u3000 \r\n李四=\r=無名\u2028 趙六 \u2029#x=y\n張三 = 乙 "
      U"\v周七\f吳八\u0085褚二\x1C\x1D\x1E鄭九";  // the other line boundaries
  const Terms expected = {
      {U"0912-345-678", U"［電話］"},
      {U"王小明", U"［姓名］"},
      {U"王小明", U"［地址］"},
      {U"王小明", U"［姓名］"},
      {U"林大同", U"甲"},
      {U"a", U"b=c"},
      {U"李四", U""},
      {U"", U"無名"},
      {U"趙六", U"［姓名］"},
      {U"張三", U"乙"},
      {U"周七", U"［姓名］"},
      {U"吳八", U"［姓名］"},
      {U"褚二", U"［姓名］"},
      {U"鄭九", U"［姓名］"},
  };
  EXPECT_EQ(w.build_config(), expected);
}

TEST_F(RunTest, EmptyListOnlyReminds) {
  MainWindow& w = open();
  w.do_process();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::info);
  EXPECT_EQ(boxes[0].title, "提醒");
  EXPECT_EQ(boxes[0].text, "請先加入要處理的檔案。");
  EXPECT_FALSE(w.state().processing);
  EXPECT_TRUE(w.state().go_state);
  EXPECT_EQ(status(), "就緒");
}

TEST_F(RunTest, RealRunMasksTheConfirmedItemsIntoTheOutputFolder) {
  MainWindow& w = open();
  w.add_paths({file("in/a.txt", "王小明和陳美玲\n電話：0912-345-678\n"), file("in/b.md", "# 王小明\n")});
  auto& st = w.state();
  st.scan_items = {{U"王小明", U"姓名"}, {U"陳美玲", U"姓名"}};
  st.item_vars.set(st.scan_items[0], std::make_shared<deid::gui::CheckMark>());
  st.item_vars.set(st.scan_items[1], std::make_shared<deid::gui::CheckMark>(deid::gui::CheckMark{false}));
  const fs::path out = tmp / "out";
  ASSERT_FALSE(fs::exists(out));

  w.do_process();
  EXPECT_TRUE(st.processing);
  EXPECT_FALSE(st.go_state);
  EXPECT_FALSE(w.w.open_btn->isEnabled());
  EXPECT_EQ(status(), "處理中…");
  w.clear_files();  // the run works on its own copy

  ASSERT_TRUE(wait_until([&] { return !boxes.empty(); }));
  EXPECT_FALSE(st.processing);
  EXPECT_TRUE(st.go_state);
  EXPECT_TRUE(w.w.open_btn->isEnabled());
  EXPECT_EQ(status(), "✅ 完成 2 個 → " + S(out));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::info);
  EXPECT_EQ(boxes[0].title, "完成");
  EXPECT_EQ(boxes[0].text, "去識別完成，共 2 個檔案。\n輸出：" + S(out));
  // Only the ticked name is masked (with its given name); the pattern still masks the phone.
  EXPECT_EQ(read_bytes(out / "a.txt"), "［姓名］和陳美玲\n電話：［電話］\n");
  EXPECT_EQ(read_bytes(out / "b.md"), "# ［姓名］\n");
}

// Outcomes with and without successes: the status line, the box and its failure lines.
TEST_F(RunTest, OutcomesListTheFirstFiveOrSixFailures) {
  struct Case {
    int good, bad;
    BoxKind kind;
    std::string title, status_end;
    std::size_t failure_lines;
  };
  const Case cases[] = {
      {1, 0, BoxKind::info, "完成", "", 0},
      {1, 7, BoxKind::info, "完成", "　⚠️ 7 個未處理", 5},
      {0, 8, BoxKind::error, "未完成", "", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.good) + " good, " + std::to_string(c.bad) + " bad");
    boxes.clear();
    MainWindow& w = open();
    const fs::path out = tmp / ("out" + std::to_string(c.bad));
    w.state().out_dir->set(out);
    std::vector<fs::path> paths;
    for (int i = 0; i < c.good; ++i) paths.push_back(file("ok" + std::to_string(i) + ".txt", "電話 0912-345-678\n"));
    for (int i = 0; i < c.bad; ++i) paths.push_back(file("壞" + std::to_string(i) + ".docx", "not a zip"));
    w.add_paths(paths);
    w.do_process();
    ASSERT_TRUE(wait_until([&] { return !boxes.empty(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, c.kind);
    EXPECT_EQ(boxes[0].title, c.title);
    const std::vector<std::string> lines = lines_of(boxes[0].text);
    std::vector<std::string> head;
    if (c.good > 0) {
      EXPECT_EQ(status(), "✅ 完成 1 個 → " + S(out) + c.status_end);
      head = {"去識別完成，共 1 個檔案。", "輸出：" + S(out)};
      if (c.bad > 0) head.insert(head.end(), {"", "未處理 " + std::to_string(c.bad) + " 個："});
    } else {
      EXPECT_EQ(status(), "⚠️ 沒有檔案成功處理");
      head = {"沒有檔案成功處理："};
    }
    ASSERT_EQ(lines.size(), head.size() + c.failure_lines) << boxes[0].text;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
    for (std::size_t i = 0; i < c.failure_lines; ++i) {
      const std::string prefix = "· 壞" + std::to_string(i) + ".docx：";
      const std::string& line = lines[head.size() + i];
      EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
      EXPECT_GT(line.size(), prefix.size()) << "the failure's message is missing";
    }
  }
}

TEST_F(RunTest, ProgressReachesTheStatusLineAndASecondPressWaits) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  Terms seen_cfg;
  std::optional<fs::path> seen_out;
  deid::Options seen_options;
  hooks.run_batch = [&, released](const std::vector<fs::path>& paths, const Terms& cfg, deid::Run& run,
                                  const deid::ProgressFn& on_file) {
    ++calls;
    seen_cfg = cfg;
    seen_out = run.output_folder;
    seen_options = run.options;
    const fs::path* out = &run.output_folder;
    on_file(0, paths.size(), "第一個.txt");
    released.wait();
    on_file(1, paths.size(), "b.txt");
    BatchResult r;
    r.outputs = {*out / "x.txt", *out / "y.txt"};
    return r;
  };
  MainWindow& w = open();
  w.add_paths({file("第一個.txt"), file("b.txt")});
  w.state().settings.categories = {U"電話"};
  w.state().settings.style = deid::MaskStyle::code;
  w.state().settings.mask_file_names = false;
  w.state().settings.custom = U"林大同=甲";
  w.do_process();

  ASSERT_TRUE(wait_until([&] { return status() == "處理中…(1/2) 第一個.txt"; }));
  // The run carries the settings as they stood when it started.
  EXPECT_EQ(seen_options.categories, (std::set<std::u32string>{U"電話"}));
  EXPECT_EQ(seen_options.style, deid::MaskStyle::code);
  EXPECT_FALSE(seen_options.mask_file_names);
  EXPECT_TRUE(seen_options.configured_terms_only);
  w.do_process();  // while processing: nothing, no box
  QTest::mousePress(w.w.start, Qt::LeftButton);
  // The output folder chosen later does not reach the run under way.
  w.state().out_dir->set(tmp / "later");
  release.set_value();
  ASSERT_TRUE(wait_until([&] { return !boxes.empty(); }));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(seen_cfg, (Terms{{U"林大同", U"甲"}}));
  EXPECT_EQ(seen_out, std::optional<fs::path>(tmp / "out"));
  // The completion texts name the output folder as it is when the run ends.
  EXPECT_EQ(status(), "✅ 完成 2 個 → " + S(tmp / "later"));
  EXPECT_EQ(boxes[0].text, "去識別完成，共 2 個檔案。\n輸出：" + S(tmp / "later"));
}

TEST_F(RunTest, OutputFolderThatCannotBeMadeFailsTheWholeRunAndIsLoggedInTheConfigurationFolder) {
  MainWindow& w = open();
  w.add_paths({file("a.txt")});
  file("blocker", "a file where a folder should be");
  const fs::path out = tmp / "blocker" / "out";
  w.state().out_dir->set(out);
  w.do_process();
  ASSERT_TRUE(wait_until([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes[0].kind, BoxKind::error);
  EXPECT_EQ(boxes[0].title, "未完成");
  const std::vector<std::string> lines = lines_of(boxes[0].text);
  ASSERT_EQ(lines.size(), 2u) << boxes[0].text;
  EXPECT_EQ(lines[0], "沒有檔案成功處理：");
  // The reason in the user's words: no type name, no English system text.
  EXPECT_EQ(lines[1], "· (全部)：無法建立輸出資料夾 " + S(out) + "：路徑中有一段不是資料夾") << lines[1];
  EXPECT_EQ(status(), "⚠️ 沒有檔案成功處理");
  EXPECT_TRUE(w.w.open_btn->isEnabled());
  EXPECT_FALSE(fs::exists(tmp / "blocker" / "out"));
  const std::string log = read_bytes(tmp / "config" / "deid" / "錯誤紀錄.txt");
  EXPECT_NE(log.find("deid::Error: 無法建立輸出資料夾"), std::string::npos) << log;
}

TEST_F(RunTest, EachWholeRunFailureAppendsOneRecordToTheErrorLog) {
  std::vector<std::string> messages = {"磁碟空間不足", ""};
  std::size_t run = 0;
  hooks.run_batch = [&](const std::vector<fs::path>&, const Terms&, deid::Run&, const deid::ProgressFn&) -> BatchResult {
    throw deid::Error(messages[run]);
  };
  MainWindow& w = open();
  w.add_paths({file("a.txt")});
  // The box shows the message alone ("未預期的錯誤" when there is none); the log, read
  // by whoever helps, keeps the kind too.
  const std::vector<std::string> shown = {"磁碟空間不足", "未預期的錯誤"};
  const std::vector<std::string> last_lines = {"deid::Error: 磁碟空間不足", "deid::Error: 未預期的錯誤"};
  for (run = 0; run < 2; ++run) {
    boxes.clear();
    w.do_process();
    ASSERT_TRUE(wait_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].title, "未完成");
    EXPECT_EQ(boxes[0].text, "沒有檔案成功處理：\n· (全部)：" + shown[run]);
  }
  // Two records, each: a trace ending in "{kind}: {message}", an empty line, the rule.
  // The log is kept beside the terms list, never among the masked copies.
  EXPECT_FALSE(fs::exists(tmp / "out" / "錯誤紀錄.txt"));
  const std::string log = read_bytes(tmp / "config" / "deid" / "錯誤紀錄.txt");
  const std::string rule = "\n\n" + rule40() + "\n";
  const std::size_t first_end = log.find(rule);
  ASSERT_NE(first_end, std::string::npos) << log;
  const std::string first = log.substr(0, first_end), second = log.substr(first_end + rule.size());
  ASSERT_GE(second.size(), rule.size());
  EXPECT_EQ(second.substr(second.size() - rule.size()), rule);
  EXPECT_EQ(second.find(rule), second.size() - rule.size()) << "more than two records";
  EXPECT_EQ(lines_of(first).back(), last_lines[0]);
  EXPECT_EQ(lines_of(second.substr(0, second.size() - rule.size())).back(), last_lines[1]);
  EXPECT_GE(lines_of(first).size(), 2u) << "the trace has more than its last line";
}

TEST_F(RunTest, ClosingTheWindowUnderARunLeavesTheThreadHarmless) {
  std::promise<void> release, finished;
  std::shared_future<void> released = release.get_future().share();
  hooks.run_batch = [&, released](const std::vector<fs::path>&, const Terms&, deid::Run&,
                                  const deid::ProgressFn& on_file) {
    released.wait();
    on_file(0, 1, "a.txt");  // reports into a queue nobody drains any more
    return BatchResult{};
  };
  MainWindow& w = open();
  w.add_paths({file("a.txt")});
  const std::shared_ptr<std::atomic<int>> workers = w.state().workers;
  w.do_process();
  EXPECT_EQ(workers->load(), 1);
  win.reset();
  release.set_value();
  ASSERT_TRUE(wait_until([&] { return workers->load() == 0; }));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(RunTest, OpenFolderCreatesTheFolderAndReportsFailures) {
  std::vector<fs::path> opened;
  hooks.open_folder = [&](const fs::path& p) { opened.push_back(p); };
  MainWindow& w = open();
  const fs::path out = tmp / "new" / "out";
  w.state().out_dir->set(out);
  w.open_out();
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_EQ(opened, std::vector<fs::path>{out});
  EXPECT_TRUE(boxes.empty());

  file("blocker");
  w.state().out_dir->set(tmp / "blocker" / "out");
  w.open_out();
  EXPECT_EQ(opened.size(), 1u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::error);
  EXPECT_EQ(boxes[0].title, "無法開啟");
  EXPECT_EQ(boxes[0].text.rfind("無法建立資料夾 " + S(tmp / "blocker" / "out"), 0), 0u) << boxes[0].text;
}

// The real opener: xdg-open, started with the absolute folder and not waited for. When
// there is none, the folder's path is shown in a box it can be copied from.
TEST_F(RunTest, OpenFolderRunsXdgOpenOrShowsThePathToCopy) {
  std::vector<std::pair<std::string, std::string>> paths_shown;
  hooks.show_path = [&](const QString& title, const QString&, const QString& path) {
    paths_shown.emplace_back(S(title), S(path));
  };
  const fs::path bin = tmp / "bin";
  write_bytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                                "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n");
  ::chmod(S(bin / "xdg-open").c_str(), 0755);
  MainWindow& w = open();
  const fs::path cwd = fs::current_path();
  fs::current_path(tmp);
  w.state().out_dir->set("rel/out");
  {
    const std::string path = S(bin) + ":" + std::getenv("PATH");
    EnvGuard env("PATH", path.c_str());
    w.w.open_btn->setEnabled(true);
    w.w.open_btn->click();
  }
  EXPECT_TRUE(wait_until([&] { return fs::exists(bin / "opened"); }, std::chrono::seconds(10)));
  EXPECT_EQ(read_bytes(bin / "opened"), S(tmp / "rel" / "out"));
  EXPECT_TRUE(paths_shown.empty());
  {
    EnvGuard env("PATH", S(tmp / "nothing").c_str());
    w.open_out();
  }
  fs::current_path(cwd);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(paths_shown, (std::vector<std::pair<std::string, std::string>>{{"無法開啟", S(tmp / "rel" / "out")}}));
}

// The path box itself: the path stands in a read-only field, selected, and its button
// puts it on the clipboard.
TEST_F(RunTest, PathBoxLetsThePathBeCopied) {
  MainWindow& w = open();
  std::string field_text, clipboard;
  bool read_only = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() != "pathbox" || !top->isVisible()) continue;
      auto* field = top->findChild<QLineEdit*>("path");
      field_text = S(field->text());
      read_only = field->isReadOnly();
      top->findChild<QPushButton*>("copy")->click();
      clipboard = S(QApplication::clipboard()->text());
      top->findChild<QPushButton*>("close")->click();
    }
  });
  deid::gui::default_show_path(&w, "無法開啟", "說明", "/某處/去識別完成");
  EXPECT_EQ(field_text, "/某處/去識別完成");
  EXPECT_TRUE(read_only);
  EXPECT_EQ(clipboard, "/某處/去識別完成");
}

}  // namespace
}  // namespace gui_test
