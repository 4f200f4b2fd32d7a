// Reading jieba's raw files: a small folder written by hand must give exactly the model
// that jieba's own reading of it implies, and a folder with a file missing or broken
// must fail the load with an exception.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/segmenter/jieba.h"
#include "tests/core/segmenter/model_files.h"

namespace deid::jieba {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::SOURCE;
using test::TABLE;
using test::write;

using RawFolder = ScratchDir;

TEST_F(RawFolder, ReadsAsJiebaDoes) {
  if (!fs::exists(TABLE)) GTEST_SKIP() << "OpenCC's data is not installed";
  // A word given twice keeps its last line, but both count toward the total (200); a
  // word of frequency 0 is only a prefix. CR LF, blank lines and spaces around a line
  // are stripped.
  write(dir_ / "dict.txt", "中国 100 ns\n中 0 n\n\n人 50 n\r\n  中国 30 nz\n人民 20 n");
  write(dir_ / "posseg/prob_start.py",
        "P={('S', 'n'): -1.5,  # a comment\n"
        " ('B', 'nr'): -0.5,\n"
        " ('E', 'nr'): -3.14e+100,\n"
        "}\n");
  write(dir_ / "posseg/prob_trans.py",
        "P={('B', 'nr'): {('E', 'nr'): -0.1},\n"
        " ('E', 'nr'): {('S', 'n'): -0.7, ('B', 'nr'): -0.6},\n"
        " ('S', 'n'): {}}\n");
  write(dir_ / "posseg/prob_emit.py",
        "from __future__ import unicode_literals\n\n"
        "P={('B', 'nr'): {'\\u738b': -2.0, '陳': -3.0},\n"
        " ('S', 'n'): {'\\u738b': -9.5, \"\\U0001F600\": -1e-3},\n"
        " ('E', 'nr'): {'\\u738b': -4.0}}\n");
  // A character given twice keeps its last row; a row's states are sorted, once each.
  write(dir_ / "posseg/char_state_tab.py",
        "P={'\\u738b': (('S', 'n'), ('B', 'nr')),\n"
        " '陳': (('S', 'n'), ('B', 'nr'), ('S', 'n')),\n"
        " '\\u738b': (('E', 'nr'), ('B', 'nr'),)}\n");

  const Model m = load_raw(dir_, TABLE);
  // "x", then the tags load_raw needs, then those of dict.txt in line order, then the HMM's.
  EXPECT_EQ(m.tags, (std::vector<std::string>{"x", "m", "eng", "ns", "n", "nz", "nr"}));
  // Breadth first: the root, 中 and 人, then 国 under 中 and 民 under 人.
  EXPECT_EQ(m.chr, (std::vector<char32_t>{0, U'中', U'人', U'国', U'民'}));
  EXPECT_EQ(m.child, (std::vector<std::uint32_t>{1, 3, 4, 5, 5, 5}));
  EXPECT_EQ(m.word, (std::vector<std::uint8_t>{0, 0, 1, 1, 1}));
  EXPECT_EQ(m.tag, (std::vector<std::uint16_t>{0, 4, 4, 5, 4}));
  const double total = std::log(200.0);
  EXPECT_EQ(m.cost, (std::vector<double>{std::log(1.0) - total, std::log(1.0) - total, std::log(50.0) - total,
                                         std::log(30.0) - total, std::log(20.0) - total}));
  EXPECT_EQ(m.unknown_cost, std::log(1.0) - total);

  // States in tuple order: (B, nr), (E, nr), (S, n).
  EXPECT_EQ(m.state_pos, (std::vector<char>{'B', 'E', 'S'}));
  EXPECT_EQ(m.state_tag, (std::vector<std::uint16_t>{6, 6, 4}));
  EXPECT_EQ(m.start, (std::vector<double>{-0.5, -3.14e100, -1.5}));
  EXPECT_EQ(m.trans_begin, (std::vector<std::uint32_t>{0, 1, 3, 3}));
  EXPECT_EQ(m.trans_to, (std::vector<std::uint16_t>{1, 0, 2}));
  EXPECT_EQ(m.trans_p, (std::vector<double>{-0.1, -0.6, -0.7}));
  EXPECT_EQ(m.em_char, (std::vector<char32_t>{U'王', U'陳', U'😀'}));
  EXPECT_EQ(m.em_begin, (std::vector<std::uint32_t>{0, 3, 4, 5}));
  EXPECT_EQ(m.em_state, (std::vector<std::uint16_t>{0, 1, 2, 0, 2}));
  EXPECT_EQ(m.em_p, (std::vector<double>{-2.0, -4.0, -9.5, -3.0, -1e-3}));
  EXPECT_EQ(m.cs_char, (std::vector<char32_t>{U'王', U'陳'}));
  EXPECT_EQ(m.cs_begin, (std::vector<std::uint32_t>{0, 2, 4}));
  EXPECT_EQ(m.cs_state, (std::vector<std::uint16_t>{0, 1, 0, 2}));
  EXPECT_FALSE(m.fold_from.empty());
}

// Raw folders with one file missing or broken.
struct RawCase {
  const char* name;
  const char* file;     // relative to the copied jieba folder
  const char* content;  // nullptr: remove the file
};

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

class ModelRawBroken : public ScratchDir, public testing::WithParamInterface<RawCase> {};

TEST_P(ModelRawBroken, FailsToLoad) {
  if (!fs::exists(SOURCE / "dict.txt")) GTEST_SKIP() << "python3-jieba is not installed";
  // A small but complete raw folder: a short dictionary, jieba's own HMM tables.
  write(dir_ / "dict.txt", "中国 100 ns\n人 50 n\n");
  fs::create_directories(dir_ / "posseg");
  for (const char* f : {"prob_start.py", "prob_trans.py", "prob_emit.py", "char_state_tab.py"})
    fs::copy_file(SOURCE / "posseg" / f, dir_ / "posseg" / f);
  fs::copy_file(TABLE, dir_ / "TSCharacters.ocd2");
  ASSERT_NO_THROW(load_dir(dir_));  // the intact folder loads

  const RawCase& c = GetParam();
  if (c.content) {
    write(dir_ / c.file, c.content);
  } else {
    fs::remove(dir_ / c.file);
  }
  EXPECT_THROW(load_dir(dir_), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(
    Raw, ModelRawBroken,
    testing::Values(RawCase{"NoDictionary", "dict.txt", nullptr},
                    RawCase{"DictionaryLineWithoutTag", "dict.txt", "中国 100\n"},
                    RawCase{"DictionaryBadFrequency", "dict.txt", "中国 many ns\n"},
                    RawCase{"DictionaryBadUtf8", "dict.txt", "\xe4\xb8 100 ns\n"},
                    RawCase{"DictionaryAllZero", "dict.txt", "中国 0 ns\n人 0 n\n"},
                    RawCase{"NoStartTable", "posseg/prob_start.py", nullptr},
                    RawCase{"StartTableEmpty", "posseg/prob_start.py", "P={}\n"},
                    RawCase{"StateLetterNotBMES", "posseg/prob_start.py", "P={('X', 'n'): -1.0}\n"},
                    RawCase{"TransitionTableCut", "posseg/prob_trans.py", "P={('B', 'a'): {('E', 'a'): -0.5"},
                    RawCase{"EmissionToUnknownState", "posseg/prob_emit.py", "P={('Q', 'zz'): {}}"},
                    RawCase{"EmissionOfTwoCharacters", "posseg/prob_emit.py", "P={('B', 'a'): {'ab': -1.0}}"},
                    RawCase{"StateTableNotALiteral", "posseg/char_state_tab.py", "import os\n"},
                    RawCase{"CharacterTableBroken", "TSCharacters.ocd2", "not a dictionary"}),
    [](const testing::TestParamInfo<RawCase>& info) { return info.param.name; });

}  // namespace
}  // namespace deid::jieba
