// The process entry: decides between the recognition sub-commands, the command-line
// batch and the desktop window.
#pragma once

namespace deid {

// Runs the program for the command line argv and returns the process's exit status.
int run_program(int argc, char** argv);

}  // namespace deid
