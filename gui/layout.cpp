// Building the main window: header, two cards in a 3 : 5 grid, status line, footer notice
// and bottom bar, with the fixed colours, fonts and spacing of the window's look. Outer
// spacing is given by wrapping each widget in a row whose margins are that spacing.
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/blocks.h"
#include "gui/look.h"
#include "gui/main_window.h"
#include "gui/start_control.h"

namespace deid::gui {

namespace {

Pad xy(int x, int y) { return {x, y, x, y}; }

// Adds `w` to the row `row` with the outer spacing `p`, centred vertically.
void pack_side(QBoxLayout* row, QWidget* w, Pad p, int stretch = 0) {
  auto* cell = tight<QVBoxLayout>(nullptr, p);
  cell->addWidget(w, 0, stretch ? Qt::Alignment{} : Qt::AlignVCenter);
  row->addLayout(cell, stretch);
}

QFrame* frame(const char* name) {
  auto* f = new QFrame;
  f->setObjectName(name);
  f->setFrameShape(QFrame::NoFrame);
  return f;
}

// The whole window's style sheet: every rule is scoped to an object name, so a rule
// never leaks onto the children of the widget it styles.
QString style_sheet() {
  const QString s = R"(
    #main, #content { background: BG; }
    QScrollArea#page { background: BG; border: none; }
    QFrame#header, QFrame#bottombar { background: HEAD; border: none; }
    QFrame#card { background: CARD; border: 1px solid LINE; }
    QLabel#title { color: BROWN; }
    QLabel#subtitle { color: #b07a45; }
    QLabel#badge { background: #eef4e6; color: GREEN; padding: 2px 8px; }
    QLabel#heading { color: BROWN; background: CARD; }
    QLabel#hint { color: MUTE; background: CARD; }
    QLabel#manuallabel { color: INK; background: CARD; }
    QLabel#empty { color: MUTE; background: CARD; }
    QLabel#outlabel { color: BROWN; background: HEAD; }
    QLabel#footer { color: #9a5b00; background: BG; }
    QLabel#status { color: MUTE; background: BG; }
    QListWidget#files { background: #ffffff; color: #3a2c18; border: 1px solid LINE; outline: 0; }
    QListWidget#files::item { border: none; }
    QListWidget#files::item:selected { background: BTN_BG; color: #3a2c18; }
    QScrollArea#canvas { background: CARD; border: none; }
    QWidget#checkframe { background: CARD; }
    QLineEdit#manual { background: #ffffff; color: INK; border: 1px solid LINE; padding: 3px 0px; }
    QPushButton#secondary, QPushButton#settings, QPushButton#openout, QPushButton#helpbtn {
      background: BTN_BG; color: BROWN; border: none; }
    QPushButton#secondary { padding: 7px 12px; }
    QPushButton#settings { padding: 6px 12px; }
    QPushButton#helpbtn { padding: 6px 9px; }
    QPushButton#helpbtn:pressed { background: BTN_PRESSED; }
    QPushButton#openout { padding: 8px 12px; }
    QPushButton#secondary:pressed, QPushButton#settings:pressed, QPushButton#openout:pressed {
      background: BTN_PRESSED; color: BROWN; }
    QPushButton#openout:disabled { color: GO_OFF_FG; }
    QPushButton#scan { background: #dfeccd; color: GREEN; border: none; padding: 8px 10px; }
    QPushButton#scan:pressed { background: #cfe0b8; }
    QProgressBar#progress { background: #ffffff; color: BROWN; border: 1px solid LINE; text-align: center; }
    QProgressBar#progress::chunk { background: #dfeccd; }
    QLabel#progressfile { color: BROWN; background: BG; }
    QPushButton#stop { background: BTN_BG; color: BROWN; border: none; padding: 3px 12px; }
    QPushButton#stop:pressed { background: BTN_PRESSED; }
    QPushButton#stop:disabled { color: GO_OFF_FG; }
    QSplitter#split::handle { background: BG; }
    QScrollBar:vertical { background: #f7f0e2; width: 12px; margin: 0px; border: none; }
    QScrollBar::handle:vertical { background: #cdb48e; min-height: 24px; border-radius: 4px; margin: 2px; }
    QScrollBar::handle:vertical:hover { background: #b89a6e; }
    QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; background: none; }
    QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
  )";
  return with_palette(s);
}

}  // namespace

