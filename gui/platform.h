// What the window asks of the desktop itself: message boxes, the file and folder choosers,
// the file manager and the console window. These are the real behaviour behind the
// window's Hooks; each system's own pieces sit behind #ifdef in platform.cpp.
#pragma once
#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>
#include <vector>

class QWidget;

namespace deid::gui {

enum class BoxKind { info, warning, error };

// A modal message box over `parent`; returns when it has been closed.
void default_show_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text);
// The open-several-files chooser with its title and filters ("name (patterns)"); the
// chosen paths, empty when cancelled.
std::vector<std::filesystem::path> default_pick_files(QWidget* parent, const QString& title,
                                                      const QStringList& filters);
// The output folder chooser; the chosen folder as UTF-8, empty when cancelled.
std::string default_pick_dir(QWidget* parent);
// Shows `folder` in the desktop's file manager; throws Error when it cannot.
void default_open_folder(const std::filesystem::path& folder);

// Hides the console window of a Windows console program; does nothing elsewhere.
void hide_console();
// The lines of a picker's output: split at every line break, blank lines dropped, the
// others kept untrimmed.
std::vector<std::string> picked_lines(const std::string& out);
// macOS pickers through osascript; empty on any failure or cancel (and on other systems).
std::vector<std::string> mac_pick_files();
std::string mac_pick_dir();

}  // namespace deid::gui
