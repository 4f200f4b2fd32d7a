// The workbook model: worksheets in workbook order, each a grid of cells read from the
// sheet's own cells (a stale <dimension> is never trusted), text cells read from the
// shared strings, inline strings or rich text, formula cells as "=" + their formula.
//
// Only the parts that change are written back; every other part (styles, drawings,
// comments, untouched sheets) is copied byte for byte. Changed text goes into the shared
// strings, as Excel itself writes it, so a column of identical labels costs one entry;
// a shared string that no cell uses any more keeps its slot but loses its text, so no
// other cell's index moves and untouched sheets stay as they were. A workbook without
// shared strings gets inline strings. A formula whose text changes loses its cached
// result, and so does every cached text result once anything changed (it may repeat a
// masked cell); programs are asked to compute them on opening. A formula that becomes
// text leaves the calculation chain stale, so the chain (an optional cache that
// spreadsheet programs rebuild) is removed.
//
// Beside the cells every place that holds text is read into the plan and masked: sheet
// names (a sheet whose name changes is renamed, and every formula, defined name,
// hyperlink, chart series and pivot source that refers to it follows, so no formula
// breaks), headers and footers, data-validation lists and messages, filter values,
// hyperlinks, defined names, old and threaded comments with their authors and persons,
// drawings and charts, the cached items of pivot caches, the document properties.
#include "formats/xlsx.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <cstdlib>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "core/identifiers.h"
#include "core/normal_text.h"
#include "core/plan.h"
#include "base/text.h"
#include "formats/format_table.h"
#include "formats/office.h"
#include "formats/output.h"
#include "formats/package.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view S_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view S_NS_STRICT = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view R_NS_STRICT = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// The words of a header cell that make its column a name column, and an address column.
// A case's word names the column when it ends the header (個案, 受訪個案); 個案編號,
// 個案類型, 案主狀況 are columns of something else. The other words name it wherever
// they stand (姓名/地址, 緊急聯絡人電話: the contact's own data, 學生證號).
constexpr std::u32string_view COL_NAME_HDR[] = {U"個案", U"案主", U"病患", U"受訪者"};
constexpr std::u32string_view COL_PERSON_HDR[] = {U"姓名", U"名字", U"當事人", U"聯絡人", U"申請人", U"學生"};
constexpr std::u32string_view COL_ADDR_HDR[] = {U"地址", U"住址", U"戶籍", U"現居"};
constexpr std::u32string_view NAME_LABEL = U"［姓名］";
// How many rows from the top the header row is looked for in.
constexpr long HEADER_ROWS = 10;
constexpr std::u32string_view ADDR_LABEL = U"［地址］";

const char* const NOT_A_WORKBOOK = "無法開啟：這不是 Excel 活頁簿（.xlsx），可能是其他種類的 Office 檔案";

// Element names of one part, with its prefix.
struct Names {
  std::string sheetData, row, c, v, f, is, t, r, rPh, si, sst;
  explicit Names(const std::string& x)
      : sheetData(x + "sheetData"), row(x + "row"), c(x + "c"), v(x + "v"), f(x + "f"), is(x + "is"), t(x + "t"),
        r(x + "r"), rPh(x + "rPh"), si(x + "si"), sst(x + "sst") {}
};

enum class Kind { Other, Text, Formula };

struct Cell {
  pugi::xml_node node;
  long col = 0;             // 1 for column A
  Kind kind = Kind::Other;  // Other: empty, number, date, truth value or error
  std::u32string value;     // Text: the text; Formula: "=" + the formula text
  long sst = -1;            // the shared string the cell shows
  long shared = -1;         // the group of a shared formula (its si)
  bool changed = false;
};

struct Row {
  long index = 0;  // 1 for the first row
  std::vector<Cell> cells;
};

struct Sheet {
  std::string title, part, x;
  std::unique_ptr<pugi::xml_document> xml;
  std::vector<Row> rows;  // by row, cells by column; only rows that hold cells
};

struct SharedStrings {
  std::string part, x;
  std::unique_ptr<pugi::xml_document> xml;
  std::vector<pugi::xml_node> items;
  std::vector<std::u32string> texts;
};

// A part beside the sheets that holds text.
enum class AuxKind { comments, threaded_comments, persons, drawing, chart, pivot_cache };
struct AuxPart {
  std::string name;
  std::unique_ptr<pugi::xml_document> xml;
  AuxKind kind;
  std::string a;  // the DrawingML prefix of a drawing or chart
};

struct Workbook {
  Package package;
  std::string part, x;
  std::unique_ptr<pugi::xml_document> xml;
  std::vector<Sheet> sheets;
  SharedStrings sst;
  std::vector<AuxPart> aux;
  std::unique_ptr<PackageExtras> extras;
  std::unique_ptr<Embeddings> embedded;  // Office documents stored inside
};

bool named(pugi::xml_node n, const std::string& name) { return name == n.name(); }

// The text of a string item (<si> or <is>): its plain text, or its rich-text runs;
// phonetic readings are not part of it.
std::u32string item_text(pugi::xml_node item, const Names& n) {
  std::string out;
  for (pugi::xml_node c : item.children()) {
    if (named(c, n.t)) {
      out += c.text().get();
    } else if (named(c, n.r)) {
      for (pugi::xml_node t : c.children(n.t.c_str())) out += t.text().get();
    }
  }
  return from_utf8_lossy(out);
}

