// The packed model file: a model must come back from it exactly as it was saved, and a
// file that is damaged, truncated or not ours must fail the load with an exception
// (which segment() turns into "no words") instead of reading out of bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include "core/segmenter/jieba.h"
#include "tests/core/segmenter/model_files.h"

namespace deid::jieba {
namespace {

namespace fs = std::filesystem;
using test::PACKED;
using test::read;
using test::ScratchDir;
using test::small_model;
using test::write;

using PackedFile = ScratchDir;

TEST_F(PackedFile, GivesBackWhatWasSaved) {
  Model saved = small_model();
  saved.finish();
  const fs::path file = dir_ / PACKED_NAME;
  save_packed(saved, file);
  EXPECT_FALSE(fs::exists(dir_ / (std::string(PACKED_NAME) + ".tmp")));
  EXPECT_EQ(read(file).substr(0, 8), "DEIDJB02");

  const Model m = load_packed(file);
  EXPECT_EQ(m.tags, saved.tags);
  EXPECT_EQ(m.chr, saved.chr);
  EXPECT_EQ(m.child, saved.child);
  EXPECT_EQ(m.cost, saved.cost);
  EXPECT_EQ(m.tag, saved.tag);
  EXPECT_EQ(m.word, saved.word);
  EXPECT_EQ(m.unknown_cost, saved.unknown_cost);
  EXPECT_EQ(m.state_pos, saved.state_pos);
  EXPECT_EQ(m.state_tag, saved.state_tag);
  EXPECT_EQ(m.start, saved.start);
  EXPECT_EQ(m.trans_begin, saved.trans_begin);
  EXPECT_EQ(m.trans_to, saved.trans_to);
  EXPECT_EQ(m.trans_p, saved.trans_p);
  EXPECT_EQ(m.cs_char, saved.cs_char);
  EXPECT_EQ(m.cs_begin, saved.cs_begin);
  EXPECT_EQ(m.cs_state, saved.cs_state);
  EXPECT_EQ(m.em_char, saved.em_char);
  EXPECT_EQ(m.em_begin, saved.em_begin);
  EXPECT_EQ(m.em_state, saved.em_state);
  EXPECT_EQ(m.em_p, saved.em_p);
  EXPECT_EQ(m.fold_from, saved.fold_from);
  EXPECT_EQ(m.fold_to, saved.fold_to);
  // Derived on load rather than stored.
  EXPECT_EQ(m.pred_from, saved.pred_from);
  EXPECT_EQ(m.root_index, saved.root_index);
}

// A loaded model's arrays point into the file mapped read-only: each lies aligned for its
// elements there, and a change to a copy of the model is made in the copy's own memory,
// never through the mapping (which would fault) and never seen by the loaded model.
TEST_F(PackedFile, ArraysAreAlignedViewsAndACopyChangesOnlyItself) {
  Model saved = small_model();
  saved.finish();
  saved.tags.push_back("abc");  // tag text of a length that leaves the next field unaligned
  const fs::path file = dir_ / PACKED_NAME;
  save_packed(saved, file);
  const Model loaded = load_packed(file);
  ASSERT_NE(loaded.storage, nullptr);
  const auto* base = static_cast<const char*>(loaded.storage.get());
  const auto in_file = [&](const auto& a) {
    const auto* p = reinterpret_cast<const char*>(a.data());
    return p >= base && p + a.size() * sizeof(a[0]) <= base + fs::file_size(file);
  };
  const auto aligned = [](const auto& a) { return reinterpret_cast<std::uintptr_t>(a.data()) % alignof(decltype(a[0])) == 0; };
  EXPECT_TRUE(in_file(loaded.cost) && aligned(loaded.cost));
  EXPECT_TRUE(in_file(loaded.child) && aligned(loaded.child));
  EXPECT_TRUE(in_file(loaded.chr) && aligned(loaded.chr));
  EXPECT_TRUE(in_file(loaded.start) && aligned(loaded.start));
  EXPECT_TRUE(in_file(loaded.trans_p) && aligned(loaded.trans_p));
  EXPECT_TRUE(in_file(loaded.em_p) && aligned(loaded.em_p));
  EXPECT_TRUE(in_file(loaded.fold_to) && aligned(loaded.fold_to));

  Model copy = loaded;
  copy.cost[1] = 42.0;
  copy.chr.push_back(U'人');
  EXPECT_FALSE(in_file(copy.cost));
  EXPECT_EQ(copy.cost[1], 42.0);
  EXPECT_EQ(loaded.cost, saved.cost);
  EXPECT_EQ(loaded.chr, saved.chr);
  EXPECT_EQ(copy.chr.size(), saved.chr.size() + 1);
  EXPECT_EQ(load_packed(file).cost, saved.cost);  // the file is as it was
}

TEST_F(PackedFile, SavingOverAnOlderFileReplacesIt) {
  const fs::path file = dir_ / PACKED_NAME;
  write(file, "an older file");
  Model m = small_model();
  m.tags.push_back("v");
  save_packed(m, file);
  EXPECT_EQ(load_packed(file).tags.back(), "v");
}

TEST_F(PackedFile, SavingIntoAMissingFolderThrows) {
  EXPECT_THROW(save_packed(small_model(), dir_ / "missing" / PACKED_NAME), std::runtime_error);
}

// Damage done to a copy of this build's packed file; each must make load_packed throw.
struct Damage {
  const char* name;
  std::function<std::string(std::string)> apply;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class ModelDamaged : public ScratchDir, public testing::WithParamInterface<Damage> {};

TEST_P(ModelDamaged, FailsToLoad) {
  const fs::path file = dir_ / PACKED_NAME;
  write(file, GetParam().apply(read(PACKED)));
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


// The record of files checked whole: a start that finds the file's identity there skips
// the whole-file checks, so any change to the file after it was recorded must still fail
// the load, and nothing damaged or freshly written may enter the record.
class CheckedRecord : public ScratchDir {
 protected:
  // A clock for which every file in the scratch folder has long settled.
  static std::int64_t later() { return static_cast<std::int64_t>(std::time(nullptr)) + 60; }
  fs::path saved_file() {
    Model m = small_model();
    m.finish();
    save_packed(m, file_);
    return file_;
  }
  std::size_t record_lines() {
    std::ifstream in(record_);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += !line.empty();
    return n;
  }
  void SetUp() override {
    ScratchDir::SetUp();
    file_ = dir_ / PACKED_NAME;
    record_ = dir_ / "cache" / "segmenter-checked";
  }
  fs::path file_, record_;
};

TEST_F(CheckedRecord, ARecordedFileLoadsAsSavedAndIsRecordedOnce) {
  Model saved = small_model();
  saved.finish();
  save_packed(saved, file_);
  for (int i = 0; i < 2; ++i) {
    const Model m = detail::load_packed_at(file_, record_, later());
    EXPECT_EQ(m.chr, saved.chr);
    EXPECT_EQ(m.cost, saved.cost);
    EXPECT_EQ(m.pred_from, saved.pred_from);  // derived either way
    EXPECT_EQ(m.root_index, saved.root_index);
    EXPECT_EQ(m.tag_eng, saved.tag_eng);
    EXPECT_EQ(record_lines(), 1U);
  }
}

struct Change {
  const char* name;
  std::function<void(const fs::path&)> apply;
};
void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }
class RecordedFileChanged : public CheckedRecord, public testing::WithParamInterface<Change> {};

TEST_P(RecordedFileChanged, FailsToLoad) {
  saved_file();
  (void)detail::load_packed_at(file_, record_, later());
  ASSERT_EQ(record_lines(), 1U);
  // Past the clock tick of the recorded times, as any later change is in practice.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  GetParam().apply(file_);
  EXPECT_THROW(detail::load_packed_at(file_, record_, later()), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(
    Packed, RecordedFileChanged,
    testing::Values(
        Change{"ByteFlippedInPlace",
               [](const fs::path& f) {
                 std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
                 io.seekg(static_cast<std::streamoff>(fs::file_size(f) / 2));
                 const char c = static_cast<char>(io.get() ^ 0x40);
                 io.seekp(static_cast<std::streamoff>(fs::file_size(f) / 2));
                 io.put(c);
               }},
        Change{"ReplacedByADamagedCopy",
               [](const fs::path& f) {
                 std::string s = read(f);
                 s[s.size() / 2] ^= 0x40;
                 const fs::path tmp = f.string() + ".new";
                 write(tmp, s);
                 fs::rename(tmp, f);
               }},
        Change{"CutBeforeChecksum", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 4); }}),
    [](const testing::TestParamInfo<Change>& info) { return info.param.name; });

// A file younger than the clock's tick could change again without its times changing:
// it is checked whole, not recorded, so a change right after the load still fails.
TEST_F(CheckedRecord, AFreshFileIsNotRecorded) {
  saved_file();
  (void)load_packed(file_, record_);
  EXPECT_FALSE(fs::exists(record_));
  std::string s = read(file_);
  s[s.size() / 2] ^= 0x40;
  std::fstream(file_, std::ios::in | std::ios::out | std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
  EXPECT_THROW(load_packed(file_, record_), std::runtime_error);
}

TEST_F(CheckedRecord, ADamagedFileIsNeverRecorded) {
  std::string s = read(saved_file());
  s[s.size() / 2] ^= 0x40;
  write(file_, s);
  EXPECT_THROW(detail::load_packed_at(file_, record_, later()), std::runtime_error);
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(CheckedRecord, ARecordThatCannotBeWrittenOnlyCostsTheWholeCheck) {
  saved_file();
  write(dir_ / "cache", "a file where the folder would be");
  for (int i = 0; i < 2; ++i) EXPECT_NO_THROW(detail::load_packed_at(file_, record_, later()));
}

}  // namespace
}  // namespace deid::jieba
