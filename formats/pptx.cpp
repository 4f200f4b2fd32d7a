// Stand-in until the pptx reader lands.
#include "formats/pptx.h"

#include "engine/core/error.h"
#include "formats/handlers.h"

namespace deid {

std::u32string read_pptx_text(const std::filesystem::path&) { throw Error("此版本尚不支援簡報（.pptx）"); }

std::filesystem::path do_pptx(const std::filesystem::path&, const std::string&, const Plan&) {
  throw Error("此版本尚不支援簡報（.pptx），檔案未處理");
}

}  // namespace deid
