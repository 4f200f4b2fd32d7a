// Building the main window: header, two cards in a 3 : 5 grid, status line, footer notice
// and bottom bar, with the fixed colours, fonts and spacing of the window's look. Outer
// spacing is given by wrapping each widget in a row whose margins are that spacing, so
// every gap of the layout reads as one number here. Also the start control, the UI
// queue's drain and the few helpers that every part of the window uses.
#include "gui/main_window.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "batch/scan_file.h"
#include "base/error.h"
#include "base/process.h"
#include "gui/look.h"

#ifdef _WIN32
#include <shellapi.h>
#include <windows.h>
#endif

namespace deid::gui {

namespace fs = std::filesystem;


namespace {

// Outer spacing: left, top, right, bottom.
struct Pad {
  int l = 0, t = 0, r = 0, b = 0;
};
Pad xy(int x, int y) { return {x, y, x, y}; }

// Adds `w` to the column `col` inside a row with the outer spacing `p`. With an
// alignment the widget keeps its natural width; without one it fills the width.
void pack(QBoxLayout* col, QWidget* w, Pad p, Qt::Alignment align = {}, int stretch = 0) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(p.l, p.t, p.r, p.b);
  row->setSpacing(0);
  row->addWidget(w, 0, align);
  col->addLayout(row, stretch);
}

// Adds `w` to the row `row` with the outer spacing `p`, centred vertically.
void pack_side(QBoxLayout* row, QWidget* w, Pad p, int stretch = 0) {
  auto* cell = new QVBoxLayout;
  cell->setContentsMargins(p.l, p.t, p.r, p.b);
  cell->setSpacing(0);
  cell->addWidget(w, 0, stretch ? Qt::Alignment{} : Qt::AlignVCenter);
  row->addLayout(cell, stretch);
}

QLabel* label(const QString& text, const char* name, const QFont& f) {
  auto* l = new QLabel(text);
  l->setObjectName(name);
  l->setFont(f);
  return l;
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
  QString s = R"(
    #main { background: BG; }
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
    QPushButton#secondary, QPushButton#settings, QPushButton#openout {
      background: BTN_BG; color: BROWN; border: none; }
    QPushButton#secondary { padding: 7px 12px; }
    QPushButton#settings { padding: 6px 12px; }
    QPushButton#openout { padding: 8px 12px; }
    QPushButton#secondary:pressed, QPushButton#settings:pressed, QPushButton#openout:pressed {
      background: BTN_PRESSED; color: BROWN; }
    QPushButton#openout:disabled { color: GO_OFF_FG; }
    QPushButton#scan { background: #dfeccd; color: GREEN; border: none; padding: 8px 10px; }
    QPushButton#scan:pressed { background: #cfe0b8; }
  )";
  const std::pair<const char*, const char*> names[] = {{"BTN_PRESSED", BTN_PRESSED},
                                                       {"GO_OFF_FG", GO_OFF_FG},
                                                       {"BTN_BG", BTN_BG},
                                                       {"ACCENT", ACCENT},
                                                       {"BROWN", BROWN},
                                                       {"GREEN", GREEN},
                                                       {"MUTE", MUTE},
                                                       {"CARD", CARD},
                                                       {"HEAD", HEAD},
                                                       {"LINE", LINE},
                                                       {"INK", INK},
                                                       {"BG", BG}};
  for (const auto& [name, value] : names) s.replace(QString::fromLatin1(name), QString::fromLatin1(value));
  return s;
}

void default_show_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text) {
  switch (kind) {
    case BoxKind::info:
      QMessageBox::information(parent, title, text);
      break;
    case BoxKind::warning:
      QMessageBox::warning(parent, title, text);
      break;
    case BoxKind::error:
      QMessageBox::critical(parent, title, text);
      break;
  }
}

