// Stand-in until the image handler and the recognition bridge land.
#include "formats/image.h"

#include "engine/core/error.h"
#include "formats/handlers.h"

namespace deid {

std::u32string image_scan_text(const std::filesystem::path&) { throw Error("此版本尚不支援圖片"); }

std::filesystem::path do_image(const std::filesystem::path&, const std::string&, const Plan&) {
  throw Error("此版本尚不支援圖片，檔案未處理");
}

}  // namespace deid