// "B12" -> column 2; 0 when the reference is missing or not a cell of a sheet.
long column_of(std::string_view ref) {
  long col = 0;
  std::size_t i = 0;
  for (; i < ref.size() && i < 4; ++i) {
    const char ch = ref[i];
    if (ch >= 'A' && ch <= 'Z') col = col * 26 + (ch - 'A' + 1);
    else if (ch >= 'a' && ch <= 'z') col = col * 26 + (ch - 'a' + 1);
    else break;
  }
  if (i == 0 || i > 3 || col > 16384) return 0;
  return col;
}

// "=" + the formula text, as a formula cell is read.
std::u32string formula_value(std::string_view formula) {
  std::u32string v(1, U'=');
  v += from_utf8_lossy(formula);
  return v;
}

// "B12" -> row 12; 0 when the reference holds no row of a sheet.
long row_of(std::string_view ref) {
  std::size_t i = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) ++i;
  long row = 0;
  for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9' && row <= 1048576; ++i) row = row * 10 + (ref[i] - '0');
  return i == ref.size() && row >= 1 && row <= 1048576 ? row : 0;
}

// The relationships file of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels").
std::string rels_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  const std::string folder = slash == std::string_view::npos ? "" : std::string(part.substr(0, slash + 1));
  return folder + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

// Relationship id -> type, read from the part's relationships file.
std::map<std::string, std::string> relationship_types(const Package& pkg, std::string_view part) {
  std::map<std::string, std::string> out;
  const std::string rels = rels_of(part);
  if (!pkg.has(rels)) return out;
  const auto doc = pkg.read_xml(rels);
  for (pugi::xml_node rel : doc->document_element().children())
    if (std::string_view(rel.name()).ends_with("Relationship")) out[rel.attribute("Id").value()] = rel.attribute("Type").value();
  return out;
}

void read_shared_strings(Workbook& wb, const std::string& part) {
  SharedStrings& s = wb.sst;
  s.part = part;
  s.xml = wb.package.read_xml(part);
  s.x = prefix_for(*s.xml, {S_NS, S_NS_STRICT}, "");
  const Names n(s.x);
  for (pugi::xml_node si : s.xml->document_element().children(n.si.c_str())) {
    s.items.push_back(si);
    s.texts.push_back(item_text(si, n));
  }
}

// The cells of a worksheet, rows and cells in order, shared formulas moved to each cell.
void read_cells(Sheet& sheet, const SharedStrings& sst) {
  const Names n(sheet.x);
  const pugi::xml_node data = sheet.xml->document_element().child(n.sheetData.c_str());
  long row_index = 0;
  for (pugi::xml_node row : data.children(n.row.c_str())) {
    // A row without its number takes the one of its first cell's reference, else follows the last.
    long r = row.attribute("r").as_llong(0);
    if (r < 1 || r > 1048576) r = row_of(row.child(n.c.c_str()).attribute("r").value());
    row_index = r ? r : row_index + 1;
    Row out{row_index, {}};
    long col = 0;
    for (pugi::xml_node c : row.children(n.c.c_str())) {
      const long named = column_of(c.attribute("r").value());
      col = named ? named : col + 1;
      Cell cell;
      cell.node = c;
      cell.col = col;
      const std::string_view type = c.attribute("t").value();
      const pugi::xml_node f = c.child(n.f.c_str());
      const pugi::xml_node v = c.child(n.v.c_str());
      if (f && std::string_view(f.attribute("t").value()) != "dataTable") {
        cell.kind = Kind::Formula;
        cell.value = formula_value(f.text().get());
        if (std::string_view(f.attribute("t").value()) == "shared" && f.attribute("si"))
          cell.shared = f.attribute("si").as_llong(-1);
      } else if (type == "s") {
        const char* text = v.text().get();
        char* end = nullptr;
        const long idx = std::strtol(text, &end, 10);
        if (v && end != text && idx >= 0 && static_cast<std::size_t>(idx) < sst.texts.size()) {
          cell.kind = Kind::Text;
          cell.sst = idx;
          cell.value = sst.texts[static_cast<std::size_t>(idx)];
        }
      } else if (type == "inlineStr") {
        cell.kind = Kind::Text;
        cell.value = item_text(c.child(n.is.c_str()), n);
      } else if (type == "str" && v) {  // a cached formula string without its formula
        cell.kind = Kind::Text;
        cell.value = from_utf8_lossy(v.text().get());
      }
      out.cells.push_back(std::move(cell));
    }
    if (!out.cells.empty()) sheet.rows.push_back(std::move(out));
  }
  std::stable_sort(sheet.rows.begin(), sheet.rows.end(), [](const Row& a, const Row& b) { return a.index < b.index; });
  for (Row& row : sheet.rows)
    std::stable_sort(row.cells.begin(), row.cells.end(), [](const Cell& a, const Cell& b) { return a.col < b.col; });

  // Shared formulas: the group's text stands in its first cell; the others are moved copies.
  struct Master {
    std::string text;
    long row, col;
  };
  std::map<long, Master> masters;
  for (const Row& row : sheet.rows)
    for (const Cell& cell : row.cells)
      if (cell.shared >= 0 && cell.node.child(n.f.c_str()).attribute("ref") && !masters.contains(cell.shared))
        masters[cell.shared] = {cell.node.child(n.f.c_str()).text().get(), row.index, cell.col};
  for (Row& row : sheet.rows)
    for (Cell& cell : row.cells) {
      if (cell.shared < 0) continue;
      const auto m = masters.find(cell.shared);
      if (m == masters.end() || (m->second.row == row.index && m->second.col == cell.col)) continue;
      cell.value = formula_value(shift_formula(m->second.text, row.index - m->second.row, cell.col - m->second.col));
    }
}

