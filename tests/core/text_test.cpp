/*
 * Checks the engine's text basics: strict and lossy UTF-8 decoding, stripping of Unicode white
 * space, line-end normalization and NFC. It also checks non-overlapping find and replace, the
 * Unicode-aware regex wrapper, and an Aho–Corasick matcher measured against find_all.
 */
#include <gtest/gtest.h>

#include "engine/core/aho_corasick.h"
#include "engine/core/error.h"
#include "engine/core/regex.h"
#include "engine/core/text.h"

using namespace deid;

// Every byte run here is invalid. The lossy decoder drops only the bad bytes and keeps the valid
// characters around them, while the strict decoder throws Error on the same input.
TEST(Utf8, InvalidBytesAreDroppedAndValidTextKept) {
  struct Case {
    std::string bytes;
    std::u32string text;
  };
  const Case cases[] = {
      {"ab\xff" "c", U"abc"},
      {"\xe7\x8e\x8b\xe5\xb0", U"王"},           // a character cut short at the end
      {"\xe5\xb0" "A\xe6\x98\x8e", U"A明"},      // cut short before a valid one
      {"\xc0\xaf", U""},                         // an overlong form of "/"
      {"\xed\xa0\x80x", U"x"},                   // an encoded surrogate
      {"\xf4\x90\x80\x80y", U"y"},               // past U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(from_utf8_lossy(c.bytes), c.text) << c.bytes;
    EXPECT_THROW(from_utf8(c.bytes), Error) << c.bytes;
  }
  EXPECT_EQ(to_utf8(from_utf8("個案 😀")), "個案 😀");
}

TEST(Text, StripTakesUnicodeWhiteSpaceIncludingIdeographicSpace) {
  EXPECT_EQ(strip(U"\u3000 王小明\t\u00a0\n"), U"王小明");
  EXPECT_EQ(strip(U"\u3000\u3000"), U"");
  EXPECT_EQ(strip(U"_王_"), U"_王_");
}

TEST(Text, LineEndsAreReadAsLf) {
  EXPECT_EQ(normalize_newlines(U"a\r\nb\rc\nd"), U"a\nb\nc\nd");
  // A CR followed by CR LF counts as two line ends, which leaves an empty line between a and b.
  EXPECT_EQ(normalize_newlines(U"a\r\r\nb"), U"a\n\nb");
  // A final line end adds no empty last line, so a, b, c, "" and d make five lines, not six.
  const auto lines = split_lines(U"a\r\nb\rc\n\nd\n");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], U"");
  EXPECT_EQ(lines[4], U"d");
}

TEST(Text, NfcComposesDecomposedText) {
  EXPECT_EQ(nfc(U"e\u0301"), U"\u00e9");
  EXPECT_EQ(nfc_utf8("Cafe\xcc\x81.txt"), "Caf\xc3\xa9.txt");
}

TEST(Text, FindAllIsLeftToRightWithoutOverlaps) {
  // The search restarts after each hit, so 王王 in five 王 is found at 0 and 2, never at 1 or 3.
  EXPECT_EQ(find_all(U"王王王王王", U"王王"), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(replace_all(U"aXaXa", U"a", U""), U"XX");
  // An empty needle finds nothing, rather than matching at every position.
  EXPECT_TRUE(find_all(U"abc", U"").empty());
}

// \s, \w and \d follow Unicode: the ideographic space is white space, Chinese
// characters are word characters, fullwidth digits are digits.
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
  // a(b)? on abaab matches ab at 0, a at 2 and ab at 3.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].begin, 2u);
  // With group 1, the first match's b sits at 1, and the second match has no b, so its span is
  // empty.
  const auto groups = re.find_all(U"abaab", 1);
  EXPECT_EQ(groups[0].begin, 1u);
  EXPECT_EQ(groups[1].size(), 0u);  // group unset
  EXPECT_THROW(Regex(U"("), Error);
}

// One automaton pass must give, for each pattern, the same non-overlapping positions as find_all
// on that pattern alone, even where patterns overlap each other, such as 王小明 and 小明, and for the
// empty pattern.
TEST(AhoCorasick, AgreesWithRepeatedFind) {
  const std::vector<std::u32string> pats = {U"王小明", U"小明", U"明明", U"王", U""};
  const std::u32string text = U"王小明明明王小明王";
  const auto got = AhoCorasick(pats).non_overlapping(text);
  for (std::size_t i = 0; i < pats.size(); ++i) EXPECT_EQ(got[i], find_all(text, pats[i])) << to_utf8(pats[i]);
}
