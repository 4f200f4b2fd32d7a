// The window as a user handles it: Qt's own texts in Chinese, choosers that open where
// the user was, Enter in the name box, whole file names in tooltips, drops of files and
// folders, and a checklist that scrolls by rows with a scroll bar that reads right.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/platform.h"
#include "gui_fixture.h"

namespace gui_test {
namespace {

using UseTest = WindowTest;

// Visible words of a widget text in Latin letters, mnemonics ("&Open") left out.
bool has_english_word(const QString& text) {
  QString t = text;
  t.remove(QLatin1Char('&'));
  return t.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}")));
}

// The file chooser (Qt's own, as it opens where no native one is used) and the message
// box buttons are in Chinese once the translations are loaded.
TEST_F(UseTest, QtsOwnTextsAreChinese) {
  ASSERT_GE(deid::gui::install_qt_translations(*qApp), 1) << "qtbase_zh_TW missing: install qt6-translations-l10n";
  QFileDialog chooser(nullptr, QStringLiteral("選擇要去識別的檔案"), deid::gui::qs(S(tmp)));
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  chooser.setFileMode(QFileDialog::ExistingFiles);
  chooser.show();
  QCoreApplication::processEvents();
  auto* buttons = chooser.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  ASSERT_FALSE(buttons->buttons().isEmpty());
  for (QAbstractButton* b : buttons->buttons()) {
    EXPECT_FALSE(has_english_word(b->text())) << S(b->text());
    EXPECT_FALSE(b->text().isEmpty());
  }
  int labels = 0;
  for (QLabel* l : chooser.findChildren<QLabel*>()) {
    if (l->text().isEmpty()) continue;
    ++labels;
    EXPECT_FALSE(has_english_word(l->text())) << S(l->text());  // "Look in", "File name", "Files of type"
  }
  EXPECT_GE(labels, 3);
  chooser.reject();

  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok);
  EXPECT_FALSE(has_english_word(box.button(QMessageBox::Ok)->text())) << S(box.button(QMessageBox::Ok)->text());
}

// The choosers open on the desktop at first (the home folder when there is no desktop),
// never in the working folder; afterwards in the folder last used, also after a restart.
TEST_F(UseTest, ChoosersOpenWhereTheUserWasLast) {
  const fs::path home = tmp / "home";
  fs::create_directories(home / "Desktop");
  EnvGuard env("HOME", S(home).c_str());
  std::vector<fs::path> file_starts, dir_starts;
  const fs::path picked = file("案件/a.txt");
  hooks.pick_files = [&](const QString&, const QStringList&, const fs::path& start) {
    file_starts.push_back(start);
    return std::vector<fs::path>{picked};
  };
  MainWindow& w = open();
  w.w.add_btn->click();
  ASSERT_EQ(file_starts.size(), 1u);
  EXPECT_EQ(file_starts[0], home / "Desktop");
  EXPECT_NE(file_starts[0], fs::current_path());
  w.w.add_btn->click();
  EXPECT_EQ(file_starts.back(), tmp / U8("案件"));

  // A new window remembers it; the settings dialog's folder chooser opens there too.
  hooks.pick_dir = [&](QWidget*, const fs::path& start) {
    dir_starts.push_back(start);
    return std::string();
  };
  MainWindow& again = open();
  again.w.add_btn->click();
  EXPECT_EQ(file_starts.back(), tmp / U8("案件"));
  again.open_settings();
  QDialog* dlg = again.findChild<QDialog*>("settingsdlg");
  ASSERT_NE(dlg, nullptr);
  dlg->findChild<QPushButton*>("pickdir")->click();
  EXPECT_EQ(dir_starts, std::vector<fs::path>{tmp / U8("案件")});
  dlg->close();

  // The remembered folder gone, and no desktop: the home folder.
  fs::remove_all(tmp / U8("案件"));
  fs::remove_all(home / "Desktop");
  MainWindow& third = open();
  third.w.add_btn->click();
  EXPECT_EQ(file_starts.back(), home);
}

TEST_F(UseTest, EnterInTheNameBoxAddsTheName) {
  MainWindow& w = open();
  w.show();
  w.w.manual_entry->setText(QStringLiteral(" 林小華 "));
  QTest::keyClick(w.w.manual_entry, Qt::Key_Return);
  ASSERT_EQ(w.state().scan_items.size(), 1u);
  EXPECT_EQ(w.state().scan_items[0].term, U"林小華");
  EXPECT_TRUE(w.w.manual_entry->text().isEmpty());
  EXPECT_EQ(status(), "已加入要遮的名字：林小華");
}

