// Screenshot mode: with DEID_SHOT_DIR naming a folder, the window adds a demonstration
// file, scans it by itself, saves "shot-main.png" of the main window, "shot-preview.png"
// of the window with the demonstration file's preview and "shot-settings.png" of the
// settings dialog into that folder, and closes.
#pragma once

namespace deid::gui {

class MainWindow;

// Whether DEID_SHOT_DIR is set and not empty.
bool shot_mode_asked();
// Sets the mode up when DEID_SHOT_DIR is set and not empty; does nothing otherwise.
// Call after the window has been built and the checklist first drawn.
void start_shot_if_asked(MainWindow& win);

}  // namespace deid::gui