constexpr std::pair<std::string_view, AuxKind> AUX_TYPES[] = {
    {"/comments", AuxKind::comments},       {"/threadedComment", AuxKind::threaded_comments},
    {"/person", AuxKind::persons},          {"/drawing", AuxKind::drawing},
    {"/diagramData", AuxKind::drawing},     {"/diagramDrawing", AuxKind::drawing},
    {"/chart", AuxKind::chart},             {"/chartEx", AuxKind::chart},
    {"/chartUserShapes", AuxKind::drawing}, {"/pivotCacheDefinition", AuxKind::pivot_cache},
    {"/pivotCacheRecords", AuxKind::pivot_cache}};

Workbook open_workbook(const fs::path& path, int depth) {
  Package package(path);
  std::string part = package.main_part("/officeDocument");
  if (part.empty() || !package.has(part)) throw Error(NOT_A_WORKBOOK);
  auto xml = package.read_xml(part);
  const std::string x = prefix_for(*xml, {S_NS, S_NS_STRICT}, "");
  if (std::string_view(xml->document_element().name()) != x + "workbook") throw Error(NOT_A_WORKBOOK);
  Workbook wb{std::move(package), part, x, std::move(xml), {}, {}, {}, nullptr, nullptr};

  const auto targets = wb.package.relationships(wb.part);
  const auto types = relationship_types(wb.package, wb.part);
  for (const auto& [id, type] : types) {
    if (type.ends_with("/sharedStrings") && targets.contains(id) && wb.package.has(targets.at(id))) {
      read_shared_strings(wb, targets.at(id));
      break;
    }
  }

  const std::string r = prefix_for(*wb.xml, {R_NS, R_NS_STRICT}, "r:");
  const pugi::xml_node sheets = wb.xml->document_element().child((x + "sheets").c_str());
  const std::string sheet_name = x + "sheet";  // outlives the loop, which keeps a pointer to it
  std::vector<std::string> queue{wb.part};
  for (pugi::xml_node s : sheets.children(sheet_name.c_str())) {
    const auto target = targets.find(s.attribute((r + "id").c_str()).value());
    if (target == targets.end()) throw Error("無法開啟：活頁簿的工作表「" + std::string(s.attribute("name").value()) + "」找不到內容");
    queue.push_back(target->second);
    Sheet sheet{s.attribute("name").value(), target->second, {}, wb.package.read_xml(target->second), {}};
    sheet.x = prefix_for(*sheet.xml, {S_NS, S_NS_STRICT}, "");
    // Chart sheets, dialog sheets and macro sheets stand in the same list: not worksheets.
    if (std::string_view(sheet.xml->document_element().name()) != sheet.x + "worksheet") continue;
    read_cells(sheet, wb.sst);
    wb.sheets.push_back(std::move(sheet));
  }

  // The parts beside the sheets, reached through relationships from the workbook and
  // its sheets (a pivot cache through the workbook or its pivot table).
  std::set<std::string> seen(queue.begin(), queue.end());
  for (std::size_t i = 0; i < queue.size(); ++i) {
    for (const auto& [type, target] : relationship_targets(wb.package, queue[i])) {
      if (seen.contains(target) || !wb.package.has(target)) continue;
      std::optional<AuxKind> kind;
      for (const auto& [suffix, k] : AUX_TYPES)
        if (std::string_view(type).ends_with(suffix)) kind = k;
      const bool through = std::string_view(type).ends_with("/pivotTable");
      if (!kind && !through) continue;
      seen.insert(target);
      queue.push_back(target);
      if (!kind) continue;
      auto xml_part = wb.package.read_xml(target);
      const std::string a = drawing_prefix(*xml_part);
      wb.aux.push_back({target, std::move(xml_part), *kind, a});
    }
  }
  // The sheets and the shared strings hold cells only, and the handler knows every place
  // in them; the workbook part and the parts beside the sheets are swept beside it.
  OwnedParts owned;
  for (const Sheet& sheet : wb.sheets) owned.skipped.insert(sheet.part);
  if (!wb.sst.part.empty()) owned.skipped.insert(wb.sst.part);
  owned.swept[wb.part] = SweepRule{{":definedName", ":f"}, false};
  for (const AuxPart& aux : wb.aux) owned.swept[aux.name] = SweepRule{{":t", ":f", ":text", ":author"}, true};
  wb.extras = std::make_unique<PackageExtras>(wb.package, std::move(owned));
  wb.embedded = std::make_unique<Embeddings>(wb.package, depth);
  return wb;
}

std::string local(std::string_view name) {
  const std::size_t colon = name.find(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// The <sheet> entries of the workbook's sheet list (worksheets, chart sheets and others).
std::vector<pugi::xml_node> workbook_sheets(const Workbook& wb) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node s : wb.xml->document_element().child((wb.x + "sheets").c_str()).children())
    if (local(s.name()) == "sheet") out.push_back(s);
  return out;
}

std::vector<pugi::xml_node> defined_names(const Workbook& wb) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node d : wb.xml->document_element().child((wb.x + "definedNames").c_str()).children())
    if (local(d.name()) == "definedName") out.push_back(d);
  return out;
}

