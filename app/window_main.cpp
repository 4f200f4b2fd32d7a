// `deid-window`: the desktop window, started by `deid` when no batch is asked for (or
// directly). It runs the same launcher, so its arguments mean what they mean to `deid`.
#include "app/launcher.h"
#include "gui/window.h"

int main(int argc, char** argv) {
  return deid::run_program(argc, argv, [](const std::vector<std::string>& files, char**) { deid::run_window(files); });
}
