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
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/encoding.h"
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
  std::uintmax_t size_limit;          // larger files are refused before they are read
  std::string_view kind;              // what the user calls such a file, for messages
};

// The largest plain-text file masked. A text file is held in memory as code points
// while it is masked: its peak is several times its size (see bench/text_memory.sh).
inline constexpr std::uintmax_t TEXT_FILE_LIMIT = std::uintmax_t{256} << 20;
// The largest Office document: its XML parts are inflated and parsed in memory (its
// pictures are copied through untouched).
inline constexpr std::uintmax_t OFFICE_FILE_LIMIT = std::uintmax_t{512} << 20;
// The largest PDF: MuPDF reads it from the file, page by page.
inline constexpr std::uintmax_t PDF_FILE_LIMIT = std::uintmax_t{1} << 30;
// The largest picture file (its pixels have a limit of their own).
inline constexpr std::uintmax_t IMAGE_FILE_LIMIT = std::uintmax_t{256} << 20;

// The thirteen accepted extensions, in the order the window lists them.
extern const std::array<Format, 13> FORMATS;
// The row of a lower-case extension, or nullptr.
const Format* format_for(std::string_view extension);

// Throws Error saying the file is too large and what the limit is, when `src` is larger
// than its format's limit.
void check_size_limit(const Format& format, const std::filesystem::path& src);
// The message for a file that ran out of memory while it was read or masked.
std::string out_of_memory_message(const Format& format);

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
// The text of a plain-text file, decoded from the encoding it is in (base/encoding.h),
// line ends as they are. Throws Error when the file cannot be read, its encoding cannot
// be decided or it is not valid in it.
std::u32string read_text_file(const std::filesystem::path& src);
// The text of a .docx, as its handler reads it.
std::u32string docx_scan_text(const std::filesystem::path& src);
// The text of a .doc, .rtf or .odt, converted to .docx by LibreOffice first.
std::u32string converted_scan_text(const std::filesystem::path& src);

namespace detail {
// The bytes of a masked plain-text file in the form its input came in. Big5 has no
// "［" and "］": the labels are written there with "【" and "】" (a Big5 text has
// no "［" of its own). Throws Error when a character cannot be written in the encoding.
std::string text_file_bytes(std::u32string masked, const TextForm& form);
}  // namespace detail

}  // namespace deid
