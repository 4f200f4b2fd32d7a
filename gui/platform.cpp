// The desktop's own pieces behind the window's hooks: Qt's message boxes and choosers
// (osascript pickers on macOS), the file manager by ShellExecute, open or xdg-open, and
// the Windows console. Kept apart from the window so that every #ifdef lives here.
#include "gui/platform.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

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

// Each translator is parented to app, so it lives as long as the application. One that fails to
// load or install is deleted at once, so a missing catalogue leaves nothing behind.
int install_qt_translations(QApplication& app) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  int loaded = 0;
  for (const char* name : {"qtbase_zh_TW", "qt_zh_TW"}) {
    auto* t = new QTranslator(&app);
    if (t->load(QString::fromLatin1(name), folder) && QCoreApplication::installTranslator(t)) {
      ++loaded;
    } else {
      delete t;
    }
  }
  return loaded;
}

fs::path default_chooser_folder() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // A desktop path from Qt is used only when that folder exists; otherwise the home folder is
  // used.
  if (!desktop.isEmpty() && QDir(desktop).exists()) return path_from_utf8(u8(desktop));
  return path_from_utf8(u8(QDir::homePath()));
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

std::vector<fs::path> default_pick_files(QWidget* parent, const QString& title, const QStringList& filters,
                                         const fs::path& start) {
  std::vector<fs::path> out;
#ifdef __APPLE__
  (void)parent, (void)title, (void)filters, (void)start;
  // On macOS the title, filters and start folder are unused, because the osascript picker brings
  // its own prompt.
  for (const std::string& s : mac_pick_files()) out.push_back(path_from_utf8(s));
#else
  // Filters are joined with ";;" as QFileDialog expects: {"Text (*.txt)", "All (*)"} becomes "Text
  // (*.txt);;All (*)". A cancelled dialog yields no names, so out stays empty.
  for (const QString& name : QFileDialog::getOpenFileNames(parent, title, qs(path_utf8(start)), filters.join(";;")))
    out.push_back(path_from_utf8(u8(name)));
#endif
  return out;
}

std::string default_pick_dir(QWidget* parent, const fs::path& start) {
#ifdef __APPLE__
  (void)parent, (void)start;
  return mac_pick_dir();
#else
  return u8(QFileDialog::getExistingDirectory(parent, QStringLiteral("選擇輸出資料夾"), qs(path_utf8(start))));
#endif
}

// On Windows and macOS the shell opens the folder (Qt's openUrl). Elsewhere xdg-open is
// run directly rather than through Qt, which starts it detached and so never learns that
// it failed: it is watched, not waited for, because with some desktops it lasts as long
// as the file manager does.
void default_open_folder(QWidget* parent, const fs::path& folder, std::function<void(const QString&)> failed) {
  // The path is made absolute first, so the opener gets a full path rather than one relative to
  // this process's working folder.
  const QString absolute = qs(path_utf8(fs::absolute(folder)));
#if defined(_WIN32) || defined(__APPLE__)
  (void)parent;
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(absolute))) failed(QStringLiteral("這台電腦沒有能開啟資料夾的程式"));
#else
  // Parented to parent so that Qt frees it with the window if neither handler has done so; its
  // output goes to this process's own channels.
  auto* proc = new QProcess(parent);
  proc->setProcessChannelMode(QProcess::ForwardedChannels);
  // Shared by both handlers so that failed runs at most once, even when both an error and an
  // abnormal finish are reported.
  auto reported = std::make_shared<bool>(false);
  const auto fail_once = [proc, failed, reported](const QString& why) {
    if (!*reported) {
      *reported = true;
      failed(why);
    }
    proc->deleteLater();
  };
  // A failed start means there is no opener. A crash is left to the finished handler, which
  // reports it. Any other error only frees the process.
  QObject::connect(proc, &QProcess::errorOccurred, proc, [proc, fail_once](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) fail_once(QStringLiteral("這台電腦找不到能開啟資料夾的程式"));
    else if (e != QProcess::Crashed) proc->deleteLater();
  });
  // A crash or a nonzero exit counts as nothing opened; a clean zero exit only frees the process.
  QObject::connect(proc, &QProcess::finished, proc, [proc, fail_once](int code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || code != 0)
      fail_once(QStringLiteral("這台電腦沒有設定用哪個程式開啟資料夾"));
    else
      proc->deleteLater();
  });
  proc->start(QStringLiteral("xdg-open"), {absolute});
#endif
}

// No is the default button, so pressing Enter answers no.
bool default_ask(QWidget* parent, const QString& title, const QString& text) {
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

void default_show_path(QWidget* parent, const QString& title, const QString& text, const QString& path) {
  // The box lives on the stack and exec blocks until it closes. The label, field and buttons
  // belong to it through its layouts and are freed with it.
  QDialog box(parent);
  box.setObjectName("pathbox");
  box.setWindowTitle(title);
  auto* col = new QVBoxLayout(&box);
  auto* said = new QLabel(text);
  said->setWordWrap(true);
  col->addWidget(said);
  auto* row = new QHBoxLayout;
  auto* field = new QLineEdit(path);
  field->setObjectName("path");
  field->setReadOnly(true);
  field->setMinimumWidth(360);
  field->selectAll();
  auto* copy = new QPushButton(QStringLiteral("複製路徑"));
  copy->setObjectName("copy");
  // Copying keeps the field selected and relabels the button to confirm the copy; the connection
  // ends with the box.
  QObject::connect(copy, &QPushButton::clicked, &box, [field, copy] {
    QApplication::clipboard()->setText(field->text());
    field->selectAll();
    copy->setText(QStringLiteral("已複製"));
  });
  row->addWidget(field, 1);
  row->addWidget(copy);
  col->addLayout(row);
  auto* ok = new QPushButton(QStringLiteral("關閉"));
  ok->setObjectName("close");
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  col->addWidget(ok, 0, Qt::AlignRight);
  box.exec();
}

void hide_console() {
#ifdef _WIN32
  // GetConsoleWindow gives null when the process has no console, and then nothing is hidden.
  if (HWND console = GetConsoleWindow()) ShowWindow(console, SW_HIDE);
#endif
}

std::vector<std::string> picked_lines(const std::string& out) {
  // Invalid UTF-8 is decoded lossily instead of failing. The blank test uses the stripped line,
  // but the line kept is unstripped: "/a b \n\n/c" gives "/a b " and "/c".
  const std::u32string text = from_utf8_lossy(out);
  std::vector<std::string> lines;
  for (const std::u32string_view line : split_line_boundaries(text))
    if (!strip(line).empty()) lines.push_back(to_utf8(line));
  return lines;
}

// The pickers run osascript with the helpers' environment and a generous time-out; its
// exit status is not looked at, so a cancelled picker (no output) yields nothing.
std::vector<std::string> mac_pick_files() {
  // The script returns one POSIX path per chosen file, each ended by a linefeed, which
  // picked_lines then splits apart.
  static const std::string SCRIPT =
      "set fs to choose file with prompt \"選擇要去識別的檔案\" with multiple selections allowed\n"
      "set t to \"\"\n"
      "repeat with f in fs\n"
      "set t to t & (POSIX path of f) & linefeed\n"
      "end repeat\n"
      "return t";
  try {
    // Runs with clean_env and a limit of 600 s; a time-out or any exception from run_child yields
    // no files.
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
    // The output is trimmed, so the path carries no surrounding whitespace or line break.
    return r.timed_out ? std::string() : to_utf8(strip(from_utf8_lossy(r.out)));
  } catch (...) {
    return {};
  }
}

}  // namespace deid::gui
