// The handlers of the older word-processing files (.doc, .rtf, .odt): converted to .docx
// by LibreOffice (convert.cpp), then read and masked as a Word document.
#include "formats/convert.h"
#include "formats/docx.h"
#include "formats/format_table.h"

namespace deid {

namespace fs = std::filesystem;

fs::path mask_converted_docx(const fs::path& src, const fs::path& docx, const std::string& outbase, const Terms& terms,
                             Run& run) {
  auto pre = read_docx_text(docx);
  return mask_docx_read(src, outbase, terms, run, std::move(pre));
}

fs::path mask_converted(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  const ConvertedDocx tmp = convert_to_docx(src);
  auto pre = read_docx_text(tmp.path());
  return mask_docx_read(src, outbase, terms, run, std::move(pre));
}

std::u32string converted_scan_text(const fs::path& src) {
  const ConvertedDocx tmp = convert_to_docx(src);
  return read_docx_text(tmp.path()).first;
}

}  // namespace deid
