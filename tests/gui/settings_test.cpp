// The settings dialog: built fresh from the state at each opening, modal, and written
// back only by "儲存設定" with its rules for the categories, the custom list and the
// output folder.
#include <sys/stat.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "gui_fixture.h"

namespace gui_test {
namespace {

// Every category the dialog offers, less `off`.
std::set<deid::Category> all_but(std::set<deid::Category> off) {
  // Walks the switchable categories in their own order and skips each one found in `off`. An empty
  // `off` therefore yields every category. For example, `all_but({name, email})` is every
  // switchable category except those two.
  std::set<deid::Category> out;
  for (const deid::Category c : deid::switchable_categories())
    if (!off.contains(c)) out.insert(c);
  return out;
}
// The indices of every category box.
std::vector<int> every_box() {
  // Yields 0 through size−1, one index per switchable category, so that a case can untick every
  // `catN` box.
  std::vector<int> out;
  for (std::size_t i = 0; i < deid::switchable_categories().size(); ++i) out.push_back(static_cast<int>(i));
  return out;
}

// Swaps the folder chooser for a stub: each call is counted and returns `chooser_result`. An empty
// result stands for a cancelled chooser.
class SettingsTest : public WindowTest {
 protected:
  std::string chooser_result;
  int chooser_calls = 0;

  void SetUp() override {
    WindowTest::SetUp();
    // Installed after the base `SetUp` so that it replaces whatever chooser hook the base fixture
    // set.
    hooks.pick_dir = [this](QWidget*, const fs::path&) {
      ++chooser_calls;
      return chooser_result;
    };
  }