// The places of a worksheet beside its cells: header and footer texts; formulas of data
// validations (lists) and conditional formats; messages of data validations, filter
// values and the shown text and tooltip of hyperlinks; the places hyperlinks lead to.
struct SheetPlaces {
  std::vector<pugi::xml_node> texts, formulas;
  std::vector<pugi::xml_attribute> attributes, locations;
};

SheetPlaces sheet_places(const Sheet& sheet) {
  SheetPlaces out;
  const pugi::xml_node root = sheet.xml->document_element();
  for (pugi::xml_node c : root.children()) {
    const std::string name = local(c.name());
    if (name == "headerFooter") {
      for (pugi::xml_node h : c.children())
        if (h.type() == pugi::node_element) out.texts.push_back(h);
    } else if (name == "dataValidations" || name == "conditionalFormatting" || name == "autoFilter" ||
               name == "hyperlinks") {
      each_element(c, [&](pugi::xml_node e) {
        const std::string el = local(e.name());
        if (el == "formula1" || el == "formula2" || (el == "formula" && local(e.parent().name()) == "cfRule"))
          out.formulas.push_back(e);
        for (pugi::xml_attribute a : e.attributes()) {
          const std::string_view an = a.name();
          if ((el == "dataValidation" && (an == "prompt" || an == "promptTitle" || an == "error" || an == "errorTitle")) ||
              ((el == "filter" || el == "customFilter") && an == "val") ||
              (el == "hyperlink" && (an == "display" || an == "tooltip")))
            out.attributes.push_back(a);
          if (el == "hyperlink" && an == "location") out.locations.push_back(a);
        }
      });
    }
  }
  return out;
}

// The rich text of a comment (<text>): its plain text and the text of its runs, as pieces.
std::vector<std::pair<pugi::xml_node, TextPiece>> rich_pieces(pugi::xml_node text) {
  std::vector<std::pair<pugi::xml_node, TextPiece>> out;
  for (pugi::xml_node c : text.children()) {
    const std::string name = local(c.name());
    if (name == "t") {
      out.push_back({c, {from_utf8_lossy(c.text().get()), false}});
    } else if (name == "r") {
      for (pugi::xml_node t : c.children())
        if (local(t.name()) == "t") out.push_back({t, {from_utf8_lossy(t.text().get()), false}});
    }
  }
  return out;
}

bool mask_rich(pugi::xml_node text, const Masker& masker) {
  const auto pieces = rich_pieces(text);
  std::vector<TextPiece> texts;
  std::u32string old;
  for (const auto& p : pieces) {
    texts.push_back(p.second);
    old += p.second.text;
  }
  const std::u32string masked = masker.mask(old);
  if (masked == old) return false;
  const std::vector<std::u32string> now = spread_masked(texts, masked);
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (now[i] != texts[i].text) set_element_text(pieces[i].first, now[i]);
  return true;
}

// Calls `on_text` on the comment texts and author names of a comments part, and
// `on_attribute` on the cached text values of a pivot cache and the personal attributes.
void aux_places(const AuxPart& part, const std::function<void(pugi::xml_node, bool rich)>& on_text,
                const std::function<void(pugi::xml_node, pugi::xml_attribute)>& on_attribute) {
  each_element(part.xml->document_element(), [&](pugi::xml_node e) {
    const std::string el = local(e.name());
    if (part.kind == AuxKind::comments) {
      if (el == "author") on_text(e, false);
      if (el == "text" && local(e.parent().name()) == "comment") on_text(e, true);
    } else if (part.kind == AuxKind::threaded_comments) {
      if (el == "text") on_text(e, false);
    } else if (part.kind == AuxKind::pivot_cache) {
      if (el == "s" || el == "m" || el == "e")
        if (pugi::xml_attribute v = e.attribute("v")) on_attribute(e, v);
      if (el == "worksheetSource") return;  // renamed with the sheets, not masked
    }
    if (part.kind == AuxKind::comments || part.kind == AuxKind::threaded_comments || part.kind == AuxKind::persons)
      for (pugi::xml_attribute a : e.attributes())
        if (is_personal_attribute(e, a)) on_attribute(e, a);
  });
}

void aux_text(const AuxPart& part, TextSink& sink) {
  if (part.kind == AuxKind::drawing || part.kind == AuxKind::chart) {
    drawing_text(part.xml->document_element(), part.a, sink);
    return;
  }
  aux_places(
      part,
      [&](pugi::xml_node e, bool rich) {
        if (!rich) {
          sink.add(from_utf8_lossy(e.text().get()));
          return;
        }
        std::u32string t;
        for (const auto& p : rich_pieces(e)) t += p.second.text;
        sink.add(t);
      },
      [&](pugi::xml_node, pugi::xml_attribute a) { sink.add(from_utf8_lossy(a.value())); });
}

