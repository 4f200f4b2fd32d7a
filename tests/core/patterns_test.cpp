// The ID, phone and e-mail patterns, through the masking and scan functions that use them.
#include <gtest/gtest.h>

#include "core/normal_text.h"
#include "core/pii.h"
#include "core/plan.h"
#include "core/scan.h"
#include "base/text.h"
#include "options_guard.h"

using namespace deid;

class Patterns : public OptionsTest {};

struct MaskCase {
  std::u32string in, out;
};

TEST_F(Patterns, NumbersInEveryFormPeopleTypeAreMasked) {
  const MaskCase cases[] = {
      {U"身分證A123456789", U"身分證［身分證］"},
      {U"a123456789", U"［身分證］"},
      {U"身分證字號：Ｖ１８３５９４７２６。", U"身分證字號：［身分證］。"},  // fullwidth
      {U"ID A 123 456 789 ok", U"ID ［身分證］ ok"},                          // wide-spaced
      {U"D 256441328", U"［身分證］"},
      {U"A-123456789", U"［身分證］"},
      {U"A12345\u200b6789", U"［身分證］"},  // a zero-width space inside
      {U"A123\u00ad456789", U"［身分證］"},  // a soft hyphen inside
      {U"居留證F942624940", U"居留證［身分證］"},  // resident certificate, 2021 form
      {U"居留證號AB12345678", U"居留證號［身分證］"},  // old form after its label
      {U"統一證號AC01234567", U"統一證號［身分證］"},  // old form with a valid check digit
      {U"A323456789", U"A323456789"},  // second character must be 1, 2, 8 or 9
      {U"電話0912-345-678。", U"電話［電話］。"},
      {U"手機0912345678", U"手機［電話］"},
      {U"０９３９－６９２－２０６", U"［電話］"},
      {U"0912–345—678", U"［電話］"},  // en and em dashes
      {U"+886-936-760-354", U"［電話］"},
      {U"+886 9 1234 5678", U"［電話］"},
      {U"(+886)912345678", U"［電話］"},
      {U"(0975)975-676", U"［電話］"},
      {U"09-1234-5678", U"［電話］"},
      {U"0930.617.585", U"［電話］"},
      {U"0912‧345‧678。", U"［電話］。"},  // the middle dots of business cards
      {U"0912·345·678", U"［電話］"},
      {U"0912・345・678", U"［電話］"},
      {U"02.2712.3456", U"［電話］"},
      {U"02‧2712‧3456", U"［電話］"},
      {U"瓦旦·諾幹 3·2", U"瓦旦·諾幹 3·2"},  // a name's dot and a short score stay
      // After a phone label or under a phone column: a leading zero a spreadsheet dropped,
      // a local number without its area code, a country code without its plus.
      {U"手機：912345678", U"手機：［電話］"},
      {U"電話 2712-3456 分機 12", U"電話 ［電話］ 分機 12"},
      {U"Tel: 886-2-2712-3456", U"Tel: ［電話］"},
      {U"姓名,手機,電話\n甲,912345678,227123456\n", U"姓名,手機,電話\n甲,［電話］,［電話］\n"},
      {U"撥打 886912345678 找她", U"撥打 ［電話］ 找她"},
      {U"電話02-2072-4\n081，謝謝", U"電話［電話］，謝謝"},
      {U"手機：0912-345\n-678\n", U"手機：［電話］\n"},  // wrapped before its hyphen  // a wrapped number is read whole, not by its label
      {U"(02)2345-6789", U"［電話］"},
      {U"（02）2345-6789", U"［電話］"},
      {U"02-2345-6789", U"［電話］"},
      {U"02 2345 6789", U"［電話］"},
      {U"0223456789", U"［電話］"},
      {U"037-123456", U"［電話］"},
      {U"(049)2345678", U"［電話］"},
      {U"+886-3-985-9647", U"［電話］"},
      {U"07-1234567分機12", U"［電話］分機12"},
      {U"並提供電子郵件abc.lin@gmail.com以便寄送相關資料。", U"並提供電子郵件［Email］以便寄送相關資料。"},
      {U"信箱lin_w+x＠mail.example.com.tw謝謝", U"信箱［Email］謝謝"},  // fullwidth at sign
      {U"寄到user@例子.台灣即可", U"寄到［Email］即可"},               // internationalised domain
      // A blank a picture's reading put after a dot of the domain.
      {U"信箱 bob@yahoo. com.tw 或 amy@gmail. com 皆可", U"信箱 ［Email］ 或 ［Email］ 皆可"},
      // Text glued from two runs or fields of a document.
      {U"wxm@example.comA123456789{x}", U"［Email］［身分證］{x}"},
      {U"wxm@example.comwxm@example.com", U"［Email］［Email］"},
      {U"example.com0912-345-678", U"example.com［電話］"},
      // Two items whose edges the patterns could share: the first group of the second
      // number read as the last of a number that starts inside the first; a phone number
      // whose last group an e-mail address's local part takes.
      {U"0987–089–436　089-723636", U"［電話］　［電話］"},
      {U"02 9397 1064.nguyen1989@dsw.gov.tw", U"［電話］［Email］"},
      // A mobile ending in 886 before a landline: 886 is its last group, not a country code.
      {U"0912-835-886-(02)4369-6370", U"［電話］-［電話］"},
      {U"手機０９１２－８３５－８８６ (02)43696370。", U"手機［電話］ ［電話］。"},
      // A whole number ending its line: the start of the next line is no part of it.
      {U"他電話+886 9 0294 8194\n15:06 來電", U"他電話［電話］\n15:06 來電"},
      // An old resident certificate wrapped after either letter.
      {U"聯絡方式為AC\n01234567，謝謝", U"聯絡方式為［身分證］，謝謝"},
      {U"聯絡方式為A\nC01234567，謝謝", U"聯絡方式為［身分證］，謝謝"},
  };
  for (const MaskCase& c : cases) EXPECT_EQ(replace_text(c.in, {}, run), c.out) << to_utf8(c.in);
}

