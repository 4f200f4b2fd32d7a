/*
 * Builds the XML parts of a test presentation as strings and packs them into a .pptx. Each shape
 * helper writes its top as a "@Y<height>@" marker; slide() replaces these markers in document
 * order, so shapes stack down the slide in the order they appear. pptx_entries() assembles the
 * content types, relationships, presentation, master, layout, theme, slides and notes.
 * write_pptx() zips those entries. Shape ids come from one counter shared by every call in the
 * process.
 */
#include "pptx_builder.h"

#include <algorithm>
#include <numeric>

namespace testpptx {

namespace {

// Namespace declarations placed inside each root element; they end without a space, so callers
// close the tag or add their own leading space.
constexpr std::string_view NS =
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
constexpr std::string_view DECL = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                  "\n";
// Prefix for relationship types: rels() appends a short name, so "slide" becomes
// ".../relationships/slide".
constexpr std::string_view REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Prefix for content types; "slide+xml" gives the full slide content type.
constexpr std::string_view CT = "application/vnd.openxmlformats-officedocument.presentationml.";

// Shapes carry "@Y<height>@" where their top goes; slide() stacks them in order.
std::string xfrm(std::string_view tag, long height) {
  // Every shape sits 457200 EMU from the left and is 8229600 wide. The top stays a marker until
  // slide() runs: xfrm("a:xfrm", 600000) writes y="@Y600000@" and cy="600000".
  return "<" + std::string(tag) + R"(><a:off x="457200" y="@Y)" + std::to_string(height) +
         R"(@"/><a:ext cx="8229600" cy=")" + std::to_string(height) + "\"/></" + std::string(tag) + ">";
}

// Starts at 101 and is never reset, so ids are unique across every slide built in one process. Two
// builds of the same deck therefore carry different ids and names.
int next_id() {
  static int id = 100;
  return ++id;
}

// The shape name gets its id appended, e.g. "TextBox 101". `inner_c` is the matching cNv…Pr
// element, and `nvpr` fills p:nvPr (a placeholder's p:ph, for example).
std::string nv(std::string_view tag, std::string_view name, std::string_view inner_c, std::string_view nvpr = "") {
  const std::string id = std::to_string(next_id());
  return "<p:" + std::string(tag) + R"(><p:cNvPr id=")" + id + R"(" name=")" + std::string(name) + " " + id +
         R"("/>)" + std::string(inner_c) + "<p:nvPr>" + std::string(nvpr) + "</p:nvPr></p:" + std::string(tag) + ">";
}

// Every such shape takes a 600000 EMU slot in the stack. With `with_body` off there is no p:txBody
// at all. `paragraphs` is inserted exactly as given.
std::string sp(std::string_view name, std::string_view ph, std::string_view paragraphs, bool with_body = true) {
  std::string out = "<p:sp>" + nv("nvSpPr", name, "<p:cNvSpPr/>", ph) + "<p:spPr>" + xfrm("a:xfrm", 600000) +
                    R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>)";
  if (with_body)
    out += R"(<p:txBody><a:bodyPr wrap="square"><a:normAutofit/></a:bodyPr><a:lstStyle/>)" + std::string(paragraphs) +
           "</p:txBody>";
  return out + "</p:sp>";
}

// Minimal theme: a colour scheme, a font scheme and a format scheme whose style lists each hold
// three entries.
const std::string THEME = std::string(DECL) +
    R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office"><a:themeElements>)"
    R"(<a:clrScheme name="Office"><a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1>)"
    R"(<a:dk2><a:srgbClr val="44546A"/></a:dk2><a:lt2><a:srgbClr val="E7E6E6"/></a:lt2>)"
    R"(<a:accent1><a:srgbClr val="4472C4"/></a:accent1><a:accent2><a:srgbClr val="ED7D31"/></a:accent2>)"
    R"(<a:accent3><a:srgbClr val="A5A5A5"/></a:accent3><a:accent4><a:srgbClr val="FFC000"/></a:accent4>)"
    R"(<a:accent5><a:srgbClr val="5B9BD5"/></a:accent5><a:accent6><a:srgbClr val="70AD47"/></a:accent6>)"
    R"(<a:hlink><a:srgbClr val="0563C1"/></a:hlink><a:folHlink><a:srgbClr val="954F72"/></a:folHlink></a:clrScheme>)"
    R"(<a:fontScheme name="Office"><a:majorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/>)"
    R"(</a:majorFont><a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont>)"
    R"(</a:fontScheme><a:fmtScheme name="Office"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)"
    R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)"
    R"(</a:fillStyleLst><a:lnStyleLst><a:ln w="6350"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>)"
    R"(<a:ln w="12700"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="19050"><a:solidFill>)"
    R"(<a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/>)"
    R"(</a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>)"
    R"(</a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill>)"
    R"(<a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst>)"
    R"(</a:fmtScheme></a:themeElements></a:theme>)";