// Masks a part beside the sheets; references to renamed sheets (chart series, pivot
// sources) follow the new names. True when it changed.
bool mask_aux(AuxPart& part, const Masker& masker, const std::map<std::string, std::string>& renamed) {
  bool changed = false;
  if (part.kind == AuxKind::drawing || part.kind == AuxKind::chart) {
    changed = mask_drawing(part.xml->document_element(), part.a, masker);
  } else {
    aux_places(
        part,
        [&](pugi::xml_node e, bool rich) {
          if (rich) {
            changed |= mask_rich(e, masker);
          } else if (local(e.name()) == "author") {  // a comment's author: a person, masked whole
            const std::u32string old = from_utf8_lossy(e.text().get());
            const std::u32string now = masker.person(old);
            if (now != old) set_element_text(e, now), changed = true;
          } else {
            changed |= mask_element_text(e, masker);
          }
        },
        [&](pugi::xml_node e, pugi::xml_attribute a) { changed |= mask_field(e, a, masker); });
  }
  if (renamed.empty()) return changed;
  each_element(part.xml->document_element(), [&](pugi::xml_node e) {
    const std::string el = local(e.name());
    if (part.kind == AuxKind::chart && el == "f") {
      const std::string now = rename_sheets(e.text().get(), renamed);
      if (now != e.text().get()) e.text().set(now.c_str()), changed = true;
    }
    if (part.kind == AuxKind::pivot_cache && el == "worksheetSource")
      if (pugi::xml_attribute sheet = e.attribute("sheet"))
        if (const auto hit = renamed.find(sheet.value()); hit != renamed.end()) sheet.set_value(hit->second.c_str()), changed = true;
  });
  return changed;
}


std::u32string workbook_text(const Workbook& wb) {
  TextSink sink;
  for (const Sheet& sheet : wb.sheets)
    for (const Row& row : sheet.rows)
      for (const Cell& cell : row.cells)
        if (cell.kind != Kind::Other) sink.add(cell.value);
  for (pugi::xml_node s : workbook_sheets(wb)) sink.add(from_utf8_lossy(s.attribute("name").value()));
  for (const Sheet& sheet : wb.sheets) {
    const SheetPlaces places = sheet_places(sheet);
    for (pugi::xml_node t : places.texts) sink.add(from_utf8_lossy(t.text().get()));
    for (pugi::xml_node t : places.formulas) sink.add(from_utf8_lossy(t.text().get()));
    for (pugi::xml_attribute a : places.attributes) sink.add(from_utf8_lossy(a.value()));
    for (pugi::xml_attribute a : places.locations) sink.add(from_utf8_lossy(a.value()));
  }
  for (pugi::xml_node d : defined_names(wb)) sink.add(from_utf8_lossy(d.text().get()));
  for (const AuxPart& part : wb.aux) aux_text(part, sink);
  wb.extras->text(sink);
  wb.embedded->text(sink);
  return std::move(sink.text);
}

// A header cell is a short label: without a note in brackets or a colon after it, at
// most this many characters (學生姓名, 緊急聯絡人姓名, 家長/監護人姓名). A longer cell is
// a title or a value (個案聯絡資料, 電話(02)2345-), and a column under it is no column of
// names or addresses: every unmasked cell below would be lost to a label.
constexpr std::size_t HEADER_CELL_MAX = 8;

// The cell's label: blanks, a trailing colon and a trailing note in brackets left out.
std::u32string_view header_label(std::u32string_view h) {
  h = strip(h);
  if (!h.empty() && (h.back() == U':' || h.back() == U'：')) h = strip(h.substr(0, h.size() - 1));
  if (!h.empty() && (h.back() == U')' || h.back() == U'）'))
    if (const std::size_t open = h.find_last_of(U"(（"); open != std::u32string_view::npos) h = strip(h.substr(0, open));
  return h;
}

enum class Where { ends, opens_or_ends, anywhere };

// True when the header cell `h` names its column with one of `words` standing where
// `where` says in its label. A label that holds a digit is no header (電話(02)2345-,
// 個案 12).
bool header_names(std::u32string_view h, std::span<const std::u32string_view> words, Where where) {
  const std::u32string_view label = header_label(h);
  if (label.empty() || label.size() > HEADER_CELL_MAX) return false;
  if (std::any_of(h.begin(), h.end(), [](char32_t c) { return fold_char(c) >= U'0' && fold_char(c) <= U'9'; }))
    return false;
  return std::any_of(words.begin(), words.end(), [&](std::u32string_view w) {
    return label.ends_with(w) || (where == Where::opens_or_ends && label.starts_with(w)) ||
           (where == Where::anywhere && label.find(w) != std::u32string_view::npos);
  });
}

// A cell's value as the header rule reads it: text as it is, anything else as written.
std::u32string header_text(const Cell& cell, const Names& n) {
  if (cell.kind != Kind::Other) return cell.value;
  return from_utf8_lossy(cell.node.child(n.v.c_str()).text().get());
}

void set_preserve(pugi::xml_node t, std::u32string_view text) {
  if (!text.empty() && (is_space(text.front()) || is_space(text.back())) && !t.attribute("xml:space"))
    t.append_attribute("xml:space") = "preserve";
}

// Writes the changes back into a workbook: new shared strings, blanked unused ones.
class Writer {
 public:
  explicit Writer(Workbook& wb) : wb_(wb) {}

  // The cell now shows `text` as a text value; its formula and cached value are gone.
  void set_text(Sheet& sheet, Cell& cell, std::u32string_view text) {
    const Names n(sheet.x);
    pugi::xml_node c = cell.node;
    if (cell.kind == Kind::Formula) lost_formula_ = true;
    for (const std::string& name : {n.f, n.v, n.is})
      while (pugi::xml_node old = c.child(name.c_str())) c.remove_child(old);
    c.remove_attribute("cm");
    c.remove_attribute("vm");
    if (!c.attribute("t")) c.append_attribute("t");
    if (wb_.sst.xml) {
      c.attribute("t") = "s";
      c.prepend_child(n.v.c_str()).text().set(std::to_string(new_string(text)).c_str());
    } else {
      c.attribute("t") = "inlineStr";
      pugi::xml_node t = c.prepend_child(n.is.c_str()).append_child(n.t.c_str());
      set_preserve(t, text);
      t.text().set(to_utf8(text).c_str());
    }
    cell.sst = -1;
    cell.changed = true;
    dirty_.insert(&sheet);
  }