void MainWindow::build() {
  setStyleSheet(style_sheet());
  // The whole window scrolls when the screen is too small for it (a high scale on a
  // small screen), so every control stays reachable; otherwise the page fills the window.
  auto* page = new QScrollArea;
  page->setObjectName("page");
  page->setFrameShape(QFrame::NoFrame);
  page->setWidgetResizable(true);
  tight<QVBoxLayout>(this)->addWidget(page);
  auto* content = new QWidget;
  content->setObjectName("content");
  content->setAttribute(Qt::WA_StyledBackground);
  auto* root = tight<QVBoxLayout>(content);

  // Header.
  QFrame* header = frame("header");
  auto* hrow = tight<QHBoxLayout>(header);
  auto* group = new QWidget;
  auto* grow = tight<QHBoxLayout>(group);
  pack_side(grow, label(QStringLiteral("🌱 去識別小工具"), "title", ui_font(JHENGHEI, 16, true)), {});
  pack_side(grow, label(QStringLiteral("　把個資交給 AI 之前，先安心一步"), "subtitle", ui_font(JHENGHEI, 10)), {});
  QLabel* badge = label(QString(), "badge", ui_font(JHENGHEI, 9, true));
  set_icon_text(badge, QStringLiteral("  🔒 完全離線"));
  pack_side(grow, badge, {8, 0, 8, 0});
  pack_side(hrow, group, xy(16, 10));
  hrow->addStretch(1);
  w.settings_btn = new QPushButton(QStringLiteral("⚙ 進階設定"));
  w.settings_btn->setObjectName("settings");
  w.settings_btn->setFont(ui_font(PINGFANG, 12, true));
  QObject::connect(w.settings_btn, &QPushButton::clicked, [this] { open_settings(); });
  const auto small_button = [&](const QString& text, const QString& tip, std::function<void()> cmd) {
    auto* b = new QPushButton(text);
    b->setObjectName("helpbtn");
    b->setFont(ui_font(PINGFANG, 12, true));
    b->setToolTip(tip);
    QObject::connect(b, &QPushButton::clicked, [cmd = std::move(cmd)] { cmd(); });
    return b;
  };
  w.help_btn = small_button(QStringLiteral("？"), QStringLiteral("使用說明（F1）"), [this] { show_help(); });
  w.about_btn = small_button(QStringLiteral("ⓘ"), QStringLiteral("關於"), [this] { show_about(); });
  pack_side(hrow, w.settings_btn, {16, 10, 6, 10});
  pack_side(hrow, w.help_btn, {0, 10, 6, 10});
  pack_side(hrow, w.about_btn, {0, 10, 16, 10});
  root->addWidget(header);

  // Body: one row, two columns in the ratio 3 : 5 whatever their content.
  auto* body = new QWidget;
  auto* grid = new QGridLayout(body);
  grid->setContentsMargins(14, 10, 14, 6);
  grid->setSpacing(0);
  const auto make_cell = [](Pad p) {
    auto* cell = new QWidget;
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    auto* lay = tight<QVBoxLayout>(cell, p);
    QFrame* card = frame("card");
    lay->addWidget(card);
    auto* col = tight<QVBoxLayout>(card, {1, 1, 1, 1});  // inside the 1-px border
    return std::pair{cell, col};
  };
  const auto heading = [](const QString& text, const QString& hint, QVBoxLayout* col) {
    pack(col, label(text, "heading", ui_font(JHENGHEI, 12, true)), {12, 10, 12, 2}, Qt::AlignLeft);
    pack(col, label(hint, "hint", ui_font(JHENGHEI, 9)), xy(12, 0), Qt::AlignLeft);
  };

  // Left card: the file list.
  auto [left, lcol] = make_cell({0, 0, 7, 0});
  w.left_cell = left;
  heading(QStringLiteral("①　要處理的檔案"), QStringLiteral("按下方「＋ 選擇檔案」挑選檔案（可多選）"), lcol);
  w.file_list = new QListWidget;
  w.file_list->setObjectName("files");
  w.file_list->setFont(ui_font(PINGFANG, 12));
  w.file_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  w.file_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  w.file_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  w.file_list->setTextElideMode(Qt::ElideNone);
  w.file_list->setMinimumHeight(QFontMetrics(w.file_list->font()).height() * 3 + 8);
  QObject::connect(w.file_list, &QListWidget::currentRowChanged, [this](int row) {
    if (row >= 0) preview_row(row);
  });
  // Clicking a row again previews it again (after ticks or settings changed, or when the
  // card shows a checklist item), unless its preview is on its way.
  QObject::connect(w.file_list, &QListWidget::itemClicked, [this](QListWidgetItem* item) {
    const int row = w.file_list->row(item);
    if (row != st_.preview_row || st_.preview_shown == st_.preview_ticket) preview_row(row);
  });
  pack(lcol, w.file_list, xy(12, 8), {}, 1);
  // Two rows, so that no button is cut where the card is narrow (a high scale): adding
  // files and folders above, removing and clearing below.
  auto* buttons = new QWidget;
  auto* bcol = tight<QVBoxLayout>(buttons);
  auto* add_row = new QWidget;
  auto* arow = tight<QHBoxLayout>(add_row);
  auto* edit_row = new QWidget;
  auto* erow = tight<QHBoxLayout>(edit_row, {0, 6, 0, 0});
  w.add_btn = make_button(add_row, QStringLiteral("＋ 選擇檔案"), [this] { add_files(); });
  w.add_btn->setToolTip(QStringLiteral("加入檔案（Ctrl+O）"));
  w.folder_btn = make_button(add_row, QStringLiteral("＋ 資料夾"), [this] { add_folder(); });
  w.remove_btn = make_button(edit_row, QStringLiteral("移除"), [this] { remove_sel(); });
  w.remove_btn->setToolTip(QStringLiteral("移除選取的檔案（Delete）"));
  w.clear_btn = make_button(edit_row, QStringLiteral("清空"), [this] { clear_files(); });
  arow->addWidget(w.add_btn);
  arow->addSpacing(6);
  arow->addWidget(w.folder_btn);
  arow->addStretch(1);
  erow->addWidget(w.remove_btn);
  erow->addSpacing(6);
  erow->addWidget(w.clear_btn);
  erow->addStretch(1);
  bcol->addWidget(add_row);
  bcol->addWidget(edit_row);
  pack(lcol, buttons, {12, 0, 12, 10});

  // Right card: the checklist.
  auto [right, rcol] = make_cell({7, 0, 0, 0});
  w.right_cell = right;
  heading(QStringLiteral("②　確認要遮的個資（勾＝會遮）"),
          QStringLiteral("加入檔案後按「掃描偵測」；漏抓的名字可在下面手動補。"), rcol);
  w.canvas = new QScrollArea;
  w.canvas->setObjectName("canvas");
  w.canvas->setFrameShape(QFrame::NoFrame);
  w.canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  w.canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  w.canvas->setWidgetResizable(true);  // the scroll range follows the check frame's size
  w.canvas->viewport()->setAutoFillBackground(true);
  {
    QPalette pal = w.canvas->viewport()->palette();
    pal.setColor(QPalette::Window, QColor(CARD));
    w.canvas->viewport()->setPalette(pal);
  }
  w.check_frame = new QWidget;
  w.check_frame->setObjectName("checkframe");
  w.check_frame->setAttribute(Qt::WA_StyledBackground);
  w.check_rows = tight<QVBoxLayout>(w.check_frame);
  w.check_rows->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  w.canvas->setWidget(w.check_frame);
  {
    // At least five rows of the checklist stay in sight at any window size.
    // A category heading (spacing 6 above, 1 below) and five rows below it.
    QCheckBox sample(QStringLiteral("　王小明"));
    sample.setFont(ui_font(JHENGHEI, 10));
    QLabel heading;
    heading.setFont(ui_font(JHENGHEI, 10, true));
    set_icon_text(&heading, QStringLiteral("🙍 姓名（5）"));
    const int row = sample.sizeHint().height();
    w.canvas->setMinimumHeight(heading.sizeHint().height() + 7 + 5 * row + row / 2);
  }
  pack(rcol, w.canvas, xy(12, 8), {}, 1);

  auto* manual = new QWidget;
  auto* mrow = tight<QHBoxLayout>(manual);
  QLabel* mlabel = label(QStringLiteral("手動補要遮的名字："), "manuallabel", ui_font(JHENGHEI, 10));
  w.manual_entry = new QLineEdit;
  w.manual_entry->setObjectName("manual");
  w.manual_entry->setFont(ui_font(JHENGHEI, 10));
  w.manual_entry->setFixedWidth(QFontMetrics(w.manual_entry->font()).horizontalAdvance(QLatin1Char('0')) * 14 + 4);
  w.manual_btn = make_button(manual, QStringLiteral("＋ 加入"), [this] { add_manual(); });
  QObject::connect(w.manual_entry, &QLineEdit::returnPressed, [this] { add_manual(); });
  pack_side(mrow, mlabel, {});
  pack_side(mrow, w.manual_entry, {6, 0, 6, 0});
  pack_side(mrow, w.manual_btn, {});
  mrow->addStretch(1);
  pack(rcol, manual, {12, 0, 12, 4});

  w.scan_btn = new QPushButton(QStringLiteral("🔍 掃描偵測（重新找個資）"));
  w.scan_btn->setObjectName("scan");
  w.scan_btn->setFont(ui_font(PINGFANG, 13, true));
  QObject::connect(w.scan_btn, &QPushButton::clicked, [this] { do_scan(); });
  pack(rcol, w.scan_btn, {12, 2, 12, 10});

  grid->addWidget(left, 0, 0);
  grid->addWidget(right, 0, 1);
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 5);
  grid->setRowStretch(0, 1);
  // The preview opens below the cards when a file or an item is selected.
  w.splitter = new QSplitter(Qt::Vertical);
  w.splitter->setObjectName("split");
  w.splitter->setChildrenCollapsible(false);
  w.splitter->addWidget(body);
  build_preview();
  w.splitter->addWidget(w.preview_card);
  w.splitter->setStretchFactor(0, 3);
  w.splitter->setStretchFactor(1, 2);
  w.preview_card->hide();
  root->addWidget(w.splitter, 1);

  // Progress row (during scans and runs), status line, footer notice, bottom bar.
  w.progress_row = new QWidget;
  auto* prow = tight<QHBoxLayout>(w.progress_row, {16, 0, 16, 2});
  w.progress = new QProgressBar;
  w.progress->setObjectName("progress");
  w.progress->setFont(ui_font(JHENGHEI, 9));
  w.progress->setFormat(QStringLiteral("(%v/%m)"));
  w.progress->setFixedWidth(180);
  w.progress_file = label(QString(), "progressfile", ui_font(JHENGHEI, 9));
  w.progress_file->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  w.stop_btn = new QPushButton(QStringLiteral("■ 停止"));
  w.stop_btn->setObjectName("stop");
  w.stop_btn->setFont(ui_font(JHENGHEI, 9, true));
  QObject::connect(w.stop_btn, &QPushButton::clicked, [this] { stop_work(); });
  prow->addWidget(w.progress);
  prow->addSpacing(8);
  prow->addWidget(w.progress_file, 1);
  prow->addSpacing(8);
  prow->addWidget(w.stop_btn);
  w.progress_row->hide();
  root->addWidget(w.progress_row);
  w.status = label(QString(), "status", ui_font(JHENGHEI, 9));
  set_icon_text(w.status, QStringLiteral("就緒"));
  w.status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pack(root, w.status, {16, 0, 16, 2});
  QLabel* footer = label(QStringLiteral("🔒 全程在你的電腦 · 不連網 · 不上傳任何資料　｜　⚠️ 這是初篩，交出去／餵 AI "
                                        "前請自己再複核一遍"),
                         "footer", ui_font(JHENGHEI, 9));
  set_icon_text(footer, footer->text());
  footer->setAlignment(Qt::AlignCenter);
  footer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pack(root, footer, {0, 0, 0, 4});

  QFrame* bottom = frame("bottombar");
  auto* bbar = tight<QHBoxLayout>(bottom);
  w.out_label = label(QString(), "outlabel", ui_font(JHENGHEI, 9));
  w.out_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pack_side(bbar, w.out_label, xy(16, 10), 1);
  w.start = new StartControl([this] { do_process(); }, [this] { return st_.go_state; });
  pack_side(bbar, w.start, xy(0, 8));
  w.open_btn = new QPushButton(QStringLiteral("📂 開啟資料夾"));
  w.open_btn->setObjectName("openout");
  w.open_btn->setFont(ui_font(JHENGHEI, 12, true));
  w.open_btn->setEnabled(false);
  QObject::connect(w.open_btn, &QPushButton::clicked, [this] { open_out(); });
  pack_side(bbar, w.open_btn, {6, 8, 16, 8});
  root->addWidget(bottom);
  page->setWidget(content);

  // Keys a desktop user expects: Ctrl+O adds files, Delete removes the selected files
  // (only from the list, so Delete still edits the name box), F1 opens the help.
  auto* open_key = new QShortcut(QKeySequence::Open, this);
  QObject::connect(open_key, &QShortcut::activated, [this] { add_files(); });
  auto* delete_key = new QShortcut(QKeySequence::Delete, w.file_list, nullptr, nullptr, Qt::WidgetShortcut);
  QObject::connect(delete_key, &QShortcut::activated, [this] { remove_sel(); });
  auto* help_key = new QShortcut(QKeySequence::HelpContents, this);
  QObject::connect(help_key, &QShortcut::activated, [this] { show_help(); });
}

