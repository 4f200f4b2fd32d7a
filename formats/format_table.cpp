/*
 * Holds the table of accepted formats and the checks built on each row. format_for looks through
 * the thirteen rows in order for an exact extension match. check_size_limit and
 * out_of_memory_message turn a row's limit and kind into the messages shown to the user, with
 * sizes rounded to whole megabytes.
 */
#include "formats/format_table.h"

#include "base/error.h"
#include "formats/image.h"
#include "formats/pdf.h"
#include "formats/pptx.h"
#include "formats/xlsx.h"

namespace deid {

const std::array<Format, 13> FORMATS = {{
    {".txt", mask_text_file, read_text_file, "", TEXT_FILE_LIMIT, "純文字檔"},
    {".md", mask_text_file, read_text_file, "", TEXT_FILE_LIMIT, "純文字檔"},
    {".csv", mask_text_file, read_text_file, "", TEXT_FILE_LIMIT, "純文字檔"},
    {".docx", mask_docx, docx_scan_text, "", OFFICE_FILE_LIMIT, "Word 文件"},
    {".doc", mask_converted, converted_scan_text, ".docx", OFFICE_FILE_LIMIT, "Word 文件"},
    {".rtf", mask_converted, converted_scan_text, ".docx", OFFICE_FILE_LIMIT, "RTF 文件"},
    {".odt", mask_converted, converted_scan_text, ".docx", OFFICE_FILE_LIMIT, "ODT 文件"},
    {".pptx", mask_pptx, read_pptx_text, "", OFFICE_FILE_LIMIT, "簡報"},
    {".xlsx", mask_xlsx, read_xlsx_text, "", OFFICE_FILE_LIMIT, "試算表"},
    {".pdf", mask_pdf, pdf_scan_text, "", PDF_FILE_LIMIT, "PDF 檔"},
    {".png", mask_image, image_scan_text, ".png", IMAGE_FILE_LIMIT, "圖片"},
    {".jpg", mask_image, image_scan_text, ".png", IMAGE_FILE_LIMIT, "圖片"},
    {".jpeg", mask_image, image_scan_text, ".png", IMAGE_FILE_LIMIT, "圖片"},
}};

const Format* format_for(std::string_view extension) {
  // The comparison is exact and case-sensitive, so ".PDF" finds no row; the caller lower-cases
  // first.
  for (const Format& row : FORMATS)
    if (row.extension == extension) return &row;
  return nullptr;
}

namespace {
// Rounds to the nearest megabyte by adding half of one (1 << 19) before shifting: 1,572,864 bytes
// gives "2 MB", 1,048,575 gives "1 MB".
std::string megabytes(std::uintmax_t bytes) { return std::to_string((bytes + (1u << 19)) >> 20) + " MB"; }
}  // namespace

void check_size_limit(const Format& format, const std::filesystem::path& src) {
  // A limit of zero means no limit, so nothing is checked.
  if (format.size_limit == 0) return;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(src, ec);
  // A file of exactly the limit's size is accepted.
  if (ec || size <= format.size_limit) return;  // a file that cannot be sized fails when it is read
  throw Error("檔案太大（" + megabytes(size) + "），" + std::string(format.kind) + "的上限是 " +
              megabytes(format.size_limit));
}

std::string out_of_memory_message(const Format& format) {
  std::string message = "記憶體不足：檔案太大，無法處理";
  if (format.size_limit != 0)
    message += "（" + std::string(format.kind) + "的上限是 " + megabytes(format.size_limit) + "，但這台電腦的記憶體不夠）";
  return message;
}

}  // namespace deid
