// A picture of the window for checking its look by eye: with DEID_GUI_PICTURE set to a
// PNG path, the window runs the listed files by itself, waits for the completion box,
// saves a picture of the whole screen and closes. Meant for a virtual display.
#pragma once

namespace deid::gui {

class MainWindow;

// Arms the picture when DEID_GUI_PICTURE is set and not empty; does nothing otherwise.
void start_picture_if_asked(MainWindow& win);

}  // namespace deid::gui
