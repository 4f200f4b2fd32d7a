// The program module (libdeid_program.so): everything `deid` does beyond printing its
// help and version, loaded by the `deid` executable into its own process. One plain C
// entry point; nothing else crosses the boundary.
#pragma once

extern "C" {
// Runs the program for the command line argv and returns the process's exit status.
typedef int (*deid_program_main_fn)(int argc, char** argv);
}
