// Formats whose handlers are not part of this build yet: each fails its file with a
// message that says so, and the run goes on with the other files.
#include "engine/core/error.h"
#include "formats/handlers.h"

namespace deid {

namespace {
[[noreturn]] void not_yet(const char* what) {
  throw Error(std::string("此版本尚不支援") + what + "，檔案未處理");
}
}  // namespace

std::filesystem::path do_pdf(const std::filesystem::path&, const std::string&, const Plan&) { not_yet("PDF"); }

}  // namespace deid
