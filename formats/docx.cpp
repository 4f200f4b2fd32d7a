// The Word model: text containers (paragraphs anywhere, ruby text and base) and their
// runs, tables with the cells their rows report, and the parts beside the main one.
//
// A container's runs are its w:r children and the runs inside the inline wrappers that
// show their text as part of it (hyperlinks, tracked insertions and moves, smart tags,
// inline content controls, custom XML, simple fields). Three sequences of runs are
// masked in each container, each with the run rule (formats/office.h): the text it
// shows, the text a tracked change deleted or moved away (struck through in editors,
// and read into the plan like any other text), and its field codes. Every part that
// holds text is read and masked the same way: the main part, headers, footers,
// footnotes, endnotes, comments, the people part, building blocks; charts and diagrams
// as DrawingML; document properties, hyperlink targets, the thumbnail and picture
// metadata as every Office package (PackageExtras).
#include "formats/docx.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "base/error.h"
#include "core/plan.h"
#include "base/text.h"
#include "formats/format_table.h"
#include "formats/office.h"
#include "formats/output.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view W_NS_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";

// Element names of one document, with its prefix.
struct Names {
  std::string p, r, t, tab, ptab, br, cr, nbh, tbl, tr, tc, tcPr, gridSpan, gridBefore, trPr, fldSimple, vMerge, val, body,
      del_text, rPr, type, del, move_from, instr_text, del_instr_text, rt, ruby_base, space_attr = "xml:space";
  std::vector<std::string> wrappers;     // inline elements whose runs belong to the paragraph
  std::vector<std::string> sdt_content;  // inline content control: w:sdt/w:sdtContent
  explicit Names(const std::string& w)
      : p(w + "p"), r(w + "r"), t(w + "t"), tab(w + "tab"), ptab(w + "ptab"), br(w + "br"), cr(w + "cr"),
        nbh(w + "noBreakHyphen"), tbl(w + "tbl"), tr(w + "tr"), tc(w + "tc"), tcPr(w + "tcPr"),
        gridSpan(w + "gridSpan"), gridBefore(w + "gridBefore"), trPr(w + "trPr"), fldSimple(w + "fldSimple"), vMerge(w + "vMerge"), val(w + "val"), body(w + "body"), del_text(w + "delText"),
        rPr(w + "rPr"), type(w + "type"), del(w + "del"), move_from(w + "moveFrom"), instr_text(w + "instrText"),
        del_instr_text(w + "delInstrText"), rt(w + "rt"), ruby_base(w + "rubyBase"),
        wrappers{w + "hyperlink", w + "ins", w + "moveTo", w + "smartTag", w + "customXml",
                 w + "dir", w + "bdo", w + "fldSimple"},
        sdt_content{w + "sdt", w + "sdtContent"} {}
  bool is(pugi::xml_node n, const std::string& name) const { return name == n.name(); }
};

// What one child of a run shows: w:t as written, tabs as "\t", line breaks as "\n", a
// non-breaking hyphen as "-"; nothing for anything else.
std::u32string run_text_of_child(pugi::xml_node c, const Names& n) {
  if (n.is(c, n.t)) return from_utf8_lossy(c.text().get());
  if (n.is(c, n.tab) || n.is(c, n.ptab)) return U"\t";
  if (n.is(c, n.cr)) return U"\n";
  if (n.is(c, n.br)) {
    const std::string_view type = c.attribute(n.type.c_str()).value();
    return type.empty() || type == "textWrapping" ? U"\n" : U"";
  }
  if (n.is(c, n.nbh)) return U"-";
  return {};
}

// The text a run shows.
std::u32string run_text(pugi::xml_node run, const Names& n) {
  std::u32string out;
  for (pugi::xml_node c : run.children()) out += run_text_of_child(c, n);
  return out;
}

