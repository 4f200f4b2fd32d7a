// The Word model: paragraphs and their runs, tables with the cells their rows report.
//
// A paragraph's runs are its w:r children and the runs inside the inline wrappers that
// show their text as part of the paragraph (hyperlinks, tracked insertions and moves,
// smart tags, inline content controls, custom XML). A simple field's shown result is
// masked in place, on its own. Text deleted under
// tracked changes (w:delText, and the text left at the old place of a tracked move,
// w:moveFrom) is not part of the paragraph's text, but it is personal data all the same
// (and shown by editors as struck-through text): it is masked with the document's plan
// in every paragraph.
#include "formats/docx.h"

#include <algorithm>
#include <map>
#include <vector>

#include "base/error.h"
#include "core/plan.h"
#include "base/text.h"
#include "formats/format_table.h"
#include "formats/output.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view W_NS_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";

// Element names of one document, with its prefix.
struct Names {
  std::string p, r, t, tab, ptab, br, cr, nbh, tbl, tr, tc, tcPr, gridSpan, gridBefore, trPr, fldSimple, vMerge, val, body, del_text, rPr, type,
      space_attr = "xml:space";
  std::vector<std::string> wrappers;     // inline elements whose runs belong to the paragraph
  std::vector<std::string> sdt_content;  // inline content control: w:sdt/w:sdtContent
  explicit Names(const std::string& w)
      : p(w + "p"), r(w + "r"), t(w + "t"), tab(w + "tab"), ptab(w + "ptab"), br(w + "br"), cr(w + "cr"),
        nbh(w + "noBreakHyphen"), tbl(w + "tbl"), tr(w + "tr"), tc(w + "tc"), tcPr(w + "tcPr"),
        gridSpan(w + "gridSpan"), gridBefore(w + "gridBefore"), trPr(w + "trPr"), fldSimple(w + "fldSimple"), vMerge(w + "vMerge"), val(w + "val"), body(w + "body"), del_text(w + "delText"),
        rPr(w + "rPr"), type(w + "type"),
        wrappers{w + "hyperlink", w + "ins", w + "moveTo", w + "smartTag", w + "customXml",
                 w + "dir", w + "bdo"},
        sdt_content{w + "sdt", w + "sdtContent"} {}
  bool is(pugi::xml_node n, const std::string& name) const { return name == n.name(); }
};

// The text a run shows: w:t as written, tabs as "\t", line breaks as "\n".
std::u32string run_text(pugi::xml_node run, const Names& n) {
  std::u32string out;
  for (pugi::xml_node c : run.children()) {
    if (n.is(c, n.t)) {
      out += from_utf8_lossy(c.text().get());
    } else if (n.is(c, n.tab) || n.is(c, n.ptab)) {
      out += U'\t';
    } else if (n.is(c, n.cr)) {
      out += U'\n';
    } else if (n.is(c, n.br)) {
      const std::string_view type = c.attribute(n.type.c_str()).value();
      if (type.empty() || type == "textWrapping") out += U'\n';
    } else if (n.is(c, n.nbh)) {
      out += U'-';
    }
  }
  return out;
}

bool is_text_child(pugi::xml_node c, const Names& n) {
  if (n.is(c, n.t) || n.is(c, n.tab) || n.is(c, n.ptab) || n.is(c, n.cr) || n.is(c, n.nbh)) return true;
  if (!n.is(c, n.br)) return false;
  const std::string_view type = c.attribute(n.type.c_str()).value();
  return type.empty() || type == "textWrapping";
}

// Replaces the text of a run: its text children go, anything else (pictures, fields,
// page breaks, note marks) stays; the new text takes the place of the first text child.
void set_run_text(pugi::xml_node run, std::u32string_view text, const Names& n) {
  std::vector<pugi::xml_node> old;
  for (pugi::xml_node c : run.children())
    if (is_text_child(c, n)) old.push_back(c);
  const pugi::xml_node anchor = old.empty() ? pugi::xml_node() : old.front();
  const auto add = [&](const std::string& name) {
    return anchor ? run.insert_child_before(name.c_str(), anchor) : run.append_child(name.c_str());
  };
  std::u32string piece;
  const auto flush = [&] {
    if (piece.empty()) return;
    pugi::xml_node t = add(n.t);
    if (is_space(piece.front()) || is_space(piece.back())) t.append_attribute(n.space_attr.c_str()) = "preserve";
    t.text().set(to_utf8(piece).c_str());
    piece.clear();
  };
  for (char32_t c : text) {
    if (c == U'\t' || c == U'\n') {
      flush();
      add(c == U'\t' ? n.tab : n.br);
    } else {
      piece += c;
    }
  }
  flush();
  for (pugi::xml_node o : old) run.remove_child(o);
}

