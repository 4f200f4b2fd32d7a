// The settings dialog opened from the header: built afresh from the window state at every
// opening, modal, and written back only by "儲存設定". Closing it any other way drops
// every change made in it.
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "base/paths.h"
#include "base/system_message.h"
#include "base/text.h"
#include "gui/blocks.h"
#include "gui/look.h"
#include "gui/main_window.h"

namespace deid::gui {

namespace {

struct StyleRow {
  MaskStyle value;
  const char* text;
};
constexpr std::array<StyleRow, 3> STYLES = {{
    {MaskStyle::label, "標籤　個案［姓名］，身分證［身分證］"},
    {MaskStyle::block, "黑條　個案 ████，身分證 ██████"},
    {MaskStyle::code, "代號　個案 甲，身分證［身分證］（人名用甲乙丙）"},
}};

QString dialog_style() {
  const QString s = R"(
    QDialog#settingsdlg, QWidget#dlgbody { background: BG; }
    QScrollArea#dlgpage { background: BG; border: none; }
    QWidget#dlgrow { background: BG; }
    QLabel#dlgtitle { color: BROWN; background: BG; }
    QLabel#section { color: GREEN; background: BG; }
    QLabel#note, QLabel#termspath { color: MUTE; background: BG; }
    QCheckBox, QRadioButton { color: INK; background: BG; }
    QCheckBox:hover, QRadioButton:hover { background: BG; }
    QPlainTextEdit#custom { background: #ffffff; color: INK; border: 1px solid LINE; }
    QLineEdit#outdir { background: #ffffff; color: INK; border: 1px solid LINE; padding: 3px 0px; }
    QPushButton#pickdir { background: #efe0c4; color: BROWN; border: none; padding: 0px 8px; }
    QPushButton#save { background: ACCENT; color: white; border: none; padding: 8px 20px; }
    QPushButton#save:pressed { background: ACC2; }
  )";
  return with_palette(s);
}
}  // namespace

