// The preview below the two cards. Selecting a file shows what the run would make of it
// with the checklist and settings as they stand: a text side by side with its masked
// copy, every hit in its category's colour; a picture or PDF as its masked pages. The
// preview is the batch's preview_file, which takes the run's own road (format row, plan,
// masker) and writes no output; it runs on a thread of its own, and only the latest
// preview asked for is shown. Selecting a checklist item shows every place it occurs in
// the texts of the last scan, with the sentence around it.
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

#include "base/error.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/system_message.h"
#include "batch/walk.h"
#include "gui/blocks.h"
#include "gui/look.h"
#include "gui/main_window.h"

namespace deid::gui {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t SHOWN_CHARS = 20000;   // of a text, on each side
constexpr std::size_t SHOWN_PLACES = 200;    // occurrences of one item
constexpr std::size_t CONTEXT_CHARS = 40;    // around an occurrence, at most, on each side

// The light colour a category's hits are marked with.
QString category_colour(Category category) {
  return qs(row_of(category).colour);
}

QString escaped(std::u32string_view t) { return qs(t).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")); }

QString marked(std::u32string_view t, Category category) {
  return QStringLiteral("<span style=\"background:%1\">%2</span>").arg(category_colour(category), escaped(t));
}

QString page(const QString& body) {
  return QStringLiteral("<div style=\"white-space: pre-wrap; color:#3a2c18\">") + body + QStringLiteral("</div>");
}

// `text` up to `limit` with the ranges (begin, end, category) marked; ranges past the limit
// are left out.
struct Range {
  std::size_t begin, end;
  Category category;
};
QString marked_text(std::u32string_view text, const std::vector<Range>& ranges, std::size_t limit) {
  QString html;
  std::size_t at = 0;
  const std::size_t end = std::min(text.size(), limit);
  for (const Range& r : ranges) {
    if (r.begin >= end) break;
    html += escaped(text.substr(at, r.begin - at));
    // a deletion shows as a thin mark, so it is not lost from sight
    html += r.end > r.begin ? marked(text.substr(r.begin, std::min(r.end, end) - r.begin), r.category)
                            : marked(U"\u2009", r.category);
    at = std::min(r.end, end);
  }
  html += escaped(text.substr(at, end - at));
  if (text.size() > limit) html += QStringLiteral("<br><br>……（只顯示前 %1 字）").arg(limit);
  return page(html);
}

bool is_sentence_end(char32_t c) {
  return c == U'。' || c == U'！' || c == U'？' || c == U'!' || c == U'?' || c == U'；' || c == U';' || c == U'\n' ||
         c == U'\r';
}

// The first file a run would take from the listed path (itself, or the first below a folder).
fs::path first_file(const fs::path& listed) {
  std::error_code ec;
  if (!fs::is_directory(listed, ec)) return listed;
  for (const RunFile& f : expand_folders({listed}, {}, [](const std::string& n) { return n; }))
    if (!f.skipped && f.failure.empty()) return f.input;
  return {};
}

}  // namespace

void MainWindow::build_preview() {
  w.preview_card = new QWidget;
  auto* outer = tight<QVBoxLayout>(w.preview_card, {14, 0, 14, 6});
  auto* card = new QFrame;
  card->setObjectName("card");
  outer->addWidget(card);
  auto* col = tight<QVBoxLayout>(card, {1, 1, 1, 1});
  auto* head = new QWidget;
  auto* hrow = tight<QHBoxLayout>(head, {12, 8, 12, 2});
  w.preview_title = label(QStringLiteral("👀 預覽"), "heading", ui_font(JHENGHEI, 12, true));
  w.preview_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* close = new QPushButton(QStringLiteral("✕ 關閉預覽"));
  close->setObjectName("secondary");
  close->setFont(ui_font(JHENGHEI, 9, true));
  close->setStyleSheet(QStringLiteral("padding: 2px 8px;"));
  QObject::connect(close, &QPushButton::clicked, [this] { w.preview_card->hide(); });
  hrow->addWidget(w.preview_title, 1);
  hrow->addWidget(close);
  col->addWidget(head);

  const auto browser = [](const char* name) {
    auto* b = new QTextBrowser;
    b->setObjectName(name);
    b->setFont(ui_font(JHENGHEI, 10));
    b->setOpenLinks(false);
    b->setStyleSheet(with_palette(QStringLiteral("QTextBrowser { background: #ffffff; border: 1px solid LINE; }")));
    return b;
  };
  w.preview_pages = new QStackedWidget;
  // 0: the text and its masked copy side by side, each under its own heading
  auto* sides = new QWidget;
  auto* srow = tight<QHBoxLayout>(sides);
  for (auto [name, text, target] : {std::tuple{"original", "原文", &w.preview_original},
                                     std::tuple{"masked", "遮蓋後（開始去識別會寫出的內容）", &w.preview_masked}}) {
    auto* side = new QWidget;
    auto* scol = tight<QVBoxLayout>(side, {0, 0, 4, 0});
    scol->addWidget(label(qs(std::string_view(text)), "hint", ui_font(JHENGHEI, 9)));
    *target = browser(name);
    scol->addWidget(*target, 1);
    srow->addWidget(side, 1);
  }
  w.preview_pages->addWidget(sides);
  // 1: the masked pages of a picture or PDF
  auto* scroller = new QScrollArea;
  scroller->setObjectName("canvas");
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  w.preview_pictures = new QLabel;
  w.preview_pictures->setObjectName("pictures");
  w.preview_pictures->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroller->setWidget(w.preview_pictures);
  w.preview_pages->addWidget(scroller);
  // 2: the places of a checklist item, or a message
  w.preview_note = browser("note");
  w.preview_pages->addWidget(w.preview_note);
  auto* body = new QWidget;
  tight<QVBoxLayout>(body, {12, 4, 12, 10})->addWidget(w.preview_pages);
  col->addWidget(body, 1);
  w.preview_card->setMinimumHeight(110);
}

namespace {
// Opens the preview card, growing the window (as far as the screen allows) when it
// would squeeze the cards.
void open_card(MainWindow& win) {
  if (win.w.preview_card->isVisible()) return;
  win.w.preview_card->show();
  int room = 820;
  if (const QScreen* screen = win.screen()) room = std::min(room, screen->availableGeometry().height() - 60);
  if (win.height() < room) win.resize(win.width(), room);
  const int total = win.w.splitter->height();
  win.w.splitter->setSizes({total * 3 / 5, total - total * 3 / 5});
}
}  // namespace

void MainWindow::preview_row(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= st_.files.size()) return;
  const fs::path listed = st_.files[static_cast<std::size_t>(row)];
  const QString name = qs(path_utf8(listed.filename()));
  open_card(*this);
  w.preview_title->setText(QStringLiteral("👀 預覽：") + name + QStringLiteral("（依目前的勾選與設定，尚未寫出任何檔案）"));
  w.preview_note->setHtml(page(QStringLiteral("預覽產生中…")));
  w.preview_pages->setCurrentIndex(2);

