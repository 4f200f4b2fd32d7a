// The presentation model: slides in the order of the slide list, the shapes standing
// directly on each slide's shape tree, the cells of their tables, and the paragraph rule
// over runs (a:r). Line breaks (a:br) and fields (a:fld) are not runs: they show in the
// text that builds the plan but are never written, so a masked paragraph keeps them where
// they stand. Only slide parts that changed are written back; every other part of the
// package (notes, layouts, masters, charts, media) is copied byte for byte.
#include "formats/pptx.h"

#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/plan.h"
#include "base/text.h"
#include "formats/format_table.h"
#include "formats/output.h"
#include "formats/package.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view P_NS = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr std::string_view P_NS_STRICT = "http://purl.oclc.org/ooxml/presentationml/main";
constexpr std::string_view A_NS = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view A_NS_STRICT = "http://purl.oclc.org/ooxml/drawingml/main";
constexpr std::string_view R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view R_NS_STRICT = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// Element names of one slide part, with its prefixes.
struct Names {
  std::string sld, cSld, spTree, sp, txBody, graphicFrame, graphic, graphicData, tbl, tr, tc, cell_txBody, p, r, t,
      br, fld;
  Names(const std::string& p_, const std::string& a)
      : sld(p_ + "sld"), cSld(p_ + "cSld"), spTree(p_ + "spTree"), sp(p_ + "sp"), txBody(p_ + "txBody"),
        graphicFrame(p_ + "graphicFrame"), graphic(a + "graphic"), graphicData(a + "graphicData"), tbl(a + "tbl"),
        tr(a + "tr"), tc(a + "tc"), cell_txBody(a + "txBody"), p(a + "p"), r(a + "r"), t(a + "t"), br(a + "br"),
        fld(a + "fld") {}
  static bool is(pugi::xml_node n, const std::string& name) { return name == n.name(); }
};

struct Slide {
  std::unique_ptr<pugi::xml_document> xml;
  Names names;
  bool changed = false;
};

// An opened presentation: its package, its slides parsed once each, and the slide
// parts in presentation order.
struct Presentation {
  Package package;
  std::map<std::string, Slide> slides;  // part name -> slide
  std::vector<std::string> order;       // part names in the order of the slide list
};

// A text frame: a shape's p:txBody or a cell's a:txBody. `body` is empty for a shape or
// cell that has a frame but no body yet (its text is the empty text).
struct Frame {
  pugi::xml_node body;
  const Names* n;
};

// The text a run holds (its a:t; an a:r has exactly one, but a second would be read too).
std::u32string run_text(pugi::xml_node r, const Names& n) {
  std::u32string out;
  for (pugi::xml_node t : r.children(n.t.c_str())) out += from_utf8_lossy(t.text().get());
  return out;
}

// A paragraph as it reads: its runs, a line break as LF, a field as the text it shows.
std::u32string paragraph_text(pugi::xml_node p, const Names& n) {
  std::u32string out;
  for (pugi::xml_node c : p.children()) {
    if (Names::is(c, n.r) || Names::is(c, n.fld))
      out += run_text(c, n);
    else if (Names::is(c, n.br))
      out += U'\n';
  }
  return out;
}

std::u32string frame_text(const Frame& f) {
  std::u32string out;
  bool first = true;
  for (pugi::xml_node p : f.body.children(f.n->p.c_str())) {
    if (!first) out += U'\n';
    out += paragraph_text(p, *f.n);
    first = false;
  }
  return out;
}

// The table inside a graphic frame, or an empty node (a chart, a diagram, an OLE object).
pugi::xml_node table_of(pugi::xml_node graphic_frame, const Names& n) {
  return graphic_frame.child(n.graphic.c_str()).child(n.graphicData.c_str()).child(n.tbl.c_str());
}

// The frame sequence of one slide: for each shape standing directly on the shape tree,
// its own frame if it has one, then, for a table, every cell's frame row by row (cells
// covered by a merge included). Groups, pictures, connectors and other graphic frames
// have none; a:extLst, mc:AlternateContent and the like are not shapes.
std::vector<Frame> frames_of(const Slide& slide) {
  const Names& n = slide.names;
  std::vector<Frame> frames;
  const pugi::xml_node tree = slide.xml->document_element().child(n.cSld.c_str()).child(n.spTree.c_str());
  for (pugi::xml_node shape : tree.children()) {
    if (Names::is(shape, n.sp)) {
      frames.push_back({shape.child(n.txBody.c_str()), &n});
    } else if (Names::is(shape, n.graphicFrame)) {
      for (pugi::xml_node tr : table_of(shape, n).children(n.tr.c_str()))
        for (pugi::xml_node tc : tr.children(n.tc.c_str())) frames.push_back({tc.child(n.cell_txBody.c_str()), &n});
    }
  }
  return frames;
}

