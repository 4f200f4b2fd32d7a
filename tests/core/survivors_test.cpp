// The search that checks written outputs: what counts as an item left in a masked copy,
// and what does not (a false alarm fails a file that was masked well).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text.h"
#include "core/plan.h"
#include "core/survivors.h"

namespace {

using deid::ReplacementPair;
using deid::SurvivorSearch;
using deid::TextSource;

std::string found(const SurvivorSearch& s, std::u32string_view text, TextSource source = TextSource::text) {
  const std::optional<std::u32string> c = s.find(text, source);
  return c ? deid::to_utf8(*c) : "-";
}

SurvivorSearch search_for(std::vector<ReplacementPair> pairs, deid::Run& run) {
  return SurvivorSearch(deid::detail::plan_as_given(std::move(pairs)), run);
}

TEST(SurvivorSearch, FindsEveryItemInEverySpellingTheDetectorsRead) {
  deid::Run run;
  const SurvivorSearch s = search_for({{U"陳美玲", U"［姓名］"}, {U"A123456789", U"［身分證］"}, {U"王大明", U"甲"},
                                       {U"秘密計畫", U"［已遮蔽］"}},
                                      run);
  struct Case {
    std::u32string text;
    std::string category;
  };
  const Case cases[] = {
      {U"個案陳美玲今日到校", "姓名"},
      {U"陳 美　玲", "姓名"},             // spaced, ideographic space too
      {U"陳\u200b美\u00ad玲", "姓名"},     // invisible characters inside
      {U"陳\n美玲", "姓名"},                // split over a line
      {U"Ａ１２３４５６７８９", "身分證"},  // fullwidth
      {U"A 123 456 789", "身分證"},
      {U"王大明", "姓名"},                  // a free code stands for a person
      {U"秘密計畫", "自訂詞"},              // a terms-list line without a category
      {U"［姓名］今日到校，A12345678", "-"},
      {U"陳美", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(found(s, c.text), c.category) << deid::to_utf8(c.text);
}

TEST(SurvivorSearch, LooksOnlyForWhatTheRunDecidedToMask) {
  deid::Run run;
  run.options.categories = {deid::Category::name};  // phone numbers were left as they are
  const SurvivorSearch s = search_for({{U"0912345678", U"［電話］"}, {U"林志明", U"［姓名］"}}, run);
  EXPECT_EQ(found(s, U"電話 0912345678"), "-");
  EXPECT_EQ(found(s, U"林志明"), "姓名");
  // A name the checklist did not hold is in no plan: never a survivor.
  EXPECT_EQ(found(s, U"黃小華"), "-");
}

TEST(SurvivorSearch, FindsPatternHitsTheMaskingReplaced) {
  deid::Run run;
  const deid::Plan plan = deid::make_plan(U"", {}, run.options);
  (void)deid::replace_text(U"電話：0912-345-678，信箱 amy@example.com", plan, run);
  const SurvivorSearch s(plan, run);
  EXPECT_EQ(found(s, U"<tag>0912-345-678</tag>"), "電話");
  EXPECT_EQ(found(s, U"mailto:amy@example.com"), "Email");
  EXPECT_EQ(found(s, U"［電話］［Email］"), "-");
}

TEST(SurvivorSearch, AnItemInsideAReplacementIsNoSurvivor) {
  // A terms-list line "電話" masks the word; the phone label the patterns write holds it.
  deid::Run run;
  const SurvivorSearch s = search_for({{U"電話", U"［已遮蔽］"}, {U"子丑", U"［已遮蔽］"}}, run);
  EXPECT_EQ(found(s, U"［已遮蔽］：［電話］"), "-");
  EXPECT_EQ(found(s, U"Big5：【電話】"), "-");
  EXPECT_EQ(found(s, U"乙丑、丙寅"), "-");  // codes of the "code" style
  EXPECT_EQ(found(s, U"［電話］與電話"), "自訂詞");
}

TEST(SurvivorSearch, BytesOfUnknownMeaningCountOnlyItemsTooLongToOccurByChance) {
  deid::Run run;
  const SurvivorSearch s = search_for({{U"Amy", U"［姓名］"}, {U"志明", U"［姓名］"}, {U"陳美玲", U"［姓名］"},
                                       {U"0912345678", U"［電話］"}},
                                      run);
  struct Case {
    std::u32string text;
    TextSource source;
    std::string category;
  };
  const Case cases[] = {
      {U"Amy", TextSource::text, "姓名"},        {U"Amy", TextSource::utf8_bytes, "-"},
      {U"志明", TextSource::utf8_bytes, "姓名"},  {U"志明", TextSource::utf16_bytes, "-"},
      {U"陳美玲", TextSource::utf16_bytes, "姓名"}, {U"x0912345678", TextSource::utf16_bytes, "電話"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(found(s, c.text, c.source), c.category) << deid::to_utf8(c.text) << " " << static_cast<int>(c.source);
}

TEST(SurvivorSearch, OneCharacterIsNoItem) {
  deid::Run run;
  const SurvivorSearch s = search_for({{U"王", U"［已遮蔽］"}}, run);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(found(s, U"王"), "-");
}

}  // namespace
