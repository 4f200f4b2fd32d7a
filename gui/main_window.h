// The main window: its widgets, the window state and the UI queue, and the operations of
// the file list, the processing run, the scan and the settings. One class owns them all
// because they share one state on one thread; each group of operations lives in its own
// source file (layout.cpp, file_list.cpp, run.cpp, checklist.cpp, settings_dialog.cpp).
//
// The few things that cannot run in a headless test (message boxes, the file chooser,
// the file manager) and the batch driver are reached through Hooks, so tests replace them.
#pragma once
#include <QByteArray>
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
#include "batch/preview.h"
#include "batch/scan_file.h"
#include "gui/platform.h"
#include "gui/state.h"

class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTextBrowser;
class QVBoxLayout;

namespace deid::gui {

class StartControl;

struct Hooks {
  // Shows a modal message box and returns when it has been closed.
  std::function<void(BoxKind, const QString& title, const QString& text)> show_box;
  // The open-several-files chooser with its title and filters ("name (patterns)"),
  // opening in the given folder; the chosen paths, empty when cancelled. May throw; a
  // failing chooser adds nothing.
  std::function<std::vector<std::filesystem::path>(const QString& title, const QStringList& filters,
                                                   const std::filesystem::path& start)>
      pick_files;
  // The batch driver of a run: process_files, the files `detect` names detected
  // automatically. Called on the run's thread.
  std::function<BatchResult(const std::vector<std::filesystem::path>&, const Terms&, Run&, const ProgressFn&,
                            const DetectFn& detect)>
      run_batch;
  // Shows a folder in the desktop's file manager. When it cannot, calls `failed` with
  // the reason in the user's words, at once or later on the UI thread.
  std::function<void(const std::filesystem::path&, std::function<void(const QString& why)> failed)> open_folder;
  // A modal box with a text and a path the user can copy; returns when it is closed.
  std::function<void(const QString& title, const QString& text, const QString& path)> show_path;
  // A modal yes/no question; true for yes.
  std::function<bool(const QString& title, const QString& text)> ask;
  // The folder chooser of the file list, opening in the given folder; empty when cancelled.
  std::function<std::filesystem::path(const std::filesystem::path& start)> pick_folder;
  // The scan of one listed path (a file, or a folder walked) with the texts it read:
  // scan_path_with_texts, stopping inside a folder once `stop` is set. Called on the
  // scan's thread.
  std::function<PathScan(const std::filesystem::path&, const std::atomic<bool>& stop)> scan;
  // The folder chooser of the settings dialog, opening in the given folder; the chosen
  // folder as UTF-8, empty when cancelled or failed.
  std::function<std::string(QWidget* parent, const std::filesystem::path& start)> pick_dir;
  // The preview of one file: preview_file. Called on the preview's thread.
  std::function<FilePreview(const std::filesystem::path&, const Terms&, const Options&)> preview;
};

// The window's size and place as last saved; empty when none was.
QByteArray saved_geometry();
// Where the terms list lives, for the user to read.
QString terms_list_text_path();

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
  // "＋ 資料夾": a folder chosen and listed whole.
  void add_folder();
  void remove_sel();
  void clear_files();
  // Dropped items (UTF-8 path texts): queued to add_paths.
  void on_drop(const std::vector<std::string>& fs);

  // --- scan and checklist (checklist.cpp) ---
  void rebuild_checklist();
  // Marks `item` as the selected one and shows where it occurs.
  void select_item(const ScanItem& item);
  void do_scan();
  void add_manual();

  // --- progress and stopping (progress.cpp) ---
  // Shows the progress row: `done` of `count` with the current file's name.
  void show_progress(std::size_t done, std::size_t count, const QString& name);
  // Hides the progress row unless a scan or run still works.
  void end_progress();
  // Asks the scan and the run under way to stop: what is under way finishes, nothing
  // new starts.
  void stop_work();

  // --- preview (preview.cpp) ---
  // Previews the listed file in row `row` (a folder: its first file), off the UI thread.
  void preview_row(int row);
  // Shows where the checklist item occurs in the texts of the last scan.
  void show_occurrences(const ScanItem& item);
  // The folder a chooser opens in: the one last used, else the desktop.
  std::filesystem::path chooser_folder() const;
  // Remembers `folder` as the one last used, in the window's settings file.
  void remember_folder(const std::filesystem::path& folder);

  // --- settings (settings_dialog.cpp) ---
  // Builds the settings dialog afresh and shows it, modal; returns at once.
  void open_settings();

  // --- processing run (run.cpp) ---
  // The user's terms of a run: the ticked items of the checklist, then the custom lines.
  Terms build_config() const;
  // The engine's options of a run started now: the settings, configured terms only.
  Options run_options() const;
  void do_process();
  void open_out();
  // Items a run found in files nobody scanned: listed, ticked unless marked before.
  void add_found_items(const std::vector<ScanItem>& found);

  // --- what lasts (saved.cpp) ---
  // Reads the terms list into the custom list when it changed since it was last read or
  // written. False, after an error box, when it cannot be read: no run may start then.
  bool reload_terms_list();
  // Writes the settings (output folder, style, categories, file names) to the window's
  // settings file and the custom list to the terms list. Throws Error when it cannot.
  void save_lasting_settings();
  // The window's size and position, kept when it closes.
  void save_geometry();

  // --- help (help.cpp) ---
  void show_help();
  void show_about();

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
    QPushButton* folder_btn = nullptr;  // "＋ 資料夾"
    QPushButton* help_btn = nullptr;
    QPushButton* about_btn = nullptr;
    QPushButton* remove_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    QPushButton* manual_btn = nullptr;  // "＋ 加入"
    QWidget* left_cell = nullptr;       // the two body cells (cards with their spacing)
    QWidget* right_cell = nullptr;
    QWidget* progress_row = nullptr;    // shown while a scan or run works
    QProgressBar* progress = nullptr;
    QLabel* progress_file = nullptr;
    QPushButton* stop_btn = nullptr;
    QSplitter* splitter = nullptr;      // the cards above, the preview below
    QWidget* preview_card = nullptr;    // hidden until something is selected
    QLabel* preview_title = nullptr;
    QStackedWidget* preview_pages = nullptr;  // 0: text side by side, 1: pictures, 2: occurrences or a message
    QTextBrowser* preview_original = nullptr;
    QTextBrowser* preview_masked = nullptr;
    QLabel* preview_pictures = nullptr;
    QTextBrowser* preview_note = nullptr;
  } w;

 protected:
  // Drops from the desktop's file manager (file_list.cpp).
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  // Asks before closing when ticks or names changed since the last run (help.cpp).
  void closeEvent(QCloseEvent* e) override;

 private:
  void build();                         // layout.cpp
  // With no file listed, shows the reminder to add some and returns true. (main_window.cpp)
  bool remind_without_files();
  // `done` of a run, with the files it detected automatically (run.cpp).
  void finish_run(BatchResult result, bool stopped, std::vector<std::filesystem::path> detected);
  void load_lasting_settings();  // saved.cpp
  void fit_screen();             // layout.cpp: size and place inside the screen
  void build_preview();                 // the preview card (preview.cpp)
  // Runs `work` on a detached thread, counted in the state's workers until it returns.
  // Throws, counting nothing, when no thread can be started. (main_window.cpp)
  void start_worker(std::function<void()> work);

  WindowState st_;
  Hooks hooks_;
  QTimer drain_timer_;
};

}  // namespace deid::gui
