#include <gtest/gtest.h>

#include "base/error.h"
#include "base/text.h"
#include "core/aho_corasick.h"
#include "core/regex.h"

using namespace deid;

TEST(Regex, ClassesFollowUnicode) {
  struct Case {
    std::u32string pattern, text;
    bool matches;
  };
  const Case cases[] = {
      {U"^\\s$", U"\u3000", true},   {U"^\\s$", U"\u00a0", true},  {U"^\\s$", U"\u2028", true},
      {U"^\\s$", U"\u0085", true},   {U"^\\s$", U"\u200b", false}, {U"^\\s$", U"_", false},
      {U"^[\\s_]$", U"\u3000", true}, {U"^[\\s_]$", U"_", true},   {U"^[^\\s]$", U"\u3000", false},
      {U"^\\w$", U"王", true},        {U"^\\w$", U"_", true},       {U"^\\w$", U"，", false},
      {U"^\\w$", U"é", true},         {U"^\\d$", U"７", true},      {U"^\\d$", U"7", true},
      {U"^\\d$", U"七", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Regex(c.pattern).search(c.text), c.matches) << to_utf8(c.pattern) << " on U+" << std::hex << (unsigned)c.text[0];
}

TEST(Regex, FindAllGivesNonOverlappingMatchesAndGroups) {
  const Regex re(U"a(b)?");
  const auto all = re.find_all(U"abaab");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].begin, 2u);
  const auto groups = re.find_all(U"abaab", 1);
  EXPECT_EQ(groups[0].begin, 1u);
  EXPECT_EQ(groups[1].size(), 0u);  // group unset
  EXPECT_THROW(Regex(U"("), Error);
}

TEST(AhoCorasick, AgreesWithRepeatedFind) {
  const std::vector<std::u32string> pats = {U"王小明", U"小明", U"明明", U"王", U""};
  const std::u32string text = U"王小明明明王小明王";
  const auto got = AhoCorasick(pats).non_overlapping(text);
  for (std::size_t i = 0; i < pats.size(); ++i) EXPECT_EQ(got[i], find_all(text, pats[i])) << to_utf8(pats[i]);
}
