// The entry of libdeid_documents.so (formats/documents_module.h): the table of the
// handlers it holds.
#include "formats/documents_module.h"

#include "formats/convert.h"
#include "formats/image.h"
#include "formats/pdf.h"
#include "formats/pptx.h"
#include "formats/verify.h"
#include "formats/xlsx.h"
#include "ocr/commands.h"

// The module's one entry, found by dlsym under its plain name: C linkage keeps that name
// unmangled, and default visibility exports it.
extern "C" __attribute__((visibility("default"))) const deid::DocumentsModule* deid_documents_module() {
  // A function-local static, built once on the first call. Its handlers are filled by position, so
  // their order must follow the member order of DocumentsModule.
  static const deid::DocumentsModule table{
      deid::mask_docx,
      deid::mask_converted,
      deid::mask_pptx,
      deid::mask_xlsx,
      deid::mask_pdf,
      deid::mask_image,
      deid::docx_scan_text,
      deid::converted_scan_text,
      deid::read_pptx_text,
      deid::read_xlsx_text,
      deid::pdf_scan_text,
      deid::image_scan_text,
      deid::mask_converted_docx,
      deid::detail::verify_document_output,
      deid::ocr_plain_command,
      deid::redact_ocr_command,
  };
  // Stays valid while the module is loaded, so callers may keep the pointer.
  return &table;
}
