// The processing run: the configured pairs from the checklist and the custom list, the
// engine's options, the batch on a background thread of its own, and the completion step
// with its status text and message box. The thread works only on copies taken when the
// run starts and reports only through the UI queue; it holds the queue and the output
// folder by shared ownership, so closing the window under it leaves nothing dangling.
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>

#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/paths.h"
#include "base/system_message.h"
#include "base/text.h"
#include "batch/walk.h"
#include "core/options.h"
#include "core/terms.h"
#include "gui/look.h"
#include "gui/main_window.h"

namespace deid::gui {

namespace fs = std::filesystem;

namespace {

std::string now_text() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

QString failure_line(const std::pair<fs::path, std::string>& f) {
  return QStringLiteral("· ") + qs(path_utf8(f.first.filename())) + QStringLiteral("：") + qs(f.second);
}

// `lines` joined one per line, the first `shown` only, then how many more there are.
QString listed(const std::vector<QString>& lines, std::size_t shown) {
  QString text;
  for (std::size_t i = 0; i < lines.size() && i < shown; ++i) text += QStringLiteral("\n") + lines[i];
  if (lines.size() > shown) text += QStringLiteral("\n…還有 %1 個").arg(lines.size() - shown);
  return text;
}

fs::path composed(const fs::path& p) { return path_from_utf8(nfc_utf8(path_utf8(p))); }

// The files of a run whose findings the user has not confirmed: never read by a finished
// scan, or changed since. Folders are walked as the run walks them.
std::vector<fs::path> unconfirmed_files(const std::vector<fs::path>& listed_paths, const fs::path& out,
                                        const std::map<fs::path, FileStamp>& confirmed) {
  std::vector<fs::path> out_files;
  for (const RunFile& f : expand_folders(listed_paths, out, [](const std::string& n) { return n; })) {
    if (f.skipped || !f.failure.empty()) continue;
    const auto it = confirmed.find(f.input);
    if (it == confirmed.end() || stamp_of(f.input) != std::optional<FileStamp>(it->second)) out_files.push_back(f.input);
  }
  return out_files;
}

// The trace text of a failure for the error log: several lines ending with a line
// break, the last being "{kind}: {message}"; the kind is there for whoever reads the log
// to a developer, the box shows the message alone.
std::string trace_text(const std::exception_ptr& failure, const std::string& context) {
  const auto [kind, message] = failure_parts(failure);
  return context + kind + ": " + message + "\n";
}

// Appends one record (the trace, an empty line, a rule of 40 "─") to 錯誤紀錄.txt in
// `folder` (the configuration folder: the output folder holds masked copies only, and a
// trace names files), creating the folder. Throws Error when it cannot.
void append_error_log(const fs::path& folder, const std::string& trace) {
  // Traces name the user's files: the folder and the log are the user's alone.
  make_private_folder(folder);
  std::string rule;
  for (int i = 0; i < 40; ++i) rule += "─";
  write_private_file(folder / u8"錯誤紀錄.txt", to_utf8_platform_lines(from_utf8_lossy(trace + "\n" + rule + "\n")), true);
}

}  // namespace

Terms MainWindow::build_config() const {
  Terms cfg;
  for (const auto& [item, mark] : st_.item_vars.entries()) {
    if (!mark || !mark->ticked) continue;
    if (std::find(st_.scan_items.begin(), st_.scan_items.end(), item) == st_.scan_items.end()) continue;
    cfg.emplace_back(item.term, item.category);
  }
  // A custom line without a code names a person.
  for (const std::u32string_view raw : split_line_boundaries(st_.settings.custom))
    if (const std::optional<TermLine> line = read_term_line(raw))
      cfg.push_back(line->code ? ReplacementPair(std::u32string(line->term), *line->code)
                               : ReplacementPair(std::u32string(line->term), Category::name));
  return cfg;
}

Options MainWindow::run_options() const {
  Options options;
  options.categories = st_.settings.categories;
  options.style = st_.settings.style;
  options.mask_file_names = st_.settings.mask_file_names;
  options.configured_terms_only = true;
  return options;
}

void MainWindow::add_found_items(const std::vector<ScanItem>& found) {
  bool added = false;
  for (const ScanItem& item : found) {
    if (std::find(st_.scan_items.begin(), st_.scan_items.end(), item) != st_.scan_items.end()) continue;
    st_.scan_items.push_back(item);
    if (!st_.item_vars.find(item)) st_.item_vars.set(item, std::make_shared<CheckMark>());
    added = true;
  }
  if (added) rebuild_checklist();
}

void MainWindow::do_process() {
  if (remind_without_files()) return;
  if (st_.processing) return;
  // The terms list may have been edited outside the window since it was read.
  if (!reload_terms_list()) return;
  st_.processing = true;
  st_.changed_since_run = false;
  Terms terms = build_config();
  Options options = run_options();
  // Items the user unticked stay unmasked wherever the user confirmed the findings.
  std::set<std::pair<std::u32string, Category>> unticked;
  for (const auto& [item, mark] : st_.item_vars.entries())
    if (mark && !mark->ticked) unticked.emplace(item.term, item.category);
  st_.run_stop = std::make_shared<std::atomic<bool>>(false);
  set_go(false);
  w.open_btn->setEnabled(false);
  set_status(QStringLiteral("處理中…"));
  show_progress(0, 0, QString());

  // `work`: everything it uses is a copy or shared ownership; the window is named only
  // inside the callables it posts, which run on the UI thread while the window lives.
  auto work = [self = this, q = st_.ui_q, out = st_.out_dir, batch = hooks_.run_batch, scan = hooks_.scan,
               files = st_.files, terms = std::move(terms), options = std::move(options), stop = st_.run_stop,
               confirmed = st_.confirmed, unticked = std::move(unticked)]() mutable {
    const fs::path folder = out->get();
    Run run(options, folder);
    run.stop_requested = stop;
    // Files whose findings nobody confirmed are detected as the command line detects
    // them; what a scan finds in them joins the checklist, ticked, and this run's terms.
    std::vector<fs::path> detected;
    try {
      detected = unconfirmed_files(files, folder, confirmed);
    } catch (...) {
      detected.clear();  // the batch reports a folder it cannot read
    }
    std::set<fs::path> detect_set(detected.begin(), detected.end());
    std::vector<ScanItem> found;
    for (std::size_t i = 0; i < detected.size() && !*stop; ++i) {
      const QString name = qs(path_utf8(detected[i].filename()));
      const QString t = QStringLiteral("自動偵測中…(%1/%2) %3（沒有掃描過的檔案）").arg(i + 1).arg(detected.size()).arg(name);
      q->post([self, t, i, n = detected.size(), name] {
        self->set_status(t);
        self->show_progress(i + 1, n, name);
      });
      try {
        PathScan read = scan(detected[i], *stop);
        for (ScanItem& item : read.items)
          if (std::find(found.begin(), found.end(), item) == found.end()) found.push_back(std::move(item));
      } catch (...) {
        // the batch reads the file again and reports why it cannot
      }
    }
    for (const ScanItem& item : found)
      if (!unticked.contains({item.term, item.category})) terms.emplace_back(item.term, item.category);
    if (!found.empty()) q->post([self, found] { self->add_found_items(found); });

    const ProgressFn on_file = [q, self](std::size_t i, std::size_t total, const std::string& name) {
      const QString t = QStringLiteral("處理中…(%1/%2) %3").arg(i + 1).arg(total).arg(qs(name));
      q->post([self, t, i, total, name = qs(name)] {
        self->set_status(t);
        self->show_progress(i + 1, total, name);
      });
    };
    const DetectFn detect = [detect_set](const fs::path& input) { return detect_set.contains(input); };
    BatchResult result;
    try {
      result = batch(files, terms, run, on_file, detect);
    } catch (...) {
      const std::string trace = trace_text(std::current_exception(),
                                           "處理失敗，整批中止（" + now_text() + "）\n  process_files：" +
                                               std::to_string(files.size()) + " 個檔案 → " + path_utf8(folder) + "\n");
      result = BatchResult{};
      result.failures.emplace_back(u8"(全部)", failure_parts(std::current_exception()).message);
      try {
        append_error_log(config_dir(), trace);
      } catch (...) {
        // a log that cannot be written is not reported
      }
    }
    q->post([self, result = std::move(result), stopped = stop->load(), detected = std::move(detected)]() mutable {
      self->finish_run(std::move(result), stopped, std::move(detected));
    });
  };
  try {
    start_worker(std::move(work));
  } catch (const std::exception& e) {
    BatchResult result;
    result.failures.emplace_back(u8"(全部)", user_message(e));
    finish_run(std::move(result), false, {});
  }
}

void MainWindow::finish_run(BatchResult result, bool stopped, std::vector<fs::path> detected) {
  st_.processing = false;
  set_go(true);
  w.open_btn->setEnabled(true);
  end_progress();
  const QString folder = qs(path_utf8(st_.out_dir->get()));
  const std::size_t n = result.outputs.size(), m = result.failures.size();

  // The files detected automatically that were masked, and the files skipped in folders.
  std::set<fs::path> detect_set;
  for (const fs::path& p : detected) detect_set.insert(composed(p));
  std::vector<QString> auto_lines, skipped_lines, failure_lines;
  for (const FileResult& f : result.files) {
    if (f.skipped) skipped_lines.push_back(QStringLiteral("· ") + qs(path_utf8(f.input.filename())));
    else if (f.failure.empty() && detect_set.contains(composed(f.input)))
      auto_lines.push_back(QStringLiteral("· ") + qs(path_utf8(f.input.filename())));
  }
  for (const auto& f : result.failures) failure_lines.push_back(failure_line(f));

  QString extra;
  if (!auto_lines.empty())
    extra += QStringLiteral("\n\n🔍 %1 個檔案沒有經過「掃描偵測」確認，已和命令列一樣自動偵測後遮蓋；"
                            "找到的項目已加進清單，請複核：").arg(auto_lines.size()) + listed(auto_lines, 5);
  if (!skipped_lines.empty())
    extra += QStringLiteral("\n\n略過 %1 個不支援格式的檔案：").arg(skipped_lines.size()) + listed(skipped_lines, 5);
  QString status_tail;
  if (!auto_lines.empty()) status_tail += QStringLiteral("　🔍 %1 個未經掃描，已自動偵測").arg(auto_lines.size());
  if (!skipped_lines.empty()) status_tail += QStringLiteral("　略過 %1 個不支援的檔案").arg(skipped_lines.size());

  if (n > 0) {
    QString status = (stopped ? QStringLiteral("⏹ 已停止，完成 %1 個 → %2") : QStringLiteral("✅ 完成 %1 個 → %2"))
                         .arg(n)
                         .arg(folder);
    if (m > 0) status += QStringLiteral("　⚠️ %1 個未處理").arg(m);
    set_status(status + status_tail);
    QString text = QStringLiteral("去識別完成，共 %1 個檔案。\n輸出：%2").arg(n).arg(folder);
    if (m > 0) text += QStringLiteral("\n\n未處理 %1 個：").arg(m) + listed(failure_lines, 5);
    text += extra;
    // A run that left files unprocessed says so in its title and icon.
    const QString title = stopped ? QStringLiteral("已停止") : m > 0 ? QStringLiteral("部分檔案未處理") : QStringLiteral("完成");
    hooks_.show_box(stopped || m > 0 ? BoxKind::warning : BoxKind::info, title, text);
  } else {
    set_status((stopped ? QStringLiteral("⏹ 已停止，沒有檔案處理完成") : QStringLiteral("⚠️ 沒有檔案成功處理")) + status_tail);
    QString text = QStringLiteral("沒有檔案成功處理：") + listed(failure_lines, 6) + extra;
    hooks_.show_box(BoxKind::error, stopped ? QStringLiteral("已停止") : QStringLiteral("未完成"), text);
  }
}

void MainWindow::open_out() {
  const fs::path folder = st_.out_dir->get();
  try {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw Error("無法建立資料夾 " + path_utf8(folder) + "：" + system_message(ec));
    if (!fs::is_directory(folder, ec)) throw Error("無法建立資料夾 " + path_utf8(folder) + "：已有同名的檔案");
  } catch (const std::exception& e) {
    hooks_.show_box(BoxKind::error, QStringLiteral("無法開啟"), qs(user_message(e)));
    return;
  }
  // When nothing on this computer opens folders, the user gets the path to go to by hand.
  const QString shown = qs(path_utf8(fs::absolute(folder)));
  hooks_.open_folder(folder, [this, shown](const QString& why) {
    hooks_.show_path(QStringLiteral("無法開啟"),
                     why + QStringLiteral("。\n輸出資料夾在下面這個位置，可以複製後自行開啟："), shown);
  });
}

}  // namespace deid::gui
