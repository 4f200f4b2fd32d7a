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
#include "formats/xlsx.h"

#include <algorithm>
#include <map>
#include <memory>
#include <cstdlib>
#include <set>
#include <span>
#include <unordered_map>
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

constexpr std::string_view S_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view S_NS_STRICT = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view R_NS_STRICT = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// The words of a header cell that make its column a name column, and an address column.
constexpr std::u32string_view COL_NAME_HDR[] = {U"姓名", U"名字",   U"當事人", U"聯絡人", U"個案",
                                                U"案主", U"申請人", U"病患",   U"學生",   U"受訪者"};
constexpr std::u32string_view COL_ADDR_HDR[] = {U"地址", U"住址", U"戶籍", U"現居"};
constexpr std::u32string_view NAME_LABEL = U"［姓名］";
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

struct Workbook {
  Package package;
  std::string part, x;
  std::unique_ptr<pugi::xml_document> xml;
  std::vector<Sheet> sheets;
  SharedStrings sst;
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

Workbook open_workbook(const fs::path& path) {
  Package package(path);
  std::string part = package.main_part("/officeDocument");
  if (part.empty() || !package.has(part)) throw Error(NOT_A_WORKBOOK);
  auto xml = package.read_xml(part);
  const std::string x = prefix_for(*xml, {S_NS, S_NS_STRICT}, "");
  if (std::string_view(xml->document_element().name()) != x + "workbook") throw Error(NOT_A_WORKBOOK);
  Workbook wb{std::move(package), part, x, std::move(xml), {}, {}};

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
  for (pugi::xml_node s : sheets.children(sheet_name.c_str())) {
    const auto target = targets.find(s.attribute((r + "id").c_str()).value());
    if (target == targets.end()) throw Error("無法開啟：活頁簿的工作表「" + std::string(s.attribute("name").value()) + "」找不到內容");
    Sheet sheet{s.attribute("name").value(), target->second, {}, wb.package.read_xml(target->second), {}};
    sheet.x = prefix_for(*sheet.xml, {S_NS, S_NS_STRICT}, "");
    // Chart sheets, dialog sheets and macro sheets stand in the same list: not worksheets.
    if (std::string_view(sheet.xml->document_element().name()) != sheet.x + "worksheet") continue;
    read_cells(sheet, wb.sst);
    wb.sheets.push_back(std::move(sheet));
  }
  return wb;
}

std::u32string workbook_text(const Workbook& wb) {
  std::u32string text;
  bool first = true;
  for (const Sheet& sheet : wb.sheets)
    for (const Row& row : sheet.rows)
      for (const Cell& cell : row.cells) {
        if (cell.kind == Kind::Other) continue;
        if (!first) text += U'\n';
        text += cell.value;
        first = false;
      }
  return text;
}

bool contains_any(std::u32string_view h, std::span<const std::u32string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::u32string_view w) { return h.find(w) != h.npos; });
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

}  // namespace

std::u32string read_xlsx_text(const fs::path& path) { return workbook_text(open_workbook(path)); }

fs::path mask_xlsx(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  Workbook wb = open_workbook(src);
  const Plan plan = make_plan(workbook_text(wb), terms, run.options);
  const Masker masker(plan, run);
  Writer writer(wb);
  for (Sheet& sheet : wb.sheets) {
    const Names n(sheet.x);
    // Header rule: the words of row 1 mark name and address columns of this sheet.
    std::set<long> name_cols, addr_cols;
    for (const Row& row : sheet.rows) {
      if (row.index != 1) continue;
      for (const Cell& cell : row.cells) {
        const std::u32string h = header_text(cell, n);
        if (contains_any(h, COL_NAME_HDR)) name_cols.insert(cell.col);
        if (contains_any(h, COL_ADDR_HDR)) addr_cols.insert(cell.col);
      }
    }
    for (Row& row : sheet.rows)
      for (Cell& cell : row.cells) {
        if (cell.kind == Kind::Other || strip(cell.value).empty()) continue;
        std::u32string nt = masker.mask(cell.value);
        if (row.index > 1 && nt == cell.value) {
          if (name_cols.contains(cell.col)) nt = NAME_LABEL;
          else if (addr_cols.contains(cell.col)) nt = ADDR_LABEL;
        }
        if (nt == cell.value) continue;
        // A formula stays a formula while its text still starts with "="; a text cell
        // stays text whatever it starts with (an "=" text is not a valid formula).
        if (cell.kind == Kind::Formula && nt.starts_with(U'=')) {
          writer.set_formula(sheet, cell, std::u32string_view(nt).substr(1));
        } else {
          writer.set_text(sheet, cell, nt);
        }
      }
    writer.split_groups(sheet);
  }
  // Text results cached by unchanged formulas may repeat what was just masked (=A2 of a
  // name): once anything changed, they go too, and are computed again when opened.
  if (writer.any_change()) writer.drop_text_results();
  for (Sheet& sheet : wb.sheets)
    if (writer.dirty(sheet)) wb.package.replace_xml(sheet.part, *sheet.xml);
  writer.finish_strings();
  if (writer.lost_formula()) drop_calc_chain(wb);
  if (writer.new_formula()) ask_full_calc(wb);

  return save_masked(src, outbase, plan, run, [&](const fs::path& tmp) { wb.package.save(tmp); });
}

}  // namespace deid
