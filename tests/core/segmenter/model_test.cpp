// The model as a whole: the packed file must hold exactly what the raw jieba data says,
// and Model::finish, which every load ends in, must refuse any array that could send
// the tagger out of bounds, even one that arrives in a packed file with a valid checksum.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "core/segmenter/jieba.h"
#include "tests/core/segmenter/model_files.h"

namespace deid::jieba {
namespace {

namespace fs = std::filesystem;
using test::PACKED;
using test::ScratchDir;
using test::small_model;
using test::SOURCE;
using test::TABLE;

TEST(ModelPacked, HoldsWhatTheRawDataSays) {
  if (!fs::exists(SOURCE / "dict.txt")) GTEST_SKIP() << "python3-jieba is not installed";
  const Model raw = load_raw(SOURCE, TABLE);
  const Model packed = load_packed(PACKED);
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

TEST(ModelFinish, DerivesPredecessorsAndTheRootIndex) {
  Model m = small_model();
  m.finish();
  // Transitions B->E, E->B and E->S grouped by target: B's from E, E's from B, S's from E.
  EXPECT_EQ(m.pred_begin, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(m.pred_from, (std::vector<std::uint16_t>{1, 0, 1}));
  EXPECT_EQ(m.pred_p, (std::vector<double>{-0.6, -0.1, -0.7}));
  EXPECT_EQ(m.tag_m, 1);
  EXPECT_EQ(m.tag_eng, 2);
  ASSERT_EQ(m.root_index.size(), 0x10000u);
  EXPECT_EQ(m.root_index[U'中'], 1u);
  EXPECT_EQ(m.root_index[U'人'], 2u);
  EXPECT_EQ(m.root_index[U'国'], 0u);  // a node, but not a child of the root
}

// One fault done to the small model; finish() must throw on each.
struct Fault {
  const char* name;
  std::function<void(Model&)> apply;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class ModelFinishRefuses : public ScratchDir, public testing::WithParamInterface<Fault> {};

TEST_P(ModelFinishRefuses, TheFaultyModel) {
  Model m = small_model();
  GetParam().apply(m);
  EXPECT_THROW(Model(m).finish(), std::runtime_error);
  // The packed file's checksum covers whatever it was saved with, so only finish()
  // stands between such a file and the tagger.
  const fs::path file = dir_ / PACKED_NAME;
  save_packed(m, file);
  EXPECT_THROW(load_packed(file), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(
    Small, ModelFinishRefuses,
    testing::Values(
        Fault{"FirstTagNotX", [](Model& m) { m.tags[0] = "n"; }},
        Fault{"NoEngTag", [](Model& m) { m.tags[2] = "en"; }},
        Fault{"TrieArraysOfOtherSizes", [](Model& m) { m.cost.pop_back(); }},
        Fault{"ChildNumberedBeforeParent", [](Model& m) { m.child[1] = 1; }},
        Fault{"ChildrenPastTheLastNode", [](Model& m) { m.child[3] = 5; }},
        Fault{"ChildrenUnsorted", [](Model& m) { std::swap(m.chr[1], m.chr[2]); }},
        Fault{"WordTagUnknown", [](Model& m) { m.tag[3] = 5; }},
        Fault{"DictionaryTotalZero",
              [](Model& m) { m.unknown_cost = -std::numeric_limits<double>::infinity(); }},
        Fault{"NoStates",
              [](Model& m) {
                m.state_pos.clear(), m.state_tag.clear(), m.start.clear();
                m.trans_begin = {0}, m.trans_to.clear(), m.trans_p.clear();
                m.cs_state.clear(), m.cs_begin = {0, 0};
                m.em_state.clear(), m.em_p.clear(), m.em_begin = {0, 0, 0};
              }},
        Fault{"StateLetterNotBMES", [](Model& m) { m.state_pos[2] = 'Q'; }},
        Fault{"StatesOutOfOrder", [](Model& m) { std::swap(m.state_pos[0], m.state_pos[1]); }},
        Fault{"StateTagUnknown", [](Model& m) { m.state_tag[0] = 9; }},
        Fault{"TransitionToNoState", [](Model& m) { m.trans_to[0] = 3; }},
        Fault{"TransitionsEndEarly", [](Model& m) { m.trans_begin.back() = 2; }},
        Fault{"CharacterStateUnknown", [](Model& m) { m.cs_state[1] = 3; }},
        Fault{"CharacterStatesPastTheEnd", [](Model& m) { m.cs_begin = {0, 3}; }},
        Fault{"EmissionStatesUnsorted", [](Model& m) { m.em_state = {1, 0, 0}; }},
        Fault{"EmissionWithoutProbability", [](Model& m) { m.em_p.pop_back(); }},
        Fault{"EmissionCharactersUnsorted", [](Model& m) { std::swap(m.em_char[0], m.em_char[1]); }},
        Fault{"FoldTableUnsorted", [](Model& m) { m.fold_from = {U'國', U'人'}, m.fold_to = {U'国', U'人'}; }},
        Fault{"FoldTableOfOtherSizes", [](Model& m) { m.fold_to.push_back(U'x'); }}),
    [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

TEST_F(ScratchDir, EmptyFolderFailsToLoad) {
  // No packed file and no dict.txt (the character table would come from OpenCC's folder).
  EXPECT_THROW(load_dir(dir_), std::runtime_error);
}

}  // namespace
}  // namespace deid::jieba
