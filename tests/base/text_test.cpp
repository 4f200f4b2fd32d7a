#include <gtest/gtest.h>

#include "base/error.h"
#include "base/text.h"

using namespace deid;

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
  EXPECT_EQ(normalize_newlines(U"a\r\r\nb"), U"a\n\nb");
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
  EXPECT_EQ(find_all(U"王王王王王", U"王王"), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(replace_all(U"aXaXa", U"a", U""), U"XX");
  EXPECT_TRUE(find_all(U"abc", U"").empty());
}

// \s, \w and \d follow Unicode: the ideographic space is white space, Chinese
// characters are word characters, fullwidth digits are digits.