  const std::uint64_t ticket = ++st_.preview_ticket;
  st_.preview_row = row;
  auto work = [self = this, q = st_.ui_q, preview = hooks_.preview, listed, terms = build_config(),
               options = run_options(), ticket, confirmed = st_.confirmed]() mutable {
    std::shared_ptr<FilePreview> result;
    QString failure;
    try {
      const fs::path file = first_file(listed);
      if (file.empty()) throw Error("資料夾裡沒有可以處理的檔案");
      // A file nobody confirmed is shown as the run will mask it: detected automatically.
      const auto it = confirmed.find(file);
      if (it == confirmed.end() || stamp_of(file) != std::optional<FileStamp>(it->second))
        options.configured_terms_only = false;
      result = std::make_shared<FilePreview>(preview(file, terms, options));
    } catch (const std::exception&) {
      failure = qs(failure_parts(std::current_exception()).message);
    }
    q->post([self, ticket, result, failure] {
      if (ticket != self->state().preview_ticket) return;  // a later selection took over
      self->state().preview_shown = ticket;
      if (!result) {
        self->w.preview_note->setHtml(page(QStringLiteral("無法預覽：") + failure.toHtmlEscaped()));
        self->w.preview_pages->setCurrentIndex(2);
        return;
      }
      if (!result->pictures) {
        std::vector<Range> before, after;
        for (const MaskedPiece& p : result->masked.pieces) {
          before.push_back({p.original_begin, p.original_end, p.category});
          after.push_back({p.begin, p.end, p.category});
        }
        self->w.preview_original->setHtml(marked_text(result->original, before, SHOWN_CHARS));
        self->w.preview_masked->setHtml(marked_text(result->masked.text, after, SHOWN_CHARS));
        self->w.preview_pages->setCurrentIndex(0);
        return;
      }
      std::vector<QImage> pages;
      for (const std::string& png : result->pages) {
        QImage im = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
        if (!im.isNull()) pages.push_back(std::move(im));
      }
      const int width = std::max(200, self->w.preview_pages->width() - 30);
      int height = 0;
      for (QImage& im : pages) {
        im = im.scaledToWidth(width, Qt::SmoothTransformation);
        height += im.height() + 8;
      }
      QPixmap all(width, std::max(height, 1));
      all.fill(QColor(CARD));
      QPainter painter(&all);
      int y = 0;
      for (const QImage& im : pages) {
        painter.drawImage(0, y, im);
        painter.setPen(QColor(LINE));
        painter.drawRect(0, y, im.width() - 1, im.height() - 1);
        y += im.height() + 8;
      }
      painter.end();
      self->w.preview_pictures->setPixmap(all);
      self->w.preview_pages->setCurrentIndex(1);
    });
  };
  try {
    start_worker(std::move(work));
  } catch (const std::exception& e) {
    w.preview_note->setHtml(page(QStringLiteral("無法預覽：") + qs(user_message(e)).toHtmlEscaped()));
  }
}