TEST_F(Patterns, NumbersInsideOtherNumbersAndPublicLinesStay) {
  const std::u32string kept[] = {
      U"訂單編號TW212345678901",      U"案號CS2023456789012",      U"發票號碼AB-12345678",
      U"發票AB12345678",              U"追蹤號碼8209123456789",    U"請撥0800-013-999或113、1925",
      U"日期2024-03-05 1430",         U"110-09-12345678",          U"會員E1234567890",
      U"血壓130/80mmHg，白血球8.5",  U"ICD-10 F32.1",             U"郵件@王小明 收到",
      U"新臺幣3,300元",               U"A123456789012",           U"XYA123456788",
      U"訂單編號PC235516721",         U"個案編號：CS202205538",    U"單號AB0912345678",
      U"日期05.12.2023、2023.05.12",   U"版本02.12.345",            U"比數3‧2、12·30",
      U"電話費：1200000元",           U"手機 3 支、電話 12 通",    U"電話：0800-000-123",
      U"寄到 bob@home. 然後再說",
      U"金額,件數\n912345678,2\n",
  };
  for (const std::u32string& t : kept) EXPECT_EQ(replace_text(t, {}, run), t) << to_utf8(t);
}

TEST_F(Patterns, OnlyTheHitsOriginalCharactersChange) {
  // Fullwidth punctuation and blanks outside a hit are written back as they were.
  const std::u32string in = U"（宅）　（02）2345－6789，手機：０９１２　３４５　６７８。";
  EXPECT_EQ(replace_text(in, {}, run), U"（宅）　［電話］，手機：［電話］。");
}

TEST_F(Patterns, BlockStyleCountsTheOriginalCharacters) {
  run.options.style = MaskStyle::block;
  EXPECT_EQ(replace_text(U"身分證A123456789", {}, run), U"身分證██████████");
  EXPECT_EQ(replace_text(U"A 123 456 789", {}, run), U"█████████████");
}

TEST_F(Patterns, SwitchedOffCategoriesStay) {
  run.options.categories = {deid::Category::phone};
  EXPECT_EQ(replace_text(U"A123456789 0912345678 a@b.co", {}, run), U"A123456789 ［電話］ a@b.co");
}

TEST(PatternScan, ReportsEachHitAsWrittenInTextOrder) {
  const auto items = scan_text(U"電話：０９１２－３４５－６７８，ID A 123 456 789，mail＠x.org");
  std::vector<std::pair<std::u32string, deid::Category>> got;
  for (const ScanItem& i : items) got.emplace_back(i.term, i.category);
  const std::vector<std::pair<std::u32string, deid::Category>> want = {
      {U"０９１２－３４５－６７８", deid::Category::phone}, {U"A 123 456 789", deid::Category::national_id}, {U"mail＠x.org", deid::Category::email}};
  EXPECT_EQ(got, want);
}