  // Only visible direct children of the window count. A closed dialog still parented to the window
  // is skipped, so `nullptr` means no dialog is showing.
  QDialog* dialog() {
    QDialog* last = nullptr;
    for (QDialog* d : win->findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly))
      if (d->isVisible()) last = d;
    return last;
  }
  // The button click is what builds and shows the dialog. The helper only expects a dialog and
  // returns `nullptr` otherwise, so callers `ASSERT` before using it.
  QDialog* open_dialog() {
    win->w.settings_btn->click();
    QDialog* d = dialog();
    EXPECT_NE(d, nullptr);
    return d;
  }
  // Looks the widget up by object name. A failure message carries that name, so a renamed widget
  // is easy to find.
  template <class T>
  T* child(QDialog* d, const char* name) {
    T* c = d->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // What the dialog shows: ticked categories, chosen style, custom text, folder, file-name tick.
  std::string shown(QDialog* d) {
    std::string s;
    // Only boxes `cat0` to `cat4` are read, so the string always starts with five digits. With
    // phone and address ticked, for example, it starts with "00101".
    for (int i = 0; i < 5; ++i)
      s += child<QCheckBox>(d, ("cat" + std::to_string(i)).c_str())->isChecked() ? "1" : "0";
    for (const char* st : {"label", "block", "code"})
      if (child<QRadioButton>(d, ("style_" + std::string(st)).c_str())->isChecked()) s += std::string(" ") + st;
    s += " [" + S(child<QPlainTextEdit>(d, "custom")->toPlainText()) + "]";
    s += " " + S(child<QLineEdit>(d, "outdir")->text());
    s += child<QCheckBox>(d, "filename")->isChecked() ? " names" : " no-names";
    return s;
  }
  // Flushes the deletions queued by the close, so a deferred deletion does not land during the
  // next step.
  void close_and_settle(QDialog* d) {
    d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

TEST_F(SettingsTest, OpensModalFromTheStateWithItsLook) {
  MainWindow& w = open();
  // The state is changed directly before the dialog opens. The dialog must show these values, not
  // the defaults.
  w.state().settings.categories = {deid::Category::phone, deid::Category::address};
  w.state().settings.style = deid::MaskStyle::code;
  w.state().settings.custom = U"王小明=甲\n林大同";
  w.state().settings.mask_file_names = false;
  QDialog* d = open_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(S(d->windowTitle()), "進階設定");
  EXPECT_TRUE(d->isWindow());
  EXPECT_EQ(d->parentWidget(), &w);
  EXPECT_EQ(d->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(d->size(), QSize(460, 560));
  // Phone and address are boxes 2 and 4, hence "00101". The folder is the untouched default
  // `tmp/out`.
  EXPECT_EQ(shown(d), "00101 code [王小明=甲\n林大同] " + S(tmp / "out") + " no-names");
  const std::vector<std::string> cats = {"🙍 姓名", "🆔 身分證", "📞 電話", "📧 Email", "🏠 地址"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(S(child<QCheckBox>(d, ("cat" + std::to_string(i)).c_str())->text()), cats[i]);
  EXPECT_EQ(S(child<QRadioButton>(d, "style_block")->text()), "黑條　個案 ████，身分證 ██████");
  EXPECT_EQ(S(child<QPushButton>(d, "save")->text()), "儲存設定");
  EXPECT_EQ(S(child<QCheckBox>(d, "filename")->text()),
            "檔名裡的名字、身分證、電話、Email 也一起遮\n（例：王小明報告.pdf → OOO報告.pdf）");
}

TEST_F(SettingsTest, SaveRules) {
  struct Case {
    std::string name;
    std::vector<int> untick;  // categories unticked before saving
    std::string style;
    std::string custom, folder;
    bool names;
    std::set<deid::Category> cats;  // saved
    std::u32string saved_custom;
    std::string saved_folder;  // relative to tmp unless empty: kept
  };
  // Each case runs in a fresh window. The second case shows that unticking every box saves all
  // categories, and that a whitespace-only folder keeps the old one. It also shows that the custom
  // text loses its outer blank lines and trailing spaces but keeps an inner empty line. The third
  // case turns off boxes 0 and 3, which are name and email.
  const std::vector<Case> cases = {
      {"nothing changed", {}, "label", "", "", true, all_but({}), U"", ""},
      {"all categories off means all",
       every_box(),
       "block",
       "\n\n  王小明=甲\n\n林大同  \n \n",
       "  \t ",
       false,
       all_but({}),
       U"王小明=甲\n\n林大同",
       ""},
      {"some off, new folder", {0, 3}, "code", "x", "  新資料夾/輸出 ", true, all_but({deid::Category::name, deid::Category::email}), U"x",
       "新資料夾/輸出"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainWindow& w = open();
    QDialog* d = open_dialog();
    ASSERT_NE(d, nullptr);
    for (int i : c.untick) child<QCheckBox>(d, ("cat" + std::to_string(i)).c_str())->setChecked(false);
    child<QRadioButton>(d, ("style_" + c.style).c_str())->setChecked(true);
    child<QPlainTextEdit>(d, "custom")->setPlainText(QString::fromStdString(c.custom));
    // When a case saves a new folder, an absolute path under `tmp` is typed with spaces and a tab
    // around it to exercise trimming. `c.folder` then only decides whether anything is typed.
    const std::string folder = c.saved_folder.empty() ? c.folder : "  " + S(tmp) + "/" + c.saved_folder + " \t";
    // An empty `folder` leaves the entry as the dialog filled it.
    if (!c.folder.empty()) child<QLineEdit>(d, "outdir")->setText(QString::fromStdString(folder));
    child<QCheckBox>(d, "filename")->setChecked(c.names);
    child<QPushButton>(d, "save")->click();
    // Lets the saved dialog be deleted before checking that none is showing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(dialog(), nullptr) << "closed";
    const auto& s = w.state().settings;
    EXPECT_EQ(s.categories, c.cats);
    EXPECT_EQ(deid::style_name(s.style), c.style);
    EXPECT_EQ(s.custom, c.saved_custom);
    EXPECT_EQ(s.mask_file_names, c.names);
    // A kept folder means the default `tmp/out`. The label and the state must both show the
    // result.
    const std::string out = c.saved_folder.empty() ? S(tmp / "out") : S(tmp) + "/" + c.saved_folder;
    EXPECT_EQ(S(w.state().out_dir->get()), out);
    EXPECT_EQ(S(w.w.out_label->text()), "③ 輸出資料夾：" + out);
    EXPECT_EQ(status(), "進階設定已更新");

    // The next opening shows what was saved.
    QDialog* again = open_dialog();
    ASSERT_NE(again, nullptr);
    // Even the case that unticked every box saved all categories, so the reopened boxes are never
    // all clear.
    EXPECT_NE(shown(again).substr(0, 5), "00000");
    close_and_settle(again);
  }
}

TEST_F(SettingsTest, ClosingWithoutSavingKeepsEverything) {
  MainWindow& w = open();
  QDialog* d = open_dialog();
  ASSERT_NE(d, nullptr);
  const std::string before = shown(d);
  child<QCheckBox>(d, "cat0")->setChecked(false);
  child<QRadioButton>(d, "style_block")->setChecked(true);
  child<QPlainTextEdit>(d, "custom")->setPlainText("王小明");
  child<QLineEdit>(d, "outdir")->setText("/elsewhere");
  child<QCheckBox>(d, "filename")->setChecked(false);
  close_and_settle(d);
  EXPECT_EQ(w.state().settings.categories, all_but({}));
  EXPECT_EQ(w.state().settings.style, deid::MaskStyle::label);
  EXPECT_TRUE(w.state().settings.custom.empty());
  EXPECT_TRUE(w.state().settings.mask_file_names);
  EXPECT_EQ(S(w.state().out_dir->get()), S(tmp / "out"));
  EXPECT_EQ(status(), "就緒");
  QDialog* again = open_dialog();
  ASSERT_NE(again, nullptr);
  // A fresh dialog is built at each opening, which is why edits in the closed one leave no trace.
  EXPECT_NE(again, d);
  EXPECT_EQ(shown(again), before);
}

TEST_F(SettingsTest, FolderChooserFillsTheEntryUnlessCancelled) {
  open();
  QDialog* d = open_dialog();
  ASSERT_NE(d, nullptr);
  auto* entry = child<QLineEdit>(d, "outdir");
  // Cancelling the chooser leaves the entry's text unchanged.
  chooser_result = "";
  child<QPushButton>(d, "pickdir")->click();
  EXPECT_EQ(S(entry->text()), S(tmp / "out"));
  chooser_result = "/srv/選的資料夾";
  child<QPushButton>(d, "pickdir")->click();
  EXPECT_EQ(S(entry->text()), "/srv/選的資料夾");
  EXPECT_EQ(chooser_calls, 2);
  // Choosing a folder only fills the entry; the folder is not created.
  EXPECT_FALSE(fs::exists("/srv/選的資料夾")) << "nothing is created";
}

TEST_F(SettingsTest, RunsUseTheSavedSettings) {
  MainWindow& w = open();
  w.add_paths({file("in/王小明報告.txt", "王小明與林大同，電話 0912-345-678\n")});
  scan_all();
  ASSERT_NE(w.state().item_vars.find({U"王小明", deid::Category::name}), nullptr);
  // Unticking 王小明 in the checklist keeps that name in the output. 林大同 is masked only through the
  // custom list, and the phone number stays because box 2 is off.
  w.state().item_vars.find({U"王小明", deid::Category::name})->ticked = false;
  QDialog* d = open_dialog();
  ASSERT_NE(d, nullptr);
  child<QCheckBox>(d, "cat2")->setChecked(false);  // 電話 off
  child<QRadioButton>(d, "style_block")->setChecked(true);
  child<QPlainTextEdit>(d, "custom")->setPlainText("林大同");
  child<QCheckBox>(d, "filename")->setChecked(false);
  child<QLineEdit>(d, "outdir")->setText(QString::fromStdString(S(tmp / "saved")));
  child<QPushButton>(d, "save")->click();
  w.do_process();
  // The run reports through a message box, so the first box marks the end of the run.
  ASSERT_TRUE(wait_until([&] { return !boxes.empty(); }));
  const std::string out = read_bytes(tmp / "saved" / U8("王小明報告.txt"));
  EXPECT_NE(out.find("王小明"), std::string::npos) << out;
  EXPECT_EQ(out.find("林大同"), std::string::npos) << out;
  EXPECT_NE(out.find("0912-345-678"), std::string::npos) << out;
}

// "儲存設定" keeps everything for the next start; the custom list is the terms list the
// command line reads, kept private to the user.
TEST_F(SettingsTest, SavedSettingsAndTheTermsListLastAcrossRestarts) {
  MainWindow& w = open();
  QDialog* d = open_dialog();
  ASSERT_NE(d, nullptr);
  child<QCheckBox>(d, "cat1")->setChecked(false);
  child<QRadioButton>(d, "style_code")->setChecked(true);
  child<QPlainTextEdit>(d, "custom")->setPlainText("林大同\n王美華=乙");
  child<QLineEdit>(d, "outdir")->setText(QString::fromStdString(S(tmp / "saved")));
  child<QCheckBox>(d, "filename")->setChecked(false);
  child<QPushButton>(d, "save")->click();
  EXPECT_TRUE(boxes.empty());
  w.show();
  w.resize(1000, 700);
  w.move(40, 30);
  QCoreApplication::processEvents();
  const QRect placed = w.frameGeometry();
  w.close();

  const fs::path list = tmp / "config" / "deid" / U8("要遮蓋清單.txt");
  // The saved list ends with a newline that the text in the dialog did not have.
  EXPECT_EQ(read_bytes(list), "林大同\n王美華=乙\n");
  struct stat file_st {}, dir_st {};
  ASSERT_EQ(::stat(S(list).c_str(), &file_st), 0);
  ASSERT_EQ(::stat(S(list.parent_path()).c_str(), &dir_st), 0);
  // Only the owner may read or write the list, and only the owner may enter its folder.
  EXPECT_EQ(file_st.st_mode & 0777, 0600u);
  EXPECT_EQ(dir_st.st_mode & 0777, 0700u);

  // The new window reads everything back from the configuration under `tmp`.
  win = std::make_unique<MainWindow>(hooks);  // a new start
  MainWindow& again = *win;
  EXPECT_EQ(again.state().settings.categories, all_but({deid::Category::national_id}));
  EXPECT_EQ(again.state().settings.style, deid::MaskStyle::code);
  EXPECT_FALSE(again.state().settings.mask_file_names);
  EXPECT_EQ(again.state().settings.custom, U"林大同\n王美華=乙");
  EXPECT_EQ(S(again.state().out_dir->get()), S(tmp / "saved"));
  again.show();
  QCoreApplication::processEvents();
  // The frame position and size saved at the close come back on the next start.
  EXPECT_EQ(again.frameGeometry(), placed);
}

// The categories stored by this version and by older ones, which kept the words of the five
// categories they had: those read as they were, and a category they did not have is on.
TEST_F(SettingsTest, StoredCategoriesOfEveryVersionAreRead) {
  struct Case {
    std::string what, ini;
    std::set<deid::Category> expected;
  };
  // Old-style word lists turn on only the words they hold among the old five categories. Any
  // category outside those five stays on, and a list with no known word leaves everything on. With
  // `categories_off`, an unknown key such as "nonsense" is ignored.
  const Case cases[] = {
      {"older words", "[General]\ncategories=\"\xe5\xa7\x93\xe5\x90\x8d,\xe9\x9b\xbb\xe8\xa9\xb1\"\n",  // 姓名,電話
       all_but({deid::Category::national_id, deid::Category::email, deid::Category::address})},
      {"older words, none known", "[General]\ncategories=x\n", all_but({})},
      {"keys switched off", "[General]\ncategories_off=\"plate,birth_date,nonsense\"\n",
       all_but({deid::Category::plate, deid::Category::birth_date})},
      {"nothing switched off", "[General]\ncategories_off=\n", all_but({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file must be in place before the window is built, because the window reads it only while
    // being constructed.
    write_bytes(tmp / "config" / "deid" / "window.ini", c.ini);
    win = std::make_unique<MainWindow>(hooks);
    EXPECT_EQ(win->state().settings.categories, c.expected);
  }
  // Saved again, the switches come back as they were.
  write_bytes(tmp / "config" / "deid" / "window.ini", cases[0].ini);
  win = std::make_unique<MainWindow>(hooks);
  QDialog* d = open_dialog();
  ASSERT_NE(d, nullptr);
  child<QPushButton>(d, "save")->click();
  win = std::make_unique<MainWindow>(hooks);
  EXPECT_EQ(win->state().settings.categories, cases[0].expected);
  // After saving, only the newer form is written. The substring "categories=" does not occur
  // inside "categories_off=", so this check does not match the newer key.
  EXPECT_EQ(read_bytes(tmp / "config" / "deid" / "window.ini").find("categories="), std::string::npos);
}

// A name the command line's terms list holds is masked by the window too, also when the
// list was edited while the window was open; a list that cannot be read stops the run
// and is never overwritten.
TEST_F(SettingsTest, TheWindowMasksTheTermsListOfTheCommandLine) {
  // The window takes its custom list from the file named by `DEID_TERMS`.
  const fs::path list = tmp / "elsewhere" / U8("名單.txt");
  write_bytes(list, "張大千\n");
  EnvGuard named("DEID_TERMS", S(list).c_str());
  MainWindow& w = open();
  EXPECT_EQ(w.state().settings.custom, U"張大千");
  w.add_paths({file("in/a.txt", "轉介人張大千、室友趙四海。\n")});
  scan_all();
  // With every checklist mark cleared, only the terms list can mask anything.
  for (const auto& [item, mark] : w.state().item_vars.entries()) mark->ticked = false;  // the list alone
  // The edit comes after the window has loaded the list. 趙四海 being masked shows that the list is
  // read again when the run starts.
  write_bytes(list, "張大千\n趙四海\n");  // edited outside the window
  w.do_process();
  ASSERT_TRUE(wait_until([&] { return !w.state().processing && !boxes.empty(); }));
  const std::string out = read_bytes(tmp / "out" / "a.txt");
  EXPECT_EQ(out.find("張大千"), std::string::npos) << out;
  EXPECT_EQ(out.find("趙四海"), std::string::npos) << out;

  // Bytes the window cannot read as the list.
  write_bytes(list, "張大千\n\xff\xfe\n");
  boxes.clear();
  w.do_process();
  // The refusal happens at once: no run is under way when `do_process` returns.
  EXPECT_FALSE(w.state().processing);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "要遮蓋清單無法讀取");
  QDialog* d = open_dialog();
  ASSERT_NE(d, nullptr);
  boxes.clear();
  child<QPushButton>(d, "save")->click();
  // Saving must leave the unreadable file byte for byte as it was and report the failure instead.
  EXPECT_EQ(read_bytes(list), "張大千\n\xff\xfe\n") << "a list the window could not read is left alone";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "設定沒有存下來");
}

}  // namespace
}  // namespace gui_test
