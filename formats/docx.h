// Word documents (.docx): the document model the handler works on, and its reader.
// Only word/document.xml is parsed and, when something changed, written back; every
// other part of the package is copied as it was.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <pugixml.hpp>

#include "core/plan_types.h"
#include "core/run.h"
#include "formats/package.h"

namespace deid {

// An opened .docx: its package and its parsed main document part.
struct DocxDocument {
  Package package;
  std::string part;                          // e.g. "word/document.xml"
  std::unique_ptr<pugi::xml_document> xml;   // the main part
  std::string w;                             // the prefix of the WordprocessingML namespace ("w:")
};

// The full text of the .docx at `path` (body paragraphs, then the cells of the body
// tables as their rows report them, joined by LF) and the opened document. Throws Error
// when the file is not a Word document.
std::pair<std::u32string, DocxDocument> read_docx_text(const std::filesystem::path& path);

// mask_docx with a pre-read (text, document): `src` is neither opened nor used except to
// keep the output from replacing it.
std::filesystem::path mask_docx_read(const std::filesystem::path& src, const std::string& outbase, const Terms& terms,
                                     Run& run, std::pair<std::u32string, DocxDocument> pre);

}  // namespace deid
