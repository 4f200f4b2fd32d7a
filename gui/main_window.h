// The main window: its widgets, the window state and the UI queue, and the operations of
// the file list, the processing run, the scan and the settings. One class owns them all
// because they share one state on one thread; each group of operations lives in its own
// source file (file_list.cpp, run.cpp, checklist.cpp, settings_dialog.cpp).
//
// The few things that cannot run in a headless test (message boxes, the file chooser,
// the file manager) and the batch driver are reached through Hooks, so tests replace them.
#pragma once
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "gui/state.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace deid::gui {

enum class BoxKind { info, warning, error };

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

// The start control: a label that acts on a press of the first mouse button, with the
// hover colours of an active control. It takes no keyboard focus.
class StartControl : public QLabel {
 public:
  StartControl(std::function<void()> on_press, std::function<bool()> active, QWidget* parent = nullptr);
  // Paints the active or inactive look and sets the pointer shape.
  void show_state(bool active);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void paint(const char* bg, const char* fg);
  std::function<void()> on_press_;
  std::function<bool()> active_;
};

class MainWindow : public QWidget {
 public:
  // Builds the window with its empty state. Hooks left empty get the real behaviour.
  explicit MainWindow(Hooks hooks = {});
  ~MainWindow() override;

  WindowState& state() { return st_; }
  const Hooks& hooks() const { return hooks_; }

  // --- UI queue (window.cpp) ---
  // From any thread: queue `fn` to run on the UI thread. Never blocks.
  void _post(std::function<void()> fn) { st_.ui_q->post(std::move(fn)); }
  // Runs every queued callable, first in first out, ignoring their failures, then arms
  // the next drain 40 ms later. Runs only on the UI thread.
  void _drain();

  // --- shared look and status (window.cpp) ---
  QPushButton* _mkbtn(QWidget* parent, const QString& txt, std::function<void()> cmd);
  void set_go(bool on);
  void set_status(const QString& t);
  void refresh_out();

  // --- file list (file_list.cpp) ---
  void add_paths(const std::vector<std::filesystem::path>& paths);
  void add_files();
  void remove_sel();
  void clear_files();
  // Dropped items (UTF-8 path texts): queued to add_paths.
  void _on_drop(const std::vector<std::string>& fs);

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
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void build();
  void finish_run(BatchResult result);  // `done` of a run

  WindowState st_;
  Hooks hooks_;
  QTimer drain_timer_;
};

// Hides the console window of a Windows console program; does nothing elsewhere.
void _hide_console();
// The lines of a picker's output: split at every line break, blank lines dropped, the
// others kept untrimmed.
std::vector<std::string> _picked_lines(const std::string& out);
// macOS pickers through osascript; empty on any failure or cancel (and on other systems).
std::vector<std::string> _mac_pick_files();
std::string _mac_pick_dir();
// Lexical normalisation of a path: repeated separators collapsed, "." dropped, "name/.."
// resolved; links are not followed and the path is not made absolute.
std::filesystem::path normalise_path(const std::filesystem::path& p);

// The trace text of a failure: several lines ending with a line break, the last being
// "{kind}: {message}" (only "{kind}" when the message is empty).
std::string trace_text(const std::exception_ptr& failure, const std::string& context);
// Appends one record (the trace, an empty line, a rule of 40 "─") to 錯誤紀錄.txt in
// `folder`, creating the folder. Throws Error when it cannot.
void append_error_log(const std::filesystem::path& folder, const std::string& trace);

}  // namespace deid::gui
