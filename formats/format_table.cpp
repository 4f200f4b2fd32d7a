#include "formats/format_table.h"

#include "formats/image.h"
#include "formats/pdf.h"
#include "formats/pptx.h"
#include "formats/xlsx.h"

namespace deid {

const std::array<Format, 13> FORMATS = {{
    {".txt", mask_text_file, read_text_file, ""},
    {".md", mask_text_file, read_text_file, ""},
    {".csv", mask_text_file, read_text_file, ""},
    {".docx", mask_docx, docx_scan_text, ""},
    {".doc", mask_converted, converted_scan_text, ".docx"},
    {".rtf", mask_converted, converted_scan_text, ".docx"},
    {".odt", mask_converted, converted_scan_text, ".docx"},
    {".pptx", mask_pptx, read_pptx_text, ""},
    {".xlsx", mask_xlsx, read_xlsx_text, ""},
    {".pdf", mask_pdf, pdf_scan_text, ""},
    {".png", mask_image, image_scan_text, ".png"},
    {".jpg", mask_image, image_scan_text, ".png"},
    {".jpeg", mask_image, image_scan_text, ".png"},
}};

const Format* format_for(std::string_view extension) {
  for (const Format& row : FORMATS)
    if (row.extension == extension) return &row;
  return nullptr;
}

}  // namespace deid
