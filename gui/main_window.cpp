// The main window's own life: construction with the real behaviour behind every hook
// left empty, teardown, and the pieces every operation shares (the UI queue's drain, the
// background workers, the status line and the output label). The widgets themselves are
// built in layout.cpp; the operations live in the files named in main_window.h.
#include "gui/main_window.h"

#include <QLabel>
#include <QLayout>
#include <optional>
#include <thread>

#include "base/folders.h"
#include "base/paths.h"
#include "batch/scan_file.h"
#include "gui/look.h"
#include "gui/start_control.h"

namespace deid::gui {

namespace fs = std::filesystem;

MainWindow::MainWindow(Hooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.show_box)
    hooks_.show_box = [this](BoxKind k, const QString& t, const QString& x) { default_show_box(this, k, t, x); };
  if (!hooks_.pick_files)
    hooks_.pick_files = [this](const QString& t, const QStringList& f, const fs::path& start) {
      return default_pick_files(this, t, f, start);
    };
  if (!hooks_.run_batch)
    hooks_.run_batch = [](const std::vector<fs::path>& paths, const Terms& terms, Run& run, const ProgressFn& on_file,
                          const DetectFn& detect) { return process_files(paths, terms, run, on_file, 0, nullptr, detect); };
  if (!hooks_.open_folder)
    hooks_.open_folder = [this](const fs::path& folder, std::function<void(const QString&)> failed) {
      default_open_folder(this, folder, std::move(failed));
    };
  if (!hooks_.ask) hooks_.ask = [this](const QString& t, const QString& x) { return default_ask(this, t, x); };
  if (!hooks_.pick_folder)
    hooks_.pick_folder = [this](const fs::path& start) { return path_from_utf8(default_pick_dir(this, start)); };
  if (!hooks_.show_path)
    hooks_.show_path = [this](const QString& t, const QString& x, const QString& p) { default_show_path(this, t, x, p); };
  if (!hooks_.scan)
    hooks_.scan = [](const fs::path& p, const std::atomic<bool>& stop) { return scan_path_with_texts(p, &stop); };
  if (!hooks_.pick_dir) hooks_.pick_dir = default_pick_dir;
  if (!hooks_.preview)
    hooks_.preview = [](const fs::path& p, const Terms& terms, const Options& options) {
      return preview_file(p, terms, options);
    };

  setObjectName("main");
  setAttribute(Qt::WA_StyledBackground);
  setWindowTitle(QStringLiteral("去識別小工具 · Orvane"));

  // The queue is drained from the moment the window exists, before any widget.
  drain_timer_.setSingleShot(true);
  drain_timer_.setInterval(40);
  QObject::connect(&drain_timer_, &QTimer::timeout, [this] { drain_queue(); });
  drain_timer_.start();

  for (const std::string& ext : supported_extensions()) st_.supported.insert(ext);
  load_lasting_settings();
  build();
  refresh_out();
  fit_screen();
  // Drops from the desktop's file manager reach on_drop (dragEnterEvent, dropEvent).
  setAcceptDrops(true);
}

MainWindow::~MainWindow() {
  drain_timer_.stop();
  st_.ui_q->close();  // a background thread may still post; nobody would run it
  // The widgets go first, while the state their handlers read still exists.
  delete layout();
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void MainWindow::drain_queue() {
  while (std::optional<UiQueue::Entry> fn = st_.ui_q->take()) {
    try {
      (*fn)();
    } catch (...) {
      // an update that fails is dropped; the ones after it still run
    }
  }
  drain_timer_.start();  // re-armed only now: a modal box inside a callable holds the queue
}

void MainWindow::start_worker(std::function<void()> work) {
  ++*st_.workers;  // before the thread exists, so its end can never be counted first
  try {
    // never joined: it must not keep the process alive
    std::thread([work = std::move(work), workers = st_.workers] {
      work();
      --*workers;
    }).detach();
  } catch (...) {
    --*st_.workers;
    throw;
  }
}

bool MainWindow::remind_without_files() {
  if (!st_.files.empty()) return false;
  hooks_.show_box(BoxKind::info, QStringLiteral("提醒"), QStringLiteral("請先加入要處理的檔案。"));
  return true;
}

void MainWindow::set_go(bool on) {
  st_.go_state = on;
  w.start->show_state(on);
}

void MainWindow::set_status(const QString& t) { set_icon_text(w.status, t); }

void MainWindow::refresh_out() {
  w.out_label->setText(QStringLiteral("③ 輸出資料夾：") + qs(path_utf8(st_.out_dir->get())));
}

}  // namespace deid::gui
