// The command line program's stand-ins for the handlers of libdeid_documents.so
// (formats/documents_module.h): each loads the module on first use and calls its handler.
// Built only into the program module, with hidden symbols, so that the module, which
// links against the program module, binds to its own handlers and never back to these.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "base/error.h"
#include "formats/convert.h"
#include "formats/documents_module.h"
#include "formats/image.h"
#include "formats/pdf.h"
#include "formats/pptx.h"
#include "formats/verify.h"
#include "formats/xlsx.h"
#include "ocr/commands.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

const char* const MODULE_NAME = "libdeid_documents.so";

// The module's table, loaded by the first caller (the others wait). A module that cannot
// be loaded fails the file that needed it, and the next such file tries again.
const DocumentsModule& documents() {
  static std::mutex mutex;
  static const DocumentsModule* table = nullptr;
  std::lock_guard lock(mutex);
  if (table != nullptr) return *table;
  // Beside the program module this code is part of, wherever that was installed.
  Dl_info self{};
  std::string why = "找不到程式元件的位置";
  if (::dladdr(reinterpret_cast<const void*>(&documents), &self) != 0 && self.dli_fname != nullptr) {
    const fs::path place = fs::path(self.dli_fname).parent_path() / MODULE_NAME;
    if (void* module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      const auto entry = reinterpret_cast<deid_documents_module_fn>(::dlsym(module, "deid_documents_module"));
      if (entry != nullptr) return *(table = entry());
      why = place.string() + " 缺少 deid_documents_module";
    } else {
      const char* e = ::dlerror();
      why = e != nullptr ? e : place.string();
    }
  }
  throw Error(std::string("無法載入文件格式元件 ") + MODULE_NAME + "（" + why + "），請重新安裝本程式");
}

}  // namespace

fs::path mask_docx(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  return documents().mask_docx(src, outbase, terms, run);
}
fs::path mask_converted(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  return documents().mask_converted(src, outbase, terms, run);
}
fs::path mask_pptx(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  return documents().mask_pptx(src, outbase, terms, run);
}
fs::path mask_xlsx(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  return documents().mask_xlsx(src, outbase, terms, run);
}
fs::path mask_pdf(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  return documents().mask_pdf(src, outbase, terms, run);
}
fs::path mask_image(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  return documents().mask_image(src, outbase, terms, run);
}

std::u32string docx_scan_text(const fs::path& src) { return documents().docx_scan_text(src); }
std::u32string converted_scan_text(const fs::path& src) { return documents().converted_scan_text(src); }
std::u32string read_pptx_text(const fs::path& src) { return documents().read_pptx_text(src); }
std::u32string read_xlsx_text(const fs::path& src) { return documents().read_xlsx_text(src); }
std::u32string pdf_scan_text(const fs::path& src) { return documents().pdf_scan_text(src); }
std::u32string image_scan_text(const fs::path& src) { return documents().image_scan_text(src); }

fs::path mask_converted_docx(const fs::path& src, const fs::path& docx, const std::string& outbase, const Terms& terms,
                             Run& run) {
  return documents().mask_converted_docx(src, docx, outbase, terms, run);
}

namespace detail {
void verify_document_output(const fs::path& tmp, std::string_view extension, const fs::path& src,
                            const SurvivorSearch& search) {
  documents().verify_document_output(tmp, extension, src, search);
}
}  // namespace detail

int ocr_plain_command(const std::vector<std::string>& args) { return documents().ocr_plain_command(args); }
int redact_ocr_command(const std::vector<std::string>& args) { return documents().redact_ocr_command(args); }

}  // namespace deid
