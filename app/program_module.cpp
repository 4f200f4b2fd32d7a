// The program module's entry: the launcher with the command line's window starter.
#include "app/launcher.h"
#include "app/program_module.h"

extern "C" __attribute__((visibility("default"))) int deid_program_main(int argc, char** argv) {
  return deid::run_program(argc, argv, deid::start_window_program);
}