std::vector<fs::path> default_pick_files(QWidget* parent, const QString& title, const QStringList& filters) {
  std::vector<fs::path> out;
#ifdef __APPLE__
  (void)parent, (void)title, (void)filters;
  for (const std::string& s : _mac_pick_files()) out.emplace_back(std::u8string(s.begin(), s.end()));
#else
  for (const QString& name : QFileDialog::getOpenFileNames(parent, title, QString(), filters.join(";;"))) {
    const std::string s = u8(name);
    out.emplace_back(std::u8string(s.begin(), s.end()));
  }
#endif
  return out;
}

// Shows `folder` in the file manager and, except on Windows, waits for the opener to end.
// The opener gets the process's own environment; its output is ignored.
void default_open_folder(const fs::path& folder) {
  const fs::path absolute = fs::absolute(folder);
#ifdef _WIN32
  const auto rc = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", absolute.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (rc <= 32) throw Error("無法開啟資料夾（錯誤碼 " + std::to_string(rc) + "）");
#else
  const std::u8string p = absolute.u8string();
#ifdef __APPLE__
  const char* opener = "open";
#else
  const char* opener = "xdg-open";
#endif
  // Waits for the opener itself only: the file manager it starts may keep running.
  run_and_wait({opener, std::string(p.begin(), p.end())}, current_env());
#endif
}

std::string default_pick_dir(QWidget* parent) {
#ifdef __APPLE__
  (void)parent;
  return _mac_pick_dir();
#else
  return u8(QFileDialog::getExistingDirectory(parent, QStringLiteral("選擇輸出資料夾")));
#endif
}

}  // namespace

// ---- start control ----

StartControl::StartControl(std::function<void()> on_press, std::function<bool()> active, QWidget* parent)
    : QLabel(parent), on_press_(std::move(on_press)), active_(std::move(active)) {
  setObjectName("start");
  setText(QStringLiteral("　開始去識別 ▶　"));
  setFont(ui_font(PINGFANG, 15, true));
  setFocusPolicy(Qt::NoFocus);
  show_state(true);
}

void StartControl::paint(const char* bg, const char* fg) {
  setStyleSheet(QStringLiteral("QLabel#start { background: %1; color: %2; padding: 11px 18px; }")
                    .arg(QString::fromLatin1(bg), QString::fromLatin1(fg)));
}

void StartControl::show_state(bool active) {
  if (active) {
    paint(ACCENT, GO_ON_FG);
    setCursor(Qt::PointingHandCursor);
  } else {
    paint(GO_OFF_BG, GO_OFF_FG);
    setCursor(Qt::ArrowCursor);
  }
}

void StartControl::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && active_()) on_press_();
  e->accept();
}

void StartControl::enterEvent(QEnterEvent* e) {
  if (active_()) paint(ACC2, GO_ON_FG);
  QLabel::enterEvent(e);
}

void StartControl::leaveEvent(QEvent* e) {
  if (active_()) paint(ACCENT, GO_ON_FG);
  QLabel::leaveEvent(e);
}

// ---- the window ----

MainWindow::MainWindow(Hooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.show_box)
    hooks_.show_box = [this](BoxKind k, const QString& t, const QString& x) { default_show_box(this, k, t, x); };
  if (!hooks_.pick_files)
    hooks_.pick_files = [this](const QString& t, const QStringList& f) { return default_pick_files(this, t, f); };
  if (!hooks_.run_batch)
    hooks_.run_batch = [](const std::vector<fs::path>& paths, const Terms& terms, Run& run, const ProgressFn& on_file) {
      return process_files(paths, terms, run, on_file);
    };
  if (!hooks_.open_folder) hooks_.open_folder = default_open_folder;
  if (!hooks_.scan) hooks_.scan = [](const fs::path& p) { return scan_file(p); };
  if (!hooks_.pick_dir) hooks_.pick_dir = default_pick_dir;

  setObjectName("main");
  setAttribute(Qt::WA_StyledBackground);
  setWindowTitle(QStringLiteral("去識別小工具 · Orvane"));
  resize(940, 640);
  setMinimumSize(860, 560);

  // The queue is drained from the moment the window exists, before any widget.
  drain_timer_.setSingleShot(true);
  drain_timer_.setInterval(40);
  QObject::connect(&drain_timer_, &QTimer::timeout, [this] { _drain(); });
  drain_timer_.start();

  for (const std::string& ext : supported_extensions()) st_.supported.insert(ext);
  build();
  refresh_out();
  // Drops from the desktop's file manager reach _on_drop (dragEnterEvent, dropEvent).
  setAcceptDrops(true);
}