// The runs of a paragraph, in order, wrappers included.
void collect_runs(pugi::xml_node parent, const Names& n, std::vector<pugi::xml_node>& runs) {
  for (pugi::xml_node c : parent.children()) {
    if (n.is(c, n.r)) {
      runs.push_back(c);
    } else if (std::find(n.wrappers.begin(), n.wrappers.end(), c.name()) != n.wrappers.end() ||
               std::find(n.sdt_content.begin(), n.sdt_content.end(), c.name()) != n.sdt_content.end()) {
      collect_runs(c, n, runs);
    }
  }
}

std::vector<pugi::xml_node> runs_of(pugi::xml_node p, const Names& n) {
  std::vector<pugi::xml_node> runs;
  collect_runs(p, n, runs);
  return runs;
}

std::u32string paragraph_text(pugi::xml_node p, const Names& n) {
  std::u32string out;
  for (pugi::xml_node r : runs_of(p, n)) out += run_text(r, n);
  return out;
}

std::vector<pugi::xml_node> children_named(pugi::xml_node parent, const std::string& name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c : parent.children(name.c_str())) out.push_back(c);
  return out;
}

int int_attr(pugi::xml_node node, const std::string& attr, int fallback) {
  const pugi::xml_attribute a = node.attribute(attr.c_str());
  return a ? a.as_int(fallback) : fallback;
}

