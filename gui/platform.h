// What the window asks of the desktop itself: message boxes, the file and folder choosers,
// the file manager and the console window. These are the real behaviour behind the
// window's Hooks; each system's own pieces sit behind #ifdef in platform.cpp.
#pragma once
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QApplication;
class QWidget;

namespace deid::gui {

enum class BoxKind { info, warning, error };

// Loads Qt's own texts in Traditional Chinese (qtbase_zh_TW, and qt_zh_TW where present)
// from Qt's translations folder into `app`, so choosers, message box buttons and context
// menus speak the window's language. Returns how many catalogues were loaded; a missing
// one is skipped.
int install_qt_translations(QApplication& app);

// Where a chooser opens when no folder was used before: the desktop, or the home folder
// when there is no desktop folder. Never the process's working folder.
std::filesystem::path default_chooser_folder();

// A modal message box over `parent`; returns when it has been closed.
void default_show_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text);
// The open-several-files chooser with its title and filters ("name (patterns)"),
// opening in `start`; the chosen paths, empty when cancelled.
std::vector<std::filesystem::path> default_pick_files(QWidget* parent, const QString& title,
                                                      const QStringList& filters, const std::filesystem::path& start);
// The output folder chooser, opening in `start`; the chosen folder as UTF-8, empty when
// cancelled.
std::string default_pick_dir(QWidget* parent, const std::filesystem::path& start);
// Shows `folder` in the desktop's file manager, the desktop's standard way (xdg-open on
// Linux, its exit status watched without waiting for it). When nothing opens it — no
// opener, or an opener that ends in failure such as xdg-open's "no method available" —
// calls `failed` with the reason in the user's words, at once or later on the UI thread
// while `parent` lives.
void default_open_folder(QWidget* parent, const std::filesystem::path& folder,
                         std::function<void(const QString& why)> failed);
// A modal yes/no question over `parent`; true for yes. No is the default button.
bool default_ask(QWidget* parent, const QString& title, const QString& text);
// A modal box over `parent` saying `text`, with `path` in a field that can be selected
// and copied, and a button that copies it.
void default_show_path(QWidget* parent, const QString& title, const QString& text, const QString& path);

// Hides the console window of a Windows console program; does nothing elsewhere.
void hide_console();
// The lines of a picker's output: split at every line break, blank lines dropped, the
// others kept untrimmed.
std::vector<std::string> picked_lines(const std::string& out);
// macOS pickers through osascript; empty on any failure or cancel (and on other systems).
std::vector<std::string> mac_pick_files();
std::string mac_pick_dir();

}  // namespace deid::gui
