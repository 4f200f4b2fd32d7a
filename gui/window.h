// The desktop window's entry point.
#pragma once
#include <string>
#include <vector>

namespace deid {

// Opens the window with `files` preloaded and returns when it closes. Throws Error when
// the window cannot be started.
void run_window(const std::vector<std::string>& files);

}  // namespace deid
