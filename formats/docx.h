// Word documents (.docx): the document model the handler works on, and its reader.
// Every part that holds text is parsed (the main part, headers, footers, notes,
// comments, the people part, charts, diagrams, properties) and, when something in it
// changed, written back; every other part of the package is copied as it was.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/plan_types.h"
#include "core/run.h"
#include "formats/office.h"
#include "formats/package.h"

namespace deid {

// A parsed part beside the main one and its namespace prefix ("w:" for a story, "a:"
// for a chart or diagram).
struct DocxStory {
  std::string part;
  std::unique_ptr<pugi::xml_document> xml;
  std::string w;
};

// An opened .docx: its package, its parsed main document part and the other parts
// that hold text.
struct DocxDocument {
  Package package;
  std::string part;                          // e.g. "word/document.xml"
  std::unique_ptr<pugi::xml_document> xml;   // the main part
  std::string w;                             // the prefix of the WordprocessingML namespace ("w:")
  std::vector<DocxStory> stories;            // headers, footers, notes, comments, people, building blocks
  std::vector<DocxStory> drawings;           // charts and diagrams
  std::unique_ptr<PackageExtras> extras;     // properties, link targets, thumbnail, picture metadata
  std::unique_ptr<Embeddings> embedded;      // Office documents stored inside it
};

// The full text of the .docx at `path` and the opened document: the body paragraphs,
// then the cells of the body tables as their rows report them, then every other
// paragraph of the main part in document order (nested tables, text boxes, content
// controls), its deleted text, field codes and personal attributes (authors, alternative
// text, tooltips); then the same for each story part; then charts and diagrams, the
// document properties and the hyperlink targets; then the text of the Office documents
// embedded in it. All joined by LF. Throws Error when the file is not a Word document,
// holds an altChunk that is not a Word document, or an embedded document that cannot be
// read.
std::pair<std::u32string, DocxDocument> read_docx_text(const std::filesystem::path& path);

// mask_docx with a pre-read (text, document): `src` is neither opened nor used except to
// keep the output from replacing it.
std::filesystem::path mask_docx_read(const std::filesystem::path& src, const std::string& outbase, const Terms& terms,
                                     Run& run, std::pair<std::u32string, DocxDocument> pre);

}  // namespace deid