void MainWindow::show_occurrences(const ScanItem& item) {
  open_card(*this);
  // A file preview still on its way is not shown over this.
  st_.preview_shown = ++st_.preview_ticket;
  st_.preview_row = -1;
  const std::u32string& term = item.term;
  QString html;
  std::size_t places = 0;
  for (const ScannedText& t : *st_.scanned_texts) {
    if (term.empty()) break;
    const std::u32string_view text = t.text;
    for (std::size_t at = text.find(term); at != std::u32string_view::npos && places < SHOWN_PLACES;
         at = text.find(term, at + term.size())) {
      std::size_t from = at;
      while (from > 0 && at - from < CONTEXT_CHARS && !is_sentence_end(text[from - 1])) --from;
      std::size_t to = at + term.size();
      while (to < text.size() && to - (at + term.size()) < CONTEXT_CHARS && !is_sentence_end(text[to])) ++to;
      const bool cut_before = from > 0 && !is_sentence_end(text[from - 1]);
      const bool cut_after = to < text.size() && !is_sentence_end(text[to]);
      if (!cut_after && to < text.size() && text[to] != U'\n' && text[to] != U'\r') ++to;  // the sentence's own full stop
      html += QStringLiteral("<p><b>") + qs(path_utf8(t.file.filename())).toHtmlEscaped() + QStringLiteral("</b>　") +
              (cut_before ? QStringLiteral("…") : QString()) + escaped(text.substr(from, at - from)) +
              marked(term, item.category) + escaped(text.substr(at + term.size(), to - at - term.size())) +
              (cut_after ? QStringLiteral("…") : QString()) + QStringLiteral("</p>");
      ++places;
    }
  }
  w.preview_title->setText(QStringLiteral("👀 「") + qs(term) + QStringLiteral("」出現在 %1 處").arg(places));
  if (places == 0)
    html = QStringLiteral("<p>在掃描過的檔案裡找不到「") + qs(term).toHtmlEscaped() +
           QStringLiteral("」（手動加入的名字，或掃描後才加入的檔案）。</p>");
  w.preview_note->setHtml(page(html));
  w.preview_pages->setCurrentIndex(2);
}

}  // namespace deid::gui