// Group properties that every p:spTree starts with before its shapes; id 1 is kept out of
// next_id's range.
const std::string EMPTY_TREE =
    R"(<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>)";

// Lists one layout as rId1, the id that the master's .rels file gives the layout.
std::string master() {
  return std::string(DECL) + "<p:sldMaster " + std::string(NS) + "><p:cSld><p:spTree>" + EMPTY_TREE +
         R"(</p:spTree></p:cSld><p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" )"
         R"(accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" )"
         R"(folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>)"
         R"(<p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles></p:sldMaster>)";
}

// A blank layout with no shapes of its own.
std::string layout() {
  return std::string(DECL) + "<p:sldLayout " + std::string(NS) + R"( type="blank"><p:cSld name="Blank"><p:spTree>)" +
         EMPTY_TREE + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";
}

// Each pair is an id and "type|target", split at the first '|'. For example, {"rId2",
// "theme|../theme/theme1.xml"} gives Type=REL+"theme" and Target="../theme/theme1.xml". Every
// caller here passes a '|'.
std::string rels(const std::vector<std::pair<std::string, std::string>>& id_type_target) {
  std::string out = std::string(DECL) +
                    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (std::size_t i = 0; i < id_type_target.size(); ++i) {
    const auto& [id, type_target] = id_type_target[i];
    const std::size_t bar = type_target.find('|');
    out += R"(<Relationship Id=")" + id + R"(" Type=")" + std::string(REL) + type_target.substr(0, bar) +
           R"(" Target=")" + type_target.substr(bar + 1) + R"("/>)";
  }
  return out + "</Relationships>";
}

// One body placeholder (idx 1) holding a single run of the notes text, placed in the stack like
// any slide shape.
std::string notes_slide(const std::string& text) {
  return std::string(DECL) + "<p:notes " + std::string(NS) + "><p:cSld><p:spTree>" + EMPTY_TREE +
         sp("Notes Placeholder", R"(<p:ph type="body" idx="1"/>)", para(text_run(text))) +
         "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:notes>";
}

}  // namespace

// `text` is inserted unescaped, so XML special characters must already be escaped. Bold adds b="1"
// to a:rPr.
std::string text_run(std::string_view text, bool bold) {
  return std::string(R"(<a:r><a:rPr lang="zh-TW" altLang="en-US" sz="1800")") + (bold ? R"( b="1")" : "") +
         R"( dirty="0"/><a:t>)" + std::string(text) + "</a:t></a:r>";
}
// The break carries its own a:rPr with the same language and size as text_run.
std::string br() { return R"(<a:br><a:rPr lang="zh-TW" altLang="en-US" sz="1800"/></a:br>)"; }
// Every field carries the same fixed id; only the type and the shown text vary.
std::string field(std::string_view shown, std::string_view type) {
  return R"(<a:fld id="{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}" type=")" + std::string(type) +
         R"("><a:rPr lang="en-US" sz="1800"/><a:t>)" + std::string(shown) + "</a:t></a:fld>";
}
std::string para(std::string_view content) { return "<a:p>" + std::string(content) + "</a:p>"; }
// Each text becomes its own paragraph holding exactly one non-bold run.
std::string paras(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += para(text_run(t));
  return out;
}

std::string text_box(std::string_view paragraphs) { return sp("TextBox", "", paragraphs); }
std::string title(std::string_view paragraphs) { return sp("Title", R"(<p:ph type="title"/>)", paragraphs); }
std::string body_placeholder(std::string_view paragraphs) {
  return sp("Content Placeholder", R"(<p:ph idx="1"/>)", paragraphs);
}
// No text body at all, as opposed to an empty one.
std::string shape_without_text() { return sp("Rectangle", "", "", false); }

// A connector takes a 100000 EMU slot in the stack.
std::string connector() {
  return "<p:cxnSp>" + nv("nvCxnSpPr", "Straight Connector", "<p:cNvCxnSpPr/>") + "<p:spPr>" + xfrm("a:xfrm", 100000) +
         R"(<a:prstGeom prst="line"><a:avLst/></a:prstGeom></p:spPr></p:cxnSp>)";
}

