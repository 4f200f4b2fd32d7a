// The checklist in the right card: drawing it grouped by category, manual additions, and
// the scan, whose background thread reads every listed file with the scan report and
// whose completion step merges the findings with the items already listed.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <typeinfo>

#include "base/paths.h"
#include "base/text.h"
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

QString item_style() {
  return with_palette(
      QStringLiteral("QLabel#catheading { color: BROWN; background: CARD; }"
                     "QCheckBox#item { color: INK; background: CARD; }"
                     "QCheckBox#item:hover { background: CARD; }"));
}

}  // namespace

void MainWindow::rebuild_checklist() {
  while (QLayoutItem* item = w.check_rows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (w.check_frame->styleSheet().isEmpty()) w.check_frame->setStyleSheet(item_style());
  if (st_.scan_items.empty()) {
    auto* empty = new QLabel(QStringLiteral("（尚未偵測到個資，或還沒掃描）"));
    empty->setObjectName("empty");
    empty->setFont(ui_font(JHENGHEI, 10));
    w.check_rows->addWidget(spaced(empty, 0, 6, 0, 6));
  } else {
    for (const std::u32string& cat : CAT_ORDER) {
      std::vector<const ScanItem*> group;
      for (const ScanItem& it : st_.scan_items)
        if (it.category == cat) group.push_back(&it);
      if (group.empty()) continue;
      auto* heading = new QLabel(qs(cat_icon(cat)) + QStringLiteral(" ") + qs(cat) +
                                 QStringLiteral("（%1）").arg(group.size()));
      heading->setObjectName("catheading");
      heading->setFont(ui_font(JHENGHEI, 10, true));
      w.check_rows->addWidget(spaced(heading, 0, 6, 0, 1));
      for (const ScanItem* it : group) {
        std::shared_ptr<CheckMark> mark = st_.item_vars.find(*it);
        if (!mark) {
          mark = std::make_shared<CheckMark>();
          st_.item_vars.set(*it, mark);
        }
        auto* box = new QCheckBox(QStringLiteral("　") + shown_term(it->term));
        box->setObjectName("item");
        box->setFont(ui_font(JHENGHEI, 10));
        tick_fill(box);
        box->setChecked(mark->ticked);
        QObject::connect(box, &QCheckBox::toggled, [mark](bool on) { mark->ticked = on; });
        w.check_rows->addWidget(spaced(box, 14, 0, 14, 0));
      }
    }
  }
  w.check_frame->adjustSize();
  w.check_rows->activate();
}

void MainWindow::add_manual() {
  const std::u32string text(strip(from_utf8_lossy(u8(w.manual_entry->text()))));
  if (text.empty()) return;
  const ScanItem item{text, U"姓名"};
  if (std::find(st_.scan_items.begin(), st_.scan_items.end(), item) == st_.scan_items.end()) {
    st_.scan_items.push_back(item);
    st_.item_vars.set(item, std::make_shared<CheckMark>());
    rebuild_checklist();
  }
  w.manual_entry->clear();
  set_status(QStringLiteral("已加入要遮的名字：") + qs(text));
}

void MainWindow::do_scan() {
  if (remind_without_files()) return;
  if (st_.scanning) return;
  st_.scanning = true;
  set_go(false);
  set_status(QStringLiteral("掃描偵測中…(第一次掃描要載入中文詞庫,約需幾秒)"));

  struct Result {
    std::vector<ScanItem> found;
    std::set<std::pair<std::u32string, std::u32string>> seen;
    std::vector<std::pair<QString, std::u32string>> errs;  // (file name, reason)
  };
  // `work`: it holds copies and shared ownership only; the window is named only inside
  // the callables it posts, which run on the UI thread while the window lives.
  auto work = [self = this, q = st_.ui_q, scan = hooks_.scan, files = st_.files] {
    auto res = std::make_shared<Result>();
    const std::size_t count = files.size();
    for (std::size_t i = 0; i < count; ++i) {
      const QString name = file_name(files[i]);
      const QString t = QStringLiteral("掃描偵測中…(%1/%2) %3").arg(i + 1).arg(count).arg(name);
      q->post([self, t] { self->set_status(t); });
      try {
        for (ScanItem& it : scan(files[i]))
          if (res->seen.emplace(it.term, it.category).second) res->found.push_back(std::move(it));
      } catch (...) {
        res->errs.emplace_back(name, failure_reason(std::current_exception()));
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
      self->rebuild_checklist();
      self->set_go(true);
      QString msg = QStringLiteral("偵測到 %1 項個資 —— 請勾選確認、或手動補漏，再按「開始去識別」").arg(res->found.size());
      if (!res->errs.empty()) {
        msg += QStringLiteral("　⚠️ %1 個檔案掃描失敗").arg(res->errs.size());
        QString text = QStringLiteral("以下檔案掃描失敗(不會被處理,請先排除):\n");
        for (std::size_t i = 0; i < res->errs.size() && i < BOX_ENTRIES; ++i)
          text += QStringLiteral("\n· ") + res->errs[i].first + QStringLiteral("\n　") + qs(res->errs[i].second);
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
  }
}

}  // namespace deid::gui
