// Presentations (.pptx): the text a scan sees. The handler itself, do_pptx, has the
// shape of every handler (formats/format_table.h).
//
// What is read and masked: every part that holds text, reached from presentation.xml
// through its relationships (slides, speaker notes, comments and their authors, charts,
// diagrams, layouts, masters), the document properties and hyperlink targets; the
// thumbnail picture is removed.
#pragma once
#include <filesystem>
#include <string>

namespace deid {

// The full text of the .pptx at `path`: for each slide in the order of the slide list,
// its paragraphs in document order (shapes at any depth of grouping, table cells; a line
// break reads as LF, a field as the text it shows) and the personal attributes of its
// shapes (alternative text, titles); then the same for every other part that holds text
// (notes, comments and their authors, charts with their cached text, diagrams, layouts,
// masters), then the document properties and hyperlink targets; all joined by LF. This
// is the text from which mask_pptx builds its plan. Throws Error when the file is not a
// readable presentation (not a zip, encrypted, another kind of Office file, a broken
// slide list or slide XML). Never writes anything and belongs to no run.
std::u32string read_pptx_text(const std::filesystem::path& path);

}  // namespace deid
