// The processing run: the configured pairs, the options it hands the engine, real runs
// over temporary files with their status texts and boxes, whole-run failures with the
// error log, closing the window under a run, and opening the output folder.
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <future>

#include "batch/scan_file.h"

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
  st.item_vars.set({U"0912-345-678", deid::Category::phone}, mark(true));
  st.item_vars.set({U"王小明", deid::Category::name}, mark(true));
  st.item_vars.set({U"陳美玲", deid::Category::name}, mark(false));       // unticked
  st.item_vars.set({U"台北市信義路", deid::Category::address}, mark(true));  // not listed any more
  st.item_vars.set({U"王小明", deid::Category::address}, mark(true));
  st.scan_items = {{U"王小明", deid::Category::address}, {U"陳美玲", deid::Category::name}, {U"王小明", deid::Category::name}, {U"0912-345-678", deid::Category::phone}};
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
  scan_all();
  auto& st = w.state();
  const auto listed = [&](const deid::ScanItem& item) {
    return std::find(st.scan_items.begin(), st.scan_items.end(), item) != st.scan_items.end();
  };
  ASSERT_TRUE(listed({U"王小明", deid::Category::name}));
  ASSERT_TRUE(listed({U"陳美玲", deid::Category::name}));
  st.item_vars.find({U"陳美玲", deid::Category::name})->ticked = false;
  const fs::path out = tmp / "out";
  ASSERT_FALSE(fs::exists(out));

  w.do_process();
  EXPECT_TRUE(st.processing);
  EXPECT_FALSE(st.go_state);
  EXPECT_FALSE(w.w.open_btn->isEnabled());
  EXPECT_EQ(status(), "處理中…");
  const std::vector<deid::ScanItem> listed_before = st.scan_items;
  w.state().files.clear();  // the run works on its own copy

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
  EXPECT_EQ(st.scan_items, listed_before) << "a run over confirmed files adds nothing to the checklist";
}

// Files whose findings nobody confirmed are masked as the command line masks them: never
// scanned, added after the scan, changed after the scan, not reached by a stopped scan.
// None of the planted items may be readable in the output, file name included, and the
// run says which files it detected itself.
class UnconfirmedRunTest : public WindowTest {
 protected:
  // A case note: a name the scan of a lone sentence finds, an address, a family member,
  // contact data, and the client's name in the file name.
  static constexpr const char* NOTE =
      "個案姓名：陳美玲\n住址：臺北市大安區和平東路二段106號\n母親林淑芬陪同會談，電話0912-345-678，"
      "Email:meiling@example.com\n陳美玲表示最近睡不好。\n";
  const std::vector<std::string> planted = {"陳美玲", "美玲", "林淑芬", "和平東路", "0912-345-678", "meiling@example.com"};

  // Every output file's name and text (pictures aside), for looking for planted items.
  std::string outputs() {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(tmp / "out")) {
      all += S(e.path().filename()) + "\n";
      if (e.is_regular_file()) all += read_bytes(e.path()) + "\n";
    }
    return all;
  }
  void expect_nothing_planted() {
    const std::string all = outputs();
    for (const std::string& p : planted) EXPECT_EQ(all.find(p), std::string::npos) << p << " readable in:\n" << all;
  }
  void run_and_wait() {
    boxes.clear();
    win->do_process();
    ASSERT_TRUE(wait_until([&] { return !win->state().processing; }, std::chrono::minutes(5)));
    ASSERT_EQ(boxes.size(), 1u);
  }
};

