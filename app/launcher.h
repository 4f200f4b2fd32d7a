// The process entry: decides between the recognition sub-commands, the command-line
// batch and the desktop window. Two programs share it: `deid`, the command line, which
// never loads the window's libraries and hands a window start over to `deid-window`, and
// `deid-window`, which opens the window in its own process.
#pragma once
#include <string>
#include <vector>

namespace deid {

// Opens the desktop window with `files` preloaded; `argv` is the program's own. Throws
// when the window cannot be started (the launcher then runs the batch on `files`).
using WindowStarter = void (*)(const std::vector<std::string>& files, char** argv);

// Runs the program for the command line argv and returns the process's exit status.
int run_program(int argc, char** argv, WindowStarter start_window);

// The command line's window starter: replaces this process with the window program,
// found beside the executable (a build) or in ../lib/deid from it (an installed
// program), with the same arguments and environment. Throws Error when it is not there
// or cannot be started.
void start_window_program(const std::vector<std::string>& files, char** argv);

}  // namespace deid