bool is_text_child(pugi::xml_node c, const Names& n) {
  if (n.is(c, n.t) || n.is(c, n.tab) || n.is(c, n.ptab) || n.is(c, n.cr) || n.is(c, n.nbh)) return true;
  if (!n.is(c, n.br)) return false;
  const std::string_view type = c.attribute(n.type.c_str()).value();
  return type.empty() || type == "textWrapping";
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

// --- the run rule -------------------------------------------------------------------------

// A piece of a run sequence and the element it comes from.
struct Slot {
  pugi::xml_node node;
  TextPiece piece;
};

enum class Layer { shown, field_code };

// The pieces of a run: its text (w:t, or w:delText in a deletion) and its fixed marks
// (tabs, line breaks, non-breaking hyphens); for the field-code layer its w:instrText
// (w:delInstrText in a deletion) only.
void run_pieces(pugi::xml_node run, const Names& n, Layer layer, std::vector<Slot>& out) {
  for (pugi::xml_node c : run.children()) {
    if (layer == Layer::field_code) {
      if (n.is(c, n.instr_text) || n.is(c, n.del_instr_text)) out.push_back({c, {from_utf8_lossy(c.text().get()), false}});
      continue;
    }
    if (n.is(c, n.t) || n.is(c, n.del_text)) {
      out.push_back({c, {from_utf8_lossy(c.text().get()), false}});
    } else if (is_text_child(c, n)) {
      std::u32string mark;
      for (char32_t ch : run_text_of_child(c, n)) mark += ch;
      out.push_back({c, {mark, true}});
    }
  }
}

// Puts `masked`, the masked text of a sequence of runs, into the runs with the run rule;
// true when it changed them.
bool put_masked(const std::vector<pugi::xml_node>& runs, std::u32string_view masked, const Names& n, Layer layer) {
  std::vector<Slot> slots;
  for (pugi::xml_node r : runs) run_pieces(r, n, layer, slots);
  std::u32string old;
  std::vector<TextPiece> pieces;
  for (const Slot& s : slots) {
    old += s.piece.text;
    pieces.push_back(s.piece);
  }
  if (old.empty() || masked == old) return false;
  const std::vector<std::u32string> now = spread_masked(pieces, masked);
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (!pieces[i].fixed && now[i] != pieces[i].text) set_element_text(slots[i].node, now[i]);
  return true;
}

std::u32string runs_text(const std::vector<pugi::xml_node>& runs, const Names& n, Layer layer) {
  std::vector<Slot> slots;
  for (pugi::xml_node r : runs) run_pieces(r, n, layer, slots);
  std::u32string out;
  for (const Slot& s : slots) out += s.piece.text;
  return out;
}

// The three run sequences of a text container (a paragraph, a ruby's text or base): the
// runs it shows, the runs a tracked change deleted or moved away, and every run (whose
// field codes are read).
struct Sequences {
  std::vector<pugi::xml_node> shown, deleted, all;
};

void collect_deleted(pugi::xml_node parent, const Names& n, bool inside, Sequences& out) {
  for (pugi::xml_node c : parent.children()) {
    if (n.is(c, n.r)) {
      (inside ? out.deleted : out.shown).push_back(c);
      out.all.push_back(c);
    } else if (n.is(c, n.del) || n.is(c, n.move_from)) {
      collect_deleted(c, n, true, out);
    } else if (std::find(n.wrappers.begin(), n.wrappers.end(), c.name()) != n.wrappers.end() ||
               std::find(n.sdt_content.begin(), n.sdt_content.end(), c.name()) != n.sdt_content.end()) {
      collect_deleted(c, n, inside, out);
    }
  }
}

Sequences sequences_of(pugi::xml_node container, const Names& n) {
  Sequences s;
  collect_deleted(container, n, false, s);
  return s;
}

// The text containers of a part, in document order: paragraphs anywhere (table cells at
// any depth, text boxes and their older copies, content controls, notes, comments) and
// the text and base of ruby.
std::vector<pugi::xml_node> containers_of(pugi::xml_node root, const Names& n) {
  std::vector<pugi::xml_node> out;
  each_element(root, [&](pugi::xml_node e) {
    if (n.is(e, n.p) || n.is(e, n.rt) || n.is(e, n.ruby_base)) out.push_back(e);
  });
  return out;
}

// Masks every container of a part and its personal attributes; true when anything changed.
// The shown texts of the containers are masked together, in document order, so that a
// number wrapped from one paragraph into the next is masked in both.
bool mask_part(pugi::xml_node root, const Masker& masker, const Names& n) {
  bool changed = false;
  const std::vector<pugi::xml_node> containers = containers_of(root, n);
  std::vector<Sequences> sequences;
  std::vector<std::u32string> shown;
  for (pugi::xml_node c : containers) {
    sequences.push_back(sequences_of(c, n));
    shown.push_back(runs_text(sequences.back().shown, n, Layer::shown));
  }
  const std::vector<std::u32string> masked = masker.mask_paragraphs(shown);
  for (std::size_t i = 0; i < containers.size(); ++i) {
    const Sequences& s = sequences[i];
    changed |= put_masked(s.shown, masked[i], n, Layer::shown);
    if (const std::u32string deleted = runs_text(s.deleted, n, Layer::shown); !deleted.empty())
      changed |= put_masked(s.deleted, masker.mask(deleted), n, Layer::shown);
    if (const std::u32string codes = runs_text(s.all, n, Layer::field_code); !codes.empty())
      changed |= put_masked(s.all, masker.mask(codes), n, Layer::field_code);
  }
  each_element(root, [&](pugi::xml_node e) {
    for (pugi::xml_attribute a : e.attributes())
      if (is_personal_attribute(e, a) || is_object_name(e, a)) changed |= mask_field(e, a, masker);
  });
  return changed;
}

// The text of a part beyond `read` (containers already read): every other container's
// shown text, then every container's deleted text and field codes, then the personal
// attributes.
void part_text(pugi::xml_node root, const Names& n, const std::set<const void*>& read, TextSink& sink) {
  const std::vector<pugi::xml_node> containers = containers_of(root, n);
  for (pugi::xml_node c : containers)
    if (!read.contains(c.internal_object()))
      if (const std::u32string text = runs_text(sequences_of(c, n).shown, n, Layer::shown); !text.empty()) sink.add(text);
  for (pugi::xml_node c : containers) {
    const Sequences s = sequences_of(c, n);
    if (!s.deleted.empty()) sink.add(runs_text(s.deleted, n, Layer::shown));
    const std::u32string codes = runs_text(s.all, n, Layer::field_code);
    if (!codes.empty()) sink.add(codes);
  }
  each_element(root, [&](pugi::xml_node e) {
    for (pugi::xml_attribute a : e.attributes())
      if (is_personal_attribute(e, a)) sink.add(from_utf8_lossy(a.value()));
  });
}

// The relationship types of the parts that hold text of their own beside the main part.
constexpr std::string_view STORY_TYPES[] = {"/header", "/footer", "/footnotes", "/endnotes", "/comments",
                                            "/people", "/glossaryDocument"};
constexpr std::string_view DRAWING_TYPES[] = {"/chart", "/chartEx", "/chartUserShapes", "/diagramData", "/diagramDrawing"};

bool has_type(std::string_view type, std::span<const std::string_view> suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(), [&](std::string_view s) { return type.ends_with(s); });
}


}  // namespace

