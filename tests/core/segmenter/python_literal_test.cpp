// The reader of jieba's Python literal files, on literals written here: where it finds
// the value of P, how it reads strings and escapes, and how a dict of numbers is walked
// with trailing commas and comments. Anything that is not such a literal must throw.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/segmenter/python_literal.h"
#include "tests/core/segmenter/utf8.h"

namespace deid::jieba::detail {
namespace {

struct StringCase {
  const char* name;
  const char* file;
  std::optional<std::string> value;  // UTF-8; nullopt: reading the string must throw
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class LiteralString : public testing::TestWithParam<StringCase> {};

TEST_P(LiteralString, ReadsTheValueOfP) {
  const StringCase& c = GetParam();
  if (!c.value) {
    EXPECT_THROW(LiteralReader(c.file).str(), std::runtime_error);
    return;
  }
  LiteralReader r(c.file);
  EXPECT_EQ(test::u8(r.str()), *c.value);
  EXPECT_NO_THROW(r.end());
}

INSTANTIATE_TEST_SUITE_P(
    Python, LiteralString,
    testing::Values(
        StringCase{"Plain", "P = 'abc'", "abc"},
        StringCase{"DoubleQuotes", "P=\"it's\"", "it's"},
        StringCase{"Utf8", "P='中文'", "中文"},
        StringCase{"Escapes", R"(P='\u4e2d\U0001F600\x41\n\t\r\'\\')", "中😀A\n\t\r'\\"},
        StringCase{"NulEscape", R"(P='a\0b')", std::string("a\0b", 3)},
        // P counts only at the start of a line and only when '=' follows.
        StringCase{"PInsideALine", "XP = 'no'\nP = 'yes'", "yes"},
        StringCase{"LongerName", "PX = 'no'\nP = 'yes'", "yes"},
        StringCase{"AfterImport", "from __future__ import unicode_literals\n\nP='yes'\n", "yes"},
        StringCase{"CommentBeforeValue", "P = # the value\n  'yes'", "yes"},
        StringCase{"NoP", "Q = 'abc'", std::nullopt},
        StringCase{"NotAString", "P = abc", std::nullopt},
        StringCase{"Unterminated", "P = 'abc", std::nullopt},
        StringCase{"BackslashAtEnd", "P = 'abc\\", std::nullopt},
        StringCase{"ShortEscape", R"(P = '\u4e' # more text)", std::nullopt},
        StringCase{"EscapeCutByEnd", R"(P = '\u4)", std::nullopt},
        StringCase{"EscapeNotHex", R"(P = '\xzz')", std::nullopt},
        StringCase{"InvalidUtf8", "P = '\xe4\xb8'", std::nullopt}),
    [](const testing::TestParamInfo<StringCase>& info) { return info.param.name; });

// A dict of strings to numbers, walked the way the loaders walk jieba's tables.
using Pairs = std::vector<std::pair<std::string, double>>;

Pairs read_dict(const std::string& file) {
  LiteralReader r(file);
  Pairs out;
  r.expect('{');
  if (!r.accept('}')) {
    do {
      std::string key = test::u8(r.str());
      r.expect(':');
      out.emplace_back(std::move(key), r.num());
    } while (r.more('}'));
  }
  r.end();
  return out;
}

struct DictCase {
  const char* name;
  const char* file;
  std::optional<Pairs> value;  // nullopt: must throw
};

void PrintTo(const DictCase& c, std::ostream* os) { *os << c.name; }

class LiteralDict : public testing::TestWithParam<DictCase> {};

TEST_P(LiteralDict, ReadsItemsInOrder) {
  const DictCase& c = GetParam();
  if (c.value) {
    EXPECT_EQ(read_dict(c.file), *c.value);
  } else {
    EXPECT_THROW(read_dict(c.file), std::runtime_error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Python, LiteralDict,
    testing::Values(
        DictCase{"Empty", "P={}", Pairs{}},
        DictCase{"Numbers", "P = {'a': 1, 'b': -2.5e+3, 'c': -3.14e+100}",
                 Pairs{{"a", 1}, {"b", -2500}, {"c", -3.14e100}}},
        DictCase{"TrailingComma", "P={'a': 0.5,\n}\n", Pairs{{"a", 0.5}}},
        DictCase{"Comments", "P={'a': 1, # one\n # nothing here\n 'b': 2}  # done\n", Pairs{{"a", 1}, {"b", 2}}},
        DictCase{"CrLf", "P={'a': 1,\r\n 'b': 2}\r\n", Pairs{{"a", 1}, {"b", 2}}},
        DictCase{"MissingComma", "P={'a': 1 'b': 2}", std::nullopt},
        DictCase{"MissingNumber", "P={'a': }", std::nullopt},
        DictCase{"LoneComma", "P={,}", std::nullopt},
        DictCase{"Cut", "P={'a': 1", std::nullopt},
        DictCase{"TrailingText", "P={'a': 1} x", std::nullopt}),
    [](const testing::TestParamInfo<DictCase>& info) { return info.param.name; });

TEST(LiteralChar, IsExactlyOneCharacter) {
  EXPECT_EQ(LiteralReader("P='\\u738b'").single_char(), U'王');
  EXPECT_THROW(LiteralReader("P='ab'").single_char(), std::runtime_error);
  EXPECT_THROW(LiteralReader("P=''").single_char(), std::runtime_error);
}

}  // namespace
}  // namespace deid::jieba::detail
