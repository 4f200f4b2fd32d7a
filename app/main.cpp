// `deid`: the command line. The window runs in `deid-window`, so a command-line run
// never loads the window's libraries.
#include "app/launcher.h"

int main(int argc, char** argv) { return deid::run_program(argc, argv, deid::start_window_program); }
