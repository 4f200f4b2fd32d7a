// The format table: one row per accepted extension, saying how a file of that format is
// masked, how its text is read for a scan, and what the masked copy is written as. The
// batch, the scan and the list of accepted extensions all read this one table; a new
// format is a new file of handlers and a new row here.
//
// Every mask handler has one shape: it reads `src` (never opening it for writing), builds
// one plan for the whole document from the user's terms and the run's options, masks
// every piece of text with it, and ends with save_masked (formats/output.h), which
// names and writes exactly one output into the run's folder and returns its path. On
// failure it throws Error with the message shown to the user and leaves no output.
#pragma once
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/paths.h"
#include "core/plan_types.h"
#include "core/run.h"

namespace deid {

using MaskHandler = std::filesystem::path (*)(const std::filesystem::path& src, const std::string& outbase,
                                              const Terms& terms, Run& run);
using ScanReader = std::u32string (*)(const std::filesystem::path& src);

struct Format {
  std::string_view extension;         // lower case, with its dot
  MaskHandler mask;                   // writes the masked copy; `outbase` is the input's file name (UTF-8)
  ScanReader scan_text;               // the text a scan reads; throws Error when the file cannot be read
  std::string_view output_extension;  // the masked copy's extension; empty: the input's
};

// The thirteen accepted extensions, in the order the window lists them.
extern const std::array<Format, 13> FORMATS;
// The row of a lower-case extension, or nullptr.
const Format* format_for(std::string_view extension);

// The handlers, one per format family.
std::filesystem::path mask_text_file(const std::filesystem::path& src, const std::string& outbase, const Terms& terms,
                                     Run& run);
std::filesystem::path mask_docx(const std::filesystem::path& src, const std::string& outbase, const Terms& terms,
                                Run& run);
std::filesystem::path mask_converted(const std::filesystem::path& src, const std::string& outbase, const Terms& terms,
                                     Run& run);
std::filesystem::path mask_pptx(const std::filesystem::path& src, const std::string& outbase, const Terms& terms,
                                Run& run);
std::filesystem::path mask_xlsx(const std::filesystem::path& src, const std::string& outbase, const Terms& terms,
                                Run& run);
std::filesystem::path mask_pdf(const std::filesystem::path& src, const std::string& outbase, const Terms& terms,
                               Run& run);
std::filesystem::path mask_image(const std::filesystem::path& src, const std::string& outbase, const Terms& terms,
                                 Run& run);

// The scan readers that have no other home.
// The text of a plain-text file: UTF-8 with invalid bytes dropped, line ends read as LF.
// Throws Error when the file cannot be read.
std::u32string read_text_file(const std::filesystem::path& src);
// The text of a .docx, as its handler reads it.
std::u32string docx_scan_text(const std::filesystem::path& src);
// The text of a .doc, .rtf or .odt, converted to .docx by LibreOffice first.
std::u32string converted_scan_text(const std::filesystem::path& src);

}  // namespace deid
