// The formats that need large libraries (Office packages: libzip and pugixml; PDF:
// MuPDF; pictures: Leptonica) live, in the command line's program, in a module of their
// own, libdeid_documents.so beside libdeid_program.so, loaded the first time such a file
// is read: a run of plain-text files loads none of those libraries (about thirty), which
// is most of its start-up. The program module holds forwarders of the same names
// (documents_bridge.cpp) in place of these handlers; tests and the window link the
// handlers themselves.
//
// The module is built with the same compiler from the same sources as the program module
// it is loaded into, and links against it for the layers below (so both share one
// cleanup registry, one segmenter): C++ values and exceptions cross as they do between
// any two files of one program. Its one exported symbol returns this table.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format_table.h"

namespace deid {

class SurvivorSearch;

struct DocumentsModule {
  MaskHandler mask_docx, mask_converted, mask_pptx, mask_xlsx, mask_pdf, mask_image;
  ScanReader docx_scan_text, converted_scan_text, read_pptx_text, read_xlsx_text, pdf_scan_text, image_scan_text;
  std::filesystem::path (*mask_converted_docx)(const std::filesystem::path& src, const std::filesystem::path& docx,
                                               const std::string& outbase, const Terms& terms, Run& run);
  void (*verify_document_output)(const std::filesystem::path& tmp, std::string_view extension,
                                 const std::filesystem::path& src, const SurvivorSearch& search);
  int (*ocr_plain_command)(const std::vector<std::string>& args);
  int (*redact_ocr_command)(const std::vector<std::string>& args);
};

}  // namespace deid

extern "C" {
// The module's one entry: its table, filled with the handlers it holds.
typedef const deid::DocumentsModule* (*deid_documents_module_fn)();
}