// The cells of each row of a table as the row reports them: one per grid column the
// row covers; a cell spanning columns is reported once per column; a grid position
// under a vertically merged cell is reported as the top cell of the merge.
std::vector<std::vector<pugi::xml_node>> reported_cells(pugi::xml_node tbl, const Names& n) {
  std::vector<std::vector<pugi::xml_node>> rows;
  std::map<int, pugi::xml_node> above, here;  // grid column -> the cell reported there
  for (pugi::xml_node tr : tbl.children(n.tr.c_str())) {
    std::vector<pugi::xml_node> row;
    here.clear();
    // Grid columns that the row leaves empty before its first cell are covered by none.
    int col = std::clamp(int_attr(tr.child(n.trPr.c_str()).child(n.gridBefore.c_str()), n.val, 0), 0, 1000);
    for (pugi::xml_node tc : tr.children(n.tc.c_str())) {
      const pugi::xml_node tcPr = tc.child(n.tcPr.c_str());
      const int span = std::clamp(int_attr(tcPr.child(n.gridSpan.c_str()), n.val, 1), 1, 1000);
      const pugi::xml_node vm = tcPr.child(n.vMerge.c_str());
      const std::string_view vm_val = vm.attribute(n.val.c_str()).value();
      const bool continues = vm && vm_val != "restart";
      for (int k = 0; k < span; ++k, ++col) {
        pugi::xml_node cell = tc;
        if (continues) {
          const auto top = above.find(col);
          if (top != above.end()) cell = top->second;
        }
        here[col] = cell;
        row.push_back(cell);
      }
    }
    above.swap(here);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::u32string cell_text(pugi::xml_node tc, const Names& n) {
  std::u32string out;
  bool first = true;
  for (pugi::xml_node p : tc.children(n.p.c_str())) {
    if (!first) out += U'\n';
    out += paragraph_text(p, n);
    first = false;
  }
  return out;
}

pugi::xml_node body_of(const DocxDocument& d, const Names& n) {
  const pugi::xml_node body = d.xml->document_element().child(n.body.c_str());
  if (!body) throw Error("無法開啟：這不是 Word 文件（找不到文件本文）");
  return body;
}

// The paragraph rule: a paragraph whose masked text differs gets its whole new text in
// its first run; the other runs are emptied; a paragraph without runs gets one.
bool fix(pugi::xml_node p, const Masker& masker, const Names& n) {
  const std::u32string full = paragraph_text(p, n);
  const std::u32string nt = masker.mask(full);
  if (nt == full) return false;
  const std::vector<pugi::xml_node> runs = runs_of(p, n);
  for (pugi::xml_node r : runs) set_run_text(r, U"", n);
  if (!runs.empty()) {
    set_run_text(runs.front(), nt, n);
  } else {
    set_run_text(p.append_child(n.r.c_str()), nt, n);
  }
  return true;
}

// Masks the text deleted under tracked changes, paragraph by paragraph: the deleted
// pieces of a paragraph are read together, so a name split over them is found too.
bool mask_deleted_text(pugi::xml_node root, const Masker& masker, const Names& n) {
  bool changed = false;
  std::vector<std::pair<pugi::xml_node, std::vector<pugi::xml_node>>> groups;  // paragraph -> its delText
  const std::string w = n.p.substr(0, n.p.size() - 1);  // the prefix
  pugi::xpath_node_set deleted =
      root.select_nodes(("//" + n.del_text + " | //" + w + "del//" + n.t + " | //" + w + "moveFrom//" + n.t).c_str());
  deleted.sort();
  for (pugi::xpath_node x : deleted) {
    pugi::xml_node dt = x.node();
    pugi::xml_node p = dt.parent();
    while (p && !n.is(p, n.p)) p = p.parent();
    if (groups.empty() || groups.back().first != p) groups.push_back({p, {}});
    groups.back().second.push_back(dt);
  }
  for (auto& [p, pieces] : groups) {
    std::u32string full;
    for (pugi::xml_node dt : pieces) full += from_utf8_lossy(dt.text().get());
    const std::u32string nt = masker.mask(full);
    if (nt == full) continue;
    for (pugi::xml_node dt : pieces) dt.text().set("");
    pieces.front().text().set(to_utf8(nt).c_str());
    if (!pieces.front().attribute(n.space_attr.c_str())) pieces.front().append_attribute(n.space_attr.c_str()) = "preserve";
    changed = true;
  }
  return changed;
}

}  // namespace

std::pair<std::u32string, DocxDocument> read_docx_text(const fs::path& path) {
  Package package(path);
  std::string part = package.main_part("/officeDocument");
  if (part.empty()) part = "word/document.xml";
  if (!package.has(part)) throw Error("無法開啟：這不是 Word 文件（缺少 " + part + "）");
  auto xml = package.read_xml(part);
  const std::string w = prefix_for(*xml, {W_NS, W_NS_STRICT}, "w:");
  if (std::string_view(xml->document_element().name()) != w + "document")
    throw Error("無法開啟：這不是 Word 文件（.docx），可能是其他種類的 Office 檔案");
  DocxDocument doc{std::move(package), std::move(part), std::move(xml), w};
  const Names n(doc.w);
  const pugi::xml_node body = body_of(doc, n);

  std::u32string text;
  bool first = true;
  const auto add = [&](std::u32string_view piece) {
    if (!first) text += U'\n';
    text += piece;
    first = false;
  };
  for (pugi::xml_node p : body.children(n.p.c_str())) add(paragraph_text(p, n));
  for (pugi::xml_node tbl : body.children(n.tbl.c_str()))
    for (const auto& row : reported_cells(tbl, n))
      for (pugi::xml_node tc : row) add(cell_text(tc, n));
  return {std::move(text), std::move(doc)};
}

fs::path mask_docx_read(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run,
                        std::pair<std::u32string, DocxDocument> pre) {
  const std::u32string& text = pre.first;
  DocxDocument& doc = pre.second;
  const Plan plan = make_plan(text, terms, run.options);
  const Masker masker(plan, run);
  const Names n(doc.w);
  const pugi::xml_node body = body_of(doc, n);
  bool changed = false;
  for (pugi::xml_node p : children_named(body, n.p)) changed |= fix(p, masker, n);
  for (pugi::xml_node tbl : children_named(body, n.tbl))
    for (const auto& row : reported_cells(tbl, n))
      for (pugi::xml_node tc : row)
        for (pugi::xml_node p : children_named(tc, n.p)) changed |= fix(p, masker, n);
  // A simple field's shown result is not part of its paragraph's text (the field would
  // show it twice once the text moved out), but it is masked in place like a paragraph.
  for (pugi::xpath_node x : doc.xml->document_element().select_nodes(("//" + n.fldSimple).c_str()))
    changed |= fix(x.node(), masker, n);
  changed |= mask_deleted_text(doc.xml->document_element(), masker, n);
  if (changed) doc.package.replace_xml(doc.part, *doc.xml);

  return save_masked(src, outbase, plan, run, [&](const fs::path& tmp) { doc.package.save(tmp); });
}

fs::path mask_docx(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  return mask_docx_read(src, outbase, terms, run, read_docx_text(src));
}

std::u32string docx_scan_text(const fs::path& src) { return read_docx_text(src).first; }

}  // namespace deid