TEST_F(UnconfirmedRunTest, ARunWithoutAScanDetectsLikeTheCommandLine) {
  MainWindow& w = open();
  w.add_paths({file("in/陳美玲個案紀錄.txt", NOTE), file("in/第二次會談.md", NOTE)});
  run_and_wait();
  expect_nothing_planted();
  EXPECT_EQ(boxes[0].title, "完成");
  EXPECT_NE(boxes[0].text.find("🔍 2 個檔案沒有經過「掃描偵測」確認"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("· 第二次會談.md"), std::string::npos) << boxes[0].text;
  EXPECT_NE(status().find("🔍 2 個未經掃描，已自動偵測"), std::string::npos) << status();
  // What the run found is in the checklist now, ticked, for the user to review.
  const auto mark = w.state().item_vars.find({U"林淑芬", deid::Category::name});
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(mark->ticked);
}

TEST_F(UnconfirmedRunTest, FilesAddedOrChangedAfterTheScanAreDetectedAndUntickedItemsOfScannedFilesKept) {
  MainWindow& w = open();
  const fs::path first = file("in/第一次.txt", "陳美玲今天來談，提到室友王大同。\n");
  w.add_paths({first});
  scan_all();
  // The user unticks a name in the file they reviewed: it stays readable there.
  auto mark = w.state().item_vars.find({U"王大同", deid::Category::name});
  ASSERT_NE(mark, nullptr);
  mark->ticked = false;
  w.add_paths({file("in/陳美玲個案紀錄.txt", NOTE)});
  run_and_wait();
  expect_nothing_planted();
  EXPECT_NE(read_bytes(tmp / "out" / "第一次.txt").find("王大同"), std::string::npos) << "unticked, in a confirmed file";
  EXPECT_NE(boxes[0].text.find("🔍 1 個檔案"), std::string::npos) << boxes[0].text;
  EXPECT_FALSE(w.state().item_vars.find({U"王大同", deid::Category::name})->ticked) << "a run never ticks what the user unticked";

  // The confirmed file changed on disk after its scan: its new names are found too.
  fs::remove_all(tmp / "out");
  write_bytes(first, std::string(NOTE) + "王大同\n");
  run_and_wait();
  expect_nothing_planted();
  EXPECT_NE(boxes[0].text.find("🔍 2 個檔案"), std::string::npos) << boxes[0].text;
}

TEST_F(UnconfirmedRunTest, FilesAStoppedScanDidNotReachAreDetected) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  hooks.scan = [gate](const fs::path& p, const std::atomic<bool>& stop) {
    if (p.filename() == "一.txt") gate.wait();
    return deid::scan_path_with_texts(p, &stop);
  };
  MainWindow& w = open();
  w.add_paths({file("in/一.txt", "沒有個資的一行。\n"), file("in/陳美玲個案紀錄.txt", NOTE)});
  file("in/資料夾/家訪.txt", NOTE);
  w.add_paths({tmp / "in" / U8("資料夾")});
  w.do_scan();
  ASSERT_TRUE(wait_until([&] { return w.w.progress->value() == 1; }));
  w.stop_work();
  release.set_value();
  ASSERT_TRUE(wait_until([&] { return !w.state().scanning; }));
  EXPECT_NE(status().find("2 個檔案沒有掃描"), std::string::npos) << status();
  run_and_wait();
  expect_nothing_planted();
  EXPECT_NE(boxes[0].text.find("🔍 2 個檔案"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("· 家訪.txt"), std::string::npos) << boxes[0].text;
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
      {1, 7, BoxKind::warning, "部分檔案未處理", "　⚠️ 7 個未處理", 5},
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
    scan_all();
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
    // The failures left out are counted, never dropped silently.
    const std::size_t more = static_cast<std::size_t>(c.bad) - c.failure_lines;
    ASSERT_EQ(lines.size(), head.size() + c.failure_lines + (more > 0 ? 1 : 0)) << boxes[0].text;
    if (more > 0) {
      EXPECT_EQ(lines.back(), "…還有 " + std::to_string(more) + " 個");
    }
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
                                  const deid::ProgressFn& on_file, const deid::DetectFn&) {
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
  w.state().settings.categories = {deid::Category::phone};
  w.state().settings.style = deid::MaskStyle::code;
  w.state().settings.mask_file_names = false;
  w.state().settings.custom = U"林大同=甲";
  w.do_process();

  ASSERT_TRUE(wait_until([&] { return status() == "處理中…(1/2) 第一個.txt"; }));
  // The run carries the settings as they stood when it started.
  EXPECT_EQ(seen_options.categories, (std::set<deid::Category>{deid::Category::phone}));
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
  hooks.run_batch = [&](const std::vector<fs::path>&, const Terms&, deid::Run&, const deid::ProgressFn&,
                        const deid::DetectFn&) -> BatchResult {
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
                                  const deid::ProgressFn& on_file, const deid::DetectFn&) {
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
  hooks.open_folder = [&](const fs::path& p, const std::function<void(const QString&)>&) { opened.push_back(p); };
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

// The real opener: xdg-open, started with the absolute folder and watched, not waited
// for. When there is none, or it cannot open folders (exit 3, "no method available"),
// the folder's path is shown in a box it can be copied from, in the user's words.
TEST_F(RunTest, OpenFolderRunsXdgOpenOrShowsThePathToCopy) {
  struct Shown {
    std::string title, text, path;
  };
  std::vector<Shown> shown;
  hooks.show_path = [&](const QString& title, const QString& text, const QString& path) {
    shown.push_back({S(title), S(text), S(path)});
  };
  const fs::path bin = tmp / "bin", broken = tmp / "broken";
  write_bytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                                "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n");
  write_bytes(broken / "xdg-open", "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
  ::chmod(S(bin / "xdg-open").c_str(), 0755);
  ::chmod(S(broken / "xdg-open").c_str(), 0755);
  MainWindow& w = open();
  const fs::path cwd = fs::current_path();
  fs::current_path(tmp);
  w.state().out_dir->set("rel/out");
  {
    EnvGuard env("PATH", (S(bin) + ":" + std::getenv("PATH")).c_str());
    w.w.open_btn->setEnabled(true);
    w.w.open_btn->click();
  }
  EXPECT_TRUE(wait_until([&] { return fs::exists(bin / "opened"); }, std::chrono::seconds(10)));
  EXPECT_EQ(read_bytes(bin / "opened"), S(tmp / "rel" / "out"));
  QTest::qWait(200);
  EXPECT_TRUE(shown.empty());
  for (const fs::path& path : {broken, tmp / "nothing"}) {
    SCOPED_TRACE(S(path));
    shown.clear();
    {
      EnvGuard env("PATH", S(path).c_str());
      w.open_out();
    }
    ASSERT_TRUE(wait_until([&] { return !shown.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(shown[0].title, "無法開啟");
    EXPECT_EQ(shown[0].path, S(tmp / "rel" / "out"));
    EXPECT_EQ(shown[0].text.find("xdg-open"), std::string::npos) << shown[0].text;
  }
  fs::current_path(cwd);
  EXPECT_TRUE(boxes.empty());
}

// The path box itself: the path stands in a read-only field, selected, and its button
// puts it on the clipboard.
TEST_F(RunTest, PathBoxLetsThePathBeCopied) {
  MainWindow& w = open();
  std::string field_text, clipboard, copied_text;
  bool read_only = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() != "pathbox" || !top->isVisible()) continue;
      auto* field = top->findChild<QLineEdit*>("path");
      field_text = S(field->text());
      read_only = field->isReadOnly();
      top->findChild<QPushButton*>("copy")->click();
      clipboard = S(QApplication::clipboard()->text());
      copied_text = S(top->findChild<QPushButton*>("copy")->text());
      top->findChild<QPushButton*>("close")->click();
    }
  });
  deid::gui::default_show_path(&w, "無法開啟", "說明", "/某處/去識別完成");
  EXPECT_EQ(field_text, "/某處/去識別完成");
  EXPECT_TRUE(read_only);
  EXPECT_EQ(clipboard, "/某處/去識別完成");
  EXPECT_EQ(copied_text, "已複製");
}

}  // namespace
}  // namespace gui_test
