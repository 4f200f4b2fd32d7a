// The checklist in the right card: drawing it grouped by category, manual additions, and
// the scan, whose background thread reads every listed file with the scan report and
// whose completion step merges the findings with the items already listed. An item's
// tick box ticks; its text selects it, and the preview shows where it occurs.
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <typeinfo>

#include "base/paths.h"
#include "base/text.h"
#include "batch/walk.h"
#include "gui/blocks.h"
#include "gui/look.h"
#include "gui/main_window.h"

namespace deid::gui {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t SHOWN_MAX = 40;   // longer terms are cut
constexpr std::size_t SHOWN_CUT = 38;   // to this many code points and "…"
constexpr std::size_t BOX_ENTRIES = 6;  // failed files named in the warning box

// Wraps `w` in a row of the check frame with the given outer spacing.
QWidget* spaced(QWidget* w, int l, int t, int r, int b) {
  auto* row = new QWidget;
  tight<QHBoxLayout>(row, {l, t, r, b})->addWidget(w, 0, Qt::AlignLeft);
  return row;
}

// The reason shown for a failed file: the user's message trimmed and cut at its first
// line break (failure_parts never leaves it blank).
std::u32string failure_reason(const std::exception_ptr& failure) {
  const std::u32string whole = from_utf8_lossy(failure_parts(failure).message);
  const std::vector<std::u32string_view> lines = split_line_boundaries(strip(whole));
  return lines.empty() ? whole : std::u32string(lines.front());
}

QString shown_term(const std::u32string& term) {
  if (term.size() <= SHOWN_MAX) return qs(term);
  return qs(std::u32string_view(term).substr(0, SHOWN_CUT)) + QStringLiteral("…");
}

QString file_name(const fs::path& p) { return qs(path_utf8(p.filename())); }

// One file a scan reads: a listed file, or one the run would take below a listed folder.
struct ScanTarget {
  fs::path file;
  std::string failure;  // a folder that could not be read
};

// The files of the list, folders walked as a run walks them (files in no known format
// left out), so a scan reads, counts and confirms file by file.
std::vector<ScanTarget> scan_targets(const std::vector<fs::path>& listed) {
  std::vector<ScanTarget> out;
  for (const fs::path& p : listed) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
      out.push_back({p, {}});
      continue;
    }
    for (const RunFile& f : expand_folders({p}, {}, [](const std::string& name) { return name; }))
      if (!f.skipped) out.push_back({f.input, f.failure});
  }
  return out;
}

// A check box of the checklist: its tick box ticks, its text selects the item (the
// preview then shows where the item occurs), so an item can be looked at without
// changing its mark.
class ItemBox : public QCheckBox {
 public:
  ItemBox(const QString& text, std::function<void()> on_select) : QCheckBox(text), on_select_(std::move(on_select)) {}

 protected:
  bool hitButton(const QPoint& pos) const override {
    QStyleOptionButton opt;
    initStyleOption(&opt);
    return style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this).adjusted(-3, -3, 3, 3).contains(pos);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && !hitButton(e->position().toPoint())) {
      setFocus(Qt::MouseFocusReason);
      on_select_();
      e->accept();
      return;
    }
    QCheckBox::mousePressEvent(e);
  }

 private:
  std::function<void()> on_select_;
};

// Scrolls the checklist by whole rows: a wheel step moves the top to the next or earlier
// row's top, so no row is left cut in half at the top.
class RowScroller : public QObject {
 public:
  RowScroller(QScrollArea* area, QVBoxLayout* rows) : QObject(area), area_(area), rows_(rows) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::Wheel) return false;
    const int delta = static_cast<QWheelEvent*>(e)->angleDelta().y();
    if (delta == 0) return false;
    std::vector<int> tops;
    for (int i = 0; i < rows_->count(); ++i)
      if (QWidget* row = rows_->itemAt(i)->widget()) tops.push_back(row->y());
    QScrollBar* bar = area_->verticalScrollBar();
    const int now = bar->value();
    const int steps = std::max(1, std::abs(delta) / 120) * std::max(1, QApplication::wheelScrollLines());
    int index = static_cast<int>(std::upper_bound(tops.begin(), tops.end(), now) - tops.begin()) - 1;
    index = std::clamp(index + (delta < 0 ? steps : -steps), 0, std::max(0, static_cast<int>(tops.size()) - 1));
    bar->setValue(tops.empty() ? 0 : std::min(tops[static_cast<std::size_t>(index)], bar->maximum()));
    return true;
  }

 private:
  QScrollArea* area_;
  QVBoxLayout* rows_;
};

