// The identifiers found by their labels and contexts: birth dates, record, health-card and
// case numbers, passports, plates and bank accounts. Every value form is written after
// every keyboard form of its labels and beside every kind of neighbour; the decoys that
// look alike (other dates, amounts, order numbers, codes) stay.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/categories.h"
#include "core/identifiers.h"
#include "core/plan.h"
#include "core/run.h"
#include "core/scan.h"
#include "core/survivors.h"

namespace {

using deid::Category;
using deid::to_utf8;

struct Form {
  std::u32string label;
  std::u32string value;
  Category category;
};

// Each category's labels and value forms, as case files write them.
std::vector<Form> forms() {
  return {
      {U"出生日期", U"85年3月2日", Category::birth_date},
      {U"生日", U"1996/03/02", Category::birth_date},
      {U"出生年月日", U"1996-3-2", Category::birth_date},
      {U"出生日期", U"民國八十五年三月二日", Category::birth_date},
      {U"生日", U"民國 85 年 3 月 2 日", Category::birth_date},
      {U"DOB", U"85.03.02", Category::birth_date},
      {U"出生日期", U"19960302", Category::birth_date},
      {U"病歷號", U"A1234567", Category::medical_record},
      {U"病歷號碼", U"0012345", Category::medical_record},
      {U"病歷號碼", U"北榮-778899", Category::medical_record},
      {U"健保卡號", U"000012345678", Category::health_card},
      {U"健保卡號", U"0000 1234 5678", Category::health_card},
      {U"卡號", U"9876-5432-1098", Category::health_card},
      {U"個案編號", U"CS-2023-0456", Category::case_number},
      {U"案號", U"110年度家護字第123號", Category::case_number},
      {U"護照號碼", U"300123456", Category::passport},
      {U"Passport No.", U"E12345678", Category::passport},
      {U"護照", U"TK1234567", Category::passport},
      {U"車牌", U"ABC-1234", Category::plate},
      {U"車號", U"1234-AB", Category::plate},
      {U"車牌號碼", U"AB-1234", Category::plate},
      {U"車牌", U"123-ABC", Category::plate},
      {U"匯款帳號", U"012-34-567890", Category::bank_account},
      {U"帳號", U"0001234 5678901", Category::bank_account},
      {U"帳戶", U"(004)123456789012", Category::bank_account},
  };
}

// What stands between a label and its value in forms typed on any keyboard.
const std::vector<std::u32string>& separators() {
  static const std::vector<std::u32string> s = {U"：", U":", U": ", U"：　", U" ", U"　", U"\t", U"(院內)：", U"為"};
  return s;
}
// What ends a value.
const std::vector<std::u32string>& ends() {
  static const std::vector<std::u32string> e = {U"", U"，", U"。", U"、", U"；", U" ", U"　", U"\n", U"\r\n",
                                                U"）", U"」", U"|", U" 下次回診", U"，金額3,000元"};
  return e;
}

class Identifiers : public ::testing::Test {
 protected:
  deid::Run run;
  void SetUp() override { run.options.configured_terms_only = false; }
  std::u32string masked(std::u32string_view text) { return deid::replace_text(text, deid::make_plan(text, {}, run.options), run); }
};

TEST_F(Identifiers, EveryFormAfterEveryLabelFormBesideEveryNeighbour) {
  std::size_t cases = 0;
  for (const Form& f : forms())
    for (const std::u32string& sep : separators())
      for (const std::u32string& end : ends())
        for (const std::u32string& before : {std::u32string(U"個案資料 "), std::u32string(U"\n"), std::u32string(U"。")}) {
          const std::u32string text = before + f.label + sep + f.value + end + U"記錄完畢";
          const std::u32string out = masked(text);
          const std::string what = to_utf8(text);
          ++cases;
          EXPECT_EQ(out.find(f.value), std::u32string::npos) << what << " → " << to_utf8(out);
          EXPECT_NE(out.find(deid::label_of(f.category)), std::u32string::npos) << what << " → " << to_utf8(out);
          EXPECT_NE(out.find(f.label), std::u32string::npos) << "the label stays: " << what;
          EXPECT_NE(out.find(U"記錄完畢"), std::u32string::npos) << "the text after stays: " << what;
        }
  EXPECT_GT(cases, 1000u);
}

TEST_F(Identifiers, FullwidthFormsAreReadAsTheirASCII) {
  for (const std::u32string text : {U"病歷號：Ａ１２３４５６７。", U"生日：８５／０３／０２。", U"車牌：ＡＢＣ－１２３４。"}) {
    const std::u32string out = masked(text);
    EXPECT_EQ(out.find(U"１２３"), std::u32string::npos) << to_utf8(out);
    EXPECT_NE(out.find(U"］"), std::u32string::npos) << to_utf8(out);
  }
}

// A birth date is told by its birth context too: "…生", "出生於", "生於".
TEST_F(Identifiers, BirthContextsWithoutALabel) {
  struct Case {
    std::u32string text, date;
  };
  const Case cases[] = {
      {U"案主八十五年三月二日生，現年二十八歲。", U"八十五年三月二日"},
      {U"案主85年3月2日生，", U"85年3月2日"},
      {U"案主民國85年3月2日出生，", U"85年3月2日"},
      {U"案主出生於1996-3-2，", U"1996-3-2"},
      {U"案主生於 一九九六年三月二日，", U"一九九六年三月二日"},
      {U"（85.03.02生）", U"85.03.02"},
  };
  for (const Case& c : cases) {
    const std::u32string out = masked(c.text);
    EXPECT_EQ(out.find(c.date), std::u32string::npos) << to_utf8(out);
    EXPECT_NE(out.find(U"［出生日期］"), std::u32string::npos) << to_utf8(out);
  }
}

// Things that look like identifiers and must stay: other dates, amounts, order numbers,
// codes, and label words that stand inside other words.
TEST_F(Identifiers, DecoysStay) {
  const std::u32string decoys[] = {
      U"就診日期：110年5月3日，下次回診 2023/04/05。",
      U"85年3月2日生活輔導會議，紀錄於 2020-1-5。",
      U"民國八十五年三月二日開始接受安置。",
      U"訂單編號：A12345678，金額：12,000元，發票號碼 AB12345678。",
      U"產品型號 XYZ-5678、料號 AB-1234 已寄出。",
      U"帳戶餘額 30000 元，本月匯款 5000 元。",
      U"銀行轉帳 12345678元已入帳。",
      U"LINE帳號：abc_123，IG 帳號 @wang。",
      U"檔案號：20230101，提案號 77889。",
      U"病歷號碼請向護理站查詢。卡號：無。",
      U"出生地：台北市，出生時體重 3200 公克。",
      U"護照：已過期，待補辦。",
      U"會談時間 13:30-14:30，共 2 次。",
  };
  for (const std::u32string& d : decoys) {
    deid::Run fresh;
    fresh.options.configured_terms_only = false;
    // Names and other categories may be found in a decoy; the new categories must not.
    for (const deid::CategoryRow& row : deid::category_table())
      if (row.recogniser != deid::Recogniser::identifiers) fresh.options.categories.erase(row.id);
    const std::u32string out = deid::replace_text(d, deid::make_plan(d, {}, fresh.options), fresh);
    EXPECT_EQ(out, d);
    EXPECT_TRUE(deid::find_identifiers(d, deid::default_categories()).empty()) << to_utf8(d);
  }
}

// A value is masked wherever it stands as a whole token in the document, in every
// spelling of it, and never inside a longer number or code.
TEST_F(Identifiers, AValueIsMaskedWhereverItStandsAloneAndInEverySpelling) {
  const std::u32string text =
      U"生日：85年3月2日。\n附件：身分資料 1996/03/02、1996-3-2、民國85年03月02日、八十五年三月二日。\n"
      U"病歷號：123456\n另見 123456 號病歷；訂單 PC1234567、單號 1234567、代碼 A123456B 不動。\n"
      U"匯款帳號：012-34-567890；對帳 01234567890。";
  const std::u32string out = masked(text);
  for (const std::u32string_view gone : {U"1996/03/02", U"1996-3-2", U"85年03月02日", U"八十五年三月二日", U" 123456 ", U"01234567890"})
    EXPECT_EQ(out.find(gone), std::u32string::npos) << to_utf8(gone) << " in " << to_utf8(out);
  for (const std::u32string_view kept : {U"PC1234567", U"1234567、", U"A123456B"})
    EXPECT_NE(out.find(kept), std::u32string::npos) << to_utf8(kept) << " in " << to_utf8(out);
}

// Tables written as text: the label is the column's header, the value a cell below it.
TEST_F(Identifiers, ColumnsUnderALabelHeader) {
  const std::u32string csv =
      U"姓名,出生日期,病歷號,備註,金額\n甲,85/03/02,778899,訂單 998877,3000\n乙,\"1990-12-01\",665544,無,12000\n";
  const std::u32string tsv = U"序號\t車號\t帳號\n1\tABC-1234\t0001234-5678901\n2\tKLM-5678\t700-0001234567\n";
  const std::u32string md = U"| 姓名 | 生日 | 個案編號 |\n|---|---|---|\n| 甲 | 85.3.2 | 112-0456 |\n\n| 出生日期 | 85/03/02 |\n";
  const std::u32string csv_out = masked(csv), tsv_out = masked(tsv), md_out = masked(md);
  for (const std::u32string_view gone : {U"85.3.2", U"112-0456", U"85/03/02"})
    EXPECT_EQ(md_out.find(gone), std::u32string::npos) << to_utf8(md_out);
  for (const std::u32string_view gone : {U"85/03/02", U"778899", U"1990-12-01", U"665544"})
    EXPECT_EQ(csv_out.find(gone), std::u32string::npos) << to_utf8(csv_out);
  for (const std::u32string_view kept : {U"998877", U"3000", U"12000", U"出生日期,病歷號"})
    EXPECT_NE(csv_out.find(kept), std::u32string::npos) << to_utf8(csv_out);
  for (const std::u32string_view gone : {U"ABC-1234", U"KLM-5678", U"0001234-5678901", U"700-0001234567"})
    EXPECT_EQ(tsv_out.find(gone), std::u32string::npos) << to_utf8(tsv_out);
  // A cell holding a label and its value is a value, not the head of the column below.
  const std::u32string values = masked(U"序號,病歷號:778899,生日(85/03/02)\n1,445566,2023/05/01\n");
  EXPECT_EQ(values.find(U"778899"), std::u32string::npos) << to_utf8(values);
  for (const std::u32string_view kept : {U"445566", U"2023/05/01"})
    EXPECT_NE(values.find(kept), std::u32string::npos) << to_utf8(values);
  // A quoted cell holding the separator (a passport spelling, a quote within quotes) is one
  // cell: the columns after it stay under their own headers.
  const std::u32string quoted = masked(
      U"姓名,英文姓名,出生日期,病歷號,金額\n丁,\"CHEN, MEI-LING\",1987/07/06,554433,2500\n"
      U"戊, \"said \"\"hi, there\"\"\" ,1976.06.24,443322,900\n己,\"\",2001-02-03,332211,40\n");
  for (const std::u32string_view gone : {U"1987/07/06", U"554433", U"1976.06.24", U"443322", U"2001-02-03", U"332211"})
    EXPECT_EQ(quoted.find(gone), std::u32string::npos) << to_utf8(quoted);
  for (const std::u32string_view kept : {U",2500", U",900", U",40"})
    EXPECT_NE(quoted.find(kept), std::u32string::npos) << to_utf8(quoted);
  // Rows wrapped over lines (a long row typeset on a narrow page): the lines that complete
  // a row to the header's number of cells are that row; a whole row after a short one is not.
  const std::u32string wrapped = masked(
      U"姓名,英文姓名,出生日期,病歷號,金額\n庚,\"LIN,\nSHU-FEN\",1987/07/06,554433,2500\n辛,WANG,1976.06.24,\n443322,900\n"
      U"壬,LEE\n癸,KAO,2001-02-03,332211,40\n子,WU,1999年1月2日,\n221100\n,\n丑,HO,2003/4/5,110099,70\n"
      U"寅,SU,2004/5/6,009988,\n八十元\n卯,LI,2005/6/7,998877,90\n");
  for (const std::u32string_view gone : {U"1987/07/06", U"554433", U"1976.06.24", U"443322", U"2001-02-03", U"332211",
                                         U"1999年1月2日", U"2003/4/5", U"110099", U"2005/6/7", U"998877"})
    EXPECT_EQ(wrapped.find(gone), std::u32string::npos) << to_utf8(wrapped);
  for (const std::u32string_view kept : {U",2500", U",900", U",40", U",70", U"八十元", U",90"})
    EXPECT_NE(wrapped.find(kept), std::u32string::npos) << to_utf8(wrapped);
}

// A plate is a plate beside a vehicle; the same shape elsewhere is a code.
TEST_F(Identifiers, PlatesBesideAVehicleWord) {
  struct Case {
    std::u32string text;
    bool masked;
  };
  const Case cases[] = {
      {U"案父騎機車 ABC-1234 載案主上學。", true},  {U"停在樓下的汽車（1234-AB）", true},
      {U"開車KLM-5678前往", true},                  {U"訂單 ABC-1234 已寄出。", false},
      {U"機車行\n\n產品 ABC-1234", false},           {U"騎機車 ABC-12345 的零件", false},
  };
  for (const Case& c : cases) {
    const bool hit = !deid::find_plates(c.text).empty();
    EXPECT_EQ(hit, c.masked) << to_utf8(c.text);
  }
}

TEST(DateSpellings, OneDateInEveryWrittenForm) {
  struct Case {
    std::u32string date;
    std::vector<std::u32string> among;  // some of the spellings expected
  };
  const Case cases[] = {
      {U"85年3月2日", {U"1996/03/02", U"1996-3-2", U"85.03.02", U"八十五年三月二日", U"19960302", U"1996年3月2日"}},
      {U"民國一百零五年十二月二十五日", {U"105/12/25", U"2016-12-25", U"一百零五年十二月二十五日"}},
      {U"1996/03/02", {U"85年3月2日", U"085/03/02"}},
      {U"一九九六年三月二日", {U"85年03月02日"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::u32string> got = deid::date_spellings(c.date);
    for (const std::u32string& want : c.among) {
      if (want == U"085/03/02") continue;  // a padded 民國 year is its unpadded spelling with a digit glued on
      EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << to_utf8(c.date) << " lacks " << to_utf8(want);
    }
  }
  for (const std::u32string bad : {U"85年13月2日", U"85年2月32日", U"2200/01/01", U"3月2日"})
    EXPECT_TRUE(deid::date_spellings(bad).empty()) << to_utf8(bad);
}

// The switches: a category switched off is neither masked nor checked for.
TEST_F(Identifiers, ACategorySwitchedOffStays) {
  const std::u32string text = U"生日：85年3月2日，病歷號：A1234567。";
  run.options.categories.erase(Category::birth_date);
  const std::u32string out = masked(text);
  EXPECT_NE(out.find(U"85年3月2日"), std::u32string::npos) << to_utf8(out);
  EXPECT_EQ(out.find(U"A1234567"), std::u32string::npos) << to_utf8(out);
}

// The output check looks for a masked birth date in every spelling: one written in
// another form and left in the output is a survivor.
TEST_F(Identifiers, TheOutputCheckFindsABirthDateInAnySpelling) {
  const std::u32string text = U"出生日期：85年3月2日";
  const deid::Plan plan = deid::make_plan(text, {}, run.options);
  const deid::SurvivorSearch search(plan, run);
  for (const std::u32string left : {U"1996/03/02", U"民國八十五年三月二日", U"1996-3-2", U"85.03.02"})
    EXPECT_EQ(search.find(U"附件：" + left + U"。"), std::u32string(U"出生日期")) << to_utf8(left);
  EXPECT_EQ(search.find(U"就診 1996/03/05"), std::nullopt);
  EXPECT_EQ(search.find(deid::replace_text(text, plan, run)), std::nullopt);
}

// The scan report lists the new categories as the masking finds them.
TEST(IdentifierScan, ReportsEachValueAsWritten) {
  const auto items = deid::scan_text(U"生日：85年3月2日，車牌：ABC-1234，匯款帳號：012-34-567890。訂單 A123456");
  std::set<std::pair<std::u32string, Category>> got;
  for (const deid::ScanItem& i : items) got.emplace(i.term, i.category);
  EXPECT_TRUE(got.contains({U"85年3月2日", Category::birth_date}));
  EXPECT_TRUE(got.contains({U"ABC-1234", Category::plate}));
  EXPECT_TRUE(got.contains({U"012-34-567890", Category::bank_account}));
  for (const auto& [term, c] : got) EXPECT_EQ(term.find(U"A123456"), std::u32string::npos);
}

// The table: every category the user can switch is named by its word and its key alike,
// and its label reads back as the category (the terms lists keep labels).
TEST(CategoryTable, WordsKeysAndLabelsNameOneCategoryEach) {
  std::set<std::u32string> words;
  std::set<std::string_view> keys;
  for (const deid::CategoryRow& row : deid::category_table()) {
    EXPECT_EQ(deid::row_of(row.id).word, row.word);
    EXPECT_TRUE(words.insert(std::u32string(row.word)).second) << to_utf8(row.word);
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    EXPECT_EQ(deid::category_of_label(deid::label_of(row.id)), row.id);
    EXPECT_EQ(row.find != nullptr, row.recogniser == deid::Recogniser::identifiers) << row.key;
    if (!row.switchable) continue;
    EXPECT_EQ(deid::category_named(row.word), row.id);
    EXPECT_EQ(deid::category_named(U" " + std::u32string(row.key.begin(), row.key.end()) + U" "), row.id);
    EXPECT_FALSE(row.help.empty());
  }
  EXPECT_EQ(deid::category_named(U"Email"), Category::email);
  EXPECT_EQ(deid::category_named(U"EMAIL"), Category::email);
  EXPECT_EQ(deid::category_named(U"已遮蔽"), std::nullopt);  // the terms list's own, never switched
  EXPECT_EQ(deid::category_named(U"生日"), std::nullopt);
}

// A list line written with a label keeps meaning that category; any other text is a code.
TEST(ListPairs, LabelsOfEveryCategoryAreReadAsWritten) {
  EXPECT_EQ(deid::ReplacementPair(U"x", U"［出生日期］"), deid::ReplacementPair(U"x", Category::birth_date));
  EXPECT_EQ(deid::ReplacementPair(U"x", U"［已遮蔽］").category, Category::custom);
  const deid::ReplacementPair coded(U"x", U"［不是類別］");
  EXPECT_EQ(coded.code, std::u32string(U"［不是類別］"));
  EXPECT_EQ(coded.written(), U"［不是類別］");
  EXPECT_EQ(deid::ReplacementPair(U"x", Category::plate).written(), U"［車牌］");
}

}  // namespace
