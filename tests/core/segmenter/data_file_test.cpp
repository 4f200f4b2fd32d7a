// Strict UTF-8 decoding of jieba's and OpenCC's text: every well-formed sequence up to
// U+10FFFF decodes, and everything else (overlong forms, surrogates, cut or stray
// bytes) throws, so that a damaged word list never yields odd words.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/segmenter/data_file.h"

namespace deid::jieba::detail {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::optional<std::u32string> text;  // nullopt: must throw
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8Decode : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decode, DecodesOrThrows) {
  const Utf8Case& c = GetParam();
  if (c.text) {
    EXPECT_EQ(decode_utf8(c.bytes), *c.text);
  } else {
    EXPECT_THROW(decode_utf8(c.bytes), std::runtime_error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8Decode,
    testing::Values(Utf8Case{"Empty", "", U""},
                    Utf8Case{"OneToFourBytes", "a\xc3\xa9中😀", U"aé中😀"},
                    Utf8Case{"Nul", std::string("\0", 1), std::u32string(1, U'\0')},
                    Utf8Case{"LastCodePoint", "\xf4\x8f\xbf\xbf", U"\U0010FFFF"},
                    Utf8Case{"LastBeforeSurrogates", "\xed\x9f\xbf", U"\uD7FF"},
                    Utf8Case{"PastLastCodePoint", "\xf4\x90\x80\x80", std::nullopt},
                    Utf8Case{"Surrogate", "\xed\xa0\x80", std::nullopt},
                    Utf8Case{"OverlongTwoBytes", "\xc0\x80", std::nullopt},
                    Utf8Case{"OverlongThreeBytes", "\xe0\x9f\xbf", std::nullopt},
                    Utf8Case{"OverlongFourBytes", "\xf0\x8f\xbf\xbf", std::nullopt},
                    Utf8Case{"StrayContinuation", "a\x80", std::nullopt},
                    Utf8Case{"FiveByteLead", "\xf8\x88\x80\x80\x80", std::nullopt},
                    Utf8Case{"CutAtEnd", "中\xe4\xb8", std::nullopt},
                    Utf8Case{"CutBeforeAscii", "\xe4\xb8" "a", std::nullopt}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

}  // namespace
}  // namespace deid::jieba::detail
