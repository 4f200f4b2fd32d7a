#include "engine/batch/scan_file.h"

#include "engine/batch/batch.h"
#include "engine/core/error.h"
#include "formats/convert.h"
#include "formats/docx.h"
#include "formats/handlers.h"
#include "formats/image.h"
#include "formats/pdf.h"
#include "formats/pptx.h"
#include "formats/xlsx.h"

namespace deid {

std::u32string _extract_text(const std::filesystem::path& path, const std::string& ext) {
  if (ext == ".txt" || ext == ".md" || ext == ".csv") return read_text_file(path);
  if (ext == ".docx") return read_docx_text(path).first;
  if (ext == ".doc" || ext == ".rtf" || ext == ".odt") {
    const ConvertedDocx tmp = _to_docx(path);
    return read_docx_text(tmp.path()).first;
  }
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") return image_scan_text(path);
  if (ext == ".pdf") return pdf_scan_text(path);
  if (ext == ".xlsx") return read_xlsx_text(path);
  if (ext == ".pptx") return read_pptx_text(path);
  if (handler_for(ext) != nullptr) throw Error("此版本尚不支援掃描這種格式（" + ext + "）");
  return {};
}

std::vector<ScanItem> scan_file(const std::filesystem::path& path) { return scan_text(_extract_text(path, extension_of(path))); }

}  // namespace deid
