// deid::segment against jieba itself: every sentence of the golden fixture (made once by
// tools/segmenter/make_golden.py with jieba.posseg.cut on the folded text) must come out
// with the same words and tags, as spans of the original Traditional text.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "core/segmenter.h"
#include "tests/core/segmenter/utf8.h"

namespace deid {
namespace {

using test::u32;
using test::u8;

struct GoldenLine {
  std::u32string text;
  std::string expected;  // "LEN/TAG LEN/TAG ..."
};

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char e = s[++i];
    out += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
  }
  return out;
}

std::vector<GoldenLine> read_golden() {
  std::ifstream in(DEID_SEGMENTER_FIXTURES "/golden.tsv", std::ios::binary);
  std::vector<GoldenLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    const auto t1 = line.find('\t');
    const auto t2 = line.find('\t', t1 + 1);
    lines.push_back({u32(unescape(line.substr(0, t1))), line.substr(t1 + 1, t2 - t1 - 1)});
  }
  return lines;
}

std::string describe(const std::vector<TaggedWord>& words) {
  std::string s;
  for (const auto& w : words) s += (s.empty() ? "" : " ") + std::to_string(w.end - w.begin) + "/" + w.tag;
  return s;
}

std::string show(std::u32string_view text, const std::vector<TaggedWord>& words) {
  std::string s;
  for (const auto& w : words) s += u8(text.substr(w.begin, w.end - w.begin)) + "/" + w.tag + " ";
  return s;
}

TEST(SegmenterGolden, EverySentenceMatchesJieba) {
  const auto golden = read_golden();
  ASSERT_GE(golden.size(), 2000u) << "fixture missing or short";
  std::size_t differ = 0;
  for (const auto& g : golden) {
    const auto words = segment(g.text);
    if (describe(words) != g.expected) {
      ++differ;
      ADD_FAILURE() << "text: " << u8(g.text) << "\n  ours:  " << describe(words) << "\n  jieba: " << g.expected
                    << "\n  words: " << show(g.text, words);
    }
  }
  EXPECT_EQ(differ, 0u) << "of " << golden.size();
}

// The shape every caller relies on: in order, no gaps, spans of the text passed in.
TEST(SegmenterSpans, CoverTheOriginalTextWithoutGaps) {
  for (const auto& g : read_golden()) {
    const auto words = segment(g.text);
    std::size_t at = 0;
    for (const auto& w : words) {
      ASSERT_EQ(w.begin, at) << u8(g.text);
      ASSERT_LT(w.begin, w.end) << u8(g.text);
      ASSERT_FALSE(w.tag.empty());
      at = w.end;
    }
    ASSERT_EQ(at, g.text.size()) << u8(g.text);
  }
}

struct Case {
  const char* text;
  const char* words;  // "word/tag ..." as spans of `text`
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.text; }

class SegmenterCases : public testing::TestWithParam<Case> {};

TEST_P(SegmenterCases, WordsAndTags) {
  const std::u32string text = u32(GetParam().text);
  EXPECT_EQ(show(text, segment(text)), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Behaviour, SegmenterCases,
    testing::Values(
        // Traditional text is folded before cutting, and reported in its own characters.
        Case{"個案王小明與母親會談", "個案/n 王小明/nr 與/p 母親/n 會談/v "},
        Case{"陳美玲", "陳/nr 美玲/nr "},
        Case{"轉介人:導師王小明", "轉介/v 人/n :/x 導師/n 王小明/nr "},
        // Without folding 陳 is unknown to the dictionary; the simplified form is the same.
        Case{"陈美玲", "陈/nr 美玲/nr "},
        // Between blocks: CR LF stays one word, other white space and symbols one each.
        Case{"第一行\r\n第二行", "第一行/m \r\n/x 第二行/m "},
        // A lone Latin letter is looked up as a word and, unknown, tagged "x".
        Case{"a  b", "a/x  /x  /x b/x "},
        // Characters past the Basic Plane keep their own single position.
        Case{"表情符號😀𠀋", "表情符號/n 😀/x 𠀋/x "},
        // Latin and numbers inside a run of unknown characters.
        Case{"ABC", "ABC/eng "}, Case{"3.14", "3.14/m "}, Case{"+#&_", "+#&_/x "},
        // U+9FD5 is the last character of jieba's Han range; U+9FD6 falls outside it.
        Case{"\u9FD5\u9FD6了", "\u9FD5/x \u9FD6/x 了/ul "},
        // Dictionary words may mix Latin and Han.
        Case{"T卹衫A", "T卹衫/n A/x "}, Case{"", ""}),
    [](const testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(SegmenterThreads, ConcurrentCallsAgreeWithSerialOnes) {
  const auto golden = read_golden();
  std::vector<std::string> serial;
  for (const auto& g : golden) serial.push_back(describe(segment(g.text)));
  std::vector<std::string> mismatches(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < golden.size(); i += 2)
        if (describe(segment(golden[i].text)) != serial[i]) mismatches[t] += u8(golden[i].text) + "\n";
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& m : mismatches) EXPECT_EQ(m, "");
}

}  // namespace
}  // namespace deid
