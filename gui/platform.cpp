// The desktop's own pieces behind the window's hooks: Qt's message boxes and choosers
// (osascript pickers on macOS), the file manager by ShellExecute, open or xdg-open, and
// the Windows console. Kept apart from the window so that every #ifdef lives here.
#include "gui/platform.h"

#include <QFileDialog>
#include <QMessageBox>
#include <chrono>

#include "base/error.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "gui/look.h"

#ifdef _WIN32
#include <shellapi.h>
#include <windows.h>
#endif

namespace deid::gui {

namespace fs = std::filesystem;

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
  for (const std::string& s : mac_pick_files()) out.push_back(path_from_utf8(s));
#else
  for (const QString& name : QFileDialog::getOpenFileNames(parent, title, QString(), filters.join(";;")))
    out.push_back(path_from_utf8(u8(name)));
#endif
  return out;
}

std::string default_pick_dir(QWidget* parent) {
#ifdef __APPLE__
  (void)parent;
  return mac_pick_dir();
#else
  return u8(QFileDialog::getExistingDirectory(parent, QStringLiteral("選擇輸出資料夾")));
#endif
}

// Except on Windows, waits for the opener to end. The opener gets the process's own
// environment; its output is ignored.
void default_open_folder(const fs::path& folder) {
  const fs::path absolute = fs::absolute(folder);
#ifdef _WIN32
  const auto rc = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", absolute.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (rc <= 32) throw Error("無法開啟資料夾（錯誤碼 " + std::to_string(rc) + "）");
#else
#ifdef __APPLE__
  const char* opener = "open";
#else
  const char* opener = "xdg-open";
#endif
  // Waits for the opener itself only: the file manager it starts may keep running.
  run_and_wait({opener, path_utf8(absolute)}, current_env());
#endif
}

void hide_console() {
#ifdef _WIN32
  if (HWND console = GetConsoleWindow()) ShowWindow(console, SW_HIDE);
#endif
}

std::vector<std::string> picked_lines(const std::string& out) {
  const std::u32string text = from_utf8_lossy(out);
  std::vector<std::string> lines;
  for (const std::u32string_view line : split_line_boundaries(text))
    if (!strip(line).empty()) lines.push_back(to_utf8(line));
  return lines;
}

// The pickers run osascript with the helpers' environment and a generous time-out; its
// exit status is not looked at, so a cancelled picker (no output) yields nothing.
std::vector<std::string> mac_pick_files() {
  static const std::string SCRIPT =
      "set fs to choose file with prompt \"選擇要去識別的檔案\" with multiple selections allowed\n"
      "set t to \"\"\n"
      "repeat with f in fs\n"
      "set t to t & (POSIX path of f) & linefeed\n"
      "end repeat\n"
      "return t";
  try {
    const ChildResult r = run_child({"osascript", "-e", SCRIPT}, clean_env(), std::chrono::seconds(600));
    return r.timed_out ? std::vector<std::string>{} : picked_lines(r.out);
  } catch (...) {
    return {};
  }
}

std::string mac_pick_dir() {
  static const std::string SCRIPT = "return POSIX path of (choose folder with prompt \"選擇輸出資料夾\")";
  try {
    const ChildResult r = run_child({"osascript", "-e", SCRIPT}, clean_env(), std::chrono::seconds(600));
    return r.timed_out ? std::string() : to_utf8(strip(from_utf8_lossy(r.out)));
  } catch (...) {
    return {};
  }
}

}  // namespace deid::gui