// Every widget is built fresh from st_ on each call, and nothing is written back until the save
// handler runs. The check-box and radio-button lists built below are copied into that handler, so
// it reads the widgets' final states when it runs.
void MainWindow::open_settings() {
  // The list may have changed outside the window; one that cannot be read is reported
  // and left as it is on disk.
  reload_terms_list();
  auto* dlg = new QDialog(this, Qt::Dialog);
  dlg->setObjectName("settingsdlg");
  // Closing the dialog deletes it and its child widgets. Every connection below uses dlg as its
  // context, so those connections end with the dialog, and the raw widget pointers they capture
  // are never used after it is gone.
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setAttribute(Qt::WA_StyledBackground);
  dlg->setWindowTitle(QStringLiteral("進階設定"));
  // Application modality blocks input to the main window while the dialog is open, so the state it
  // was built from cannot be edited through the window meanwhile.
  dlg->setWindowModality(Qt::ApplicationModal);
  dlg->setStyleSheet(dialog_style());
  // Inside the screen, and scrolling when the screen is too small for all of it.
  const QRect avail = screen()->availableGeometry();
  // The dialog stays 8 px inside each side and 48 px short in height. For example, a 400×500
  // available area gives 384×452, while a 1366×728 one gives the full 460×560.
  dlg->resize(std::min(460, avail.width() - 16), std::min(560, avail.height() - 48));
  auto* page = new QScrollArea;
  page->setObjectName("dlgpage");
  page->setFrameShape(QFrame::NoFrame);
  // Resizable means the body takes the scroll area's width, and a scroll bar appears only when the
  // content is taller than the dialog.
  page->setWidgetResizable(true);
  tight<QVBoxLayout>(dlg)->addWidget(page);
  auto* body = new QWidget;
  body->setObjectName("dlgbody");
  body->setAttribute(Qt::WA_StyledBackground);
  auto* col = tight<QVBoxLayout>(body);

  const auto section = [&](const QString& text) {
    pack(col, label(text, "section", ui_font(JHENGHEI, 11, true)), {16, 4, 16, 4}, Qt::AlignLeft);
  };
  pack(col, label(QStringLiteral("⚙ 進階設定"), "dlgtitle", ui_font(JHENGHEI, 14, true)), {16, 4, 16, 4},
       Qt::AlignLeft);

  section(QStringLiteral("要遮的類別"));
  auto* cat_row = new QWidget;
  cat_row->setObjectName("dlgrow");
  // Every switchable row of the category table, a few to a line, its help line as the tip.
  auto* crow = tight<QGridLayout>(cat_row);
  constexpr int PER_LINE = 4;
  std::vector<std::pair<QCheckBox*, Category>> cat_boxes;
  const std::vector<Category> cats = switchable_categories();
  for (std::size_t i = 0; i < cats.size(); ++i) {
    const Category cat = cats[i];
    auto* box = new QCheckBox(category_caption(cat));
    box->setObjectName(QStringLiteral("cat%1").arg(i));
    box->setFont(ui_font(JHENGHEI, 12));  // its icon at 16 px
    box->setToolTip(qs(row_of(cat).help));
    tick_fill(box);
    // A box starts ticked only when its category is in the current settings.
    box->setChecked(st_.settings.categories.contains(cat));
    crow->addWidget(box, static_cast<int>(i) / PER_LINE, static_cast<int>(i) % PER_LINE);
    cat_boxes.emplace_back(box, cat);
  }
  crow->setColumnStretch(PER_LINE, 1);
  pack(col, cat_row, {22, 0, 22, 0});

  section(QStringLiteral("遮蓋樣式"));
  // The button group is exclusive, so at most one style is checked. If the current style matches
  // none of the three rows, none starts checked, and the save handler keeps the old style.
  auto* styles = new QButtonGroup(dlg);
  std::vector<std::pair<QRadioButton*, MaskStyle>> style_buttons;
  for (const StyleRow& row : STYLES) {
    auto* rb = new QRadioButton(QString::fromUtf8(row.text));
    const std::string_view name = style_name(row.value);
    // The object name is "style_" followed by the style's name, so tests and the style sheet can
    // tell the three buttons apart.
    rb->setObjectName(QStringLiteral("style_") + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    rb->setFont(ui_font(JHENGHEI, 10));
    tick_fill(rb);
    rb->setChecked(st_.settings.style == row.value);
    styles->addButton(rb);
    style_buttons.emplace_back(rb, row.value);
    pack(col, rb, {22, 0, 22, 0}, Qt::AlignLeft);
  }

  section(QStringLiteral("自訂要遮的名單（一行一個，可寫 名字=代號）"));
  auto* custom = new QPlainTextEdit;
  custom->setObjectName("custom");
  custom->setFont(ui_font(JHENGHEI, 10));
  custom->setFrameShape(QFrame::NoFrame);
  custom->setPlainText(qs(st_.settings.custom));
  // The box is sized for four lines, plus the document margin at top and bottom, plus 2 px for the
  // border. For example, 17 px line spacing and a 4 px margin give 68 + 8 + 2 = 78 px.
  custom->setFixedHeight(QFontMetrics(custom->font()).lineSpacing() * 4 + 2 * custom->document()->documentMargin() + 2);
  pack(col, custom, {22, 0, 22, 0});
  auto* where = label(QStringLiteral("存在 ") + terms_list_text_path() + QStringLiteral("（命令列也讀這份清單）"), "note",
                      ui_font(JHENGHEI, 9));
  where->setObjectName("termspath");
  where->setWordWrap(true);
  where->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pack(col, where, {22, 2, 22, 0});

  section(QStringLiteral("輸出位置與檔名"));
  auto* out_row = new QWidget;
  out_row->setObjectName("dlgrow");
  auto* orow = tight<QHBoxLayout>(out_row);
  auto* out_entry = new QLineEdit(qs(path_utf8(st_.out_dir->get())));
  out_entry->setObjectName("outdir");
  out_entry->setFont(ui_font(JHENGHEI, 9));
  auto* pick = new QPushButton(QStringLiteral("…"));
  pick->setObjectName("pickdir");
  pick->setFont(ui_font(JHENGHEI, 10, true));
  // A chooser that throws or returns empty leaves the field alone. remember_folder runs at once,
  // not on save, so the chosen folder is remembered even when the dialog is then closed without
  // saving.
  QObject::connect(pick, &QPushButton::clicked, dlg, [this, dlg, out_entry] {
    std::string chosen;
    try {
      chosen = hooks_.pick_dir(dlg, chooser_folder());
    } catch (...) {
      chosen.clear();  // a failing chooser changes nothing
    }
    if (chosen.empty()) return;
    out_entry->setText(qs(chosen));
    remember_folder(path_from_utf8(chosen));
  });
  orow->addWidget(out_entry, 1);
  orow->addSpacing(4);
  orow->addWidget(pick);
  orow->addSpacing(4);
  pack(col, out_row, {22, 0, 22, 0});

  auto* name_box = new QCheckBox(QStringLiteral("檔名裡的名字、身分證、電話、Email 也一起遮\n（例：王小明報告.pdf → OOO報告.pdf）"));
  name_box->setObjectName("filename");
  name_box->setFont(ui_font(JHENGHEI, 10));
  tick_fill(name_box);
  name_box->setChecked(st_.settings.mask_file_names);
  pack(col, name_box, {22, 4, 22, 4}, Qt::AlignLeft);

  auto* note =
      label(QStringLiteral("※ 原始檔案永遠不會被改動，去識別後的檔存到上面的資料夾。"), "note", ui_font(JHENGHEI, 9));
  pack(col, note, {22, 2, 22, 6}, Qt::AlignLeft);

  auto* save = new QPushButton(QStringLiteral("儲存設定"));
  save->setObjectName("save");
  save->setFont(ui_font(JHENGHEI, 11, true));
  pack(col, save, {0, 12, 0, 12}, Qt::AlignHCenter);
  // The stretch under the save button keeps the content at the top when the page is taller than
  // it.
  col->addStretch(1);
  page->setWidget(body);

  // save_settings
  QObject::connect(save, &QPushButton::clicked, dlg, [=, this] {
    Settings& s = st_.settings;
    // Categories are rebuilt only from the boxes. If none is ticked, all switchable categories are
    // stored instead, so an empty choice means everything, not nothing.
    s.categories.clear();
    for (const auto& [box, cat] : cat_boxes)
      if (box->isChecked()) s.categories.insert(cat);
    if (s.categories.empty()) {
      const std::vector<Category> all = switchable_categories();
      s.categories.insert(all.begin(), all.end());
    }
    // If no button is checked, the loop leaves the previous style in place.
    for (const auto& [rb, value] : style_buttons)
      if (rb->isChecked()) s.style = value;
    s.custom = std::u32string(strip(from_utf8_lossy(u8(custom->toPlainText()))));
    s.mask_file_names = name_box->isChecked();
    const std::u32string folder(strip(from_utf8_lossy(u8(out_entry->text()))));
    // An empty folder field keeps the previous output folder. Only a non-empty entry is written to
    // the shared path that a run's thread also reads.
    if (!folder.empty()) {
      st_.out_dir->set(path_from_utf8(to_utf8(folder)));
    }
    refresh_out();
    // Closing schedules the dialog's deletion. The rest of this handler still runs, but it touches
    // only the window, not the dialog's widgets.
    dlg->close();
    set_status(QStringLiteral("進階設定已更新"));
    // The settings apply from now on in any case; what could not be kept is said.
    try {
      // The new settings are already in st_ and in use, so a failed write is reported but undoes
      // nothing.
      save_lasting_settings();
    } catch (const std::exception& e) {
      hooks_.show_box(BoxKind::warning, QStringLiteral("設定沒有存下來"),
                      qs(user_message(e)) + QStringLiteral("\n\n這次開著的視窗會照新設定處理，但下次開啟時不會保留。"));
    }
  });

  // show() returns at once. The modality comes from the attribute set above, not from a blocking
  // exec().
  dlg->show();
  dlg->raise();
  dlg->activateWindow();
}

}  // namespace deid::gui
