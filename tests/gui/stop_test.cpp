// A scan or run the user can stop: the progress row shows (i/n) and the current file,
// and the stop button lets the file under way finish and starts no other.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <future>

#include "base/text.h"
#include "gui_fixture.h"

namespace gui_test {
namespace {

using StopTest = WindowTest;

TEST_F(StopTest, StoppedRunFinishesTheFileUnderWayAndReportsTheRest) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  hooks.run_batch = [gate](const std::vector<fs::path>& paths, const deid::Terms& terms, deid::Run& run,
                           const deid::ProgressFn& on_file, const deid::DetectFn& detect) {
    return deid::process_files(paths, terms, run,
                               [&](std::size_t i, std::size_t n, const std::string& name) {
                                 on_file(i, n, name);
                                 if (i == 0) gate.wait();
                               },
                               1, nullptr, detect);
  };
  MainWindow& w = open();
  w.show();
  w.add_paths({file("a.txt", "甲\n"), file("b.txt", "乙\n"), file("c.txt", "丙\n")});
  scan_all();
  EXPECT_FALSE(w.w.progress_row->isVisible());
  w.do_process();
  ASSERT_TRUE(wait_until([&] { return w.w.progress->value() == 1; }));
  EXPECT_TRUE(w.w.progress_row->isVisible());
  EXPECT_EQ(w.w.progress->maximum(), 3);
  EXPECT_EQ(S(w.w.progress->text()), "(1/3)");
  EXPECT_EQ(S(w.w.progress_file->text()), "a.txt");
  w.w.stop_btn->click();
  EXPECT_FALSE(w.w.stop_btn->isEnabled());
  release.set_value();
  ASSERT_TRUE(wait_until([&] { return !w.state().processing; }));
  EXPECT_FALSE(w.w.progress_row->isVisible());
  EXPECT_EQ(status(), "⏹ 已停止，完成 1 個 → " + S(tmp / "out") + "　⚠️ 2 個未處理");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "已停止");
  EXPECT_EQ(boxes[0].kind, BoxKind::warning);
  EXPECT_EQ(boxes[0].text, "去識別完成，共 1 個檔案。\n輸出：" + S(tmp / "out") +
                               "\n\n未處理 2 個：\n· b.txt：已停止，沒有處理\n· c.txt：已停止，沒有處理");
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(tmp / "out")) written.push_back(S(e.path().filename()));
  EXPECT_EQ(written, std::vector<std::string>{"a.txt"}) << "no partial output, nothing of the files not started";

  // The next run starts afresh: nothing stops it.
  boxes.clear();
  w.do_process();
  ASSERT_TRUE(wait_until([&] { return !w.state().processing; }));
  EXPECT_EQ(status().rfind("✅ 完成 3 個", 0), 0u) << status();
}

TEST_F(StopTest, StoppedScanKeepsWhatItFoundAndSaysWhatItLeft) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  hooks.scan = [gate](const fs::path& p, const std::atomic<bool>&) {
    deid::PathScan s;
    s.items = {{deid::from_utf8(S(p.stem())), deid::Category::name}};
    if (p.filename() == "一.txt") gate.wait();
    return s;
  };
  MainWindow& w = open();
  w.show();
  file("整批/a.txt");
  file("整批/sub/b.md");
  file("整批/c.xyz");  // in no format: a run skips it, so it is not counted
  w.add_paths({file("一.txt"), file("二.txt"), tmp / U8("整批")});
  w.do_scan();
  ASSERT_TRUE(wait_until([&] { return w.w.progress->value() == 1; }));
  // Files inside a listed folder are counted one by one.
  EXPECT_EQ(S(w.w.progress->text()), "(1/4)");
  EXPECT_EQ(S(w.w.progress_file->text()), "一.txt");
  w.w.stop_btn->click();
  release.set_value();
  ASSERT_TRUE(wait_until([&] { return !w.state().scanning; }));
  EXPECT_EQ(status(), "偵測到 1 項個資 —— 請勾選確認、或手動補漏，再按「開始去識別」　⏹ 已停止，3 個檔案沒有掃描（處理時會自動偵測）");
  EXPECT_EQ(w.state().scan_items, (std::vector<deid::ScanItem>{{U"一", deid::Category::name}}));
  EXPECT_FALSE(w.w.progress_row->isVisible());
  EXPECT_TRUE(w.state().go_state);

  // A run after the stopped scan can be stopped in its turn.
  w.state().files = {tmp / U8("一.txt")};
  w.do_process();
  EXPECT_TRUE(w.w.stop_btn->isEnabled());
  w.w.stop_btn->click();
  const bool stop_seen = *w.state().run_stop;
  ASSERT_TRUE(wait_until([&] { return !w.state().processing; }));
  EXPECT_TRUE(stop_seen);
}

}  // namespace
}  // namespace gui_test
