// Workbooks: what a scan reads from a workbook, the header rule and forced labels, the
// write-back of text and formulas (nothing of the old personal data left behind in shared
// strings, cached results or the calculation chain), and bad input. Every output is read
// back by LibreOffice Calc, sheet by sheet, as CSV.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../formats_fixture.h"
#include "../libreoffice.h"
#include "../ooxml_builder.h"
#include "base/error.h"
#include "base/text.h"
#include "formats/format_table.h"
#include "formats/xlsx.h"
#include "xlsx_book.h"

namespace {

using testxl::at;
using testxl::Book;
using testxl::date;
using testxl::formula;
using testxl::inline_str;
using testxl::number;
using testxl::row;
using testxl::shared;

class XlsxTest : public FormatsTest {
 protected:
  fs::path write(const std::string& name, const Book& book) {
    const fs::path p = in / U8(name);
    testxl::write_xlsx(p, book);
    return p;
  }
  // The output's sheets as LibreOffice reads them; an empty map (and a note) without soffice.
  std::map<std::string, testxl::Grid> read_back(const fs::path& xlsx) {
    auto sheets = testxl::read_back(xlsx, tmp);
    if (!sheets) {
      std::cerr << "[ note     ] soffice not found: output not read back\n";
      return {};
    }
    return *sheets;
  }
  void need_soffice() {
    if (testlo::soffice().empty()) GTEST_SKIP() << "soffice not found";
  }
};

// ---------------------------------------------------------------- the header rule

// One sheet per case: its rows and what LibreOffice must show in its cells afterwards.
struct HeaderCase {
  std::string sheet, rows;
  std::vector<std::pair<std::string, std::string>> expect;  // cell -> shown text
};

// Run in the "block" style with "地址" switched off and only the configured pair 王小明:
// forced labels are literal labels whatever the style and the switches, while a cell
// that the plan changed keeps the plan's result.
const std::vector<HeaderCase> HEADER_CASES = {
    {"B1", row(1, {inline_str("A1", "編號"), inline_str("B1", "姓名")}) +
               row(2, {inline_str("A2", "甲組"), inline_str("B2", "王小明")}) +
               row(3, {inline_str("A3", "乙組"), inline_str("B3", "阿花")}) +
               row(9, {inline_str("B9", "小美")}),
     {{"A1", "編號"}, {"B1", "姓名"}, {"A2", "甲組"}, {"B2", "███"}, {"B3", "［姓名］"}, {"B9", "［姓名］"}}},
    {"title", row(1, {inline_str("A1", "個案名冊")}) + row(2, {inline_str("A2", "序號"), inline_str("B2", "姓名")}) +
                  row(3, {inline_str("A3", "甲"), inline_str("B3", "阿花")}),
     {{"A1", "個案名冊"}, {"A2", "序號"}, {"B2", "姓名"}, {"A3", "甲"}, {"B3", "［姓名］"}}},
    {"title of many cells", row(1, {inline_str("A1", "個案名冊"), inline_str("B1", "姓名")}) +
                                row(2, {inline_str("A2", "序號"), inline_str("B2", "阿花")}),
     {{"A1", "個案名冊"}, {"A2", "序號"}, {"B2", "［姓名］"}}},
    // A cell is a header only as a short label: a title, a value after a label and a
    // column of something about the case head no column, so nothing below them is lost.
    {"no headers", row(1, {inline_str("A1", "1"), inline_str("B1", "個案聯絡資料"), inline_str("C1", "個案類型"),
                           inline_str("D1", "電話(02)2345-")}) +
                       row(2, {inline_str("A2", "2"), inline_str("B2", "已結案"), inline_str("C2", "兒少保護"),
                               inline_str("D2", "6789。")}) +
                       row(3, {inline_str("A3", "3"), inline_str("B3", "訂單編號PC235516721"), inline_str("C3", "家暴"),
                               number("D3", "20230501")}),
     {{"B2", "已結案"}, {"C2", "兒少保護"}, {"B3", "訂單編號PC235516721"}, {"C3", "家暴"}, {"D3", "20230501"}}},
    {"both", row(1, {inline_str("A1", "姓名/地址"), inline_str("B1", "戶籍地"), inline_str("C1", "緊急聯絡人電話")}) +
                 row(2, {inline_str("A2", "阿花"), inline_str("B2", "某處"), inline_str("C2", "0912-345-678")}),
     {{"A2", "［姓名］"}, {"B2", "［地址］"}, {"C2", "████████████"}}},
    {"values", row(1, {inline_str("A1", "學生證號"), inline_str("B1", "個案")}) +
                   row(2, {number("A2", "123456"), date("B2", "45306")}) +
                   row(3, {inline_str("A3", "S001"), inline_str("B3", " ")}),
     {{"A2", "123456"}, {"B2", "1/15/2024"}, {"A3", "［姓名］"}, {"B3", " "}}},
    {"formula", row(1, {inline_str("A1", "案主")}) + row(2, {formula("A2", "\"阿\"&\"花\"", "阿花")}),
     {{"A2", "［姓名］"}}},
    {"row1 empty", row(2, {inline_str("A2", "姓名")}) + row(3, {inline_str("A3", "阿花")}),
     {{"A2", "姓名"}, {"A3", "［姓名］"}}},
    // A column headed by another category's label: its number cells, which no text
    // detector reads (a leading zero the sheet dropped, a date serial), take that label;
    // a value without a digit stays.
    {"numbers", row(1, {inline_str("A1", "手機"), inline_str("B1", "病歷號"), inline_str("C1", "生日"),
                        inline_str("D1", "電話(住家)"), inline_str("E1", "金額")}) +
                    row(2, {number("A2", "912345678"), number("B2", "12345678"), date("C2", "32950"),
                            inline_str("D2", "無"), number("E2", "912345678")}) +
                    row(3, {number("A3", "886912345678"), inline_str("B3", "A-778899"), inline_str("C3", "不詳"),
                            inline_str("D3", "2712-3456"), number("E3", "3000")}),
     {{"A1", "手機"}, {"A2", "［電話］"}, {"B2", "［病歷號］"}, {"C2", "［出生日期］"}, {"D2", "無"}, {"E2", "912345678"},
      {"A3", "［電話］"}, {"B3", "［病歷號］"}, {"C3", "不詳"}, {"D3", "［電話］"}, {"E3", "3000"}}},
    // The same header on two sheets: each marks its own column only.
    {"left", row(1, {inline_str("A1", "姓名"), inline_str("B1", "備註")}) +
                 row(2, {inline_str("A2", "阿花"), inline_str("B2", "按時到校")}),
     {{"A2", "［姓名］"}, {"B2", "按時到校"}}},
    {"right", row(1, {inline_str("A1", "備註"), inline_str("B1", "姓名")}) +
                  row(2, {inline_str("A2", "按時到校"), inline_str("B2", "阿花")}),
     {{"A2", "按時到校"}, {"B2", "［姓名］"}}},
};

TEST_F(XlsxTest, HeaderRuleAndForcedLabels) {
  need_soffice();
  Book book;
  for (const HeaderCase& c : HEADER_CASES) book.sheets.push_back({c.sheet, c.rows});
  const fs::path src = write("名冊.xlsx", book);
  run.options.style = deid::MaskStyle::block;
  run.options.configured_terms_only = true;
  run.options.categories.erase(deid::Category::address);
  const fs::path result = deid::mask_xlsx(src, "名冊.xlsx", pairs({{U"王小明", U"［姓名］"}}), run);

  const auto sheets = read_back(result);
  for (const HeaderCase& c : HEADER_CASES) {
    SCOPED_TRACE("sheet " + c.sheet);
    ASSERT_TRUE(sheets.contains(c.sheet));
    for (const auto& [ref, shown] : c.expect) EXPECT_EQ(at(sheets.at(c.sheet), ref), shown) << ref;
  }
}

// With "電話" switched off the patterns leave a phone number alone, so the column of
// 緊急聯絡人電話 (a name column) forces the name label on it.
TEST_F(XlsxTest, SwitchedOffCategoryFallsToTheForcedLabel) {
  need_soffice();
  const fs::path src =
      write("a.xlsx", {{{"S", row(1, {inline_str("A1", "緊急聯絡人電話")}) + row(2, {inline_str("A2", "0912-345-678")})}}});
  run.options.categories.erase(deid::Category::phone);
  const auto sheets = read_back(deid::mask_xlsx(src, "a.xlsx", {}, run));
  if (!sheets.empty()) {
    EXPECT_EQ(at(sheets.at("S"), "A2"), "［姓名］");
  }
}

// ---------------------------------------------------------------- what is read

TEST_F(XlsxTest, TextIsTheTextCellsOfTheWorksheetsInWorkbookOrder) {
  Book book;
  book.shared = {"<t>姓名</t>",
                 "<r><t>王</t></r><r><rPr><b/></rPr><t>小明</t></r><rPh sb=\"0\" eb=\"1\"><t>おう</t></rPh>",
                 "<t xml:space=\"preserve\"> 空白 </t>", "<t></t>"};
  // Listed as the second sheet although its part is sheet1: workbook order wins.
  book.sheets = {
      {"一", row(1, {shared("A1", 0), number("B1", "3.5"), "<c r=\"C1\" t=\"b\"><v>1</v></c>",
                     "<c r=\"D1\" t=\"e\"><v>#N/A</v></c>"}) +
                 row(2, {shared("A2", 1), formula("B2", "A2&\"先生\"", "王小明先生"), date("C2", "45000")}) +
                 row(3, {shared("A3", 2), shared("B3", 3), inline_str("C3", "陳美玲")})},
      {"圖", "", "", true},
      {"二", row(1, {inline_str("A1", "第二頁")})},
  };
  const fs::path src = write("a.xlsx", book);
  EXPECT_EQ(deid::to_utf8(deid::read_xlsx_text(src)),
            "姓名\n王小明\n=A2&\"先生\"\n 空白 \n\n陳美玲\n第二頁\n一\n圖\n二");
}

// Cells are placed by their own references; a stale <dimension>, missing references and
// rows written out of order change nothing.
TEST_F(XlsxTest, RectangleComesFromTheCells) {
  Book book;
  book.sheets = {{"S",
                  "<row r=\"3\"><c r=\"D3\" t=\"inlineStr\"><is><t>阿花</t></is></c></row>"
                  "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>編號</t></is></c>"
                  "<c t=\"inlineStr\"><is><t>備註</t></is></c><c r=\"D1\" t=\"inlineStr\"><is><t>姓名</t></is></c></row>"
                  "<row><c r=\"D4\" t=\"inlineStr\"><is><t>小美</t></is></c></row>",
                  "<dimension ref=\"A1:B2\"/>"}};
  const fs::path src = write("a.xlsx", book);
  EXPECT_EQ(deid::to_utf8(deid::read_xlsx_text(src)), "編號\n備註\n姓名\n阿花\n小美\nS");
  run.options.configured_terms_only = true;
  const fs::path result = deid::mask_xlsx(src, "a.xlsx", {}, run);
  const std::string sheet = testpkg::read_part(result, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(count(sheet, "［姓名］"), 2u) << sheet;  // D3 and D4: column D is the name column
  EXPECT_EQ(count(sheet, "備註"), 1u);
  const auto sheets = read_back(result);
  if (!sheets.empty()) {
    EXPECT_EQ(at(sheets.at("S"), "B1"), "備註");
    EXPECT_EQ(at(sheets.at("S"), "D3"), "［姓名］");
    EXPECT_EQ(at(sheets.at("S"), "D4"), "［姓名］");
  }
}

// ---------------------------------------------------------------- write-back

// Rich and plain shared strings, inline strings: the changed ones are rewritten, shared
// strings no cell shows any more (or ever showed) lose their text, and a sheet without
// changes keeps its bytes.
TEST_F(XlsxTest, SharedStringsKeepNothingOfTheOldText) {
  Book book;
  book.shared = {"<t>備註</t>", "<r><t>王</t></r><r><rPr><b/></rPr><t>小明</t></r>", "<t>從未使用的林美玲</t>",
                 "<t>按時到校</t>"};
  book.sheets = {
      {"S", row(1, {shared("A1", 0), shared("B1", 1)}) + row(2, {inline_str("A2", "王小明來電"), shared("B2", 3)})},
      {"T", row(1, {shared("A1", 0), shared("B1", 3)})},
  };
  const fs::path src = write("王小明.xlsx", book);
  run.options.configured_terms_only = true;
  const fs::path result = deid::mask_xlsx(src, "王小明.xlsx", pairs({{U"王小明", U"［姓名］"}}), run);
  EXPECT_EQ(S(result.filename()), "OOO.xlsx");

  const std::string sst = testpkg::read_part(result, "xl/sharedStrings.xml");
  for (const char* gone : {"王", "小明", "林美玲"}) EXPECT_EQ(sst.find(gone), std::string::npos) << gone << " in " << sst;
  EXPECT_NE(sst.find("備註"), std::string::npos);
  EXPECT_NE(sst.find("按時到校"), std::string::npos);
  // Every text cell of both sheets now shows a shared string, A2 of S included.
  EXPECT_NE(sst.find("count=\"6\""), std::string::npos) << sst;
  EXPECT_EQ(testpkg::read_part(result, "xl/worksheets/sheet2.xml"), testpkg::read_part(src, "xl/worksheets/sheet2.xml"));
  EXPECT_EQ(testpkg::read_part(result, "xl/worksheets/sheet1.xml").find("王"), std::string::npos);

  const auto sheets = read_back(result);
  if (!sheets.empty()) {
    EXPECT_EQ(at(sheets.at("S"), "B1"), "［姓名］");
    EXPECT_EQ(at(sheets.at("S"), "A2"), "［姓名］來電");
    EXPECT_EQ(at(sheets.at("S"), "B2"), "按時到校");
    EXPECT_EQ(at(sheets.at("T"), "B1"), "按時到校");
  }
}

// Without shared strings, changed text is written as inline strings.
TEST_F(XlsxTest, WorkbookWithoutSharedStringsGetsInlineStrings) {
  const fs::path src = write("a.xlsx", {{{"S", row(1, {inline_str("A1", "電話 0912-345-678"), number("B1", "7")})}}});
  const fs::path result = deid::mask_xlsx(src, "a.xlsx", {}, run);
  for (const auto& e : testpkg::read_zip(result)) EXPECT_NE(e.name, "xl/sharedStrings.xml");
  const auto sheets = read_back(result);
  if (!sheets.empty()) {
    EXPECT_EQ(at(sheets.at("S"), "A1"), "電話 ［電話］");
    EXPECT_EQ(at(sheets.at("S"), "B1"), "7");
  }
}

// A formula whose text changed stays a formula without its cached result; one that
// became text loses formula and result, and the calculation chain that listed it goes.
// Shared formulas touched by a change are split, each cell keeping its own references.
TEST_F(XlsxTest, FormulasLoseTheirCachedResults) {
  Book book;
  book.sheets = {{"S",
                  row(1, {inline_str("A1", "代號"), inline_str("B1", "備註"), inline_str("C1", "姓名"),
                          inline_str("D1", "備註")}) +
                      row(2, {inline_str("A2", "x"), formula("B2", "\"王小明\"&A2", "王小明x"),
                              "<c r=\"C2\" t=\"str\"><f t=\"shared\" ref=\"C2:D2\" si=\"0\">A2&amp;\"!\"</f><v>陳美玲</v></c>",
                              "<c r=\"D2\" t=\"str\"><f t=\"shared\" si=\"0\"/><v>林志強</v></c>"}) +
                      row(3, {inline_str("A3", "y"),
                              "<c r=\"B3\" t=\"str\"><f t=\"shared\" ref=\"B3:B4\" si=\"1\">\"王小明\"&amp;A3</f><v>王小明y</v></c>"}) +
                      row(4, {inline_str("A4", "z"), "<c r=\"B4\" t=\"str\"><f t=\"shared\" si=\"1\"/><v>王小明z</v></c>"})},
                 // An unchanged formula whose cached text repeats a masked cell.
                 {"T", row(1, {formula("A1", "S!B2", "王小明x"), "<c r=\"B1\"><f>1+1</f><v>2</v></c>"})}};
  book.calc_chain = "<c r=\"B2\" i=\"1\"/><c r=\"C2\"/><c r=\"D2\"/><c r=\"B3\"/><c r=\"B4\"/>";
  const fs::path src = write("a.xlsx", book);
  EXPECT_EQ(deid::to_utf8(deid::read_xlsx_text(src)),
            "代號\n備註\n姓名\n備註\nx\n=\"王小明\"&A2\n=A2&\"!\"\n=B2&\"!\"\ny\n=\"王小明\"&A3\nz\n=\"王小明\"&A4\n=S!B2\n=1+1\nS\nT");
  run.options.configured_terms_only = true;
  const fs::path result = deid::mask_xlsx(src, "a.xlsx", pairs({{U"王小明", U"［姓名］"}}), run);

  const std::string sheet = testpkg::read_part(result, "xl/worksheets/sheet1.xml");
  for (const char* gone : {"王小明", "陳美玲", "林志強", "t=\"shared\""})
    EXPECT_EQ(sheet.find(gone), std::string::npos) << gone << " in " << sheet;
  EXPECT_NE(sheet.find("<f>B2&amp;\"!\"</f>"), std::string::npos) << sheet;  // D2, moved from C2
  EXPECT_NE(sheet.find("<f>\"［姓名］\"&amp;A4</f>"), std::string::npos) << sheet;
  const std::string other = testpkg::read_part(result, "xl/worksheets/sheet2.xml");
  EXPECT_EQ(other.find("王小明"), std::string::npos) << other;
  EXPECT_NE(other.find("<v>2</v>"), std::string::npos) << other;  // numbers stay
  for (const auto& e : testpkg::read_zip(result)) EXPECT_NE(e.name, "xl/calcChain.xml");
  EXPECT_EQ(testpkg::read_part(result, "[Content_Types].xml").find("calcChain"), std::string::npos);
  EXPECT_EQ(testpkg::read_part(result, "xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);

  const auto sheets = read_back(result);
  if (!sheets.empty()) {
    const auto& s = sheets.at("S");
    EXPECT_EQ(at(s, "B2"), "［姓名］x");
    EXPECT_EQ(at(s, "C2"), "［姓名］");
    EXPECT_EQ(at(s, "D2"), "［姓名］x!");
    EXPECT_EQ(at(s, "B3"), "［姓名］y");
    EXPECT_EQ(at(s, "B4"), "［姓名］z");
    EXPECT_EQ(at(sheets.at("T"), "A1"), "［姓名］x");
  }
}

TEST(ShiftFormula, MovesRelativeReferencesOnly) {
  const struct {
    std::string formula;
    long rows, cols;
    std::string moved;
  } cases[] = {
      {"A1+$B$2+C$3+$D4", 2, 1, "B3+$B$2+D$3+$D6"},
      {"SUM(A1:B2)*LOG10(A1)", 1, 0, "SUM(A2:B3)*LOG10(A2)"},
      {"\"A1\"&'My A1'!A1&Sheet2!B1", 1, 1, "\"A1\"&'My A1'!B2&Sheet2!C2"},
      {"SUM(A:A)+SUM(1:1)+Table1[[#This Row],[A1]]", 1, 1, "SUM(B:B)+SUM(2:2)+Table1[[#This Row],[A1]]"},
      {"A1+1.5E+3", 0, -1, "#REF!+1.5E+3"},
      {"TRUE+XFD1", 0, 1, "TRUE+#REF!"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(deid::shift_formula(c.formula, c.rows, c.cols), c.moved) << c.formula;
}

TEST(RenameSheets, FollowsQuotedAndUnquotedReferencesOnly) {
  const std::map<std::string, std::string> renamed{{"王小明", "［姓名］"}, {"It's", "X"}};
  const struct {
    std::string formula, renamed;
  } cases[] = {
      {"'王小明'!B1+1", "'［姓名］'!B1+1"},
      {"王小明!B1+SUM(王小明!A1:A3)", "'［姓名］'!B1+SUM('［姓名］'!A1:A3)"},
      {"'It''s'!A1", "'X'!A1"},
      {"\"王小明!\"&王小明", "\"王小明!\"&王小明"},  // text, and a name that is no sheet reference
      {"[1]王小明!A1+Table1[王小明]", "[1]王小明!A1+Table1[王小明]"},  // another book; a table column
      {"'王小明二'!A1+王小明二!A1", "'王小明二'!A1+王小明二!A1"},
  };
  for (const auto& c : cases) EXPECT_EQ(deid::rename_sheets(c.formula, renamed), c.renamed) << c.formula;
}

// Every place of a workbook beside its cells: a sheet named after a client is renamed
// and every reference to it follows (cell formulas, defined names, hyperlinks, data
// validations), so every formula still computes; headers and footers, validation lists,
// comments and their authors, and the properties lose the name.
TEST_F(XlsxTest, PlacesBesideTheCellsAreMaskedAndRenamedSheetsKeepTheirFormulasWorking) {
  Book book(std::vector<testxl::Sheet>{testxl::Sheet("名冊", row(1, {inline_str("A1", "備註"), formula("B1", "'王小明'!A1+1", "42")}) +
                               row(2, {formula("A2", "王小明!A1*2", "82"), formula("B2", "SUM(Client)", "41")})),
             testxl::Sheet("王小明", row(1, {number("A1", "41"), inline_str("B1", "個案")}))});
  std::vector<testpkg::Entry> entries = testxl::xlsx_entries(book);
  const auto splice = [&](const std::string& name, const std::string& before, const std::string& text) {
    for (testpkg::Entry& e : entries)
      if (e.name == name) e.data.insert(e.data.rfind(before), text);
  };
  splice("xl/workbook.xml", "</workbook>",
         "<definedNames><definedName name=\"Client\">'王小明'!$A$1</definedName>"
         "<definedName name=\"Note\">\"王小明的備註\"</definedName></definedNames>");
  splice("xl/worksheets/sheet1.xml", "</worksheet>",
         "<dataValidations count=\"1\"><dataValidation type=\"list\" sqref=\"A1\" prompt=\"請填王小明\">"
         "<formula1>\"王小明,李大華\"</formula1></dataValidation></dataValidations>"
         "<headerFooter><oddHeader>&amp;C王小明</oddHeader><oddFooter>&amp;L王小明 0912345678</oddFooter></headerFooter>");
  const std::string S_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  entries.push_back({"xl/comments1.xml", "<?xml version=\"1.0\"?><comments xmlns=\"" + S_NS +
                                             "\"><authors><author>王小明</author></authors><commentList><comment ref=\"A1\" "
                                             "authorId=\"0\"><text><r><t>請</t></r><r><rPr><b/></rPr><t>王小明</t></r>"
                                             "</text></comment></commentList></comments>"});
  for (testpkg::Entry& e : entries)
    if (e.name == "[Content_Types].xml")
      e.data.insert(e.data.rfind("</Types>"), "<Override PartName=\"/xl/comments1.xml\" ContentType=\"application/"
                                              "vnd.openxmlformats-officedocument.spreadsheetml.comments+xml\"/>");
  entries.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                     "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "relationships\"><Relationship Id=\"rIdC\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                     "2006/relationships/comments\" Target=\"../comments1.xml\"/></Relationships>"});
  const fs::path src = in / "a.xlsx";
  testpkg::write_zip(src, entries);
  const std::string text = deid::to_utf8(deid::read_xlsx_text(src));
  for (const char* place : {"請填王小明", "\"王小明,李大華\"", "&C王小明", "'王小明'!$A$1", "請王小明"})
    EXPECT_NE(text.find(place), std::string::npos) << place << " in\n" << text;

  run.options.configured_terms_only = true;
  const fs::path got = deid::mask_xlsx(src, "a.xlsx", pairs({{U"王小明", U"［姓名］"}}), run);
  for (const auto& e : testpkg::read_zip(got)) EXPECT_EQ(e.data.find("王小明"), std::string::npos) << e.name << ": " << e.data;
  const std::string wb = testpkg::read_part(got, "xl/workbook.xml");
  EXPECT_NE(wb.find("name=\"［姓名］\""), std::string::npos) << wb;
  EXPECT_NE(wb.find("<definedName name=\"Client\">'［姓名］'!$A$1</definedName>"), std::string::npos) << wb;
  const std::string sheet = testpkg::read_part(got, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<f>'［姓名］'!A1+1</f>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<f>'［姓名］'!A1*2</f>"), std::string::npos) << sheet;
  const std::string comments = testpkg::read_part(got, "xl/comments1.xml");
  EXPECT_NE(comments.find("<r><t>請</t></r><r><rPr><b/></rPr><t>［姓名］</t></r>"), std::string::npos) << comments;

  const auto sheets = read_back(got);
  if (sheets.empty()) return;
  ASSERT_TRUE(sheets.contains("［姓名］"));
  const auto& s = sheets.at("名冊");
  EXPECT_EQ(at(s, "B1"), "42");
  EXPECT_EQ(at(s, "A2"), "82");
  EXPECT_EQ(at(s, "B2"), "41");
}

// ---------------------------------------------------------------- bad input

TEST_F(XlsxTest, BadInputFailsWithAClearMessageAndNoOutput) {
  const fs::path not_zip = in / "a.xlsx";
  spit(not_zip, "姓名,電話\n王小明,0912345678\n");
  const fs::path docx = in / "b.xlsx";
  testpkg::write_docx(docx, "<w:p><w:r><w:t>王小明</w:t></w:r></w:p>");
  const fs::path encrypted = in / "c.xlsx";
  spit(encrypted, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
  Book broken_book{{{"S", row(1, {inline_str("A1", "王小明")})}}};
  auto entries = testxl::xlsx_entries(broken_book);
  for (auto& e : entries)
    if (e.name == "xl/worksheets/sheet1.xml") e.data = e.data.substr(0, e.data.size() - 20);
  const fs::path broken = in / "d.xlsx";
  testpkg::write_zip(broken, entries);
  Book missing{{{"S", row(1, {inline_str("A1", "王小明")})}}};
  auto missing_entries = testxl::xlsx_entries(missing);
  std::erase_if(missing_entries, [](const auto& e) { return e.name == "xl/worksheets/sheet1.xml"; });
  const fs::path no_sheet = in / "e.xlsx";
  testpkg::write_zip(no_sheet, missing_entries);

  const struct {
    fs::path file;
    std::string message;
  } cases[] = {
      {not_zip, "不是 zip 格式"},
      {docx, "這不是 Excel 活頁簿"},
      {encrypted, "加密"},
      {broken, "XML 格式錯誤"},
      {no_sheet, "xl/worksheets/sheet1.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(S(c.file.filename()));
    for (int scan = 0; scan < 2; ++scan) {
      try {
        if (scan) {
          deid::read_xlsx_text(c.file);
        } else {
          deid::mask_xlsx(c.file, S(c.file.filename()), {}, run);
        }
        ADD_FAILURE() << "no error";
      } catch (const deid::Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
    }
  }
  EXPECT_TRUE(outdir_entries().empty());
}

}  // namespace