void set_run_text(pugi::xml_node r, std::u32string_view text, const Names& n) {
  pugi::xml_node t = r.child(n.t.c_str());
  if (!t) t = r.append_child(n.t.c_str());
  t.text().set(to_utf8(text).c_str());
  for (pugi::xml_node extra = t.next_sibling(n.t.c_str()); extra; extra = extra.next_sibling(n.t.c_str()))
    extra.text().set("");
}

// The paragraph rule: the runs' texts joined with nothing between them (line breaks and
// fields left out) are masked; a changed paragraph gets its whole new text in its first
// run and its other runs emptied. No run is added or removed; breaks, fields and the
// paragraph's properties stay. Returns whether the paragraph changed.
bool fix(pugi::xml_node p, const Masker& masker, const Names& n) {
  std::vector<pugi::xml_node> runs;
  for (pugi::xml_node r : p.children(n.r.c_str())) runs.push_back(r);
  if (runs.empty()) return false;
  std::u32string ptxt;
  for (pugi::xml_node r : runs) ptxt += run_text(r, n);
  const std::u32string nt = masker.mask(ptxt);
  if (nt == ptxt) return false;
  set_run_text(runs.front(), nt, n);
  for (std::size_t i = 1; i < runs.size(); ++i) set_run_text(runs[i], U"", n);
  return true;
}

Presentation open_presentation(const fs::path& path) {
  Presentation pres{Package(path), {}, {}};
  Package& package = pres.package;
  std::string main = package.main_part("/officeDocument");
  if (main.empty()) main = "ppt/presentation.xml";
  if (!package.has(main)) throw Error("無法開啟：這不是 PowerPoint 簡報（缺少 " + main + "）");
  const auto xml = package.read_xml(main);
  const std::string p = prefix_for(*xml, {P_NS, P_NS_STRICT}, "p:");
  if (std::string_view(xml->document_element().name()) != p + "presentation")
    throw Error("無法開啟：這不是 PowerPoint 簡報（.pptx），可能是其他種類的 Office 檔案");
  const std::string r_id = prefix_for(*xml, {R_NS, R_NS_STRICT}, "r:") + "id";
  const std::map<std::string, std::string> rels = package.relationships(main);

  // Named strings: pugixml's child ranges keep a pointer to the name they are given.
  const std::string sld_id_lst = p + "sldIdLst", sld_id = p + "sldId";
  const pugi::xml_node list = xml->document_element().child(sld_id_lst.c_str());
  for (pugi::xml_node id : list.children(sld_id.c_str())) {
    const std::string rid = id.attribute(r_id.c_str()).value();
    const auto rel = rels.find(rid);
    if (rel == rels.end() || !package.has(rel->second))
      throw Error("無法開啟：簡報已損毀（投影片清單中的 " + rid + " 找不到對應的投影片）");
    const std::string& part = rel->second;
    pres.order.push_back(part);
    if (pres.slides.contains(part)) continue;  // listed twice: one slide, visited twice
    auto slide_xml = package.read_xml(part);
    const std::string sp = prefix_for(*slide_xml, {P_NS, P_NS_STRICT}, "p:");
    const std::string sa = prefix_for(*slide_xml, {A_NS, A_NS_STRICT}, "a:");
    if (std::string_view(slide_xml->document_element().name()) != sp + "sld")
      throw Error("無法開啟：簡報已損毀（" + part + " 不是投影片）");
    pres.slides.emplace(part, Slide{std::move(slide_xml), Names(sp, sa)});
  }
  return pres;
}

std::u32string full_text(const Presentation& pres) {
  std::u32string text;
  bool first = true;
  for (const std::string& part : pres.order) {
    for (const Frame& f : frames_of(pres.slides.at(part))) {
      if (!first) text += U'\n';
      text += frame_text(f);
      first = false;
    }
  }
  return text;
}

}  // namespace

std::u32string read_pptx_text(const fs::path& path) { return full_text(open_presentation(path)); }

fs::path mask_pptx(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  Presentation pres = open_presentation(src);
  const Plan plan = make_plan(full_text(pres), terms, run.options);
  const Masker masker(plan, run);
  for (const std::string& part : pres.order) {
    Slide& slide = pres.slides.at(part);
    for (const Frame& f : frames_of(slide))
      for (pugi::xml_node p : f.body.children(f.n->p.c_str())) slide.changed |= fix(p, masker, *f.n);
  }
  for (const auto& [part, slide] : pres.slides)
    if (slide.changed) pres.package.replace_xml(part, *slide.xml);

  return save_masked(src, outbase, plan, run, [&](const fs::path& tmp) { pres.package.save(tmp); });
}

}  // namespace deid