TEST_F(UseTest, FileRowsShowTheWholePathInATooltip) {
  MainWindow& w = open();
  const std::string long_name = std::string(30, 'x') + "很長很長的個案紀錄檔名" + std::string(30, 'y') + ".txt";
  const fs::path p = file(long_name);
  fs::create_directories(tmp / "資料夾");
  w.add_paths({p, tmp / U8("資料夾")});
  ASSERT_EQ(w.w.file_list->count(), 2);
  EXPECT_EQ(S(w.w.file_list->item(0)->toolTip()), S(p));
  EXPECT_EQ(S(w.w.file_list->item(1)->toolTip()), S(tmp / U8("資料夾")));
}

// A real drop: the enter event is accepted, and the drop of a file and a folder lists
// both (the folder as a folder row), through the UI queue.
TEST_F(UseTest, FilesAndFoldersCanBeDropped) {
  MainWindow& w = open();
  w.show();
  const fs::path doc = file("會談.txt");
  file("整批/一.txt");
  file("整批/二.md");
  auto mime = std::make_unique<QMimeData>();
  mime->setUrls({QUrl::fromLocalFile(deid::gui::qs(S(doc))), QUrl::fromLocalFile(deid::gui::qs(S(tmp / U8("整批"))))});
  const QPoint at = w.w.file_list->mapTo(&w, QPoint(20, 20));
  QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &drop);
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_TRUE(wait_until([&] { return w.w.file_list->count() == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(rows(), (std::vector<std::string>{"  會談.txt", "  📁 整批/"}));
  EXPECT_EQ(files(), (std::vector<std::string>{S(doc), S(tmp / U8("整批"))}));
  EXPECT_EQ(status(), "已加入 2 個檔案，共 2 個 —— 按「掃描偵測」");

  // Something that is no file (a web address) is not offered to the list.
  QMimeData text;
  text.setText(QStringLiteral("只是文字"));
  QDragEnterEvent other(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  other.ignore();
  QApplication::sendEvent(&w, &other);
  EXPECT_FALSE(other.isAccepted());

  // A drop is always a copy: a file manager that proposes a move is told "copy", and a
  // drag that may only move (the source would delete the file) is refused.
  auto more = std::make_unique<QMimeData>();
  more->setUrls({QUrl::fromLocalFile(deid::gui::qs(S(file("再一個.txt"))))});
  QDragEnterEvent either(at, Qt::CopyAction | Qt::MoveAction, more.get(), Qt::LeftButton, Qt::ShiftModifier);
  either.setDropAction(Qt::MoveAction);
  QApplication::sendEvent(&w, &either);
  EXPECT_TRUE(either.isAccepted());
  EXPECT_EQ(either.dropAction(), Qt::CopyAction);
  QDropEvent moved(QPointF(at), Qt::CopyAction | Qt::MoveAction, more.get(), Qt::LeftButton, Qt::ShiftModifier);
  moved.setDropAction(Qt::MoveAction);
  QApplication::sendEvent(&w, &moved);
  EXPECT_EQ(moved.dropAction(), Qt::CopyAction);
  QDragEnterEvent move_only(at, Qt::MoveAction, more.get(), Qt::LeftButton, Qt::NoModifier);
  move_only.ignore();
  QApplication::sendEvent(&w, &move_only);
  EXPECT_FALSE(move_only.isAccepted());
}

// The checklist's wheel moves its top from row top to row top; its scroll bar's handle
// is the darker part, so it reads where the view stands (at the top: handle above).
TEST_F(UseTest, ChecklistScrollsByRowsAndItsBarReadsRight) {
  MainWindow& w = open();
  for (int i = 0; i < 40; ++i) {
    w.w.manual_entry->setText(QStringLiteral("名字%1").arg(i));
    w.add_manual();
  }
  w.show();
  QCoreApplication::processEvents();
  QScrollBar* bar = w.w.canvas->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  std::vector<int> tops;
  for (int i = 0; i < w.w.check_rows->count(); ++i) tops.push_back(w.w.check_rows->itemAt(i)->widget()->y());
  for (const int direction : {-120, -120, 120}) {
    const QPointF at(20, 20);
    QWheelEvent wheel(at, w.w.canvas->viewport()->mapToGlobal(at), QPoint(), QPoint(0, direction), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.w.canvas->viewport(), &wheel);
    EXPECT_NE(std::find(tops.begin(), tops.end(), bar->value()), tops.end()) << "value " << bar->value();
  }
  EXPECT_EQ(bar->value(), tops[3]) << "down 3 rows, down 3, up 3";
  EXPECT_EQ(bar->singleStep(), w.w.check_rows->itemAt(w.w.check_rows->count() - 1)->widget()->sizeHint().height());

  bar->setValue(0);
  QCoreApplication::processEvents();
  const QImage pic = bar->grab().toImage();
  const QColor handle = pic.pixelColor(pic.width() / 2, 8), groove = pic.pixelColor(pic.width() / 2, pic.height() - 4);
  EXPECT_LT(handle.lightness(), groove.lightness()) << "handle " << S(handle.name()) << " groove " << S(groove.name());
}

}  // namespace
}  // namespace gui_test

namespace gui_test {
namespace {

// What a desktop user expects: Ctrl+O adds files, Delete removes the selected files (but
// still edits the name box), F1 and "？" show the help, "ⓘ" the About box, and
// "＋ 資料夾" lists a chosen folder whole.
TEST_F(UseTest, KeysFolderButtonHelpAndAbout) {
  int file_choosers = 0;
  fs::path folder_choice;
  hooks.pick_files = [&](const QString&, const QStringList&, const fs::path&) {
    ++file_choosers;
    return std::vector<fs::path>{};
  };
  hooks.pick_folder = [&](const fs::path&) { return folder_choice; };
  MainWindow& w = open();
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(file_choosers, 1);

  file("整批/一.txt");
  folder_choice = tmp / U8("整批");
  w.w.folder_btn->click();
  w.add_paths({file("二.txt")});
  EXPECT_EQ(rows(), (std::vector<std::string>{"  📁 整批/", "  二.txt"}));

  w.w.manual_entry->setFocus();
  w.w.manual_entry->setText("王小明");
  QTest::keyClick(w.w.manual_entry, Qt::Key_Home);
  QTest::keyClick(w.w.manual_entry, Qt::Key_Delete);
  EXPECT_EQ(S(w.w.manual_entry->text()), "小明");
  EXPECT_EQ(rows().size(), 2u) << "Delete in the name box edits the name";
  w.w.file_list->setFocus();
  w.w.file_list->setCurrentRow(0);
  QTest::keyClick(w.w.file_list, Qt::Key_Delete);
  EXPECT_EQ(rows(), std::vector<std::string>{"  二.txt"});

  QTest::keyClick(&w, Qt::Key_F1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "使用說明");
  w.w.help_btn->click();
  EXPECT_EQ(boxes.size(), 2u);
  w.w.about_btn->click();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].title, "關於去識別小工具");
  EXPECT_NE(boxes[2].text.find(DEID_VERSION_TEXT), std::string::npos) << boxes[2].text;
  EXPECT_NE(boxes[2].text.find("不連網"), std::string::npos) << boxes[2].text;
  EXPECT_NE(boxes[2].text.find(S(tmp / "config" / "deid" / U8("要遮蓋清單.txt"))), std::string::npos) << boxes[2].text;
}

// Ticks changed or names added since the last run are lost on closing: the window asks.
TEST_F(UseTest, ClosingAsksOnlyWhenChoicesWereNotRunYet) {
  bool answer = false;
  hooks.ask = [&](const QString& title, const QString&) {
    questions.push_back(S(title));
    return answer;
  };
  MainWindow& w = open();
  w.show();
  w.close();
  EXPECT_TRUE(questions.empty());
  w.show();
  w.w.manual_entry->setText("王小明");
  w.w.manual_btn->click();
  EXPECT_FALSE(w.close());
  EXPECT_EQ(questions, std::vector<std::string>{"還沒處理"});
  EXPECT_TRUE(w.isVisible());
  answer = true;
  EXPECT_TRUE(w.close());
  EXPECT_EQ(questions.size(), 2u);

  // After a run, nothing is pending.
  w.show();
  w.state().changed_since_run = false;
  w.w.check_frame->findChildren<QCheckBox*>().front()->setChecked(false);
  EXPECT_TRUE(w.state().changed_since_run);
  w.add_paths({file("a.txt")});
  w.do_process();
  ASSERT_TRUE(wait_until([&] { return !w.state().processing; }));
  questions.clear();
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(questions.empty());
}

}  // namespace
}  // namespace gui_test
