// What the segmenter's model tests share: where this build's data lies, a scratch folder
// per test, and a complete model small enough to check by hand.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "core/segmenter/jieba.h"

namespace deid::test {

namespace fs = std::filesystem;

inline const fs::path PACKED = fs::path(DEID_JIEBA_PACKED_DIR) / jieba::PACKED_NAME;
inline const fs::path SOURCE = DEID_JIEBA_SOURCE;
inline const fs::path TABLE = DEID_OPENCC_TS;

inline std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void write(const fs::path& p, const std::string& s) {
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

// A valid model, before finish(): the words 中, 人 and 中国, the HMM states (B, nr),
// (E, nr) and (S, n), and 國 folding to 国.
inline jieba::Model small_model() {
  jieba::Model m;
  m.tags = {"x", "m", "eng", "n", "nr"};
  // Node 0 the root, 1 中 and 2 人 under it, 3 国 under 中.
  m.chr = {0, U'中', U'人', U'国'};
  m.child = {1, 3, 4, 4, 4};
  m.cost = {-5.0, -1.0, -2.0, -0.5};
  m.tag = {0, 3, 3, 3};
  m.word = {0, 1, 1, 1};
  m.unknown_cost = -5.0;
  m.state_pos = {'B', 'E', 'S'};
  m.state_tag = {4, 4, 3};
  m.start = {-0.5, -3.14e100, -1.5};
  // B -> E; E -> B, E -> S; S leads nowhere.
  m.trans_begin = {0, 1, 3, 3};
  m.trans_to = {1, 0, 2};
  m.trans_p = {-0.1, -0.6, -0.7};
  m.cs_char = {U'王'};
  m.cs_begin = {0, 2};
  m.cs_state = {0, 2};
  m.em_char = {U'王', U'陳'};
  m.em_begin = {0, 2, 3};
  m.em_state = {0, 1, 0};
  m.em_p = {-2.0, -4.0, -3.0};
  m.fold_from = {U'國'};
  m.fold_to = {U'国'};
  return m;
}

}  // namespace deid::test
