// The desktop window's entry point.
#pragma once
#include <string>
#include <vector>

namespace deid {

// Opens the window with `files` preloaded and returns when it closes. Throws Error when
// the window cannot be started (no display, no usable platform plugin). When the window
// closes while a scan or run is still working, it ends the process (status 0) instead
// of returning, so that the detached work never outlives the process's own objects.
void run_window(const std::vector<std::string>& files);

}  // namespace deid
