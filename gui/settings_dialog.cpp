// The settings dialog opened from the header: built afresh from the window state at every
// opening, modal, and written back only by "儲存設定". Closing it any other way drops
// every change made in it.
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>

#include "base/text.h"
#include "gui/look.h"
#include "gui/main_window.h"

namespace deid::gui {

namespace fs = std::filesystem;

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
  QString s = R"(
    QDialog#settingsdlg { background: BG; }
    QWidget#dlgrow { background: BG; }
    QLabel#dlgtitle { color: BROWN; background: BG; }
    QLabel#section { color: GREEN; background: BG; }
    QLabel#note { color: MUTE; background: BG; }
    QCheckBox, QRadioButton { color: INK; background: BG; }
    QCheckBox:hover, QRadioButton:hover { background: BG; }
    QPlainTextEdit#custom { background: #ffffff; color: INK; border: 1px solid LINE; }
    QLineEdit#outdir { background: #ffffff; color: INK; border: 1px solid LINE; padding: 3px 0px; }
    QPushButton#pickdir { background: #efe0c4; color: BROWN; border: none; padding: 0px 8px; }
    QPushButton#save { background: ACCENT; color: white; border: none; padding: 8px 20px; }
    QPushButton#save:pressed { background: ACC2; }
  )";
  const std::pair<const char*, const char*> names[] = {{"ACCENT", ACCENT}, {"BROWN", BROWN}, {"GREEN", GREEN},
                                                       {"MUTE", MUTE},     {"LINE", LINE},   {"ACC2", ACC2},
                                                       {"INK", INK},       {"BG", BG}};
  for (const auto& [name, value] : names) s.replace(QString::fromLatin1(name), QString::fromLatin1(value));
  return s;
}

// Adds `w` to `col` in a row with the outer spacing (l, t, r, b); left-aligned unless
// `fill`.
void place(QVBoxLayout* col, QWidget* w, int l, int t, int r, int b, bool fill = false,
           Qt::Alignment align = Qt::AlignLeft) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(l, t, r, b);
  row->setSpacing(0);
  if (fill)
    row->addWidget(w);
  else
    row->addWidget(w, 0, align);
  col->addLayout(row);
}

QLabel* text_label(const QString& text, const char* name, const QFont& f) {
  auto* l = new QLabel(text);
  l->setObjectName(name);
  l->setFont(f);
  return l;
}

QString path_text(const fs::path& p) {
  const std::u8string s = p.u8string();
  return qs(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

void tick_fill(QWidget* w) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Base, QColor("#eef4e6"));
  w->setPalette(pal);
}

}  // namespace