// The child offset and extent equal the group's own, covering the whole 9144000×6858000 slide, so
// the children keep their own positions. The group has no marker; only its children take stack
// slots.
std::string group(std::string_view shapes) {
  return "<p:grpSp>" + nv("nvGrpSpPr", "Group", "<p:cNvGrpSpPr/>") +
         R"(<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="9144000" cy="6858000"/>)"
         R"(<a:chOff x="0" y="0"/><a:chExt cx="9144000" cy="6858000"/></a:xfrm></p:grpSpPr>)" +
         std::string(shapes) + "</p:grpSp>";
}

// The r:id names a relationship that no .rels file written here contains.
std::string chart_frame() {
  return "<p:graphicFrame>" + nv("nvGraphicFramePr", "Chart", "<p:cNvGraphicFramePr/>") + xfrm("p:xfrm", 100000) +
         R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">)"
         R"(<c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="rIdMissingChart"/>)"
         "</a:graphicData></a:graphic></p:graphicFrame>";
}

// Empty text still gives a text body holding one empty paragraph. Build Cell{"", attrs} directly
// to get a cell with no a:txBody.
Cell cell(std::string_view text, std::string_view attrs) {
  return {text.empty() ? R"(<a:p><a:endParaRPr lang="zh-TW"/></a:p>)" : para(text_run(text)), std::string(attrs)};
}