namespace {

// Refuses a Word altChunk (a part shown as if it were the body) that is not itself a Word
// document: HTML, RTF, MHT or plain text are not read, so the file fails rather than
// keep what they hold.
void check_alt_chunks(const Package& package, const std::string& part, const pugi::xml_document& xml, const Names& n) {
  const std::string chunk = n.p.substr(0, n.p.size() - 1) + "altChunk";
  std::vector<pugi::xml_node> chunks;
  each_element(xml.document_element(), [&](pugi::xml_node e) {
    if (chunk == e.name()) chunks.push_back(e);
  });
  if (chunks.empty()) return;
  const auto targets = package.relationships(part);
  for (pugi::xml_node c : chunks) {
    std::string id;
    for (pugi::xml_attribute a : c.attributes())
      if (std::string_view(a.name()).ends_with(":id")) id = a.value();
    const auto t = targets.find(id);
    std::string lower = t == targets.end() ? std::string() : t->second;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (!lower.ends_with(".docx") && !lower.ends_with(".docm") && !lower.ends_with(".dotx"))
      throw Error("無法遮蔽：Word 文件內嵌了無法讀取的內容（" + (lower.empty() ? id : t->second) +
                  "，例如 HTML 或 RTF 片段），請先在 Word 中把它轉成一般內文");
  }
}

std::pair<std::u32string, DocxDocument> read_docx(const fs::path& path, int depth) {
  Package package(path);
  std::string part = package.main_part("/officeDocument");
  if (part.empty()) part = "word/document.xml";
  if (!package.has(part)) throw Error("無法開啟：這不是 Word 文件（缺少 " + part + "）");
  auto xml = package.read_xml(part);
  const std::string w = prefix_for(*xml, {W_NS, W_NS_STRICT}, "w:");
  if (std::string_view(xml->document_element().name()) != w + "document")
    throw Error("無法開啟：這不是 Word 文件（.docx），可能是其他種類的 Office 檔案");
  DocxDocument doc{std::move(package), std::move(part), std::move(xml), w, {}, {}, nullptr, nullptr};
  const Names n(doc.w);
  const pugi::xml_node body = body_of(doc, n);

  // The parts beside the main one: stories (headers, footers, notes, comments, people),
  // then charts and diagrams, each once, in the order the relationships name them.
  std::set<std::string> seen{doc.part};
  std::vector<std::string> link_parts{doc.part};
  for (std::size_t i = 0; i < link_parts.size(); ++i) {
    for (const auto& [type, target] : relationship_targets(doc.package, link_parts[i])) {
      if (seen.contains(target) || !doc.package.has(target)) continue;
      if (has_type(type, STORY_TYPES)) {
        seen.insert(target);
        auto story = doc.package.read_xml(target);
        const std::string sw = prefix_for(*story, {W_NS, W_NS_STRICT}, "w:");
        doc.stories.push_back({target, std::move(story), sw});
        link_parts.push_back(target);
      } else if (has_type(type, DRAWING_TYPES)) {
        seen.insert(target);
        auto drawing = doc.package.read_xml(target);
        const std::string a = drawing_prefix(*drawing);
        doc.drawings.push_back({target, std::move(drawing), a});
        link_parts.push_back(target);  // a chart's drawn shapes hang from it
      }
    }
  }
  OwnedParts owned;
  const auto story_rule = [](const std::string& w) {
    return SweepRule{{w + "t", w + "delText", w + "instrText", w + "delInstrText"}, true};
  };
  owned.swept[doc.part] = story_rule(doc.w);
  for (const DocxStory& story : doc.stories) owned.swept[story.part] = story_rule(story.w);
  for (const DocxStory& drawing : doc.drawings) owned.swept[drawing.part] = SweepRule{{drawing.w + "t"}, true};
  doc.extras = std::make_unique<PackageExtras>(doc.package, std::move(owned));
  check_alt_chunks(doc.package, doc.part, *doc.xml, n);
  for (const DocxStory& story : doc.stories) check_alt_chunks(doc.package, story.part, *story.xml, Names(story.w));
  doc.embedded = std::make_unique<Embeddings>(doc.package, depth);

  // Body paragraphs, then the cells of the body tables as their rows report them, then
  // everything else.
  TextSink sink;
  std::set<const void*> read;
  for (pugi::xml_node p : body.children(n.p.c_str())) {
    sink.add(paragraph_text(p, n));
    read.insert(p.internal_object());
  }
  // A row is one line with its cells between tabs, as a table written as text: a header
  // cell (姓名, 手機, 病歷號) then introduces the cells below it. A cell's own paragraphs
  // are joined by blanks so the row stays one line.
  for (pugi::xml_node tbl : body.children(n.tbl.c_str()))
    for (const auto& row : reported_cells(tbl, n)) {
      std::u32string line;
      for (std::size_t k = 0; k < row.size(); ++k) {
        std::u32string cell = cell_text(row[k], n);
        std::replace(cell.begin(), cell.end(), U'\n', U' ');
        std::replace(cell.begin(), cell.end(), U'\t', U' ');
        if (k > 0) line += U'\t';
        line += cell;
        for (pugi::xml_node p : row[k].children(n.p.c_str())) read.insert(p.internal_object());
      }
      sink.add(line);
    }
  part_text(doc.xml->document_element(), n, read, sink);
  for (const DocxStory& story : doc.stories) part_text(story.xml->document_element(), Names(story.w), {}, sink);
  for (const DocxStory& drawing : doc.drawings) drawing_text(drawing.xml->document_element(), drawing.w, sink);
  doc.extras->text(sink);
  doc.embedded->text(sink);
  return {std::move(sink.text), std::move(doc)};
}

// Bookmark names are identifiers: cross-references (REF, PAGEREF fields) and internal
// links name them, and Word wants them unique, starting with a letter. A name that masking
// would change (a client's name, or a "_Ref" number the ID pattern takes) is replaced
// everywhere by a neutral one, 書籤1, 書籤2 … (hidden ones keep their leading "_"), so
// every reference still finds its bookmark.
bool rename_bookmarks(DocxDocument& doc, const Masker& masker) {
  std::vector<std::pair<pugi::xml_node, Names>> roots{{doc.xml->document_element(), Names(doc.w)}};
  for (const DocxStory& story : doc.stories) roots.push_back({story.xml->document_element(), Names(story.w)});
  std::set<std::string> names;
  for (const auto& [root, n] : roots) {
    const std::string start = n.p.substr(0, n.p.size() - 1) + "bookmarkStart", name = n.p.substr(0, n.p.size() - 1) + "name";
    each_element(root, [&](pugi::xml_node e) {
      if (start == e.name()) names.insert(e.attribute(name.c_str()).value());
    });
  }
  std::map<std::string, std::string> renamed;
  int next = 0;
  for (const std::string& name : names) {
    const std::u32string old = from_utf8_lossy(name);
    if (old.empty() || masker.mask(old) == old) continue;
    std::string fresh;
    do fresh = (name.starts_with('_') ? "_書籤" : "書籤") + std::to_string(++next);
    while (names.contains(fresh));
    renamed[name] = fresh;
  }
  if (renamed.empty()) return false;
  // A name inside a field code stands between blanks, quotes or a backslash switch.
  const auto in_code = [&](const std::string& code) {
    const auto bounds = [&](std::size_t at) {
      return at == 0 || at > code.size() || std::string_view(" \"\\\t").find(code[at - 1]) != std::string_view::npos;
    };
    std::string out;
    for (std::size_t i = 0; i < code.size();) {
      bool done = false;
      for (const auto& [from, to] : renamed) {
        const std::size_t end = i + from.size();
        if (code.compare(i, from.size(), from) == 0 && bounds(i) &&
            (end == code.size() || std::string_view(" \"\\\t").find(code[end]) != std::string_view::npos)) {
          out += to;
          i = end;
          done = true;
          break;
        }
      }
      if (!done) out += code[i++];
    }
    return out;
  };
  for (const auto& [root, n] : roots) {
    const std::string w = n.p.substr(0, n.p.size() - 1);
    each_element(root, [&](pugi::xml_node e) {
      const std::string_view el = e.name();
      pugi::xml_attribute a;
      if (el == w + "bookmarkStart" || (el == w + "name" && std::string_view(e.parent().name()) == w + "ffData"))
        a = e.attribute((w + (el == w + "name" ? "val" : "name")).c_str());
      else if (el == w + "hyperlink")
        a = e.attribute((w + "anchor").c_str());
      if (a) {
        if (const auto hit = renamed.find(a.value()); hit != renamed.end()) a.set_value(hit->second.c_str());
      }
      if (el == w + "fldSimple")
        if (pugi::xml_attribute instr = e.attribute((w + "instr").c_str())) {
          const std::string now = in_code(instr.value());
          if (now != instr.value()) instr.set_value(now.c_str());
        }
      if (el == w + "instrText" || el == w + "delInstrText") {
        const std::string now = in_code(e.text().get());
        if (now != e.text().get()) e.text().set(now.c_str());
      }
    });
  }
  return true;
}

// Masks every place of an opened document in its package's parts.
void mask_document(DocxDocument& doc, const Masker& masker) {
  const bool renamed = rename_bookmarks(doc, masker);
  if (mask_part(doc.xml->document_element(), masker, Names(doc.w)) || renamed)
    doc.package.replace_xml(doc.part, *doc.xml);
  for (const DocxStory& story : doc.stories)
    if (mask_part(story.xml->document_element(), masker, Names(story.w)) || renamed)
      doc.package.replace_xml(story.part, *story.xml);
  for (const DocxStory& drawing : doc.drawings)
    if (mask_drawing(drawing.xml->document_element(), drawing.w, masker))
      doc.package.replace_xml(drawing.part, *drawing.xml);
  doc.extras->mask(doc.package, masker);
  doc.embedded->mask(doc.package, masker);
}

class EmbeddedDocx : public EmbeddedDocument {
 public:
  explicit EmbeddedDocx(std::pair<std::u32string, DocxDocument> doc) : doc_(std::move(doc)) {}
  void text(TextSink& sink) const override { sink.add(doc_.first); }
  void save_masked(const Masker& masker, const fs::path& out) override {
    mask_document(doc_.second, masker);
    doc_.second.package.save(out);
  }

 private:
  std::pair<std::u32string, DocxDocument> doc_;
};

}  // namespace

std::pair<std::u32string, DocxDocument> read_docx_text(const fs::path& path) { return read_docx(path, 0); }

std::unique_ptr<EmbeddedDocument> open_embedded_docx(const fs::path& path, int depth) {
  return std::make_unique<EmbeddedDocx>(read_docx(path, depth));
}

fs::path mask_docx_read(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run,
                        std::pair<std::u32string, DocxDocument> pre) {
  const std::u32string& text = pre.first;
  DocxDocument& doc = pre.second;
  const Plan plan = make_plan(text, terms, run.options);
  const Masker masker(plan, run);
  mask_document(doc, masker);

  return save_masked(src, outbase, plan, run, [&](const fs::path& tmp) { doc.package.save(tmp); });
}

fs::path mask_docx(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  return mask_docx_read(src, outbase, terms, run, read_docx_text(src));
}

std::u32string docx_scan_text(const fs::path& src) { return read_docx_text(src).first; }

}  // namespace deid
