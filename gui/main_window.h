// The main window: its widgets, the window state and the UI queue, and the operations of
// the file list, the processing run, the scan and the settings. One class owns them all
// because they share one state on one thread; each group of operations lives in its own
// source file (layout.cpp, file_list.cpp, run.cpp, checklist.cpp, settings_dialog.cpp).
//
// The few things that cannot run in a headless test (message boxes, the file chooser,
// the file manager) and the batch driver are reached through Hooks, so tests replace them.
#pragma once
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "gui/platform.h"
#include "gui/state.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace deid::gui {

class StartControl;

struct Hooks {
  // Shows a modal message box and returns when it has been closed.
  std::function<void(BoxKind, const QString& title, const QString& text)> show_box;
  // The open-several-files chooser with its title and filters ("name (patterns)"); the
  // chosen paths, empty when cancelled. May throw; a failing chooser adds nothing.
  std::function<std::vector<std::filesystem::path>(const QString& title, const QStringList& filters)> pick_files;
  // The batch driver of a run: process_files. Called on the run's thread.
  std::function<BatchResult(const std::vector<std::filesystem::path>&, const Terms&, Run&, const ProgressFn&)> run_batch;
  // Shows a folder in the desktop's file manager; throws Error when it cannot.
  std::function<void(const std::filesystem::path&)> open_folder;
  // The scan report of one file: scan_file. Called on the scan's thread.
  std::function<std::vector<ScanItem>(const std::filesystem::path&)> scan;
  // The folder chooser of the settings dialog; the chosen folder as UTF-8, empty when
  // cancelled or failed.
  std::function<std::string(QWidget* parent)> pick_dir;
};

class MainWindow : public QWidget {
 public:
  // Builds the window with its empty state. Hooks left empty get the real behaviour.
  explicit MainWindow(Hooks hooks = {});
  ~MainWindow() override;

  WindowState& state() { return st_; }
  const Hooks& hooks() const { return hooks_; }

  // --- UI queue (main_window.cpp) ---
  // From any thread: queue `fn` to run on the UI thread. Never blocks.
  void post_to_ui(std::function<void()> fn) { st_.ui_q->post(std::move(fn)); }
  // Runs every queued callable, first in first out, ignoring their failures, then arms
  // the next drain 40 ms later. Runs only on the UI thread.
  void drain_queue();

  // --- shared status (main_window.cpp) and buttons (layout.cpp) ---
  QPushButton* make_button(QWidget* parent, const QString& txt, std::function<void()> cmd);
  void set_go(bool on);
  void set_status(const QString& t);
  void refresh_out();

  // --- file list (file_list.cpp) ---
  void add_paths(const std::vector<std::filesystem::path>& paths);
  void add_files();
  void remove_sel();
  void clear_files();
  // Dropped items (UTF-8 path texts): queued to add_paths.
  void on_drop(const std::vector<std::string>& fs);

  // --- scan and checklist (checklist.cpp) ---
  void rebuild_checklist();
  void do_scan();
  void add_manual();

  // --- settings (settings_dialog.cpp) ---
  // Builds the settings dialog afresh and shows it, modal; returns at once.
  void open_settings();

  // --- processing run (run.cpp) ---
  // The user's terms of a run: the ticked items of the checklist, then the custom lines.
  Terms build_config() const;
  void do_process();
  void open_out();

  // The widgets that the operations use.
  struct Widgets {
    QListWidget* file_list = nullptr;
    QScrollArea* canvas = nullptr;      // the checklist's scrolling area
    QWidget* check_frame = nullptr;     // inside the canvas; the checklist's rows go here
    QVBoxLayout* check_rows = nullptr;  // check_frame's layout
    QLineEdit* manual_entry = nullptr;
    QLabel* status = nullptr;
    QLabel* out_label = nullptr;
    StartControl* start = nullptr;
    QPushButton* open_btn = nullptr;
    QPushButton* settings_btn = nullptr;
    QPushButton* scan_btn = nullptr;
    QPushButton* add_btn = nullptr;  // "＋ 選擇檔案"
    QPushButton* remove_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    QPushButton* manual_btn = nullptr;  // "＋ 加入"
    QWidget* left_cell = nullptr;       // the two body cells (cards with their spacing)
    QWidget* right_cell = nullptr;
  } w;

 protected:
  // Drops from the desktop's file manager (file_list.cpp).
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void build();                         // layout.cpp
  // With no file listed, shows the reminder to add some and returns true. (main_window.cpp)
  bool remind_without_files();
  void finish_run(BatchResult result);  // `done` of a run (run.cpp)
  // Runs `work` on a detached thread, counted in the state's workers until it returns.
  // Throws, counting nothing, when no thread can be started. (main_window.cpp)
  void start_worker(std::function<void()> work);

  WindowState st_;
  Hooks hooks_;
  QTimer drain_timer_;
};

}  // namespace deid::gui