TEST(PatternScan, AnEmailHoldingAPhoneIsOneEmail) {
  const auto items = scan_text(U"0912345678@gmail.com");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].category, deid::Category::email);
}

TEST(IdCheckDigit, KnownNumbers) {
  EXPECT_TRUE(valid_id_check_digit(U"A123456789"));
  EXPECT_TRUE(valid_id_check_digit(U"f942624940"));
  EXPECT_TRUE(valid_id_check_digit(U"AC01234567"));
  EXPECT_FALSE(valid_id_check_digit(U"A123456788"));
  EXPECT_FALSE(valid_id_check_digit(U"AB12345678"));
  EXPECT_FALSE(valid_id_check_digit(U"A12345678"));
}

TEST(NormalView, FoldsLeavesOutAndMapsBack) {
  const std::u32string in = U"Ａ\u200b１－\u00ad２\uf9f4\u2f29";  // fullwidth, zero-width, dash, soft hyphen, U+F9F4, U+2F29
  const NormalText v(in);
  EXPECT_EQ(v.text(), U"A1-2林小");
  EXPECT_EQ(v.original({0, 4}).begin, 0u);
  EXPECT_EQ(v.original({0, 4}).end, 6u);  // the characters left out inside belong to the span
  EXPECT_EQ(v.original({1, 2}).begin, 2u);  // the one at its edge does not
  EXPECT_EQ(v.original({4, 6}).begin, 6u);
  EXPECT_EQ(v.original({4, 6}).end, 8u);
}

TEST(NormalView, JoinsAWrappedLineOfRunningTextOnly) {
  struct Case {
    std::u32string in, view;
  };
  const Case cases[] = {
      // A long line of prose wrapped between two Han characters: joined.
      {U"案主表示近來與家人關係緊張，目前暫住在臺北市大安\n區和平東路二段100號", U"案主表示近來與家人關係緊張,目前暫住在臺北市大安區和平東路二段100號"},
      {U"案主表示近來與家人關係緊張，目前暫住在臺北市大安\r\n區和平東路", U"案主表示近來與家人關係緊張,目前暫住在臺北市大安區和平東路"},
      // Short form lines, a blank line, punctuation at the break, a table row: kept.
      {U"姓名：王小明\n電話：0912345678", U"姓名:王小明\n電話:0912345678"},
      {U"案主表示近來與家人關係緊張，目前暫住在臺北市大安\n\n區和平東路", U"案主表示近來與家人關係緊張,目前暫住在臺北市大安\n\n區和平東路"},
      {U"案主表示近來與家人關係緊張，目前暫住在臺北市大安。\n區和平東路", U"案主表示近來與家人關係緊張,目前暫住在臺北市大安。\n區和平東路"},
      {U"王小明,A123456789,臺北市大安區和平東路\n陳美月,B223456789", U"王小明,A123456789,臺北市大安區和平東路\n陳美月,B223456789"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalText(c.in).text(), c.view) << to_utf8(c.in);
}

TEST(NormalView, FoldKeyIsTheSameForEverySpelling) {
  EXPECT_EQ(fold_key(U"\uf9f4\u200b\u2f29明"), fold_key(U"林小明"));
  EXPECT_EQ(fold_key(U"Ａ１２３"), U"A123");
}

// Random texts full of the characters the view folds, leaves out or joins: every hit maps
// back inside the text, masking keeps everything outside its hits, and with every
// category off nothing changes.
TEST(NormalView, RandomTextsMapBackInsideTheText) {
  const std::u32string alphabet = U"0123456789０１２３４５６７８９AaBF-－–— \u3000\u200b\u00ad\n\r@＠.王小明路號樓之臺北市區,(（)）+886";
  std::uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 2000; ++round) {
    std::u32string text;
    const std::size_t len = next() % 60;
    for (std::size_t i = 0; i < len; ++i) text += alphabet[next() % alphabet.size()];
    for (const PiiHit& h : find_pii(text, {deid::Category::national_id, deid::Category::phone, deid::Category::email})) {
      ASSERT_LE(h.span.begin, h.span.end);
      ASSERT_LE(h.span.end, text.size());
    }
    deid::Run run;
    const std::u32string masked = replace_text(text, {}, run);
    if (find_pii(text, run.options.categories).empty()) EXPECT_EQ(masked, text);
    run.options.categories.clear();
    EXPECT_EQ(replace_text(text, {}, run), text);
    (void)scan_text(text);
  }
}