  // The formula cell gets the formula `formula` (without "="); its cached result is gone.
  void set_formula(Sheet& sheet, Cell& cell, std::u32string_view formula) {
    const Names n(sheet.x);
    pugi::xml_node c = cell.node;
    c.child(n.f.c_str()).text().set(to_utf8(formula).c_str());
    while (pugi::xml_node v = c.child(n.v.c_str())) c.remove_child(v);
    c.remove_attribute("t");
    c.remove_attribute("vm");
    new_formula_ = true;
    cell.changed = true;
    dirty_.insert(&sheet);
  }

  // Splits every shared formula group of `sheet` that holds a changed cell: its other
  // cells get their own (moved) formula, since the group's first cell may be gone.
  void split_groups(Sheet& sheet) {
    const Names n(sheet.x);
    std::set<long> touched;
    for (const Row& row : sheet.rows)
      for (const Cell& cell : row.cells)
        if (cell.changed && cell.shared >= 0) touched.insert(cell.shared);
    if (touched.empty()) return;
    for (Row& row : sheet.rows)
      for (Cell& cell : row.cells) {
        if (!touched.contains(cell.shared)) continue;
        pugi::xml_node f = cell.node.child(n.f.c_str());
        if (!f) continue;  // became text
        if (!cell.changed) f.text().set(to_utf8(std::u32string_view(cell.value).substr(1)).c_str());
        f.remove_attribute("t");
        f.remove_attribute("ref");
        f.remove_attribute("si");
      }
  }

  // Shared strings that no cell shows lose their text; the count attributes follow.
  void finish_strings() {
    SharedStrings& s = wb_.sst;
    if (!s.xml) return;
    std::vector<bool> used(s.items.size(), false);
    std::size_t refs = 0;
    for (const Sheet& sheet : wb_.sheets)
      for (const Row& row : sheet.rows)
        for (const Cell& cell : row.cells) {
          if (cell.sst >= 0) used[static_cast<std::size_t>(cell.sst)] = true, ++refs;
          if (cell.changed && cell.kind == Kind::Text) ++refs;
          if (cell.changed && cell.kind == Kind::Formula && !cell.node.child(Names(sheet.x).f.c_str())) ++refs;
        }
    const Names n(s.x);
    bool blanked = false;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
      if (used[i] || (s.texts[i].empty() && !s.items[i].child(n.rPh.c_str()))) continue;
      pugi::xml_node si = s.items[i];
      while (pugi::xml_node child = si.first_child()) si.remove_child(child);
      si.append_child(n.t.c_str());
      blanked = true;
    }
    if (!blanked && added_.empty()) return;
    pugi::xml_node root = s.xml->document_element();
    for (const std::u32string* text : added_) {
      pugi::xml_node t = root.append_child(n.si.c_str()).append_child(n.t.c_str());
      set_preserve(t, *text);
      t.text().set(to_utf8(*text).c_str());
    }
    const auto set = [&](const char* name, std::size_t value) {
      if (!root.attribute(name)) root.append_attribute(name);
      root.attribute(name) = std::to_string(value).c_str();
    };
    set("count", refs);
    set("uniqueCount", s.items.size() + added_.size());
    wb_.package.replace_xml(s.part, *s.xml);
  }

  // Every formula cell that still caches a text result loses it.
  void drop_text_results() {
    for (Sheet& sheet : wb_.sheets) {
      const Names n(sheet.x);
      for (Row& row : sheet.rows)
        for (Cell& cell : row.cells) {
          pugi::xml_node c = cell.node;
          if (cell.kind != Kind::Formula || !c.child(n.f.c_str()) || std::string_view(c.attribute("t").value()) != "str")
            continue;
          while (pugi::xml_node v = c.child(n.v.c_str())) c.remove_child(v);
          c.remove_attribute("t");
          new_formula_ = true;
          dirty_.insert(&sheet);
        }
    }
  }

  // The sheet changed beside its cells.
  void touch(Sheet& sheet) { dirty_.insert(&sheet); }

  bool any_change() const { return !dirty_.empty(); }
  bool dirty(const Sheet& sheet) const { return dirty_.contains(&sheet); }
  bool lost_formula() const { return lost_formula_; }
  bool new_formula() const { return new_formula_; }

 private:
  std::size_t new_string(std::u32string_view text) {
    auto [it, fresh] = index_.try_emplace(std::u32string(text), wb_.sst.items.size() + added_.size());
    if (fresh) added_.push_back(&it->first);
    return it->second;
  }

  Workbook& wb_;
  std::unordered_map<std::u32string, std::size_t> index_;
  std::vector<const std::u32string*> added_;
  std::set<const Sheet*> dirty_;
  bool lost_formula_ = false, new_formula_ = false;
};

