// Test helpers for presentations: slides built from small XML pieces (runs, breaks,
// fields, text boxes, placeholders, groups, tables) and written as a complete .pptx that
// PowerPoint and LibreOffice open (master, layout and theme included). Shapes are stacked
// top to bottom in the order they stand on the slide, so their text reads back in order.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml_builder.h"

namespace testpptx {

namespace fs = std::filesystem;

// Paragraph content.
std::string text_run(std::string_view text, bool bold = false);
std::string br();
// A field showing `shown` (a slide number by default).
std::string field(std::string_view shown, std::string_view type = "slidenum");
std::string para(std::string_view content);
// One paragraph per text, each a single run.
std::string paras(const std::vector<std::string>& texts);

// Shapes standing on a slide (or inside a group).
std::string text_box(std::string_view paragraphs);
std::string title(std::string_view paragraphs);         // title placeholder
std::string body_placeholder(std::string_view paragraphs);  // body placeholder (idx 1)
std::string shape_without_text();                     // an auto shape without p:txBody
std::string connector();
std::string group(std::string_view shapes);
// A graphic frame holding a chart (its part is not included; nothing reads it).
std::string chart_frame();

struct Cell {
  std::string paragraphs;  // the content of the cell's a:txBody after a:bodyPr; empty: no a:txBody at all
  std::string attrs;       // e.g. R"(gridSpan="2")" or R"(hMerge="1")"
};
Cell cell(std::string_view text, std::string_view attrs = "");
std::string table(const std::vector<std::vector<Cell>>& rows);

// A slide part (p:sld) with `shapes` on its shape tree.
std::string slide(std::string_view shapes);

struct Deck {
  std::vector<std::string> slides;  // written as ppt/slides/slide1.xml, slide2.xml, ...
  // The slide list: indexes into `slides`, in presentation order; empty: file order.
  std::vector<int> order;
  std::map<int, std::string> notes;  // slide index -> notes text (a notes slide of its own)
};
// The parts of the deck's package, in the order they are written.
std::vector<testpkg::Entry> pptx_entries(const Deck& deck);
void write_pptx(const fs::path& path, const Deck& deck);

inline constexpr std::string_view SLIDE_PART = "ppt/slides/slide";  // + number + ".xml"
std::string slide_part(int index);                                   // for slides[index]
std::string notes_part(int index);

}  // namespace testpptx