void MainWindow::fit_screen() {
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  const QRect avail = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 940, 640);
  // Room for the window manager's title bar and borders, which are not known before the
  // window is shown.
  const QSize room(std::max(320, avail.width() - 16), std::max(240, avail.height() - 48));
  setMinimumSize(std::min(860, room.width()), std::min(560, room.height()));
  QRect want(QPoint(0, 0), QSize(std::min(940, room.width()), std::min(640, room.height())));
  want.moveCenter(avail.center());
  const int frame_w = avail.width() - room.width(), frame_h = avail.height() - room.height();
  // The frame's corner at `corner`, the whole window inside the screen.
  const auto place = [&](QPoint corner) {
    corner.setX(std::clamp(corner.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - width() - frame_w)));
    corner.setY(std::clamp(corner.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - height() - frame_h)));
    move(corner);
  };
  // The size and place of the last session, unless they no longer fit this screen.
  const QByteArray saved = saved_geometry();
  if (!saved.isEmpty() && restoreGeometry(saved)) {
    const QSize fitting = size().boundedTo(room).expandedTo(minimumSize());
    if (fitting != size()) resize(fitting);
    const QRect frame = frameGeometry();
    if (!avail.contains(QRect(frame.topLeft(), size() + QSize(frame_w, frame_h)))) place(frame.topLeft());
    return;
  }
  resize(want.size());
  place(want.topLeft());
}

QPushButton* MainWindow::make_button(QWidget* parent, const QString& txt, std::function<void()> cmd) {
  auto* b = new QPushButton(txt, parent);
  b->setObjectName("secondary");
  b->setFont(ui_font(PINGFANG, 13, true));
  QObject::connect(b, &QPushButton::clicked, [cmd = std::move(cmd)] { cmd(); });
  return b;
}

}  // namespace deid::gui