// The calculation chain lists the formula cells; once a formula has become text it names
// a cell without one (which Excel reports as damage). It is a cache: drop it, with its
// relationship and content type.
void drop_calc_chain(Workbook& wb) {
  const std::string rels = rels_of(wb.part);
  if (!wb.package.has(rels)) return;
  const auto targets = wb.package.relationships(wb.part);
  auto doc = wb.package.read_xml(rels);
  std::vector<pugi::xml_node> gone;
  std::string part;
  for (pugi::xml_node rel : doc->document_element().children())
    if (std::string_view(rel.attribute("Type").value()).ends_with("/calcChain")) {
      gone.push_back(rel);
      if (const auto t = targets.find(rel.attribute("Id").value()); t != targets.end()) part = t->second;
    }
  if (gone.empty()) return;
  for (pugi::xml_node rel : gone) doc->document_element().remove_child(rel);
  wb.package.replace_xml(rels, *doc);
  if (part.empty()) return;
  wb.package.remove(part);
  if (!wb.package.has("[Content_Types].xml")) return;
  auto types = wb.package.read_xml("[Content_Types].xml");
  const std::string name = "/" + part;
  std::vector<pugi::xml_node> overrides;
  for (pugi::xml_node o : types->document_element().children())
    if (std::string_view(o.name()).ends_with("Override") && name == o.attribute("PartName").value()) overrides.push_back(o);
  for (pugi::xml_node o : overrides) types->document_element().remove_child(o);
  if (!overrides.empty()) wb.package.replace_xml("[Content_Types].xml", *types);
}

// Asks spreadsheet programs to compute every formula when the file is opened, since
// changed formulas carry no result.
void ask_full_calc(Workbook& wb) {
  pugi::xml_node root = wb.xml->document_element();
  pugi::xml_node calc = root.child((wb.x + "calcPr").c_str());
  if (!calc) {
    // calcPr follows these elements in a workbook; anything else comes after it.
    pugi::xml_node after;
    for (const char* name : {"fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets",
                             "functionGroups", "externalReferences", "definedNames"})
      if (pugi::xml_node found = root.child((wb.x + name).c_str())) after = found;
    calc = after ? root.insert_child_after((wb.x + "calcPr").c_str(), after) : root.prepend_child((wb.x + "calcPr").c_str());
  }
  if (!calc.attribute("fullCalcOnLoad")) calc.append_attribute("fullCalcOnLoad");
  calc.attribute("fullCalcOnLoad") = "1";
  wb.package.replace_xml(wb.part, *wb.xml);
}

// Sheets whose names hold personal data get the masked name, made a valid sheet name
// (none of : \ / ? * [ ], no quote at either end, at most 31 characters) and unique in
// the workbook. Returns old name -> new name, as written in the workbook.
std::map<std::string, std::string> rename_masked_sheets(Workbook& wb, const Masker& masker) {
  std::map<std::string, std::string> renamed;
  const std::vector<pugi::xml_node> entries = workbook_sheets(wb);
  const auto folded = [](std::u32string s) {
    for (char32_t& c : s)
      if (c >= U'A' && c <= U'Z') c += 32;
    return s;
  };
  std::set<std::u32string> taken;
  for (pugi::xml_node e : entries) taken.insert(folded(from_utf8_lossy(e.attribute("name").value())));
  for (pugi::xml_node e : entries) {
    const std::u32string old = from_utf8_lossy(e.attribute("name").value());
    std::u32string now = masker.mask(old);
    if (now == old) continue;
    for (char32_t& c : now)
      if (std::u32string_view(U":\\/?*[]").find(c) != std::u32string_view::npos) c = U'_';
    if (!now.empty() && now.front() == U'\'') now.front() = U'_';
    if (!now.empty() && now.back() == U'\'') now.back() = U'_';
    if (now.size() > 31) now.resize(31);
    if (strip(now).empty()) now = U"工作表";
    std::u32string unique = now;
    for (int k = 2; taken.contains(folded(unique)); ++k) {
      const std::u32string suffix = U" (" + from_utf8_lossy(std::to_string(k)) + U")";
      unique = now.substr(0, 31 - std::min<std::size_t>(31, suffix.size())) + suffix;
    }
    taken.insert(folded(unique));
    const std::string name = to_utf8(unique);
    renamed[to_utf8(old)] = name;
    e.attribute("name").set_value(name.c_str());
  }
  return renamed;
}

}  // namespace

std::u32string read_xlsx_text(const fs::path& path) { return workbook_text(open_workbook(path, 0)); }

