// A case register made by LibreOffice Calc (fixtures/case_book.fods, converted by
// fixtures/make_fixture.sh): two sheets with a header row, names, ID numbers, phones,
// addresses, ages, dates, formulas and a comment. Masking it changes the sheets, the
// shared strings and the workbook part only; every other part keeps its bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <set>

#include "../formats_fixture.h"
#include "../libreoffice.h"
#include "../ooxml_builder.h"
#include "formats/format_table.h"
#include "formats/xlsx.h"
#include "xlsx_book.h"

namespace {

const fs::path FIXTURE = fs::path(DEID_XLSX_FIXTURES) / "case_book.xlsx";

class XlsxFixtureTest : public FormatsTest {};

TEST_F(XlsxFixtureTest, MasksTheRegisterAndKeepsEverythingElse) {
  const fs::path src = in / U8("個案名冊.xlsx");
  fs::copy_file(FIXTURE, src);
  const std::string text = deid::to_utf8(deid::read_xlsx_text(src));
  EXPECT_NE(text.find("=A2&\"（\"&E2&\"歲）\""), std::string::npos) << text;
  EXPECT_NE(text.find("家長要求保密"), std::string::npos) << "the comments are read too";

  const fs::path result = deid::mask_xlsx(src, "個案名冊.xlsx", {}, run);

  // Parts that hold no personal data are copied as they were stored (the sheets whose
  // cells point at new shared strings, the workbook, whose calculation settings change,
  // and the comments, whose author is a person, aside); the others hold none any more.
  const std::set<std::string> changed{"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml",
                                      "xl/workbook.xml", "xl/comments1.xml"};
  const std::vector<std::string> pii{"王小明", "陳美玲", "林志強", "A123456789", "0912-345-678", "和平東路",
                                     "wang@example.com"};
  std::map<std::string, testpkg::StoredEntry> before;
  for (auto& e : testpkg::read_zip(src)) before[e.name] = std::move(e);
  std::set<std::string> names;
  for (const auto& e : testpkg::read_zip(result)) {
    names.insert(e.name);
    ASSERT_TRUE(before.contains(e.name)) << "new part " << e.name;
    const auto& b = before.at(e.name);
    const bool personal = std::any_of(pii.begin(), pii.end(), [&](const std::string& p) { return b.data.find(p) != std::string::npos; });
    if (personal || changed.contains(e.name)) {
      for (const std::string& gone : pii) EXPECT_EQ(e.data.find(gone), std::string::npos) << gone << " in " << e.name;
      continue;
    }
    EXPECT_EQ(e.data, b.data) << e.name;
    EXPECT_EQ(e.crc, b.crc) << e.name;
    EXPECT_EQ(e.comp_size, b.comp_size) << e.name;
  }
  EXPECT_EQ(names.size(), before.size());
  EXPECT_NE(testpkg::read_part(result, "xl/comments1.xml").find("<author>［姓名］</author>"), std::string::npos);

  const auto sheets = testxl::read_back(result, tmp);
  if (!sheets) GTEST_SKIP() << "soffice not found";
  const auto& reg = sheets->at("個案名冊");
  const auto& notes = sheets->at("會談紀錄");
  using testxl::at;
  EXPECT_EQ(at(reg, "A1"), "個案姓名");
  for (const char* cell : {"A2", "A3", "A4"}) EXPECT_EQ(at(reg, cell), "［姓名］") << cell;
  EXPECT_EQ(at(reg, "A5"), "［姓名］");  // 合計, below a name header: the column rule is blunt
  EXPECT_EQ(at(reg, "B2"), "［身分證］");
  EXPECT_EQ(at(reg, "C2"), "［電話］");
  EXPECT_EQ(at(reg, "C3"), "［電話］");
  EXPECT_EQ(at(reg, "D2"), "［地址］");
  EXPECT_EQ(at(reg, "E2"), "15");
  EXPECT_EQ(at(reg, "F2"), "［出生日期］");  // a date cell under 生日: the birth date goes
  EXPECT_EQ(at(reg, "G2"), "按時到校");
  EXPECT_EQ(at(reg, "H2"), "［姓名］（15歲）");  // computed again from the masked name
  EXPECT_EQ(at(reg, "E5"), "45");
  EXPECT_EQ(at(notes, "A2"), "2024-01-15");
  const std::string note = at(notes, "B2") + at(notes, "B3");
  for (const char* gone : {"王小明", "小明", "陳美玲", "0912-345-678", "wang@example.com"})
    EXPECT_EQ(note.find(gone), std::string::npos) << gone << " in " << note;
  EXPECT_NE(note.find("會談五十分鐘"), std::string::npos) << note;
}

}  // namespace