void MainWindow::open_settings() {
  auto* dlg = new QDialog(this, Qt::Dialog);
  dlg->setObjectName("settingsdlg");
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setAttribute(Qt::WA_StyledBackground);
  dlg->setWindowTitle(QStringLiteral("進階設定"));
  dlg->setWindowModality(Qt::ApplicationModal);
  dlg->setStyleSheet(dialog_style());
  dlg->resize(460, 560);
  auto* col = new QVBoxLayout(dlg);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  const auto section = [&](const QString& text) {
    place(col, text_label(text, "section", ui_font(JHENGHEI, 11, true)), 16, 4, 16, 4);
  };
  place(col, text_label(QStringLiteral("⚙ 進階設定"), "dlgtitle", ui_font(JHENGHEI, 14, true)), 16, 4, 16, 4);

  section(QStringLiteral("要遮的類別"));
  auto* cat_row = new QWidget;
  cat_row->setObjectName("dlgrow");
  auto* crow = new QHBoxLayout(cat_row);
  crow->setContentsMargins(0, 0, 0, 0);
  crow->setSpacing(0);
  std::vector<std::pair<QCheckBox*, std::u32string>> cat_boxes;
  for (std::size_t i = 0; i < CAT_ORDER.size(); ++i) {
    const std::u32string& cat = CAT_ORDER[i];
    auto* box = new QCheckBox(qs(cat_icon(cat)) + QStringLiteral(" ") + qs(cat));
    box->setObjectName(QStringLiteral("cat%1").arg(i));
    box->setFont(ui_font(JHENGHEI, 10));
    tick_fill(box);
    box->setChecked(st_.settings.categories.count(cat) > 0);
    crow->addWidget(box);
    cat_boxes.emplace_back(box, cat);
  }
  crow->addStretch(1);
  place(col, cat_row, 22, 0, 22, 0, true);

  section(QStringLiteral("遮蓋樣式"));
  auto* styles = new QButtonGroup(dlg);
  std::vector<std::pair<QRadioButton*, MaskStyle>> style_buttons;
  for (const StyleRow& row : STYLES) {
    auto* rb = new QRadioButton(QString::fromUtf8(row.text));
    const std::string_view name = style_name(row.value);
    rb->setObjectName(QStringLiteral("style_") + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    rb->setFont(ui_font(JHENGHEI, 10));
    tick_fill(rb);
    rb->setChecked(st_.settings.style == row.value);
    styles->addButton(rb);
    style_buttons.emplace_back(rb, row.value);
    place(col, rb, 22, 0, 22, 0);
  }

  section(QStringLiteral("自訂要遮的名單（一行一個，可寫 名字=代號）"));
  auto* custom = new QPlainTextEdit;
  custom->setObjectName("custom");
  custom->setFont(ui_font(JHENGHEI, 10));
  custom->setFrameShape(QFrame::NoFrame);
  custom->setPlainText(qs(st_.settings.custom));
  custom->setFixedHeight(QFontMetrics(custom->font()).lineSpacing() * 4 + 2 * custom->document()->documentMargin() + 2);
  place(col, custom, 22, 0, 22, 0, true);

  section(QStringLiteral("輸出位置與檔名"));
  auto* out_row = new QWidget;
  out_row->setObjectName("dlgrow");
  auto* orow = new QHBoxLayout(out_row);
  orow->setContentsMargins(0, 0, 0, 0);
  orow->setSpacing(0);
  auto* out_entry = new QLineEdit(path_text(st_.out_dir->get()));
  out_entry->setObjectName("outdir");
  out_entry->setFont(ui_font(JHENGHEI, 9));
  auto* pick = new QPushButton(QStringLiteral("…"));
  pick->setObjectName("pickdir");
  pick->setFont(ui_font(JHENGHEI, 10, true));
  QObject::connect(pick, &QPushButton::clicked, dlg, [this, dlg, out_entry] {
    std::string chosen;
    try {
      chosen = hooks_.pick_dir(dlg);
    } catch (...) {
      chosen.clear();  // a failing chooser changes nothing
    }
    if (!chosen.empty()) out_entry->setText(qs(chosen));
  });
  orow->addWidget(out_entry, 1);
  orow->addSpacing(4);
  orow->addWidget(pick);
  orow->addSpacing(4);
  place(col, out_row, 22, 0, 22, 0, true);

  auto* name_box = new QCheckBox(QStringLiteral("檔名裡的名字也一起遮（例：王小明報告.pdf → OOO報告.pdf）"));
  name_box->setObjectName("filename");
  name_box->setFont(ui_font(JHENGHEI, 10));
  tick_fill(name_box);
  name_box->setChecked(st_.settings.mask_file_names);
  place(col, name_box, 22, 4, 22, 4);

  auto* note = text_label(QStringLiteral("※ 原始檔案永遠不會被改動，去識別後的檔存到上面的資料夾。"), "note",
                          ui_font(JHENGHEI, 9));
  place(col, note, 22, 2, 22, 6);

  auto* save = new QPushButton(QStringLiteral("儲存設定"));
  save->setObjectName("save");
  save->setFont(ui_font(JHENGHEI, 11, true));
  place(col, save, 0, 12, 0, 12, false, Qt::AlignHCenter);
  col->addStretch(1);

  // save_settings
  QObject::connect(save, &QPushButton::clicked, dlg, [=, this] {
    Settings& s = st_.settings;
    s.categories.clear();
    for (const auto& [box, cat] : cat_boxes)
      if (box->isChecked()) s.categories.insert(cat);
    if (s.categories.empty()) s.categories.insert(CAT_ORDER.begin(), CAT_ORDER.end());
    for (const auto& [rb, value] : style_buttons)
      if (rb->isChecked()) s.style = value;
    s.custom = std::u32string(strip(from_utf8_lossy(u8(custom->toPlainText()))));
    s.mask_file_names = name_box->isChecked();
    const std::u32string folder(strip(from_utf8_lossy(u8(out_entry->text()))));
    if (!folder.empty()) {
      const std::string f = to_utf8(folder);
      st_.out_dir->set(fs::path(std::u8string(f.begin(), f.end())));
    }
    refresh_out();
    dlg->close();
    set_status(QStringLiteral("進階設定已更新"));
  });

  dlg->show();
  dlg->raise();
  dlg->activateWindow();
}

}  // namespace deid::gui
