// The terms list and the scan report.
#include <gtest/gtest.h>

#include "core/scan.h"
#include "core/terms.h"
#include "base/text.h"
#include "options_guard.h"

using namespace deid;

// A line without '=' masks with ［已遮蔽］, and 王小明 also gives 小明 with the same replacement, while 歐陽小明
// and 王a明 give only themselves. The first line for a term wins, so 王小明=乙 and 小明=丙 are dropped. A
// line splits at its first '=', and both sides are stripped of U+3000 and a leading BOM. Empty
// lines, # lines and lines with nothing before '=' give no pair.
TEST(Terms, LinesBecomePairs) {
  struct Case {
    std::u32string text;
    Terms pairs;
  };
  const Case cases[] = {
      {U"王小明", {{U"王小明", U"［已遮蔽］"}, {U"小明", U"［已遮蔽］"}}},
      {U"歐陽小明=甲", {{U"歐陽小明", U"甲"}}},
      {U"=甲\n  # 王小明\n\n", {}},
      {U"王小明=甲\n王小明=乙\n小明=丙", {{U"王小明", U"甲"}, {U"小明", U"甲"}}},
      {U" 李 大 = x = y ", {{U"李 大", U"x = y"}}},
      {U"張三=\r\nA123\rB", {{U"張三", U""}, {U"A123", U"［已遮蔽］"}, {U"B", U"［已遮蔽］"}}},
      {U"\uFEFF王小明=甲", {{U"王小明", U"甲"}, {U"小明", U"甲"}}},
      {U"\u3000王小明\u3000=\u3000甲", {{U"王小明", U"甲"}, {U"小明", U"甲"}}},
      {U"王a明", {{U"王a明", U"［已遮蔽］"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_terms(c.text), c.pairs) << to_utf8(c.text);
}

// The default content has six lines yet yields no pairs.
TEST(Terms, DefaultContentYieldsNothing) {
  EXPECT_TRUE(parse_terms(DEFAULT_TERMS).empty());
  EXPECT_EQ(split_lines(DEFAULT_TERMS).size(), 6u);
}

class Scan : public OptionsTest {};

// Items come grouped by category, not by position: the address is listed before the ID although it
// comes later in the text, and the repeated phone number is listed once.
TEST_F(Scan, ReportsByCategoryInOrderWithoutRepeats) {
  const auto report = scan_text(
      U"個案王小明，身分證字號：A123456789，住文化路99號。"
      U"(手)0912345678 再寫一次 0912345678；Email：a@b.tw");
  const std::vector<ScanItem> expected = {
      {U"王小明", deid::Category::name},     {U"文化路99號", deid::Category::address}, {U"A123456789", deid::Category::national_id},
      {U"0912345678", deid::Category::phone}, {U"a@b.tw", deid::Category::email},
  };
  EXPECT_EQ(report, expected);
}

TEST_F(Scan, IgnoresTheCategorySwitchesAndOptions) {
  run.options.categories = {};
  run.options.style = MaskStyle::code;
  const auto report = scan_text(U"A123456789");
  EXPECT_EQ(report, (std::vector<ScanItem>{{U"A123456789", deid::Category::national_id}}));
  EXPECT_TRUE(scan_text(U"").empty());
}

TEST_F(Scan, ANumberFoundByTwoRowsIsReportedOnce) {
  // two landline rows match "02 23456789"; the bracketed form is another term
  const auto report = scan_text(U"電話 02 23456789 與 (02)2345-6789，再打 02 23456789");
  // Repeats are judged on the exact text, so the bracketed spelling of the same number is a second
  // item.
  EXPECT_EQ(report, (std::vector<ScanItem>{{U"02 23456789", deid::Category::phone}, {U"(02)2345-6789", deid::Category::phone}}));
}
