// Presentations (.pptx): the text a scan sees. The handler itself, do_pptx, has the
// shape of every handler (formats/format_table.h).
//
// What is read and masked: on each slide of presentation.xml's slide list, in that order,
// the shapes standing directly on the slide's shape tree (text boxes, placeholders, other
// auto shapes) and the cells of tables standing there. Shapes inside groups, pictures,
// connectors, charts and diagrams, speaker notes, comments, layouts and masters are
// neither read nor changed.
#pragma once
#include <filesystem>
#include <string>

namespace deid {

// The full text of the .pptx at `path`: for each slide in order and each shape standing
// directly on it, the shape's frame text (its paragraphs joined by LF; a line break reads
// as LF, a field as the text it shows), then for a table each cell's frame text row by
// row, covered cells of a merge included; all joined by LF. This is the text from which
// do_pptx builds its plan. Throws Error when the file is not a readable presentation
// (not a zip, encrypted, another kind of Office file, a broken slide list or slide XML).
// Never writes anything and belongs to no run.
std::u32string read_pptx_text(const std::filesystem::path& path);

}  // namespace deid
