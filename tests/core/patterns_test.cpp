// The ID, phone and e-mail patterns, through the masking and scan functions that use them.
#include <gtest/gtest.h>

#include "core/pii.h"
#include "core/plan.h"
#include "base/text.h"
#include "options_guard.h"

using namespace deid;

class Patterns : public OptionsTest {};

TEST_F(Patterns, MaskEachShapeWithItsLabel) {
  struct Case {
    std::u32string in, out;
  };
  const Case cases[] = {
      {U"身分證A123456789", U"身分證［身分證］"},
      {U"XYZA223456789012", U"XYZ［身分證］012"},  // ten characters inside a longer run
      {U"a123456789", U"［身分證］"},
      {U"A323456789", U"A323456789"},  // second character must be 1 or 2
      {U"電話0912-345-678。", U"電話［電話］。"},
      {U"(02)2345-6789", U"［電話］"},
      {U"02-2345-6789", U"［電話］"},
      {U"0223456789", U"［電話］"},
      {U"手機0912345678", U"手［電話］"},  // the optional prefix takes one character
      {U"(手)0912 345 678", U"［電話］"},
      {U"０９１２３４５６７８", U"０９１２３４５６７８"},  // wholly fullwidth: the literal digits are ASCII
      {U"09１２３４５６７８", U"［電話］"},              // \d takes fullwidth digits
      {U"聯絡ming.w+x@mail.example.tw謝謝", U"［Email］"},  // Han characters are word characters, on both sides
  };
  for (const Case& c : cases) EXPECT_EQ(replace_text(c.in, {}, run), c.out) << to_utf8(c.in);
}

TEST_F(Patterns, BlockStyleCountsTheMatch) {
  run.options.style = MaskStyle::block;
  EXPECT_EQ(replace_text(U"身分證A123456789", {}, run), U"身分證██████████");
}

TEST_F(Patterns, SwitchedOffCategoriesStay) {
  run.options.categories = {U"電話"};
  EXPECT_EQ(replace_text(U"A123456789 0912345678 a@b.co", {}, run), U"A123456789［電話］ a@b.co");  // the blank before 09 goes too
}

TEST(CleanPii, RemovesPhonePrefixesAndEdgeBlanks) {
  struct Case {
    std::u32string match, tag, out;
  };
  const Case cases[] = {
      {U"機0912345678", U"電話", U"0912345678"},
      {U"(手)0912 345 678", U"電話", U"0912 345 678"},
      {U"（宅）：_0912345678", U"電話", U"0912345678"},
      {U"(02)2345-6789", U"電話", U"(02)2345-6789"},  // a bracketed area code stays
      {U"_ A123456789 ", U"身分證", U"A123456789"},
      {U"\u3000A123456789", U"身分證", U"\u3000A123456789"},  // only "_" and " " are stripped here
  };
  for (const Case& c : cases) EXPECT_EQ(clean_pii(c.match, c.tag), c.out) << to_utf8(c.match);
}
