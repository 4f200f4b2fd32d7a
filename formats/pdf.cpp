// Stand-in until the PDF handler lands.
#include "formats/pdf.h"

#include "engine/core/error.h"
#include "formats/handlers.h"

namespace deid {

std::u32string pdf_scan_text(const std::filesystem::path&) { throw Error("此版本尚不支援 PDF"); }

std::filesystem::path do_pdf(const std::filesystem::path&, const std::string&, const Plan&) {
  throw Error("此版本尚不支援 PDF，檔案未處理");
}

}  // namespace deid
