/*
 * Builds small .xlsx packages from Book and Sheet descriptions, and reads workbooks back through
 * headless LibreOffice as grids of cell texts. xlsx_entries assembles the content types, the
 * package and workbook relationships, workbook.xml, one part per sheet, a fixed styles part, and
 * the optional shared strings and calculation chain; write_xlsx zips them. The cell helpers
 * produce <c> elements for Sheet::rows, and row wraps them. read_back copies the file into a fresh
 * temporary folder and has soffice convert every sheet to CSV; parse_csv turns each CSV file into
 * a Grid, which at indexes by A1-style reference.
 */
#include "xlsx_book.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>


#include "../libreoffice.h"

namespace testxl {

namespace {

constexpr std::string_view DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view CT = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

// Copies the char8_t bytes unchanged, so non-ASCII file and sheet names reach soffice and messages
// as UTF-8 whatever the locale.
std::string u8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Type is REL_NS plus "/" plus type, so "worksheet" becomes ".../relationships/worksheet"; id and
// target are inserted unescaped.
std::string rel(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + std::string(REL_NS) + "/" + type + "\" Target=\"" + target + "\"/>";
}

// PartName gets a leading slash because it is absolute within the package; type is appended to the
// CT prefix, as in "styles+xml".
std::string override_(const std::string& part, const std::string& type) {
  return "<Override PartName=\"/" + part + "\" ContentType=\"" + std::string(CT) + type + "\"/>";
}


// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

// Apostrophes are left alone because every attribute built here is double-quoted.
std::string escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

std::vector<testpkg::Entry> xlsx_entries(const Book& book) {
  // Overrides for the sheets and the optional parts are appended below; the closing </Types> is
  // added only when `out` is built.
  std::string types = std::string(DECL) +
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
                      override_("xl/workbook.xml", "sheet.main+xml") + override_("xl/styles.xml", "styles+xml");
  std::string sheets, rels;
  std::vector<testpkg::Entry> parts;
  // Sheet i is numbered i + 1 for sheetId, rId and part name: index 0 gives sheetId 1, rId1 and
  // sheet1.xml. Chart sheets and worksheets share this numbering, so a chart sheet in second place
  // makes the third sheet worksheets/sheet3.xml.
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    const Sheet& s = book.sheets[i];
    const std::string n = std::to_string(i + 1), id = "rId" + n;
    sheets += "<sheet name=\"" + escape(s.name) + "\" sheetId=\"" + n + "\" r:id=\"" + id + "\"/>";
    // A chart sheet holds only a sheet view; its rows and before_data are ignored.
    if (s.chart) {
      const std::string part = "xl/chartsheets/sheet" + n + ".xml";
      types += override_(part, "chartsheet+xml");
      rels += rel(id, "chartsheet", "chartsheets/sheet" + n + ".xml");
      parts.push_back({part, std::string(DECL) + "<chartsheet xmlns=\"" + std::string(MAIN_NS) +
                                 "\"><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews></chartsheet>"});
    } else {
      const std::string part = "xl/worksheets/sheet" + n + ".xml";
      types += override_(part, "worksheet+xml");
      rels += rel(id, "worksheet", "worksheets/sheet" + n + ".xml");
      // before_data and rows go in verbatim, so they must already be well-formed XML.
      parts.push_back({part, std::string(DECL) + "<worksheet xmlns=\"" + std::string(MAIN_NS) + "\" xmlns:r=\"" +
                                 std::string(REL_NS) + "\">" + s.before_data + "<sheetData>" + s.rows +
                                 "</sheetData></worksheet>"});
    }
  }
  // The fixed id cannot clash with the generated rId1, rId2 and so on.
  rels += rel("rIdStyles", "styles", "styles.xml");
  // cellXfs index 0 is the default style and index 1 uses built-in number format 14, a date
  // format; date() refers to it through s="1".
  parts.push_back({"xl/styles.xml",
                   std::string(DECL) + "<styleSheet xmlns=\"" + std::string(MAIN_NS) +
                       "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                       "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
                       "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/><top/>"
                       "<bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" "
                       "fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"2\"><xf "
                       "numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"14\" "
                       "fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
                       "</styleSheet>"});
  // count and uniqueCount are both the number of entries, and each entry goes inside <si> raw, so
  // it must be markup such as "<t>姓名</t>".
  if (!book.shared.empty()) {
    std::string sst = std::string(DECL) + "<sst xmlns=\"" + std::string(MAIN_NS) + "\" count=\"" +
                      std::to_string(book.shared.size()) + "\" uniqueCount=\"" + std::to_string(book.shared.size()) +
                      "\">";
    for (const std::string& si : book.shared) sst += "<si>" + si + "</si>";
    parts.push_back({"xl/sharedStrings.xml", sst + "</sst>"});
    types += override_("xl/sharedStrings.xml", "sharedStrings+xml");
    rels += rel("rIdStrings", "sharedStrings", "sharedStrings.xml");
  }
  // The chain's content goes in raw; when it is empty, the part, its override and its relationship
  // are all left out.
  if (!book.calc_chain.empty()) {
    parts.push_back({"xl/calcChain.xml", std::string(DECL) + "<calcChain xmlns=\"" + std::string(MAIN_NS) + "\">" +
                                             book.calc_chain + "</calcChain>"});
    types += override_("xl/calcChain.xml", "calcChain+xml");
    rels += rel("rIdChain", "calcChain", "calcChain.xml");
  }
  // The fixed parts come first, followed by the sheet, styles and optional parts in the order they
  // were pushed.
  std::vector<testpkg::Entry> out{
      {"[Content_Types].xml", types + "</Types>"},
      {"_rels/.rels", std::string(DECL) +
                          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                          rel("rId1", "officeDocument", "xl/workbook.xml") + "</Relationships>"},
      {"xl/workbook.xml", std::string(DECL) + "<workbook xmlns=\"" + std::string(MAIN_NS) + "\" xmlns:r=\"" +
                              std::string(REL_NS) + "\"><sheets>" + sheets + "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       std::string(DECL) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           rels + "</Relationships>"},
  };
  for (auto& p : parts) out.push_back(std::move(p));
  return out;
}

void write_xlsx(const fs::path& path, const Book& book) { testpkg::write_zip(path, xlsx_entries(book)); }

// index is zero-based into Book::shared.
std::string shared(std::string_view ref, int index) {
  return "<c r=\"" + std::string(ref) + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
}
std::string inline_str(std::string_view ref, std::string_view text) {
  return "<c r=\"" + std::string(ref) + "\" t=\"inlineStr\"><is><t>" + escape(text) + "</t></is></c>";
}
// value is written unescaped, and without a t attribute the cell is numeric.
std::string number(std::string_view ref, std::string_view value) {
  return "<c r=\"" + std::string(ref) + "\"><v>" + std::string(value) + "</v></c>";
}
std::string date(std::string_view ref, std::string_view serial) {
  return "<c r=\"" + std::string(ref) + "\" s=\"1\"><v>" + std::string(serial) + "</v></c>";
}
// text is the formula without a leading "="; t="str" marks the cached value as a string.
std::string formula(std::string_view ref, std::string_view text, std::string_view cached) {
  return "<c r=\"" + std::string(ref) + "\" t=\"str\"><f>" + escape(text) + "</f><v>" + escape(cached) + "</v></c>";
}
// Cells are appended in the given order, and their references are not checked against r.
std::string row(int r, std::initializer_list<std::string> cells) {
  std::string out = "<row r=\"" + std::to_string(r) + "\">";
  for (const std::string& c : cells) out += c;
  return out + "</row>";
}

// Letters form the column in base 26 with A = 1: "AB12" gives col 1*26+2 = 28 and row 12. Only
// uppercase letters count, and std::stoul throws when no digits follow them.
std::string at(const Grid& grid, std::string_view ref) {
  std::size_t col = 0, i = 0;
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) col = col * 26 + static_cast<std::size_t>(ref[i] - 'A' + 1);
  const std::size_t row = std::stoul(std::string(ref.substr(i)));
  // Row 0, column 0, or a cell past the grid's rows or past that row's length reads as an empty
  // string.
  if (row == 0 || col == 0 || row > grid.size() || col > grid[row - 1].size()) return {};
  return grid[row - 1][col - 1];
}

// Inside quotes a doubled quote is a literal quote, and commas and line breaks stay in the field.
// `any` marks a line with content, so a trailing newline adds no empty row: "a,\"b\"\"c\"\n" gives
// the single row {"a", "b\"c"}.
Grid parse_csv(std::string_view csv) {
  Grid grid;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == '\n' || c == '\r') {
      // CRLF counts as one line break.
      if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') ++i;
      row.push_back(std::move(field));
      field.clear();
      grid.push_back(std::move(row));
      row.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  // A last line without a terminator still becomes a row: "a,b" gives {{"a","b"}}.
  if (any || !field.empty()) {
    row.push_back(std::move(field));
    grid.push_back(std::move(row));
  }
  return grid;
}

std::optional<std::map<std::string, Grid>> read_back(const fs::path& xlsx, const fs::path& workdir) {
  const fs::path exe = testlo::soffice();
  // With no soffice, the result is nothing and no test failure is recorded.
  if (exe.empty()) return std::nullopt;
  std::string templ = u8(workdir / "calc-XXXXXX");
  // mkdtemp rewrites the XXXXXX in place, so the template must be a mutable buffer.
  if (::mkdtemp(templ.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a folder under " << u8(workdir);
    return std::nullopt;
  }
  const fs::path dir(templ);
  const fs::path input = dir / "book.xlsx";  // a plain name: an output's own name may hold any character
  fs::copy_file(xlsx, input);
  // Token 12 of the CSV filter (-1) writes every sheet, each to book-<sheet name>.csv.
  const int rc = testlo::run({"timeout", "300", u8(exe), "-env:UserInstallation=file://" + u8(dir / "profile"), "--headless",
                      "--norestore", "--convert-to",
                      "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1", "--outdir",
                      u8(dir / "csv"), u8(input)},
                     dir / "soffice.log");
  std::map<std::string, Grid> sheets;
  std::error_code ec;
  // The error_code overload makes a missing csv folder yield no entries instead of throwing.
  for (const auto& e : fs::directory_iterator(dir / "csv", ec)) {
    const std::string name = u8(e.path().stem());
    // Outputs are named book-<sheet name>.csv, so substr(5) strips "book-"; a file named just
    // "book" maps to an empty key.
    if (!name.starts_with("book")) continue;
    std::string text = slurp(e.path());
    // Drops a UTF-8 byte order mark so the first cell compares cleanly.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    sheets[name.size() > 5 ? name.substr(5) : std::string()] = parse_csv(text);
  }
  // The log is read before any cleanup, and on failure the temporary folder is left in place.
  if (rc != 0 || sheets.empty()) {
    ADD_FAILURE() << "LibreOffice could not read " << u8(xlsx) << " (exit " << rc << "): " << slurp(dir / "soffice.log");
    return std::nullopt;
  }
  // The error_code overload keeps a failed removal from throwing after a successful read.
  fs::remove_all(dir, ec);
  return sheets;
}

}  // namespace testxl