// The message of the scan-failure box: what the run does with such a file.
QString scan_failed_text() {
  return QStringLiteral(
    "以下檔案掃描失敗，清單裡沒有它們的個資。\n"
    "按「開始去識別」時仍會處理這些檔案，並像命令列一樣自動偵測個資；"
    "如果到時仍然讀不了，會列為未處理：\n");
}

QString item_style() {
  return with_palette(
      QStringLiteral("QLabel#catheading { color: BROWN; background: CARD; }"
                     "QCheckBox#item { color: INK; background: CARD; }"
                     "QCheckBox#item:hover { background: CARD; }"
                     "QCheckBox#itemselected { color: INK; background: BTN_BG; }"));
}

}  // namespace

void MainWindow::rebuild_checklist() {
  while (QLayoutItem* item = w.check_rows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (w.check_frame->styleSheet().isEmpty()) {
    w.check_frame->setStyleSheet(item_style());
    w.canvas->viewport()->installEventFilter(new RowScroller(w.canvas, w.check_rows));
  }
  if (st_.scan_items.empty()) {
    auto* empty = new QLabel(QStringLiteral("（尚未偵測到個資，或還沒掃描）"));
    empty->setObjectName("empty");
    empty->setFont(ui_font(JHENGHEI, 10));
    w.check_rows->addWidget(spaced(empty, 0, 6, 0, 6));
  } else {
    for (const Category cat : switchable_categories()) {
      std::vector<const ScanItem*> group;
      for (const ScanItem& it : st_.scan_items)
        if (it.category == cat) group.push_back(&it);
      if (group.empty()) continue;
      auto* heading = new QLabel;
      set_icon_text(heading, category_caption(cat) + QStringLiteral("（%1）").arg(group.size()));
      heading->setObjectName("catheading");
      heading->setFont(ui_font(JHENGHEI, 10, true));
      w.check_rows->addWidget(spaced(heading, 0, 6, 0, 1));
      for (const ScanItem* it : group) {
        std::shared_ptr<CheckMark> mark = st_.item_vars.find(*it);
        if (!mark) {
          mark = std::make_shared<CheckMark>();
          st_.item_vars.set(*it, mark);
        }
        const ScanItem item = *it;
        auto* box = new ItemBox(QStringLiteral("　") + shown_term(it->term), [this, item] { select_item(item); });
        box->setObjectName(st_.selected_item == item ? "itemselected" : "item");
        box->setProperty("term", qs(it->term));
        box->setProperty("category", qs(row_of(it->category).key));
        if (it->term.size() > SHOWN_MAX) box->setToolTip(qs(it->term));
        box->setFont(ui_font(JHENGHEI, 10));
        tick_fill(box);
        box->setChecked(mark->ticked);
        QObject::connect(box, &QCheckBox::toggled, [this, mark](bool on) {
          mark->ticked = on;
          st_.changed_since_run = true;
        });
        w.check_rows->addWidget(spaced(box, 14, 0, 14, 0));
      }
    }
  }
  w.check_frame->adjustSize();
  w.check_rows->activate();
  // The scroll bar's arrows move by one row of the list.
  if (w.check_rows->count() > 1)
    if (QWidget* row = w.check_rows->itemAt(w.check_rows->count() - 1)->widget())
      w.canvas->verticalScrollBar()->setSingleStep(std::max(1, row->sizeHint().height()));
}

void MainWindow::select_item(const ScanItem& item) {
  st_.selected_item = item;
  // Restyled in place: the box pressed is still handling its press.
  for (QCheckBox* box : w.check_frame->findChildren<QCheckBox*>()) {
    const bool chosen = box->property("term").toString() == qs(item.term) &&
                        box->property("category").toString() == qs(row_of(item.category).key);
    box->setObjectName(chosen ? "itemselected" : "item");
    box->style()->unpolish(box);
    box->style()->polish(box);
  }
  show_occurrences(item);
}

void MainWindow::add_manual() {
  const std::u32string text(strip(from_utf8_lossy(u8(w.manual_entry->text()))));
  if (text.empty()) return;
  const ScanItem item{text, Category::name};
  if (std::find(st_.scan_items.begin(), st_.scan_items.end(), item) == st_.scan_items.end()) {
    st_.scan_items.push_back(item);
    st_.item_vars.set(item, std::make_shared<CheckMark>());
    st_.changed_since_run = true;
    rebuild_checklist();
  }
  w.manual_entry->clear();
  set_status(QStringLiteral("已加入要遮的名字：") + qs(text));
}

void MainWindow::do_scan() {
  if (remind_without_files()) return;
  if (st_.scanning) return;
  st_.scanning = true;
  st_.scan_stop = std::make_shared<std::atomic<bool>>(false);
  set_go(false);
  show_progress(0, 0, QString());
  set_status(QStringLiteral("掃描偵測中…(第一次掃描要載入中文詞庫,約需幾秒)"));

  struct Result {
    std::vector<ScanItem> found;
    std::set<std::pair<std::u32string, Category>> seen;
    std::vector<std::pair<QString, std::u32string>> errs;  // (file name, reason)
    std::vector<fs::path> failed;                         // the files of errs
    std::vector<std::pair<fs::path, FileStamp>> read;     // the files read whole, as they were
    std::vector<ScannedText> texts;
    std::size_t not_scanned = 0;  // left when the scan was stopped
  };
  // `work`: it holds copies and shared ownership only; the window is named only inside
  // the callables it posts, which run on the UI thread while the window lives.
  auto work = [self = this, q = st_.ui_q, scan = hooks_.scan, files = st_.files, stop = st_.scan_stop] {
    auto res = std::make_shared<Result>();
    const std::vector<ScanTarget> targets = scan_targets(files);
    const std::size_t count = targets.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (*stop) {
        res->not_scanned += count - i;
        break;
      }
      const fs::path& path = targets[i].file;
      const QString name = file_name(path);
      const QString t = QStringLiteral("掃描偵測中…(%1/%2) %3").arg(i + 1).arg(count).arg(name);
      q->post([self, t, i, count, name] {
        self->set_status(t);
        self->show_progress(i + 1, count, name);
      });
      if (!targets[i].failure.empty()) {
        res->errs.emplace_back(name, from_utf8_lossy(targets[i].failure));
        res->failed.push_back(path);
        continue;
      }
      // Taken before the file is read: a change made while it is read makes it unread.
      const std::optional<FileStamp> stamp = stamp_of(path);
      try {
        PathScan found = scan(path, *stop);
        for (ScanItem& it : found.items)
          if (res->seen.emplace(it.term, it.category).second) res->found.push_back(std::move(it));
        for (ScannedText& text : found.texts) res->texts.push_back(std::move(text));
        if (stamp) res->read.emplace_back(path, *stamp);
      } catch (...) {
        res->errs.emplace_back(name, failure_reason(std::current_exception()));
        res->failed.push_back(path);
      }
    }
    q->post([self, res] {
      WindowState& st = self->state();
      st.scanning = false;
      std::vector<ScanItem> items = res->found;
      for (const ScanItem& it : st.scan_items) {
        if (res->seen.count({it.term, it.category})) continue;
        const std::shared_ptr<CheckMark> mark = st.item_vars.find(it);
        if (mark && mark->ticked) items.push_back(it);
      }
      st.scan_items = std::move(items);
      // The checklist now holds what these files hold: the user sees it from here on.
      for (const auto& [file, stamp] : res->read) st.confirmed[file] = stamp;
      for (const fs::path& file : res->failed) st.confirmed.erase(file);
      st.scanned_texts = std::make_shared<const std::vector<ScannedText>>(std::move(res->texts));
      self->rebuild_checklist();
      self->set_go(true);
      self->end_progress();
      QString msg = QStringLiteral("偵測到 %1 項個資 —— 請勾選確認、或手動補漏，再按「開始去識別」").arg(res->found.size());
      if (res->not_scanned > 0)
        msg += QStringLiteral("　⏹ 已停止，%1 個檔案沒有掃描（處理時會自動偵測）").arg(res->not_scanned);
      if (!res->errs.empty()) {
        msg += QStringLiteral("　⚠️ %1 個檔案掃描失敗").arg(res->errs.size());
        QString text = scan_failed_text();
        for (std::size_t i = 0; i < res->errs.size() && i < BOX_ENTRIES; ++i)
          text += QStringLiteral("\n· ") + res->errs[i].first + QStringLiteral("\n　") + qs(res->errs[i].second);
        if (res->errs.size() > BOX_ENTRIES) text += QStringLiteral("\n…還有 %1 個").arg(res->errs.size() - BOX_ENTRIES);
        self->hooks().show_box(BoxKind::warning, QStringLiteral("部分檔案無法掃描"), text);
      }
      self->set_status(msg);
    });
  };
  try {
    start_worker(std::move(work));
  } catch (const std::exception&) {
    st_.scanning = false;
    set_go(true);
    end_progress();
  }
}

}  // namespace deid::gui