// The column count is the longest row. Its width is split evenly by integer division: 3 columns
// gives 2743200 each. The frame's slot is 400000 per row, so 3 rows take 1200000. With no rows or
// only empty rows, no grid column is written.
std::string table(const std::vector<std::vector<Cell>>& rows) {
  std::size_t cols = 0;
  for (const auto& row : rows) cols = std::max(cols, row.size());
  const long row_h = 400000;
  std::string out = "<p:graphicFrame>" +
                    nv("nvGraphicFramePr", "Table", R"(<p:cNvGraphicFramePr><a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr>)") +
                    xfrm("p:xfrm", row_h * static_cast<long>(rows.size())) +
                    R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table">)"
                    R"(<a:tbl><a:tblPr firstRow="1" bandRow="1"/><a:tblGrid>)";
  for (std::size_t c = 0; c < cols; ++c) out += R"(<a:gridCol w=")" + std::to_string(8229600 / cols) + R"("/>)";
  out += "</a:tblGrid>";
  for (const auto& row : rows) {
    out += R"(<a:tr h=")" + std::to_string(row_h) + R"(">)";
    for (const Cell& c : row) {
      // Merge attributes such as gridSpan or hMerge go on the a:tc element exactly as given.
      out += "<a:tc" + (c.attrs.empty() ? "" : " " + c.attrs) + ">";
      if (!c.paragraphs.empty()) out += "<a:txBody><a:bodyPr/><a:lstStyle/>" + c.paragraphs + "</a:txBody>";
      out += "<a:tcPr/></a:tc>";
    }
    out += "</a:tr>";
  }
  return out + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// Markers are replaced in document order, starting at y=300000, with a gap of 100000 after each
// shape. A title (600000) therefore sits at 300000, and the next shape sits at 1000000.
std::string slide(std::string_view shapes) {
  std::string s = std::string(DECL) + "<p:sld " + std::string(NS) + "><p:cSld><p:spTree>" + EMPTY_TREE +
                  std::string(shapes) + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
  long y = 300000;
  // The search resumes at `at` itself, because the replacement has already removed the marker that
  // was found there.
  for (std::size_t at = s.find("@Y"); at != std::string::npos; at = s.find("@Y", at)) {
    const std::size_t end = s.find('@', at + 2);
    const long h = std::stol(s.substr(at + 2, end - at - 2));
    const std::string top = std::to_string(y);
    s.replace(at, end + 1 - at, top);
    y += h + 100000;
  }
  return s;
}

// Zero-based: slide_part(0) is "ppt/slides/slide1.xml".
std::string slide_part(int index) { return std::string(SLIDE_PART) + std::to_string(index + 1) + ".xml"; }
std::string notes_part(int index) { return "ppt/notesSlides/notesSlide" + std::to_string(index + 1) + ".xml"; }

// With no explicit order, the slide list follows file order: 0, 1, 2, …
std::vector<testpkg::Entry> pptx_entries(const Deck& deck) {
  std::vector<int> order = deck.order;
  if (order.empty()) {
    order.resize(deck.slides.size());
    std::iota(order.begin(), order.end(), 0);
  }
  std::string types = std::string(DECL) +
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/ppt/presentation.xml" ContentType=")" + std::string(CT) + R"(presentation.main+xml"/>)"
      R"(<Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType=")" + std::string(CT) + R"(slideMaster+xml"/>)"
      R"(<Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType=")" + std::string(CT) + R"(slideLayout+xml"/>)"
      R"(<Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>)";
  // One override for each slide part, plus one for each notes entry.
  for (std::size_t i = 0; i < deck.slides.size(); ++i)
    types += R"(<Override PartName="/)" + slide_part(static_cast<int>(i)) + R"(" ContentType=")" + std::string(CT) + R"(slide+xml"/>)";
  for (const auto& [i, text] : deck.notes)
    types += R"(<Override PartName="/)" + notes_part(i) + R"(" ContentType=")" + std::string(CT) + R"(notesSlide+xml"/>)";
  types += "</Types>";

  // Relationship ids of the slides run backwards, so neither ids nor file names give the order.
  std::vector<std::pair<std::string, std::string>> pres_rels{{"rId1", "slideMaster|slideMasters/slideMaster1.xml"}};
  for (std::size_t i = 0; i < deck.slides.size(); ++i)
    pres_rels.push_back({"rIdS" + std::to_string(deck.slides.size() - i),
                         "slide|slides/slide" + std::to_string(i + 1) + ".xml"});
  std::string list;
  // Slide ids start at 256 and follow `order` exactly as given, including any repeats or
  // omissions.
  for (std::size_t k = 0; k < order.size(); ++k)
    list += R"(<p:sldId id=")" + std::to_string(256 + k) + R"(" r:id="rIdS)" +
            std::to_string(deck.slides.size() - static_cast<std::size_t>(order[k])) + R"("/>)";
  // The list is empty only when `order` is, which with the default means a deck without slides. In
  // that case p:sldIdLst is left out.
  const std::string presentation =
      std::string(DECL) + "<p:presentation " + std::string(NS) + R"( saveSubsetFonts="1">)" +
      R"(<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>)" +
      (list.empty() ? "" : "<p:sldIdLst>" + list + "</p:sldIdLst>") +
      R"(<p:sldSz cx="9144000" cy="6858000" type="screen4x3"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>)";

  // The fixed parts come first, with [Content_Types].xml at the start, then the slides, then the
  // notes. Tests that compare zips entry by entry rely on this order.
  std::vector<testpkg::Entry> out{
      {"[Content_Types].xml", types},
      {"_rels/.rels", rels({{"rId1", "officeDocument|ppt/presentation.xml"}})},
      {"ppt/presentation.xml", presentation},
      {"ppt/_rels/presentation.xml.rels", rels(pres_rels)},
      {"ppt/slideMasters/slideMaster1.xml", master()},
      {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
       rels({{"rId1", "slideLayout|../slideLayouts/slideLayout1.xml"}, {"rId2", "theme|../theme/theme1.xml"}})},
      {"ppt/slideLayouts/slideLayout1.xml", layout()},
      {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels({{"rId1", "slideMaster|../slideMasters/slideMaster1.xml"}})},
      {"ppt/theme/theme1.xml", THEME},
  };
  for (std::size_t i = 0; i < deck.slides.size(); ++i) {
    const int idx = static_cast<int>(i);
    out.push_back({slide_part(idx), deck.slides[i]});
    // Each slide always has its layout as rId1; rId2 links its notes only when `notes` holds its
    // index.
    std::vector<std::pair<std::string, std::string>> r{{"rId1", "slideLayout|../slideLayouts/slideLayout1.xml"}};
    if (deck.notes.contains(idx))
      r.push_back({"rId2", "notesSlide|../notesSlides/notesSlide" + std::to_string(i + 1) + ".xml"});
    out.push_back({"ppt/slides/_rels/slide" + std::to_string(i + 1) + ".xml.rels", rels(r)});
  }
  // Notes are written in ascending slide index from the map, each with a relationship back to its
  // slide. The index is not checked against the number of slides.
  for (const auto& [i, text] : deck.notes) {
    out.push_back({notes_part(i), notes_slide(text)});
    out.push_back({"ppt/notesSlides/_rels/notesSlide" + std::to_string(i + 1) + ".xml.rels",
                   rels({{"rId1", "slide|../slides/slide" + std::to_string(i + 1) + ".xml"}})});
  }
  return out;
}

// The package is written in pptx_entries() order.
void write_pptx(const fs::path& path, const Deck& deck) { testpkg::write_zip(path, pptx_entries(deck)); }

}  // namespace testpptx
