/*
 * Takes a file's text by the rule of its extension and passes it to scan_text; scan_main prints
 * the findings of many files as tab-separated lines. Text files are read directly, while doc, rtf
 * and odt are first converted to a docx. Images and PDFs go through their own scan readers. Errors
 * propagate, and scan_main reports them per file.
 */
#include "engine/batch/scan_file.h"

#include <iostream>

#include "engine/batch/batch.h"
#include "engine/core/error.h"
#include "engine/core/text.h"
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
    // tmp is kept alive until the text has been read from its docx path.
    const ConvertedDocx tmp = _to_docx(path);
    return read_docx_text(tmp.path()).first;
  }
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") return image_scan_text(path);
  if (ext == ".pdf") return pdf_scan_text(path);
  if (ext == ".xlsx") return read_xlsx_text(path);
  if (ext == ".pptx") return read_pptx_text(path);
  // A format the batch can mask but this code cannot scan throws; an extension no handler claims
  // gives the empty text instead.
  if (handler_for(ext) != nullptr) throw Error("此版本尚不支援掃描這種格式（" + ext + "）");
  return {};
}

std::vector<ScanItem> scan_file(const std::filesystem::path& path) { return scan_text(_extract_text(path, extension_of(path))); }

namespace {
// A field of a tab-separated line: the characters that would break the line escaped.
std::string field(std::u32string_view s) {
  std::string out;
  // Escaping works on UTF-8 bytes; the bytes of multi-byte characters are never tab, line end or
  // backslash, so those characters pass through unchanged.
  for (char c : to_utf8(s)) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}
}  // namespace

int scan_main(const std::vector<std::string>& args) {
  int status = 0;
  for (const std::string& arg : args) {
    const std::filesystem::path path(std::u8string(arg.begin(), arg.end()));
    std::string lines;
    try {
      for (const ScanItem& item : scan_file(path))
        lines += field(from_utf8_lossy(arg)) + "\t" + field(item.category) + "\t" + field(item.term) + "\n";
    } catch (const std::exception& e) {
      // A file's lines are printed only after its whole scan succeeds; on an error they are
      // dropped, the status becomes 1 and the loop goes on.
      std::cerr << arg << "：" << e.what() << std::endl;
      status = 1;
      continue;
    }
    std::cout << lines << std::flush;
  }
  return status;
}

}  // namespace deid
