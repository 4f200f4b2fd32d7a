// Test helpers for workbooks: .xlsx packages built from the rows of their sheets, and
// workbooks read back the way their users' programs read them: LibreOffice Calc,
// headless, writes every sheet as CSV, which is parsed into a grid of cell texts.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../ooxml_builder.h"

namespace testxl {

namespace fs = std::filesystem;

// One sheet of a built workbook.
struct Sheet {
  Sheet(std::string name, std::string rows, std::string before_data = {}, bool chart = false)
      : name(std::move(name)), rows(std::move(rows)), before_data(std::move(before_data)), chart(chart) {}
  std::string name;
  std::string rows;           // the content of <sheetData>
  std::string before_data;    // elements before <sheetData>, e.g. a <dimension>
  bool chart = false;         // a chart sheet (no rows) instead of a worksheet
};

struct Book {
  Book(std::vector<Sheet> sheets = {}) : sheets(std::move(sheets)) {}
  std::vector<Sheet> sheets;
  std::vector<std::string> shared;  // shared strings, as the content of each <si>
  std::string calc_chain;           // the content of xl/calcChain.xml's root; empty: none
};

// The package entries of `book`: workbook, relationships, content types, styles (style 1
// is a date format), shared strings when `book.shared` is not empty, calcChain when given.
std::vector<testpkg::Entry> xlsx_entries(const Book& book);
void write_xlsx(const fs::path& path, const Book& book);

// Cells, for the rows of a sheet. `text` and `formula` are XML-escaped here.
std::string shared(std::string_view ref, int index);             // t="s"
std::string inline_str(std::string_view ref, std::string_view text);  // t="inlineStr"
std::string number(std::string_view ref, std::string_view value);
std::string date(std::string_view ref, std::string_view serial);  // a number in the date style
std::string formula(std::string_view ref, std::string_view text, std::string_view cached = "");  // cached string
std::string row(int r, std::initializer_list<std::string> cells);
std::string escape(std::string_view s);

// A sheet as CSV: rows of cell texts, as shown.
using Grid = std::vector<std::vector<std::string>>;
// The text LibreOffice shows in cell `ref` ("B2") of `grid`; empty past its end.
std::string at(const Grid& grid, std::string_view ref);

// Every sheet of `xlsx` as LibreOffice reads it: sheet name -> grid. Nothing when soffice
// is missing; a test failure (and nothing) when LibreOffice cannot open the file.
std::optional<std::map<std::string, Grid>> read_back(const fs::path& xlsx, const fs::path& workdir);

// Parses CSV text (comma, double quotes, quoted line breaks).
Grid parse_csv(std::string_view csv);

}  // namespace testxl