namespace {

// Masks every place of an opened workbook in its package's parts.
void mask_workbook(Workbook& wb, const Masker& masker) {
  Writer writer(wb);
  const std::map<std::string, std::string> renamed = rename_masked_sheets(wb, masker);
  bool workbook_changed = !renamed.empty();
  const auto masked_formula = [&](std::string_view formula) {
    return masker.mask(from_utf8_lossy(rename_sheets(formula, renamed)));
  };

  for (Sheet& sheet : wb.sheets) {
    const Names n(sheet.x);
    // Header rule: among the first rows, the header row is the first that holds a header
    // word in a row of two or more cells (a title row above it stands alone), else the
    // first that holds one at all; its words mark the name and address columns below.
    // A header cell that is the form label of another category (電話, 病歷號, 生日 …)
    // marks a number column: below it every value with a digit that the masking left as
    // it was becomes that category's label — a number cell too, which no text detector
    // reads (a phone number whose leading zero the sheet dropped, a record number, the
    // date serial of a birthday).
    std::set<long> name_cols, addr_cols;
    std::map<long, Category> number_cols;
    long header_row = 0;
    for (const bool wide : {true, false}) {
      for (const Row& row : sheet.rows) {
        if (row.index > HEADER_ROWS) break;
        std::size_t filled = 0;
        std::set<long> names, addrs;
        std::map<long, Category> numbers;
        for (const Cell& cell : row.cells) {
          const std::u32string h = header_text(cell, n);
          if (!strip(h).empty()) ++filled;
          if (header_names(h, COL_NAME_HDR, Where::ends) || header_names(h, COL_PERSON_HDR, Where::anywhere))
            names.insert(cell.col);
          else if (header_names(h, COL_ADDR_HDR, Where::opens_or_ends)) addrs.insert(cell.col);
          else if (const std::optional<Category> c = column_category(h, masker.run().options.categories)) numbers[cell.col] = *c;
        }
        if ((names.empty() && addrs.empty() && numbers.empty()) || (wide && filled < 2)) continue;
        name_cols = std::move(names);
        addr_cols = std::move(addrs);
        number_cols = std::move(numbers);
        header_row = row.index;
        break;
      }
      if (header_row) break;
    }
    const auto has_digit = [](std::u32string_view t) {
      return std::any_of(t.begin(), t.end(), [](char32_t c) { return fold_char(c) >= U'0' && fold_char(c) <= U'9'; });
    };
    for (Row& row : sheet.rows)
      for (Cell& cell : row.cells) {
        const bool below_header = header_row && row.index > header_row;
        const auto number_col = below_header ? number_cols.find(cell.col) : number_cols.end();
        if (cell.kind == Kind::Other) {
          if (number_col == number_cols.end() || !has_digit(header_text(cell, n))) continue;
          writer.set_text(sheet, cell, label_of(number_col->second));
          continue;
        }
        if (strip(cell.value).empty()) continue;
        std::u32string nt = cell.kind == Kind::Formula ? U"=" + masked_formula(to_utf8(std::u32string_view(cell.value).substr(1)))
                                                       : masker.mask(cell.value);
        if (below_header && nt == cell.value) {
          if (name_cols.contains(cell.col)) nt = NAME_LABEL;
          else if (addr_cols.contains(cell.col)) nt = ADDR_LABEL;
          else if (number_col != number_cols.end() && has_digit(cell.value)) nt = label_of(number_col->second);
        }
        if (nt == cell.value) continue;
        // A formula stays a formula while its text still starts with "="; a text cell
        // stays text whatever it starts with (an "=" text is not a valid formula).
        if (cell.kind == Kind::Formula && nt.starts_with(U'=')) {
          cell.value = nt;
          writer.set_formula(sheet, cell, std::u32string_view(nt).substr(1));
        } else {
          writer.set_text(sheet, cell, nt);
        }
      }
    writer.split_groups(sheet);

    // The sheet's places beside its cells.
    const SheetPlaces places = sheet_places(sheet);
    bool changed = false;
    for (pugi::xml_node t : places.texts) changed |= mask_element_text(t, masker);
    for (pugi::xml_node f : places.formulas) {
      const std::u32string now = masked_formula(f.text().get());
      if (now != from_utf8_lossy(f.text().get())) set_element_text(f, now), changed = true;
    }
    for (pugi::xml_attribute a : places.attributes) changed |= mask_attribute(a, masker);
    for (pugi::xml_attribute a : places.locations) {
      const std::u32string now = masked_formula(a.value());
      if (now != from_utf8_lossy(a.value())) a.set_value(to_utf8(now).c_str()), changed = true;
    }
    if (changed) writer.touch(sheet);
  }
  for (pugi::xml_node d : defined_names(wb)) {
    const std::u32string now = masked_formula(d.text().get());
    if (now != from_utf8_lossy(d.text().get())) set_element_text(d, now), workbook_changed = true;
  }
  for (AuxPart& part : wb.aux)
    if (mask_aux(part, masker, renamed)) wb.package.replace_xml(part.name, *part.xml);

  // Text results cached by unchanged formulas may repeat what was just masked (=A2 of a
  // name): once anything changed, they go too, and are computed again when opened.
  if (writer.any_change()) writer.drop_text_results();
  for (Sheet& sheet : wb.sheets)
    if (writer.dirty(sheet)) wb.package.replace_xml(sheet.part, *sheet.xml);
  writer.finish_strings();
  if (writer.lost_formula()) drop_calc_chain(wb);
  if (writer.new_formula() || !renamed.empty()) ask_full_calc(wb);
  if (workbook_changed) wb.package.replace_xml(wb.part, *wb.xml);
  wb.extras->mask(wb.package, masker);
  wb.embedded->mask(wb.package, masker);
}

class EmbeddedXlsx : public EmbeddedDocument {
 public:
  explicit EmbeddedXlsx(Workbook wb) : wb_(std::move(wb)) {}
  void text(TextSink& sink) const override { sink.add(workbook_text(wb_)); }
  void save_masked(const Masker& masker, const fs::path& out) override {
    mask_workbook(wb_, masker);
    wb_.package.save(out);
  }

 private:
  Workbook wb_;
};

}  // namespace

std::unique_ptr<EmbeddedDocument> open_embedded_xlsx(const fs::path& path, int depth) {
  return std::make_unique<EmbeddedXlsx>(open_workbook(path, depth));
}

fs::path mask_xlsx(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  Workbook wb = open_workbook(src, 0);
  const Plan plan = make_plan(workbook_text(wb), terms, run.options);
  const Masker masker(plan, run);
  mask_workbook(wb, masker);
  return save_masked(src, outbase, plan, run, [&](const fs::path& tmp) { wb.package.save(tmp); });
}

}  // namespace deid
