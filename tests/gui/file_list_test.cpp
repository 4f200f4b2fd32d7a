// The file list: which paths are accepted and how they are kept, removing and clearing,
// the chooser, drops from the file manager, and the macOS picker's output.
#include <sys/stat.h>

#include <QDropEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "base/text.h"
#include "gui/platform.h"
#include "gui_fixture.h"

namespace gui_test {
namespace {

using FileListTest = WindowTest;

// Five calls in order on one window, so each call's duplicates are judged against everything kept
// so far. The rows grow call by call; the fourth call adds only the folder row and the status
// reads 共 2. The missing file, the .odp, the bare ".txt" and the ".text" name add nothing and
// leave the status as it was.
TEST_F(FileListTest, AcceptsExistingSupportedFilesOnceEach) {
  MainWindow& w = open();
  const fs::path a = file("a/b.txt");
  file("報告.DOCX");
  file("notes.md");
  file("slides.odp");
  file(".txt");
  file("report.text");
  fs::create_directories(tmp / "folder.txt");
  const std::string t = S(tmp);

  struct Call {
    const char* what;
    std::vector<std::string> given;
    std::vector<std::string> added;  // the rows this call adds, in order
    std::string status;              // "" = unchanged
  };
  const Call calls[] = {
      {"a file", {t + "/a/b.txt"}, {"  b.txt"}, "已加入 1 個檔案，共 1 個 —— 按「掃描偵測」"},
      {"the same file by other spellings",
       {t + "/a/./b.txt", t + "//a//b.txt", t + "/a/x/../b.txt", t + "/a/b.txt"},
       {},
       ""},
      {"refused: missing, other formats, a dot file",
       {t + "/missing.txt", t + "/slides.odp", t + "/.txt", t + "/report.text"},
       {},
       ""},
      {"a folder, taken whole whatever its name, once", {t + "/folder.txt/", t + "/folder.txt"}, {"  📁 folder.txt/"},
       "已加入 1 個檔案，共 2 個 —— 按「掃描偵測」"},
      {"extension in upper case, .md, and a duplicate within one call",
       {t + "/報告.DOCX", t + "/./notes.md", t + "/報告.DOCX"},
       {"  報告.DOCX", "  notes.md"},
       "已加入 2 個檔案，共 4 個 —— 按「掃描偵測」"},
  };
  // Rows expected so far; each call appends the rows it adds, and the whole list is compared after
  // every call.
  std::vector<std::string> expected_rows;
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    // Captured first so that an empty expected status can mean the status line did not change.
    const std::string before = status();
    std::vector<fs::path> given;
    for (const std::string& g : c.given) given.push_back(U8(g));
    w.add_paths(given);
    expected_rows.insert(expected_rows.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(rows(), expected_rows);
    EXPECT_EQ(status(), c.status.empty() ? before : c.status);
  }
  // Kept in their lexically normal form, not made absolute or resolved further.
  EXPECT_EQ(files(), (std::vector<std::string>{S(a), t + "/folder.txt", t + "/報告.DOCX", t + "/notes.md"}));
}

// The working directory is switched only for the add and restored right after. The kept entry
// "sub/c.csv" shows the "./" and "../" steps are folded away without the then-current directory
// being put in front.
TEST_F(FileListTest, RelativePathsStayRelative) {
  MainWindow& w = open();
  file("sub/c.csv");
  const fs::path cwd = fs::current_path();
  fs::current_path(tmp);
  w.add_paths({"./sub/../sub/c.csv"});
  fs::current_path(cwd);
  EXPECT_EQ(files(), std::vector<std::string>{"sub/c.csv"});
}

// Both paths are refused, so no rows appear and the status keeps its opening text 就緒.
TEST_F(FileListTest, NothingAcceptableInAPreloadLeavesTheStatusReady) {
  MainWindow& w = open();
  w.add_paths({tmp / "missing.txt", file("slides.odp")});
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(status(), "就緒");
}

// Rows 1 and 3 of four are selected, leaving 0 and 2 in their first order.
TEST_F(FileListTest, RemoveTakesTheSelectedRowsAndKeepsTheOrderOfTheRest) {
  MainWindow& w = open();
  w.add_paths({file("0.txt"), file("1.txt"), file("2.txt"), file("3.txt")});
  w.w.file_list->item(1)->setSelected(true);
  w.w.file_list->item(3)->setSelected(true);
  w.remove_sel();
  EXPECT_EQ(rows(), (std::vector<std::string>{"  0.txt", "  2.txt"}));
  EXPECT_EQ(files(), (std::vector<std::string>{S(tmp / "0.txt"), S(tmp / "2.txt")}));
  EXPECT_EQ(status(), "剩 2 個檔案");

  // The status is changed first so that the later check shows that a removal with nothing selected
  // still writes the remaining count.
  w.set_status(QStringLiteral("something else"));
  w.remove_sel();  // nothing selected
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_EQ(status(), "剩 2 個檔案");
}

// "清空" is a fresh start: the checklist, its marks, what the scans confirmed and the
// preview go with the files, so nothing of them carries over to the next files.
TEST_F(FileListTest, ClearEmptiesTheListTheChecklistAndThePreview) {
  // a.txt has text with a name in it, so scan_all leaves both scan_items and confirmed non-empty;
  // the asserts guard that.
  MainWindow& w = open();
  w.show();
  w.add_paths({file("a.txt", "陳美玲今天來談。\n"), file("b.txt")});
  scan_all();
  ASSERT_FALSE(w.state().scan_items.empty());
  ASSERT_FALSE(w.state().confirmed.empty());
  // One mark is unticked so the clear is shown to drop unticked marks as well as ticked ones.
  w.state().item_vars.entries().front().second->ticked = false;
  w.w.preview_card->show();
  w.clear_files();
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(status(), "已清空");
  EXPECT_TRUE(w.state().scan_items.empty());
  EXPECT_TRUE(w.state().item_vars.entries().empty()) << "an unticked mark must not come back with another file";
  EXPECT_TRUE(w.state().confirmed.empty());
  EXPECT_FALSE(w.w.preview_card->isVisible());
  // Only the single empty-text row is left in the checklist.
  ASSERT_EQ(w.w.check_rows->count(), 1);
  EXPECT_EQ(S(w.w.check_rows->itemAt(0)->widget()->findChild<QLabel*>()->text()), "（尚未偵測到個資，或還沒掃描）");
  // The list takes files again afterwards.
  w.add_paths({tmp / "a.txt"});
  EXPECT_EQ(rows(), std::vector<std::string>{"  a.txt"});
}

// The hook records each title and filter it is given. It returns answer, or throws when fail is
// set. With answer empty, the first click acts as a cancel.
TEST_F(FileListTest, ChooserHasItsTitleAndFiltersAndACancelChangesNothing) {
  std::vector<std::string> titles, filters;
  std::vector<fs::path> answer;
  bool fail = false;
  hooks.pick_files = [&](const QString& title, const QStringList& f, const fs::path&) {
    titles.push_back(S(title));
    for (const QString& x : f) filters.push_back(S(x));
    if (fail) throw std::runtime_error("chooser broke");
    return answer;
  };
  MainWindow& w = open();
  w.w.add_btn->click();
  ASSERT_EQ(titles, std::vector<std::string>{"選擇要去識別的檔案"});
  EXPECT_EQ(filters, (std::vector<std::string>{
                         "支援的檔案 (*.txt *.csv *.docx *.doc *.rtf *.odt *.pdf *.pptx *.xlsx *.png *.jpg *.jpeg)",
                         "所有檔案 (*.*)"}));
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(status(), "就緒");

  // x.md is not among the chooser's filters, yet it is accepted, because the chosen paths pass
  // through the same checks as add_paths.
  answer = {file("x.md"), file("y.pdf")};
  w.add_files();
  EXPECT_EQ(rows(), (std::vector<std::string>{"  x.md", "  y.pdf"}));

  // A chooser that throws leaves the list as it was, with two rows.
  fail = true;
  w.add_files();
  EXPECT_EQ(rows().size(), 2u);
}

// Four URLs are dropped; the https one is not a local file, so three rows arrive, in drop order.
TEST_F(FileListTest, DroppedFilesAreAddedThroughTheQueue) {
  MainWindow& w = open();
  const fs::path a = file("拖進來.txt"), b = file("b.xlsx");
  fs::create_directories(tmp / "dir");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(deid::gui::qs(S(a))), QUrl::fromLocalFile(deid::gui::qs(S(tmp / "dir"))),
                QUrl(QStringLiteral("https://example.com/c.txt")), QUrl::fromLocalFile(deid::gui::qs(S(b)))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &drop);
  EXPECT_TRUE(rows().empty()) << "a drop reaches the list only through the UI queue";
  // Rows appear only once the event loop has run, within up to five seconds.
  ASSERT_TRUE(wait_until([&] { return !rows().empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(rows(), (std::vector<std::string>{"  拖進來.txt", "  📁 dir/", "  b.xlsx"})) << "a folder is taken whole";
  EXPECT_EQ(status(), "已加入 3 個檔案，共 3 個 —— 按「掃描偵測」");

  // Undecodable bytes of a dropped name are dropped.
  const fs::path c = file("c.txt");
  // The name holds a byte that is not valid UTF-8; the only file that exists is c.txt, and that is
  // the path kept.
  w.on_drop({S(tmp) + "/c\xff.txt"});
  ASSERT_TRUE(wait_until([&] { return rows().size() == 4; }, std::chrono::seconds(5)));
  EXPECT_EQ(files().back(), S(c));
}

// Lines break at \n, \r\n, \r and U+2028. Lines of only whitespace, U+3000 included, are dropped,
// while the spaces around any other line are kept.
TEST(PickedLines, SplitAtEveryLineBreakDropBlankLinesKeepTheRestUntrimmed) {
  EXPECT_EQ(deid::gui::picked_lines("/a/b.txt\n/c d/e.pdf\n"), (std::vector<std::string>{"/a/b.txt", "/c d/e.pdf"}));
  EXPECT_EQ(deid::gui::picked_lines(" /x.txt \r\n\n \t\n/y.txt\r/z.txt\u2028/w.txt"),
            (std::vector<std::string>{" /x.txt ", "/y.txt", "/z.txt", "/w.txt"}));
  EXPECT_TRUE(deid::gui::picked_lines("").empty());
  EXPECT_TRUE(deid::gui::picked_lines("\u3000\n").empty());
}

// The pickers' child process, with a stand-in osascript on PATH.
TEST_F(FileListTest, MacPickersRunOsascriptWithTheirScripts) {
  // The script at bin/osascript writes its arguments, each ended by a NUL, to bin/args. It then
  // prints four lines, two of them blank.
  const fs::path bin = tmp / "bin";
  write_bytes(bin / "osascript",
              "#!/bin/sh\n"
              "printf '%s\\0' \"$@\" > \"$(dirname \"$0\")/args\"\n"
              "printf '/p/a.txt\\n\\n  \\n /p/b c.pdf\\n'\n");
  ::chmod(S(bin / "osascript").c_str(), 0755);
  // bin goes first on PATH, so this osascript is the one found.
  const std::string path = S(bin) + ":" + std::getenv("PATH");
  {
    EnvGuard env("PATH", path.c_str());
    // mac_pick_files splits the output as picked_lines does: the blank lines go, and " /p/b c.pdf"
    // keeps its leading space.
    EXPECT_EQ(deid::gui::mac_pick_files(), (std::vector<std::string>{"/p/a.txt", " /p/b c.pdf"}));
    EXPECT_EQ(read_bytes(bin / "args"),
              std::string("-e\0", 3) +
                  "set fs to choose file with prompt \"選擇要去識別的檔案\" with multiple selections allowed\n"
                  "set t to \"\"\n"
                  "repeat with f in fs\n"
                  "set t to t & (POSIX path of f) & linefeed\n"
                  "end repeat\n"
                  "return t" +
                  std::string("\0", 1));
    // mac_pick_dir returns the output whole except for its final line break.
    EXPECT_EQ(deid::gui::mac_pick_dir(), "/p/a.txt\n\n  \n /p/b c.pdf");
    EXPECT_EQ(read_bytes(bin / "args"), std::string("-e\0", 3) +
                                            "return POSIX path of (choose folder with prompt \"選擇輸出資料夾\")" +
                                            std::string("\0", 1));
  }
  // PATH names a directory that holds no osascript, so both pickers return empty results.
  EnvGuard no_path("PATH", S(tmp / "empty").c_str());
  EXPECT_TRUE(deid::gui::mac_pick_files().empty());
  EXPECT_EQ(deid::gui::mac_pick_dir(), "");
}

}  // namespace
}  // namespace gui_test
