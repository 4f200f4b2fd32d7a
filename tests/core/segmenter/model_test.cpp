// The model files: the packed file must hold exactly what the raw jieba data says, and
// anything damaged, truncated or missing must fail the load with an exception (which
// segment() turns into "no words") instead of reading out of bounds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

#include "engine/core/segmenter/jieba.h"
#include "tests/core/segmenter/utf8.h"

namespace deid::jieba {
namespace {

namespace fs = std::filesystem;

const fs::path kPacked = fs::path(DEID_JIEBA_PACKED_DIR) / kPackedName;
const fs::path kSource = DEID_JIEBA_SOURCE;
const fs::path kTable = DEID_OPENCC_TS;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}

class ScratchDir : public testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    dir_ = fs::temp_directory_path() / ("deid-seg-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST(ModelPacked, HoldsWhatTheRawDataSays) {
  if (!fs::exists(kSource / "dict.txt")) GTEST_SKIP() << "python3-jieba is not installed";
  const Model raw = load_raw(kSource, kTable);
  const Model packed = load_packed(kPacked);
  EXPECT_EQ(raw.tags, packed.tags);
  EXPECT_EQ(raw.chr, packed.chr);
  EXPECT_EQ(raw.child, packed.child);
  EXPECT_EQ(raw.cost, packed.cost);
  EXPECT_EQ(raw.tag, packed.tag);
  EXPECT_EQ(raw.word, packed.word);
  EXPECT_EQ(raw.unknown_cost, packed.unknown_cost);
  EXPECT_EQ(raw.start, packed.start);
  EXPECT_EQ(raw.trans_to, packed.trans_to);
  EXPECT_EQ(raw.trans_p, packed.trans_p);
  EXPECT_EQ(raw.cs_state, packed.cs_state);
  EXPECT_EQ(raw.em_p, packed.em_p);
  EXPECT_EQ(raw.fold_from, packed.fold_from);
  EXPECT_EQ(raw.fold_to, packed.fold_to);
  // The sizes that the data is known to have: 349,046 dictionary lines, 256 HMM states,
  // 4,105 Traditional characters that differ from their Simplified form.
  EXPECT_EQ(raw.start.size(), 256u);
  EXPECT_EQ(raw.fold_from.size(), 4105u);
  EXPECT_EQ(raw.tags[0], "x");
}

TEST(ModelFold, KeepsLengthAndFoldsOnlyTraditional) {
  const Model m = load_packed(kPacked);
  EXPECT_EQ(test::u8(fold(m, test::u32("個案陳美玲於臺北市，ABC１２３😀"))), "个案陈美玲于台北市，ABC１２３😀");
  EXPECT_EQ(test::u8(fold(m, test::u32("乾隆"))), "干隆");  // the first of OpenCC's readings
}

// Damage done to a copy of the packed file; each must make load_packed throw.
struct Damage {
  const char* name;
  std::function<std::string(std::string)> apply;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class ModelDamaged : public ScratchDir, public testing::WithParamInterface<Damage> {};

TEST_P(ModelDamaged, FailsToLoad) {
  const fs::path file = dir_ / kPackedName;
  write(file, GetParam().apply(read(kPacked)));
  EXPECT_THROW(load_packed(file), std::runtime_error);
  EXPECT_THROW(load_dir(dir_), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(
    Packed, ModelDamaged,
    testing::Values(
        Damage{"Empty", [](std::string) { return std::string(); }},
        Damage{"BadMagic", [](std::string s) { return s[0] = 'X', s; }},
        Damage{"CutInHeader", [](std::string s) { return s.substr(0, 12); }},
        Damage{"CutInTrie", [](std::string s) { return s.substr(0, s.size() / 3); }},
        Damage{"CutBeforeChecksum", [](std::string s) { return s.substr(0, s.size() - 4); }},
        Damage{"TrailingBytes", [](std::string s) { return s + "xx"; }},
        Damage{"FlippedByte", [](std::string s) { return s[s.size() / 2] ^= 0x40, s; }},
        // A count near 2^64 where the tag table's size stands.
        Damage{"HugeCount", [](std::string s) { return s.replace(12, 8, std::string(8, '\xff')), s; }}),
    [](const testing::TestParamInfo<Damage>& info) { return info.param.name; });

// Raw folders with one file missing or broken.
struct RawCase {
  const char* name;
  const char* file;     // relative to the copied jieba folder
  const char* content;  // nullptr: remove the file
};

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

class ModelRawBroken : public ScratchDir, public testing::WithParamInterface<RawCase> {};

TEST_P(ModelRawBroken, FailsToLoad) {
  if (!fs::exists(kSource / "dict.txt")) GTEST_SKIP() << "python3-jieba is not installed";
  // A small but complete raw folder: a short dictionary, jieba's own HMM tables.
  write(dir_ / "dict.txt", "中国 100 ns\n人 50 n\n");
  fs::create_directories(dir_ / "posseg");
  for (const char* f : {"prob_start.py", "prob_trans.py", "prob_emit.py", "char_state_tab.py"})
    fs::copy_file(kSource / "posseg" / f, dir_ / "posseg" / f);
  fs::copy_file(kTable, dir_ / "TSCharacters.ocd2");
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
                    RawCase{"NoStartTable", "posseg/prob_start.py", nullptr},
                    RawCase{"TransitionTableCut", "posseg/prob_trans.py", "P={('B', 'a'): {('E', 'a'): -0.5"},
                    RawCase{"EmissionToUnknownState", "posseg/prob_emit.py", "P={('Q', 'zz'): {}}"},
                    RawCase{"StateTableNotALiteral", "posseg/char_state_tab.py", "import os\n"},
                    RawCase{"CharacterTableBroken", "TSCharacters.ocd2", "not a dictionary"}),
    [](const testing::TestParamInfo<RawCase>& info) { return info.param.name; });

TEST_F(ScratchDir, EmptyFolderFailsToLoad) {
  // No packed file and no dict.txt (the character table would come from OpenCC's folder).
  EXPECT_THROW(load_dir(dir_), std::runtime_error);
}

}  // namespace
}  // namespace deid::jieba
