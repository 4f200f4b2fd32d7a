// The window state that the parts of the window share, and the UI queue: the one object
// that background threads touch. Everything else here belongs to the UI thread; the
// output folder is the exception, because a run's thread reads it again when it ends.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "batch/scan_file.h"
#include "core/options.h"
#include "core/scan.h"

namespace deid::gui {

// Thread-safe first-in-first-out queue of callables. Any thread may post; only the UI
// thread takes. Posting never waits for the UI thread.
class UiQueue {
 public:
  using Entry = std::function<void()>;
  // Appends `fn`; dropped at once when the queue has been closed.
  void post(Entry fn);
  // The oldest entry, or nothing when the queue is empty. Never waits.
  std::optional<Entry> take();
  // Drops every entry and refuses later ones: the window that drained it is gone.
  void close();

 private:
  std::mutex mutex_;
  std::deque<Entry> entries_;
  bool closed_ = false;
};

// A path that the UI thread writes and a background thread may read.
class SharedPath {
 public:
  explicit SharedPath(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path get() const {
    std::lock_guard lock(mutex_);
    return path_;
  }
  void set(std::filesystem::path p) {
    std::lock_guard lock(mutex_);
    path_ = std::move(p);
  }

 private:
  mutable std::mutex mutex_;
  std::filesystem::path path_;
};

// A check mark of the checklist: the boolean that one check box is bound to.
struct CheckMark {
  bool ticked = true;
};

// ScanItem -> check mark, iterated in order of first insertion. Entries are never
// removed; storing a new mark for an item that has one keeps the item's place.
class ItemVars {
 public:
  using Entry = std::pair<ScanItem, std::shared_ptr<CheckMark>>;
  // The mark of `item`, or nullptr when it has none.
  std::shared_ptr<CheckMark> find(const ScanItem& item) const;
  void set(const ScanItem& item, std::shared_ptr<CheckMark> mark);
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::map<std::pair<std::u32string, Category>, std::size_t> index_;
};

// What a file was when a scan read it: a file changed since then is unread again.
struct FileStamp {
  std::filesystem::file_time_type modified{};
  std::uintmax_t size = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the regular file at `path`, or nothing when it cannot be read.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

// The run options that the settings dialog edits; "儲存設定" keeps them in the window's
// settings file, the custom list in the terms list.
struct Settings {
  std::set<Category> categories;  // categories to mask; those on by default to begin with
  MaskStyle style = MaskStyle::label;
  bool mask_file_names = true;          // names inside file names are masked too
  std::u32string custom;                // the custom list, one entry per line
  Settings();
};

struct WindowState {
  std::vector<std::filesystem::path> files;  // lexically normalised, no two equal; row i shows files[i]
  std::vector<ScanItem> scan_items;          // the checklist's content; no two equal
  ItemVars item_vars;
  std::shared_ptr<SharedPath> out_dir;  // <desktop>/去識別完成 at the start
  Settings settings;
  bool scanning = false;    // a scan is running
  bool processing = false;  // a run is going on
  bool go_state = true;     // the start control is active
  std::shared_ptr<UiQueue> ui_q = std::make_shared<UiQueue>();
  std::set<std::string> supported;  // accepted extensions, as the batch lists them
  // The texts the last scan read, for showing where an item occurs.
  std::shared_ptr<const std::vector<ScannedText>> scanned_texts = std::make_shared<std::vector<ScannedText>>();
  // Set to stop the scan or the run under way; each start makes a fresh one.
  std::shared_ptr<std::atomic<bool>> scan_stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> run_stop = std::make_shared<std::atomic<bool>>(false);
  std::optional<ScanItem> selected_item;  // the checklist item last selected
  std::uint64_t preview_ticket = 0;       // the latest preview asked for; older ones are dropped
  std::uint64_t preview_shown = 0;        // the latest preview shown (or failed)
  int preview_row = -1;                   // the file-list row of the latest preview
  std::filesystem::path last_folder;      // the folder a chooser last opened in or chose; empty: none
  // The files whose findings the checklist holds: read by a finished scan (or a stopped
  // scan before it stopped), as they were then. Every other file of a run is detected
  // automatically. Keyed by the path a run takes the file by (listed, or found in a
  // listed folder).
  std::map<std::filesystem::path, FileStamp> confirmed;
  // Ticks changed or names added by hand since the last run started: closing asks first.
  bool changed_since_run = false;
  // The terms list as last read or written, so a change made outside the window (an
  // editor, the command line) is read again before a run.
  std::optional<FileStamp> terms_stamp;
  // The background threads (scans and runs) still working; they hold it too.
  std::shared_ptr<std::atomic<int>> workers = std::make_shared<std::atomic<int>>(0);

  WindowState();
};

// A caught failure as the window reports it: the readable name of its type (demangled
// where the compiler allows; "unknown exception" for what is no std::exception), kept for
// the error log, and the message the user reads (user_message: never a type name nor the
// system's English; "未預期的錯誤" when there is nothing else to say).
struct FailureParts {
  std::string kind, message;
};
FailureParts failure_parts(const std::exception_ptr& failure);

}  // namespace deid::gui