MainWindow::~MainWindow() {
  drain_timer_.stop();
  st_.ui_q->close();  // a background thread may still post; nobody would run it
  // The widgets go first, while the state their handlers read still exists.
  delete layout();
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void MainWindow::build() {
  setStyleSheet(style_sheet());
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Header.
  QFrame* header = frame("header");
  auto* hrow = new QHBoxLayout(header);
  hrow->setContentsMargins(0, 0, 0, 0);
  hrow->setSpacing(0);
  auto* group = new QWidget;
  auto* grow = new QHBoxLayout(group);
  grow->setContentsMargins(0, 0, 0, 0);
  grow->setSpacing(0);
  pack_side(grow, label(QStringLiteral("🌱 去識別小工具"), "title", ui_font(JHENGHEI, 16, true)), {});
  pack_side(grow, label(QStringLiteral("　把個資交給 AI 之前，先安心一步"), "subtitle", ui_font(JHENGHEI, 10)), {});
  pack_side(grow, label(QStringLiteral("  🔒 完全離線"), "badge", ui_font(JHENGHEI, 9, true)), {8, 0, 8, 0});
  pack_side(hrow, group, xy(16, 10));
  hrow->addStretch(1);
  w.settings_btn = new QPushButton(QStringLiteral("⚙ 進階設定"));
  w.settings_btn->setObjectName("settings");
  w.settings_btn->setFont(ui_font(PINGFANG, 12, true));
  QObject::connect(w.settings_btn, &QPushButton::clicked, [this] { open_settings(); });
  pack_side(hrow, w.settings_btn, xy(16, 10));
  root->addWidget(header);

  // Body: one row, two columns in the ratio 3 : 5 whatever their content.
  auto* body = new QWidget;
  auto* grid = new QGridLayout(body);
  grid->setContentsMargins(14, 10, 14, 6);
  grid->setSpacing(0);
  const auto make_cell = [](Pad p) {
    auto* cell = new QWidget;
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    auto* lay = new QVBoxLayout(cell);
    lay->setContentsMargins(p.l, p.t, p.r, p.b);
    lay->setSpacing(0);
    QFrame* card = frame("card");
    lay->addWidget(card);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(1, 1, 1, 1);  // inside the 1-px border
    col->setSpacing(0);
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
  w.file_list->setMinimumHeight(40);
  pack(lcol, w.file_list, xy(12, 8), {}, 1);
  auto* buttons = new QWidget;
  auto* brow = new QHBoxLayout(buttons);
  brow->setContentsMargins(0, 0, 0, 0);
  brow->setSpacing(0);
  w.add_btn = _mkbtn(buttons, QStringLiteral("＋ 選擇檔案"), [this] { add_files(); });
  w.remove_btn = _mkbtn(buttons, QStringLiteral("移除"), [this] { remove_sel(); });
  w.clear_btn = _mkbtn(buttons, QStringLiteral("清空"), [this] { clear_files(); });
  brow->addWidget(w.add_btn);
  brow->addSpacing(6);
  brow->addWidget(w.remove_btn);
  brow->addSpacing(6);
  brow->addWidget(w.clear_btn);
  brow->addStretch(1);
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
  w.check_rows = new QVBoxLayout(w.check_frame);
  w.check_rows->setContentsMargins(0, 0, 0, 0);
  w.check_rows->setSpacing(0);
  w.check_rows->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  w.canvas->setWidget(w.check_frame);
  w.canvas->setMinimumHeight(40);
  pack(rcol, w.canvas, xy(12, 8), {}, 1);

  auto* manual = new QWidget;
  auto* mrow = new QHBoxLayout(manual);
  mrow->setContentsMargins(0, 0, 0, 0);
  mrow->setSpacing(0);
  QLabel* mlabel = label(QStringLiteral("手動補要遮的名字："), "manuallabel", ui_font(JHENGHEI, 10));
  w.manual_entry = new QLineEdit;
  w.manual_entry->setObjectName("manual");
  w.manual_entry->setFont(ui_font(JHENGHEI, 10));
  w.manual_entry->setFixedWidth(QFontMetrics(w.manual_entry->font()).horizontalAdvance(QLatin1Char('0')) * 14 + 4);
  w.manual_btn = _mkbtn(manual, QStringLiteral("＋ 加入"), [this] { add_manual(); });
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
  root->addWidget(body, 1);

  // Status line, footer notice, bottom bar.
  w.status = label(QStringLiteral("就緒"), "status", ui_font(JHENGHEI, 9));
  w.status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pack(root, w.status, {16, 0, 16, 2});
  QLabel* footer = label(QStringLiteral("🔒 全程在你的電腦 · 不連網 · 不上傳任何資料　｜　⚠️ 這是初篩，交出去／餵 AI "
                                        "前請自己再複核一遍"),
                         "footer", ui_font(JHENGHEI, 9));
  footer->setAlignment(Qt::AlignCenter);
  footer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pack(root, footer, {0, 0, 0, 4});

  QFrame* bottom = frame("bottombar");
  auto* bbar = new QHBoxLayout(bottom);
  bbar->setContentsMargins(0, 0, 0, 0);
  bbar->setSpacing(0);
  w.out_label = label(QString(), "outlabel", ui_font(JHENGHEI, 9));
  w.out_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pack_side(bbar, w.out_label, xy(16, 10), 1);
  w.start = new StartControl([this] { do_process(); }, [this] { return st_.go_state; });
  pack_side(bbar, w.start, xy(0, 8));
  w.open_btn = new QPushButton(QStringLiteral("📂 開啟資料夾"));
  w.open_btn->setObjectName("openout");
  w.open_btn->setFont(ui_font(JHENGHEI, 10, true));
  w.open_btn->setEnabled(false);
  QObject::connect(w.open_btn, &QPushButton::clicked, [this] { open_out(); });
  pack_side(bbar, w.open_btn, {6, 8, 16, 8});
  root->addWidget(bottom);
}

QPushButton* MainWindow::_mkbtn(QWidget* parent, const QString& txt, std::function<void()> cmd) {
  auto* b = new QPushButton(txt, parent);
  b->setObjectName("secondary");
  b->setFont(ui_font(PINGFANG, 13, true));
  QObject::connect(b, &QPushButton::clicked, [cmd = std::move(cmd)] { cmd(); });
  return b;
}

void MainWindow::_drain() {
  while (std::optional<UiQueue::Entry> fn = st_.ui_q->take()) {
    try {
      (*fn)();
    } catch (...) {
      // an update that fails is dropped; the ones after it still run
    }
  }
  drain_timer_.start();  // re-armed only now: a modal box inside a callable holds the queue
}

void MainWindow::set_go(bool on) {
  st_.go_state = on;
  w.start->show_state(on);
}

void MainWindow::set_status(const QString& t) { w.status->setText(t); }

void MainWindow::refresh_out() {
  const std::u8string p = st_.out_dir->get().u8string();
  w.out_label->setText(QStringLiteral("③ 輸出資料夾：") +
                       qs(std::string_view(reinterpret_cast<const char*>(p.data()), p.size())));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
  std::vector<std::string> dropped;
  for (const QUrl& url : e->mimeData()->urls())
    if (url.isLocalFile()) dropped.push_back(u8(url.toLocalFile()));
  e->acceptProposedAction();
  _on_drop(dropped);
}

}  // namespace deid::gui
