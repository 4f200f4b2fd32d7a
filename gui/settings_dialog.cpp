// The settings dialog opened from the header. It arrives in its own change; until then
// the header button does nothing and runs use the default settings of WindowState.
#include "gui/main_window.h"

namespace deid::gui {

void MainWindow::open_settings() {}

}  // namespace deid::gui
