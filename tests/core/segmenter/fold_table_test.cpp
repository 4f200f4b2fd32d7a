// Folding Traditional to Simplified: folding keeps every position and changes only the
// characters OpenCC's table maps one to one; a table that is not a readable OpenCC
// dictionary fails with an exception rather than leaving the model without folding.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/segmenter/fold_table.h"
#include "core/segmenter/jieba.h"
#include "tests/core/segmenter/model_files.h"
#include "tests/core/segmenter/utf8.h"

namespace deid::jieba {
namespace {

namespace fs = std::filesystem;
using test::PACKED;
using test::read;
using test::ScratchDir;
using test::TABLE;
using test::write;

TEST(ModelFold, KeepsLengthAndFoldsOnlyTraditional) {
  const Model m = load_packed(PACKED);
  EXPECT_EQ(test::u8(fold(m, test::u32("個案陳美玲於臺北市，ABC１２３😀"))), "个案陈美玲于台北市，ABC１２３😀");
  EXPECT_EQ(test::u8(fold(m, test::u32("乾隆"))), "干隆");  // the first of OpenCC's readings
}

TEST(ModelFold, WithoutATableLeavesTextAsItIs) {
  EXPECT_EQ(fold(Model{}, U"個案"), U"個案");
}

// OpenCC's table, cut or replaced; each must make load_fold_table throw.
struct BadTable {
  const char* name;
  std::function<std::string(std::string)> apply;
};

void PrintTo(const BadTable& b, std::ostream* os) { *os << b.name; }

class FoldTableBroken : public ScratchDir, public testing::WithParamInterface<BadTable> {};

TEST_P(FoldTableBroken, FailsToLoad) {
  if (!fs::exists(TABLE)) GTEST_SKIP() << "OpenCC's data is not installed";
  const fs::path file = dir_ / "TSCharacters.ocd2";
  write(file, GetParam().apply(read(TABLE)));
  Model m;
  EXPECT_THROW(detail::load_fold_table(file, m), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(
    OpenCC, FoldTableBroken,
    testing::Values(BadTable{"Empty", [](std::string) { return std::string(); }},
                    BadTable{"OtherHeader", [](std::string s) { return s[7] = 'X', s; }},
                    BadTable{"HeaderOnly", [](std::string s) { return s.substr(0, 19); }},
                    BadTable{"CutInHalf", [](std::string s) { return s.substr(0, s.size() / 2); }},
                    BadTable{"HeaderThenJunk", [](std::string s) { return s.substr(0, 19) + std::string(4096, 'j'); }}),
    [](const testing::TestParamInfo<BadTable>& info) { return info.param.name; });

}  // namespace
}  // namespace deid::jieba
