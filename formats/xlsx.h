// Workbooks (.xlsx): the text a scan sees, and the formula helpers that the workbook
// needs for shared formulas and renamed sheets. The handler itself, do_xlsx, is declared with the
// other handlers in the format table (format_table.h).
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace deid {

// The text of the .xlsx at `path` that a scan sees: the text cells (formula cells as
// "=" + their formula text) of every worksheet in workbook order, row by row from row 1,
// left to right; then the sheet names, each worksheet's headers and footers,
// data-validation lists and messages, filter values and hyperlinks; the defined names;
// comments and their authors (old notes, threaded comments and their persons), drawings
// and charts, pivot caches; the document properties and hyperlink targets. Joined with LF. Throws Error when the file is not a readable workbook.
// Opens `path` for reading only; reads no option and no global.
std::u32string read_xlsx_text(const std::filesystem::path& path);

// The formula text `formula` (without its "=") moved by `rows` rows and `cols` columns,
// as a shared formula is copied from its first cell to another cell of its range:
// relative A1 references (A1, A$1, A:A, 1:1) move, absolute parts ($A) stay, and text
// in quotes, quoted sheet names and bracketed structured references are left alone. A
// reference moved off the sheet becomes #REF!. Pure; never throws.
std::string shift_formula(std::string_view formula, long rows, long cols);

// The formula text `formula` with every reference to a sheet of `renamed` (old name ->
// new name, both as written in the workbook) naming the new sheet, quoted: 'old'!A1 and
// old!A1 become 'new'!A1. Text in double quotes and bracketed parts stay. Pure.
std::string rename_sheets(std::string_view formula, const std::map<std::string, std::string>& renamed);

}  // namespace deid
