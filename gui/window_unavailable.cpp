// This build has no desktop window: starting it fails, and the launcher falls back to the
// command-line batch for the files it was given.
#include "engine/core/error.h"
#include "gui/window.h"

namespace deid {

void run_window(const std::vector<std::string>&) { throw Error("此版本沒有桌面視窗；請用 deid --cli 檔案…"); }

}  // namespace deid
