#include "app/launcher.h"

int main(int argc, char** argv) { return deid::run_program(argc, argv); }
