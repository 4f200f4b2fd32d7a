// The file list: adding paths (from the chooser, from drops and from the command line),
// removing and clearing, and the platform helpers around it. A path is kept exactly as
// it was given once normalised lexically; acceptance never asks anything but the file
// system's "is this a regular file" and the extension table.
#include <QListWidget>
#include <algorithm>

#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "gui/look.h"
#include "gui/main_window.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace deid::gui {

namespace fs = std::filesystem;

namespace {

std::string path_u8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

fs::path u8_path(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

// Line breaks of every kind: LF, VT, FF, CR, FS, GS, RS, NEL, LS, PS (CR LF is one).
bool is_line_break(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

fs::path normalise_path(const fs::path& p) {
  fs::path n = p.lexically_normal();
  // "a/b/" names the same thing as "a/b"
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

void MainWindow::add_paths(const std::vector<fs::path>& paths) {
  int accepted = 0;
  for (const fs::path& given : paths) {
    const fs::path p = normalise_path(given);
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) continue;
    if (!st_.supported.contains(extension_of(p))) continue;
    if (std::any_of(st_.files.begin(), st_.files.end(), [&](const fs::path& f) { return f.native() == p.native(); }))
      continue;
    st_.files.push_back(p);
    w.file_list->addItem(QStringLiteral("  ") + qs(path_u8(p.filename())));
    ++accepted;
  }
  if (accepted > 0)
    set_status(QStringLiteral("已加入 %1 個檔案，共 %2 個 —— 按「掃描偵測」").arg(accepted).arg(st_.files.size()));
}

void MainWindow::add_files() {
  static const QStringList filters = {
      QStringLiteral("支援的檔案 (*.txt *.csv *.docx *.doc *.rtf *.odt *.pdf *.pptx *.xlsx *.png *.jpg *.jpeg)"),
      QStringLiteral("所有檔案 (*.*)"),
  };
  std::vector<fs::path> chosen;
  try {
    chosen = hooks_.pick_files(QStringLiteral("選擇要去識別的檔案"), filters);
  } catch (...) {
    return;  // a failing chooser adds nothing and says nothing
  }
  if (!chosen.empty()) add_paths(chosen);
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

void MainWindow::clear_files() {
  st_.files.clear();
  w.file_list->clear();
  set_status(QStringLiteral("已清空"));
}

void MainWindow::_on_drop(const std::vector<std::string>& dropped) {
  std::vector<fs::path> paths;
  for (const std::string& item : dropped) paths.push_back(u8_path(to_utf8(from_utf8_lossy(item))));
  _post([this, paths = std::move(paths)] { add_paths(paths); });
}

std::vector<std::string> _picked_lines(const std::string& out) {
  const std::u32string text = from_utf8_lossy(out);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_line_break(text[i])) continue;
    const std::u32string_view line(text.data() + start, i - start);
    if (!strip(line).empty()) lines.push_back(to_utf8(line));
    if (i + 1 < text.size() && text[i] == U'\r' && text[i + 1] == U'\n') ++i;
    start = i + 1;
  }
  return lines;
}

// The pickers run osascript with the helpers' environment and a generous time-out; its
// exit status is not looked at, so a cancelled picker (no output) yields nothing.
std::vector<std::string> _mac_pick_files() {
  static const std::string script =
      "set fs to choose file with prompt \"選擇要去識別的檔案\" with multiple selections allowed\n"
      "set t to \"\"\n"
      "repeat with f in fs\n"
      "set t to t & (POSIX path of f) & linefeed\n"
      "end repeat\n"
      "return t";
  try {
    const ChildResult r = run_child({"osascript", "-e", script}, _clean_env(), std::chrono::seconds(600));
    return r.timed_out ? std::vector<std::string>{} : _picked_lines(r.out);
  } catch (...) {
    return {};
  }
}

std::string _mac_pick_dir() {
  static const std::string script = "return POSIX path of (choose folder with prompt \"選擇輸出資料夾\")";
  try {
    const ChildResult r = run_child({"osascript", "-e", script}, _clean_env(), std::chrono::seconds(600));
    return r.timed_out ? std::string() : to_utf8(strip(from_utf8_lossy(r.out)));
  } catch (...) {
    return {};
  }
}

void _hide_console() {
#ifdef _WIN32
  if (HWND console = GetConsoleWindow()) ShowWindow(console, SW_HIDE);
#endif
}

}  // namespace deid::gui
