// The file list: adding paths (from the chooser, from drops and from the command line),
// removing and clearing. A path is kept exactly as it was given once normalised
// lexically; acceptance never asks anything but the file system's "is this a regular
// file" and the extension table.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "base/paths.h"
#include "base/text.h"
#include "gui/look.h"
#include "gui/main_window.h"

namespace deid::gui {

namespace fs = std::filesystem;

namespace {

// Lexical normalisation of a path: repeated separators collapsed, "." dropped, "name/.."
// resolved; links are not followed and the path is not made absolute.
fs::path normalise_path(const fs::path& p) {
  fs::path n = p.lexically_normal();
  // "a/b/" names the same thing as "a/b"
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

}  // namespace

void MainWindow::add_paths(const std::vector<fs::path>& paths) {
  int accepted = 0;
  for (const fs::path& given : paths) {
    const fs::path p = normalise_path(given);
    std::error_code ec;
    // A folder is taken whole: the run walks it and mirrors its tree in the output folder.
    const bool folder = fs::is_directory(p, ec);
    if (!folder && !fs::is_regular_file(p, ec)) continue;
    if (!folder && !st_.supported.contains(extension_of(p))) continue;
    if (std::any_of(st_.files.begin(), st_.files.end(), [&](const fs::path& f) { return f.native() == p.native(); }))
      continue;
    st_.files.push_back(p);
    auto* row = new QListWidgetItem(QStringLiteral("  ") + (folder ? QStringLiteral("📁 ") : QString()) +
                                    qs(path_utf8(p.filename())) + (folder ? QStringLiteral("/") : QString()));
    row->setToolTip(qs(path_utf8(p)));  // a long name shows whole, with its folder
    w.file_list->addItem(row);
    ++accepted;
  }
  if (accepted > 0)
    set_status(QStringLiteral("已加入 %1 個檔案，共 %2 個 —— 按「掃描偵測」").arg(accepted).arg(st_.files.size()));
}

void MainWindow::add_files() {
  static const QStringList FILTERS = {
      QStringLiteral("支援的檔案 (*.txt *.csv *.docx *.doc *.rtf *.odt *.pdf *.pptx *.xlsx *.png *.jpg *.jpeg)"),
      QStringLiteral("所有檔案 (*.*)"),
  };
  std::vector<fs::path> chosen;
  try {
    chosen = hooks_.pick_files(QStringLiteral("選擇要去識別的檔案"), FILTERS, chooser_folder());
  } catch (...) {
    return;  // a failing chooser adds nothing and says nothing
  }
  if (chosen.empty()) return;
  remember_folder(chosen.front().parent_path());
  add_paths(chosen);
}

void MainWindow::add_folder() {
  fs::path chosen;
  try {
    chosen = hooks_.pick_folder(chooser_folder());
  } catch (...) {
    return;  // a failing chooser adds nothing and says nothing
  }
  if (chosen.empty()) return;
  remember_folder(chosen.parent_path().empty() ? chosen : chosen.parent_path());
  add_paths({chosen});
}

void MainWindow::remove_sel() {
  std::vector<int> rows;
  for (const QModelIndex& i : w.file_list->selectionModel()->selectedIndexes()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end(), std::greater<>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (const int r : rows) {
    if (r < 0 || static_cast<std::size_t>(r) >= st_.files.size()) continue;
    st_.files.erase(st_.files.begin() + r);
    delete w.file_list->takeItem(r);
  }
  set_status(QStringLiteral("剩 %1 個檔案").arg(st_.files.size()));
}

// A fresh start: the files, the checklist with its marks and what the scans read, and
// the preview all go, so nothing of the cleared files is masked or shown any more.
void MainWindow::clear_files() {
  st_.files.clear();
  w.file_list->clear();
  st_.scan_items.clear();
  st_.item_vars = ItemVars();
  st_.confirmed.clear();
  st_.scanned_texts = std::make_shared<std::vector<ScannedText>>();
  st_.selected_item.reset();
  st_.changed_since_run = false;
  ++st_.preview_ticket;  // a preview on its way is dropped
  st_.preview_shown = st_.preview_ticket;
  st_.preview_row = -1;
  w.preview_card->hide();
  rebuild_checklist();
  set_status(QStringLiteral("已清空"));
}

// A drop is always a copy: the file manager must never take a drop here for a move and
// delete the user's original.
void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (!e->mimeData()->hasUrls() || !(e->possibleActions() & Qt::CopyAction)) return;
  e->setDropAction(Qt::CopyAction);
  e->accept();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* e) {
  if (!e->mimeData()->hasUrls() || !(e->possibleActions() & Qt::CopyAction)) return;
  e->setDropAction(Qt::CopyAction);
  e->accept();
}

void MainWindow::dropEvent(QDropEvent* e) {
  if (!(e->possibleActions() & Qt::CopyAction)) return;
  std::vector<std::string> dropped;
  for (const QUrl& url : e->mimeData()->urls())
    if (url.isLocalFile()) dropped.push_back(u8(url.toLocalFile()));
  e->setDropAction(Qt::CopyAction);
  e->accept();
  on_drop(dropped);
}

void MainWindow::on_drop(const std::vector<std::string>& dropped) {
  std::vector<fs::path> paths;
  for (const std::string& item : dropped) paths.push_back(path_from_utf8(to_utf8(from_utf8_lossy(item))));
  post_to_ui([this, paths = std::move(paths)] { add_paths(paths); });
}

}  // namespace deid::gui
