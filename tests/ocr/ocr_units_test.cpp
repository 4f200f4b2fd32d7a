// The rules of recognition that need no engine: merging pass texts, choosing passes,
// turning word data into box lines, reading box terms files, locating the trained data,
// and refusing images before they are decoded.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/error.h"
#include "base/text.h"
#include "ocr/boxes.h"
#include "ocr/image.h"
#include "ocr/recognize.h"
#include "ocr/setup.h"
#include "page_render.h"
#include "test_images.h"

namespace {

namespace fs = std::filesystem;
using deid::from_utf8;
using deid::to_utf8;

// Converts to UTF-8 so that comparisons and failure messages work on std::string, which prints the
// characters readably, rather than on std::u32string.
std::string S(const std::u32string& s) { return to_utf8(s); }

// A fresh temporary folder for one test, removed afterwards.
class TempDir {
 public:
  // mkdtemp replaces the trailing XXXXXX in the buffer it is given, so it needs the writable
  // data() of a local string. A failure throws, so no test goes on to write into the shared
  // temporary folder itself.
  TempDir() {
    std::string t = (fs::temp_directory_path() / "deid-ocr-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = t;
  }
  // Uses the error_code overload so that a folder which cannot be removed is ignored instead of
  // throwing from a destructor, which would terminate the test run.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // The ofstream is a temporary, so it is flushed and closed at the end of this statement. The
  // file is therefore complete on disk before its path is handed to the code under test.
  fs::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return path_ / name;
  }

 private:
  fs::path path_;
};

// Sets an environment variable for one scope and puts the old value back.
class EnvVar {
 public:
  // Saves the old value before overwriting it. A null value unsets the variable for the scope, and
  // the destructor restores the old value or unsets it again when there was none.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Keeps only the pointer, not a copy, so the name must outlive the object. Every caller passes a
  // string literal.
  const char* name_;
  // Empty when the variable was unset at construction, which tells the destructor to unset rather
  // than restore.
  std::optional<std::string> old_;
};

// ---------------------------------------------------------------- line merge

struct MergeCase {
  const char* what;
  std::vector<std::u32string> texts;
  std::u32string expected;
};
// googletest calls PrintTo to show a parameter, so a failing case is named by its description
// rather than dumped as bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.what; }


class MergeLines : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeLines, FollowsTheMergeRules) {
  // Each case gives the texts of the passes in order and the single merged text expected from
  // them.
  EXPECT_EQ(S(deid::merge_lines(GetParam().texts)), S(GetParam().expected)) << GetParam().what;
}

// The generator names cases case0, case1 and so on, because the descriptions hold spaces and CJK
// characters that are not valid test names. The cases show that the merged text has no trailing
// newline, keeps pass 1's order with pass 2's new lines after it, and trims blanks, U+3000
// included, only at line ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeLines,
    ::testing::Values(
        MergeCase{"same lines in both passes: once, in pass 1's order", {U"甲\n乙\n", U"乙\n甲\n"}, U"甲\n乙"},
        MergeCase{"a line only pass 2 found comes after all of pass 1", {U"甲\n乙", U"丙\n乙\n丁"}, U"甲\n乙\n丙\n丁"},
        MergeCase{"a line twice within one pass", {U"甲\n乙\n甲", U""}, U"甲\n乙"},
        MergeCase{"blanks at the ends do not make a new line", {U"  王小明 \n", U"王小明\u3000"}, U"王小明"},
        MergeCase{"blanks inside do", {U"王 小明", U"王小明"}, U"王 小明\n王小明"},
        MergeCase{"white-space-only lines are dropped", {U" \n\u3000\n\t\n", U"\n\n"}, U""},
        MergeCase{"nothing at all", {}, U""},
        MergeCase{"every Unicode line boundary splits",
                  {U"a\vb\fc\x1C" U"d\x1D" U"e\x1E" U"f\x85g\u2028h\u2029i\r\nj\rk"},
                  U"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk"},
        MergeCase{"CR LF is one boundary, not two", {U"甲\r\n\r\n乙"}, U"甲\n乙"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// ---------------------------------------------------------------- passes

struct PassCase {
  const char* what;
  // The fake's answer for the main pass and for the English fallback pass.
  bool main, fallback;              // which passes answer
  std::vector<int> expected_calls;  // psm of each pass run, fallback as -1
  std::vector<std::string> expected_texts;
  // When no pass answers, the error expected from run_passes. It stays empty when some pass
  // answers.
  std::string expected_error = {};  // when no pass answers
  bool silent = false;              // a failing pass gives nothing instead of its reason
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.what; }


class RunPasses : public ::testing::TestWithParam<PassCase> {};

// The fake runner tells the fallback from the main pass by its language "eng" and records -1 for
// it, or the psm for any other pass. It returns the pass name as the text, so the collected texts
// show which pass answered.
TEST_P(RunPasses, RunsTheFallbackOnlyWhenTheMainPassFails) {
  const PassCase& c = GetParam();
  std::vector<int> calls;
  const deid::PassRunner fake = [&](const deid::Pass& p) -> std::optional<deid::PassOutput> {
    const bool fallback = std::string(p.lang) == "eng";
    calls.push_back(fallback ? -1 : p.psm);
    if (!fallback) {
      // Every pass other than the fallback must ask for the Traditional Chinese data.
      EXPECT_STREQ(p.lang, "chi_tra");
    }
    const bool answers = fallback ? c.fallback : c.main;
    const std::string name = fallback ? "fallback" : "psm" + std::to_string(p.psm);
    // A silent failure answers nullopt instead of throwing, the second way a pass can fail to
    // answer.
    if (!answers && c.silent) return std::nullopt;
    if (!answers) throw deid::Error(name + " failed");
    return deid::PassOutput{name, ""};
  };
  std::vector<std::string> texts;
  std::string error;
  try {
    // A deid::Error thrown out of run_passes is kept as the error string, so calls and texts can
    // still be compared after a failure.
    for (const auto& out : deid::run_passes(fake)) texts.push_back(out.text);
  } catch (const deid::Error& e) {
    error = e.what();
  }
  EXPECT_EQ(calls, c.expected_calls) << c.what;
  EXPECT_EQ(texts, c.expected_texts) << c.what;
  EXPECT_EQ(error, c.expected_error) << c.what;
}

// In every case the main pass runs once with psm 6, and the fallback runs only after it has
// failed. When both fail by throwing, the main pass's reason is the error. When both fail
// silently, the error is deid::RECOGNITION_FAILED.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunPasses,
    ::testing::Values(PassCase{"the main pass answers", true, true, {6}, {"psm6"}},
                      PassCase{"the main pass fails, the fallback answers", false, true, {6, -1}, {"fallback"}},
                      PassCase{"the main pass fails silently", false, true, {6, -1}, {"fallback"}, "", true},
                      // Never "no text" for a failure: the first reason given is the error.
                      PassCase{"everything fails", false, false, {6, -1}, {}, "psm6 failed"},
                      PassCase{"everything fails silently", false, false, {6, -1}, {}, deid::RECOGNITION_FAILED,
                               true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A pass that answers with only blanks has answered: the fallback never runs, and merging that
// answer gives the empty text instead of an error.
TEST(RunPasses, AnEmptyTextIsAnAnswerAndGivesTheEmptyText) {
  int fallback_runs = 0;
  const deid::PassRunner fake = [&](const deid::Pass& p) -> std::optional<deid::PassOutput> {
    if (std::string(p.lang) == "eng") ++fallback_runs;
    return deid::PassOutput{"  \n", ""};
  };
  std::vector<std::u32string> texts;
  for (const auto& out : deid::run_passes(fake)) texts.push_back(from_utf8(out.text));
  EXPECT_EQ(fallback_runs, 0);
  EXPECT_EQ(S(deid::merge_lines(texts)), "");
}

// ---------------------------------------------------------------- word data to boxes

// A word row: line key (block, par, line), word number, text, box, confidence.
deid::WordRow W(int block, int par, int line, int word, const std::string& text, long long left, long long top,
                long long width, long long height, const std::string& conf = "90") {
  // Fields are assigned by name through comma expressions, so the argument order of W does not
  // depend on the order of WordRow's members. The confidence stays a string, because the engine's
  // data may hold a value that is not a number.
  deid::WordRow r;
  r.block = block, r.par = par, r.line = line, r.word = word;
  r.left = left, r.top = top, r.width = width, r.height = height;
  r.conf = conf;
  r.text = text;
  return r;
}

struct BoxCase {
  const char* what;
  std::vector<deid::WordRow> rows;
  std::vector<std::u32string> terms;
  // Worked example: a word at left 80, top 40, width 160 and height 24 in an 800 x 400 image gives
  // 80/800, 40/400, 240/800 and 64/400, which is "0.1000 0.1000 0.3000 0.1600".
  std::vector<std::string> expected;  // box lines of an 800 x 400 image, sorted
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.what; }


class BoxesFromData : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxesFromData, GivesOneRectanglePerHit) {
  const BoxCase& c = GetParam();
  // Both lists are sorted before comparing, so these cases fix which boxes come out but not their
  // order.
  std::vector<std::string> got = deid::boxes_from_data(c.rows, 800, 400, c.terms);
  std::sort(got.begin(), got.end());
  std::vector<std::string> expected = c.expected;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected) << c.what;
}

// For the union case, 王 spans x 80 to 120 and y 40 to 60, 小 spans 130 to 170 and 36 to 66, and 明
// spans 180 to 220 and 42 to 62. Their union, 80 to 220 by 36 to 66, becomes 0.1000, 0.0900,
// 0.2750 and 0.1650, and 先生 stays outside it. In the confidence case, dropping X at 29.9 lets 王明
// meet, and 王X明 hits the same three words, so one box runs from 0 to 120, which is 0.1500. In the
// rounding case, 1/800 = 0.00125 prints as 0.0013.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxesFromData,
    ::testing::Values(
        BoxCase{"one word: fractions of the image size",
                {W(1, 1, 1, 1, "王小明", 80, 40, 160, 24)}, {U"王小明"}, {"0.1000\t0.1000\t0.3000\t0.1600"}},
        BoxCase{"a term inside a longer word takes the whole word",
                {W(1, 1, 1, 1, "電話0912345678", 80, 40, 400, 24)}, {U"0912345678"}, {"0.1000\t0.1000\t0.6000\t0.1600"}},
        BoxCase{"a term over several words: their union",
                {W(1, 1, 1, 1, "王", 80, 40, 40, 20), W(1, 1, 1, 2, "小", 130, 36, 40, 30),
                 W(1, 1, 1, 3, "明", 180, 42, 40, 20), W(1, 1, 1, 4, "先生", 240, 40, 80, 20)},
                {U"王小明"}, {"0.1000\t0.0900\t0.2750\t0.1650"}},
        BoxCase{"two hits in one line: two rectangles",
                {W(1, 1, 1, 1, "王明", 0, 0, 80, 40), W(1, 1, 1, 2, "與", 80, 0, 40, 40), W(1, 1, 1, 3, "王明", 400, 0, 80, 40)},
                {U"王明"}, {"0.0000\t0.0000\t0.1000\t0.1000", "0.5000\t0.0000\t0.6000\t0.1000"}},
        BoxCase{"hits never overlap: aa in aaa once", {W(1, 1, 1, 1, "aaa", 0, 0, 80, 40)}, {U"aa"},
                {"0.0000\t0.0000\t0.1000\t0.1000"}},
        BoxCase{"a term cut by a line, paragraph or block end: a box on each piece, none across",
                {W(1, 1, 1, 1, "小", 0, 0, 40, 40), W(1, 1, 2, 1, "明", 0, 80, 40, 40), W(1, 2, 1, 1, "小", 0, 160, 40, 40),
                 W(1, 3, 1, 1, "明", 0, 200, 40, 40), W(2, 1, 1, 1, "小", 0, 280, 40, 40), W(3, 1, 1, 1, "明", 0, 320, 40, 40)},
                {U"小明"},
                {"0.0000\t0.0000\t0.0500\t0.1000", "0.0000\t0.2000\t0.0500\t0.3000", "0.0000\t0.4000\t0.0500\t0.5000",
                 "0.0000\t0.5000\t0.0500\t0.6000", "0.0000\t0.7000\t0.0500\t0.8000", "0.0000\t0.8000\t0.0500\t0.9000"}},
        BoxCase{"pieces on lines that are not read one after the other are no hit",
                {W(1, 1, 1, 1, "小", 0, 0, 40, 40), W(1, 1, 2, 1, "今天", 0, 80, 80, 40), W(1, 1, 3, 1, "明", 0, 160, 40, 40)},
                {U"小明"}, {}},
        BoxCase{"a phone number wrapped after its hyphen: the end of one line and the start of the next",
                {W(1, 1, 1, 1, "手機：0912-345-", 0, 0, 400, 40), W(1, 1, 2, 1, "678", 0, 80, 80, 40),
                 W(1, 1, 2, 2, "請回電", 100, 80, 120, 40)},
                {U"0912-345-\n678"}, {"0.0000\t0.0000\t0.5000\t0.1000", "0.0000\t0.2000\t0.1000\t0.3000"}},
        BoxCase{"a wrapped number read with a misread digit on its first line",
                {W(1, 1, 1, 1, "電話(92)2345-", 0, 0, 320, 40), W(1, 1, 2, 1, "6789。", 0, 80, 120, 40)},
                {U"(02)2345-6789"}, {"0.0000\t0.0000\t0.4000\t0.1000", "0.0000\t0.2000\t0.1500\t0.3000"}},
        BoxCase{"a word below confidence 30 is left out so its neighbours meet, and kept (one place, one box)",
                {W(1, 1, 1, 1, "王", 0, 0, 40, 40), W(1, 1, 1, 2, "X", 40, 0, 40, 40, "29.9"),
                 W(1, 1, 1, 3, "明", 80, 0, 40, 40)},
                {U"王明", U"王X明"}, {"0.0000\t0.0000\t0.1500\t0.1000"}},
        BoxCase{"a word of any confidence, even one that is no number, is searched",
                {W(1, 1, 1, 1, "甲", 0, 0, 40, 40, "30"), W(1, 1, 1, 2, "乙", 40, 0, 40, 40, "n/a")}, {U"甲", U"乙"},
                {"0.0000\t0.0000\t0.0500\t0.1000", "0.0500\t0.0000\t0.1000\t0.1000"}},
        BoxCase{"words are ordered by word number",
                {W(1, 1, 1, 2, "明", 80, 0, 40, 40), W(1, 1, 1, 1, "王小", 0, 0, 80, 40)}, {U"王小明"},
                {"0.0000\t0.0000\t0.1500\t0.1000"}},
        BoxCase{"rows without text or with blanks only are skipped",
                {W(1, 1, 1, 1, "王", 0, 0, 40, 40), W(1, 1, 1, 2, " ", 40, 0, 400, 40), W(1, 1, 1, 3, "", 40, 0, 400, 40),
                 W(1, 1, 1, 4, "明", 80, 0, 40, 40)},
                {U"王明"}, {"0.0000\t0.0000\t0.1500\t0.1000"}},
        BoxCase{"white space inside a word: compact text only when the line text has no hit",
                {W(1, 1, 1, 1, "0912 345", 0, 0, 160, 40), W(1, 1, 1, 2, "678", 160, 0, 80, 40)}, {U"0912345678"},
                {"0.0000\t0.0000\t0.3000\t0.1000"}},
        BoxCase{"blanks count nowhere: a word with a blank in it is a hit too",
                {W(1, 1, 1, 1, "ab", 0, 0, 80, 40), W(1, 1, 1, 2, "a b", 400, 0, 80, 40)}, {U"ab"},
                {"0.0000\t0.0000\t0.1000\t0.1000", "0.5000\t0.0000\t0.6000\t0.1000"}},
        BoxCase{"a term with a blank is found across words and inside one",
                {W(1, 1, 1, 1, "Wang", 0, 0, 80, 40), W(1, 1, 1, 2, "Ming", 100, 0, 80, 40),
                 W(1, 1, 2, 1, "Wang Ming", 0, 200, 160, 40)},
                {U"Wang Ming"}, {"0.0000\t0.0000\t0.2250\t0.1000", "0.0000\t0.5000\t0.2000\t0.6000"}},
        BoxCase{"a phone number read as three words",
                {W(1, 1, 1, 1, "手機", 0, 0, 80, 40), W(1, 1, 1, 2, "0912", 100, 0, 80, 40),
                 W(1, 1, 1, 3, "345", 200, 2, 60, 36), W(1, 1, 1, 4, "678", 280, 0, 60, 42)},
                {U"0912 345 678"}, {"0.1250\t0.0000\t0.4250\t0.1050"}},
        BoxCase{"an area code in brackets, blanks on both sides",
                {W(1, 1, 1, 1, "(02)", 80, 0, 80, 40), W(1, 1, 1, 2, "2345", 180, 0, 80, 40),
                 W(1, 1, 1, 3, "6789", 280, 0, 80, 40)},
                {U"(02) 2345 6789"}, {"0.1000\t0.0000\t0.4500\t0.1000"}},
        BoxCase{"an address whose number the engine sets apart",
                {W(1, 1, 1, 1, "住址：臺北市大安區和平東路二段", 0, 0, 560, 40), W(1, 1, 1, 2, "100", 580, 0, 60, 40),
                 W(1, 1, 1, 3, "號", 660, 0, 40, 40)},
                {U"臺北市大安區和平東路二段 100 號"}, {"0.0000\t0.0000\t0.8750\t0.1000"}},
        BoxCase{"one character in three misread: 臺此市 for 臺北市",
                {W(1, 1, 1, 1, "地址:", 0, 0, 120, 40), W(1, 1, 1, 2, "臺此市中正區", 140, 0, 240, 40)},
                {U"臺北市中正區"}, {"0.1750\t0.0000\t0.4750\t0.1000"}},
        BoxCase{"one character in three missing, and one added",
                {W(1, 1, 1, 1, "王明", 0, 0, 80, 40), W(1, 1, 2, 1, "陳美美玲", 0, 200, 160, 40)},
                {U"王小明", U"陳美玲"}, {"0.0000\t0.0000\t0.1000\t0.1000", "0.0000\t0.5000\t0.2000\t0.6000"}},
        BoxCase{"two of three misread, or a two-character term misread: no hit",
                {W(1, 1, 1, 1, "王大同", 0, 0, 120, 40), W(1, 1, 2, 1, "李明", 0, 200, 80, 40)},
                {U"王小明", U"李朋"}, {}},
        BoxCase{"fullwidth letters and digits and the ideographic space fold to ASCII",
                {W(1, 1, 1, 1, "A123", 0, 0, 80, 40), W(1, 1, 1, 2, "456789", 100, 0, 120, 40)},
                {U"Ａ１２３\u3000４５６７８９"}, {"0.0000\t0.0000\t0.2750\t0.1000"}},
        BoxCase{"letter case counts: a short term in other case is no hit", {W(1, 1, 1, 1, "ab", 0, 0, 160, 40)}, {U"AB"}, {}},
        BoxCase{"fractions are rounded to four decimals",
                {W(1, 1, 1, 1, "甲", 1, 1, 1, 1)}, {U"甲"}, {"0.0013\t0.0025\t0.0025\t0.0050"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A term the text holds but the word data does not place is never left: its lines, or
// the whole picture, are blacked out.
TEST(UnplacedTerms, BlackOutTheLinesThatHoldTheTermOrTheWholePicture) {
  const std::vector<deid::WordRow> rows = {{1, 1, 1, 1, 10, 10, 40, 20, "90", "美玲"},
                                           {1, 1, 2, 1, 10, 50, 40, 20, "90", "某某"}};
  // A blacked-out line spans the full width and the line's own height. Row 1's top 10 and height
  // 20 in a 100-pixel image give y from 0.1 to 0.3.
  const std::string line1 = deid::box_line(0, 0.1, 1, 0.3), whole = deid::box_line(0, 0, 1, 1);
  struct Case {
    std::string text;
    std::u32string term;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"歐陽美玲\n某某", U"歐陽美玲", {line1}},  // the words read 美玲 where the text read 歐陽美玲
      {"林志明", U"林志明", {whole}},             // no line holds any of it
      {"陳美玲", U"王小華", {}},                  // not in the text: nothing to place
      {"美玲", U"美玲", {}},                      // placed by its words: find_hits covers it
  };
  // unplaced_terms takes the recognised text, the word rows, the terms and the image width and
  // height. It answers only for terms that the text holds but the words do not place.
  for (const Case& c : cases)
    EXPECT_EQ(deid::detail::unplaced_terms(c.text, rows, {c.term}, 100, 100), c.boxes) << c.text;
}

TEST(BoxLine, HasFourDecimalsAndTabs) {
  // The second call shows that box_line prints its four values as given, with a y1 below y0 left
  // as it is, rounded to four decimals.
  EXPECT_EQ(deid::box_line(0.1, 0.1, 0.3, 0.16), "0.1000\t0.1000\t0.3000\t0.1600");
  EXPECT_EQ(deid::box_line(1.0 / 3, 2.0 / 3, 1, 0), "0.3333\t0.6667\t1.0000\t0.0000");
}

TEST(ParseTsv, ReadsTesseractRowsAndSkipsTheHeader) {
  // The first row is the column header and is skipped. The level-1 page row is kept even though
  // its text is empty. The last row ends in CR LF, and its text holds a space.
  const std::string tsv =
      "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
      "1\t1\t0\t0\t0\t0\t0\t0\t800\t400\t-1\t\n"
      "5\t1\t2\t3\t4\t5\t10\t20\t30\t40\t96.5\twang xm\r\n";
  const std::vector<deid::WordRow> rows = deid::parse_tsv(tsv);
  ASSERT_EQ(rows.size(), 2u);
  // Rows are not filtered here, so empty texts reach boxes_from_data, which skips them.
  EXPECT_EQ(rows[0].text, "");
  EXPECT_EQ(rows[0].conf, "-1");
  const deid::WordRow& w = rows[1];
  EXPECT_EQ(std::tie(w.block, w.par, w.line, w.word), std::make_tuple(2, 3, 4, 5));
  EXPECT_EQ(std::tie(w.left, w.top, w.width, w.height), std::make_tuple(10LL, 20LL, 30LL, 40LL));
  EXPECT_EQ(w.conf, "96.5");
  // Only tabs separate the fields, so a text with a space stays one field, and the CR of CR LF is
  // gone from it.
  EXPECT_EQ(w.text, "wang xm");
}

// ---------------------------------------------------------------- box terms file

struct TermsCase {
  const char* what;
  std::string content;
  std::vector<std::u32string> expected;
};
void PrintTo(const TermsCase& c, std::ostream* os) { *os << c.what; }


class LoadTerms : public ::testing::TestWithParam<TermsCase> {};

TEST_P(LoadTerms, FollowsTheBoxTermsFileRules) {
  TempDir dir;
  // Terms come back as UTF-32 in file order and are compared after conversion to UTF-8 so that
  // failures print readably.
  const std::vector<std::u32string> got = deid::load_box_terms(dir.write("terms.txt", GetParam().content));
  std::vector<std::string> g, e;
  for (const auto& t : got) g.push_back(S(t));
  for (const auto& t : GetParam().expected) e.push_back(S(t));
  EXPECT_EQ(g, e) << GetParam().what;
}

// Unlike merge_lines, which splits at every Unicode line boundary, a terms file ends lines only at
// LF, CR LF and CR, so U+2028 stays inside a term. Repeated terms are kept, and only the part
// before = counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTerms,
    ::testing::Values(
        TermsCase{"a code after = is cut off", "王小明=甲\n", {U"王小明"}},
        TermsCase{"nothing before = : skipped", "=甲\n  = 乙\n", {}},
        TermsCase{"# lines are skipped, even with =", "# 王小明=甲\n  #陳美玲\n", {}},
        TermsCase{"blanks around a term go, U+3000 included", "  王小明 \n\u3000陳美玲\u3000\t\n", {U"王小明", U"陳美玲"}},
        TermsCase{"LF, CR LF and CR end lines; order and repeats kept", "甲\r\n乙\r丙\n甲\n", {U"甲", U"乙", U"丙", U"甲"}},
        TermsCase{"no other character ends a line", "王\u2028明\n", {U"王\u2028明"}},
        TermsCase{"blank lines only", "\n \n\u3000\n", {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A terms file that cannot be read is an error, never "no terms": boxes searched for
// nothing would leave every target on the picture.
TEST(LoadTerms, AMissingFileAFolderOrInvalidUtf8IsAnError) {
  // Each case pairs a path with a part of the error message it must produce.
  TempDir dir;
  const struct {
    fs::path path;
    const char* message_part;
  } cases[] = {{dir.path() / "missing.txt", "找不到檔案"},
               {dir.path(), "資料夾"},
               {dir.write("bad.txt", "王小明\n\xff\xfe\n陳美玲\n"), "不是 UTF-8"}};
  for (const auto& c : cases) {
    try {
      deid::load_box_terms(c.path);
      ADD_FAILURE() << c.path << ": no error";
    } catch (const deid::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.path << ": " << e.what();
    }
  }
}

// ---------------------------------------------------------------- trained data

TEST(TessdataFolder, FollowsTheRulesInOrder) {
  TempDir dir;
  // prog stands for the program's own folder and res for a resource folder. The first argument of
  // tessdata_folder is the DEID_TESSDATA value, where an empty string means unset.
  const fs::path res = dir.path() / "res", prog = dir.path() / "app" / "bin";
  fs::create_directories(prog);
  fs::create_directories(dir.path() / "app" / "tessdata");
  fs::create_directories(dir.path() / "own");
  using deid::tessdata_folder;
  // The program's parent's tessdata is the last resort.
  EXPECT_EQ(tessdata_folder({"", std::nullopt, prog}), dir.path() / "app" / "tessdata");
  fs::create_directories(prog / "tessdata");
  EXPECT_EQ(tessdata_folder({"", std::nullopt, prog}), prog / "tessdata");
  // A resource folder without tesseract/tessdata is passed over; with it, it wins.
  EXPECT_EQ(tessdata_folder({"", res, prog}), prog / "tessdata");
  fs::create_directories(res / "tesseract" / "tessdata");
  EXPECT_EQ(tessdata_folder({"", res, prog}), res / "tesseract" / "tessdata");
  // DEID_TESSDATA wins; when it names no folder, no other rule is tried.
  EXPECT_EQ(tessdata_folder({(dir.path() / "own").string(), res, prog}), dir.path() / "own");
  // A DEID_TESSDATA that names a missing folder gives nullopt, even though res and prog hold data.
  // An explicit setting never falls through to another rule.
  EXPECT_EQ(tessdata_folder({(dir.path() / "nowhere").string(), res, prog}), std::nullopt);
  // With none of the folders present at all, the answer is nullopt as well.
  EXPECT_EQ(tessdata_folder({"", std::nullopt, dir.path() / "x" / "y"}), std::nullopt);
}

// Worker threads read the environment while recognitions start: choosing the data
// folder hands it to the engine and never writes the environment.
TEST(SetupTesseract, ChoosesAnExistingFolderAndLeavesTheEnvironmentAlone) {
  TempDir dir;
  // Gives TESSDATA_PREFIX a known value, so the final check shows that setup_tesseract did not
  // replace it.
  EnvVar prefix("TESSDATA_PREFIX", "/previous/value");
  {
    EnvVar data("DEID_TESSDATA", (dir.path() / "nowhere").c_str());
    // A folder that cannot be found gives the empty string, not an error.
    EXPECT_EQ(deid::setup_tesseract(), "");
  }
  {
    EnvVar data("DEID_TESSDATA", dir.path().c_str());
    // An existing folder is returned as its path string.
    EXPECT_EQ(deid::setup_tesseract(), dir.path().string());
  }
  EXPECT_STREQ(std::getenv("TESSDATA_PREFIX"), "/previous/value");
}

// ---------------------------------------------------------------- images refused

struct BadImage {
  const char* what;
  std::string bytes;
  const char* message_part;
};
void PrintTo(const BadImage& c, std::ostream* os) { *os << c.what; }


class RefusedImages : public ::testing::TestWithParam<BadImage> {};

// Each image is refused twice, once as bytes by decode_image and once through a file by recognize
// and find_boxes. Every refusal must be a deid::Error whose message holds the expected part.
TEST_P(RefusedImages, AreAClearErrorToDecodingAndRecognition) {
  const BadImage& c = GetParam();
  const auto start = std::chrono::steady_clock::now();
  try {
    deid::decode_image(c.bytes);
    ADD_FAILURE() << c.what << ": no error";
  } catch (const deid::Error& e) {
    EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.what << ": " << e.what();
  }
  // Refused from the header: an absurd size is never allocated (this is no speed test;
  // decoding 2 x 10^9 pixels would take minutes or fail on memory).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
  // The same bytes go through the file-based entry points, so that these never answer with "no
  // text".
  TempDir dir;
  const fs::path file = dir.write("bad.png", c.bytes);
  EXPECT_THROW(deid::recognize(file), deid::Error) << c.what;
  EXPECT_THROW(deid::find_boxes(file, {U"王小明"}), deid::Error) << c.what;
}

// png_header_only builds a PNG header with the given size and no pixel data. 50000 x 40000 is 2 x
// 10^9 pixels, and 10000 x 10001 is just over the limit. The 100 x 100 header has a size that
// passes, so its error comes only from the missing pixel data.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedImages,
    ::testing::Values(BadImage{"text, not an image", "王小明 A123456789\n", "不是支援的圖片格式"},
                      BadImage{"an empty file", "", "不是支援的圖片格式"},
                      BadImage{"zero width", testimg::png_header_only(0, 100), "為 0"},
                      BadImage{"zero height", testimg::png_header_only(100, 0), "為 0"},
                      BadImage{"absurd pixel count", testimg::png_header_only(50000, 40000), "太大"},
                      BadImage{"just over the limit", testimg::png_header_only(10000, 10001), "太大"},
                      BadImage{"header without pixel data", testimg::png_header_only(100, 100), "損壞"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ReadImage, AMissingFileIsAClearError) {
  TempDir dir;
  EXPECT_THROW(deid::read_image(dir.path() / "missing.png"), deid::Error);
  // A folder given as the image path is refused in the same way as a missing file.
  EXPECT_THROW(deid::read_image(dir.path()), deid::Error);
}

// A PNG's text chunk (an author or a description: often the very name being masked)
// must not travel from the input into a PNG made from its pixels.
TEST(ReadImage, ThePicturesTextChunkIsNotCarriedIntoItsOutput) {
  deid::PixPtr made(pixCreate(4, 4, 32));
  // pixSetText attaches the text to the pix, and encode_png writes it into the PNG, as the
  // following assertion requires. Without it, the later checks for absence would prove nothing.
  pixSetText(made.get(), "Author: 王小明");
  const std::string with_text = deid::encode_png(made.get());
  ASSERT_NE(with_text.find("王小明"), std::string::npos) << "the input should hold the text";
  const deid::PixPtr read = deid::decode_image(with_text);
  // Both the RGB conversion and the decoded pix written as they are must be free of the text. The
  // decoder itself therefore drops it, not to_rgb.
  EXPECT_EQ(deid::encode_png(deid::to_rgb(read.get()).get()).find("王小明"), std::string::npos);
  EXPECT_EQ(deid::encode_png(read.get()).find("王小明"), std::string::npos);
}

// ---------------------------------------------------------------- values after form labels

struct LabelCase {
  const char* what;
  std::vector<deid::WordRow> rows;
  // Each value is the union of the word boxes in pixels, as x0, y0, x1 and y1, in the order found.
  std::vector<std::vector<long long>> expected;  // word-box unions x0 y0 x1 y1, in order
};
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.what; }
class LabelValues : public ::testing::TestWithParam<LabelCase> {};
TEST_P(LabelValues, AreTheWordsUpToTheNextFieldOrTheLinesEnd) {
  std::vector<std::vector<long long>> got;
  // The first list holds the labels whose values are wanted. The second holds labels of other
  // fields, where a value stops.
  for (const deid::detail::Hit& h :
       deid::detail::find_label_values(GetParam().rows, {U"姓名", U"電話", U"身分證字號"}, {U"性別", U"年齡"}))
    got.push_back({h.words.x0, h.words.y0, h.words.x1, h.words.y1});
  EXPECT_EQ(got, GetParam().expected) << GetParam().what;
}
// In the third case, the unknown word "FH" followed by a colon counts as the next label, so the
// phone value stops after 02-8112-1526 at x 300. In the first case the value is only "ER", from x
// 100 to 150, between the colon and the comma.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelValues,
    ::testing::Values(
        LabelCase{"a name misread as letters, up to a comma",
                  {W(1, 1, 1, 1, "姓名", 0, 0, 80, 40), W(1, 1, 1, 2, ":", 80, 0, 10, 40), W(1, 1, 1, 3, "ER", 100, 0, 50, 40),
                   W(1, 1, 1, 4, ",", 150, 0, 10, 40), W(1, 1, 1, 5, "性別:女", 170, 0, 120, 40)},
                  {{100, 0, 150, 40}}},
        LabelCase{"up to a stop word, fullwidth colon",
                  {W(1, 1, 1, 1, "姓名：王小明", 0, 0, 240, 40), W(1, 1, 1, 2, "性別：女", 250, 0, 160, 40)},
                  {{0, 0, 240, 40}}},
        LabelCase{"up to the label before the next colon, blanks around the colons",
                  {W(1, 1, 1, 1, "電話", 0, 0, 80, 40), W(1, 1, 1, 2, ":", 85, 0, 10, 40), W(1, 1, 1, 3, "02-8112-1526", 100, 0, 200, 40),
                   W(1, 1, 1, 4, "FH", 310, 0, 40, 40), W(1, 1, 1, 5, ":", 355, 0, 10, 40), W(1, 1, 1, 6, "0984070461", 370, 0, 200, 40)},
                  {{100, 0, 300, 40}}},
        LabelCase{"to the line's end; the next line is another field",
                  {W(1, 1, 1, 1, "身分證字號:", 0, 0, 200, 40), W(1, 1, 1, 2, "A12345", 210, 0, 100, 40),
                   W(1, 1, 1, 3, "6789", 320, 0, 80, 40), W(1, 1, 2, 1, "年齡:45", 0, 80, 120, 40)},
                  {{210, 0, 400, 40}}},
        LabelCase{"a table heading without colons holds no value",
                  {W(1, 1, 1, 1, "姓名", 0, 0, 80, 40), W(1, 1, 1, 2, "關係", 200, 0, 80, 40), W(1, 1, 1, 3, "電話", 400, 0, 80, 40)},
                  {}}));

// ---------------------------------------------------------------- orientation

struct ExifCase {
  const char* what;
  std::string bytes;
  int orientation;
};
void PrintTo(const ExifCase& c, std::ostream* os) { *os << c.what; }

// A PNG header without pixel data, so exif_orientation must read the metadata from the bytes
// without decoding the picture.
std::string tiny_png() { return testimg::png_header_only(2, 2); }
std::string tiny_jpeg() {
  const deid::PixPtr pix(pixCreate(4, 2, 8));
  l_uint8* data = nullptr;
  size_t size = 0;
  // pixWriteMem allocates the encoded buffer, which is copied into the string and then released
  // with lept_free.
  pixWriteMem(&data, &size, pix.get(), IFF_JFIF_JPEG);
  std::string out(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  return out;
}

class ExifOrientation : public ::testing::TestWithParam<ExifCase> {};
TEST_P(ExifOrientation, IsReadFromJpegAndPngInBothByteOrders) {
  EXPECT_EQ(deid::exif_orientation(GetParam().bytes), GetParam().orientation);
}
// A missing EXIF block, a value of 9 that is out of range, and EXIF data cut after 20 bytes all
// give 1, the upright orientation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExifOrientation,
    ::testing::Values(
        ExifCase{"PNG, big-endian, 6", testimg::with_png_exif(tiny_png(), testimg::exif_orientation_data(6, false)), 6},
        ExifCase{"PNG, little-endian, 8", testimg::with_png_exif(tiny_png(), testimg::exif_orientation_data(8, true)), 8},
        ExifCase{"JPEG, little-endian, 6", testimg::with_jpeg_exif(tiny_jpeg(), testimg::exif_orientation_data(6, true)), 6},
        ExifCase{"JPEG, big-endian, 3", testimg::with_jpeg_exif(tiny_jpeg(), testimg::exif_orientation_data(3, false)), 3},
        ExifCase{"no EXIF data", tiny_jpeg(), 1}, ExifCase{"a value out of range", testimg::with_png_exif(tiny_png(), testimg::exif_orientation_data(9, false)), 1},
        ExifCase{"EXIF data cut short",
                 testimg::with_png_exif(tiny_png(), testimg::exif_orientation_data(6, false).substr(0, 20)), 1}));

// Each orientation stands a stored 3 x 2 picture of distinct pixels upright: `stored`
// gives, for a pixel (x, y) of the stored picture, the upright pixel it shows.
struct UprightCase {
  int orientation;
  bool sideways;  // stored 2 x 3
  // Maps a stored pixel to the upright pixel it shows. Orientations 5 to 8 store the 3 x 2 scene
  // as 2 x 3.
  std::function<std::pair<int, int>(int, int)> stored;
};
class Upright : public ::testing::TestWithParam<UprightCase> {};
TEST_P(Upright, TurnsAndMirrorsAsTheTagSays) {
  constexpr int W = 3, H = 2;
  const UprightCase& c = GetParam();
  // The stored size swaps width and height for the sideways orientations.
  const int sw = c.sideways ? H : W, sh = c.sideways ? W : H;
  deid::PixPtr stored(pixCreate(sw, sh, 8));
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      const auto [ux, uy] = c.stored(x, y);
      // Each upright position gets the distinct value 10 * (uy * 3 + ux) + 10. The values run from
      // 10 to 60, so none is 0 and all fit an 8-bit pixel.
      pixSetPixel(stored.get(), x, y, static_cast<l_uint32>(10 * (uy * W + ux) + 10));
    }
  // upright takes ownership of the stored pix and returns the picture it stands upright.
  const deid::PixPtr up = deid::upright(std::move(stored), c.orientation);
  ASSERT_EQ(deid::pix_width(up.get()), W) << c.orientation;
  ASSERT_EQ(deid::pix_height(up.get()), H) << c.orientation;
  // After turning, pixel (x, y) must hold the value planted for upright (x, y). With orientation
  // 6, stored (0, 0) maps to upright (2, 0), the top-right corner.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      l_uint32 v = 0;
      pixGetPixel(up.get(), x, y, &v);
      EXPECT_EQ(v, static_cast<l_uint32>(10 * (y * W + x) + 10)) << "orientation " << c.orientation << " at " << x << "," << y;
    }
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Upright,
    ::testing::Values(UprightCase{1, false, [](int x, int y) { return std::pair(x, y); }},
                      UprightCase{2, false, [](int x, int y) { return std::pair(2 - x, y); }},
                      UprightCase{3, false, [](int x, int y) { return std::pair(2 - x, 1 - y); }},
                      UprightCase{4, false, [](int x, int y) { return std::pair(x, 1 - y); }},
                      UprightCase{5, true, [](int x, int y) { return std::pair(y, x); }},
                      // 6: the stored first row is the scene's right edge, its first column the top
                      UprightCase{6, true, [](int x, int y) { return std::pair(2 - y, x); }},
                      UprightCase{7, true, [](int x, int y) { return std::pair(2 - y, 1 - x); }},
                      UprightCase{8, true, [](int x, int y) { return std::pair(y, 1 - x); }}));

// ---------------------------------------------------------------- growing boxes over ink

struct GrowCase {
  const char* what;
  int paper, ink;
  // Rectangles use exclusive right and bottom edges, as the painting loops show.
  std::vector<deid::PixelRect> inked;  // rectangles painted with `ink` on an 80 x 40 page
  deid::PixelRect start, expected;
};
void PrintTo(const GrowCase& c, std::ostream* os) { *os << c.what; }
class GrowOverInk : public ::testing::TestWithParam<GrowCase> {};
TEST_P(GrowOverInk, EndsBeyondTheCharactersItCuts) {
  const GrowCase& c = GetParam();
  deid::PixPtr grey(pixCreate(80, 40, 8));
  pixSetAllArbitrary(grey.get(), static_cast<l_uint32>(c.paper));
  for (const deid::PixelRect& r : c.inked)
    for (long long y = r.y0; y < r.y1; ++y)
      for (long long x = r.x0; x < r.x1; ++x)
        pixSetPixel(grey.get(), static_cast<l_int32>(x), static_cast<l_int32>(y), static_cast<l_uint32>(c.ink));
  // Without the optional arguments, grow_over_ink grows only across connected ink, as the cases
  // below show.
  const deid::PixelRect got = deid::grow_over_ink(grey.get(), c.start);
  EXPECT_EQ(std::vector<long long>({got.x0, got.y0, got.x1, got.y1}),
            std::vector<long long>({c.expected.x0, c.expected.y0, c.expected.x1, c.expected.y1}))
      << c.what;
}
// Touching case, traced: the start box {30, 10, 40, 20} is 10 wide and 10 high. Ink runs across
// the whole page along its rows and down a bar at x 36 to 38. Growth stops at 10 pixels to each
// side and 5 up and down, giving {20, 5, 50, 25}. A mark of value 220 on white paper is no ink, so
// that box stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrowOverInk,
    ::testing::Values(
        GrowCase{"a box inside a character ends at the character's edges, not at its neighbour's",
                 255, 0, {{10, 8, 30, 32}, {33, 8, 50, 32}}, {18, 14, 25, 26}, {10, 8, 30, 32}},
        GrowCase{"on grey paper with grey ink", 200, 40, {{10, 8, 30, 32}, {33, 8, 50, 32}}, {18, 14, 25, 26}, {10, 8, 30, 32}},
        GrowCase{"faint marks are no ink", 255, 220, {{10, 8, 30, 32}}, {18, 14, 25, 26}, {18, 14, 25, 26}},
        GrowCase{"touching characters: at most the box's height to each side, half of it up and down",
                 255, 0, {{0, 10, 80, 20}, {36, 0, 38, 40}}, {30, 10, 40, 20}, {20, 5, 50, 25}},
        GrowCase{"clipped to the page", 255, 0, {}, {-5, -5, 90, 50}, {0, 0, 80, 40}}));

// A box that the engine made too narrow for its characters crosses the blank gap inside
// a character (between 郭's parts) to the ink beyond, but only while it is too narrow.
TEST(GrowOverInk, CrossesAGapInsideACharacterOnlyWhileTooNarrow) {
  deid::PixPtr grey(pixCreate(80, 40, 8));
  pixSetAllArbitrary(grey.get(), 255);
  const auto ink = [&](int x0, int x1) {
    for (int y = 10; y < 34; ++y)
      for (int x = x0; x < x1; ++x) pixSetPixel(grey.get(), x, y, 0);
  };
  ink(10, 20);  // the left part of a character
  ink(23, 34);  // its right part, where the engine's box starts
  // The third argument is a minimum width. The engine's box here is 34 - 23 = 11 pixels wide.
  const auto grown = [&](long long min_width) { return deid::grow_over_ink(grey.get(), {23, 10, 34, 34}, min_width).x0; };
  // With no minimum, the 3-pixel gap from 20 to 23 stops the growth.
  EXPECT_EQ(grown(0), 23);
  // With a minimum of 22, the 11-pixel box is too narrow, so it crosses the gap to x 10. The
  // resulting width of 24 meets the minimum, so growth goes no further.
  EXPECT_EQ(grown(22), 10);
}

// The engine's box of "A123456789" often starts after its A: a side opened for a word of
// letters and digits crosses one gap, not two.
TEST(GrowOverInk, AnOpenSideCrossesOneGap) {
  deid::PixPtr grey(pixCreate(80, 40, 8));
  pixSetAllArbitrary(grey.get(), 255);
  // Three inked runs: 2 to 10, 13 to 20 and 23 to 40, separated by gaps at 10 to 13 and 20 to 23.
  for (const auto& [x0, x1] : {std::pair(2, 10), std::pair(13, 20), std::pair(23, 40)})
    for (int y = 10; y < 34; ++y)
      for (int x = x0; x < x1; ++x) pixSetPixel(grey.get(), x, y, 0);
  EXPECT_EQ(deid::grow_over_ink(grey.get(), {23, 10, 40, 34}).x0, 23);
  // With the fourth argument true, the left side crosses the gap at 20 to 23 and stops at 13, not
  // crossing the second gap to reach 2.
  EXPECT_EQ(deid::grow_over_ink(grey.get(), {23, 10, 40, 34}, 0, true).x0, 13);
}

}  // namespace

// ---------------------------------------------------------------- ID numbers read with a look-alike

struct IdShapeCase {
  const char* what;
  std::u32string line;  // compact form
  // Half-open spans [start, end) of character positions in the compact line.
  std::vector<std::pair<std::size_t, std::size_t>> expected;
};
void PrintTo(const IdShapeCase& c, std::ostream* os) { *os << c.what; }
class IdShapes : public ::testing::TestWithParam<IdShapeCase> {};
TEST_P(IdShapes, CountWithTheRightCheckDigitOrAfterAnIdLabel) {
  // id_shapes returns every span that has the shape of an ID number, read with at most one
  // look-alike character or stray mark. It counts when the check digit is right or an ID label
  // comes before it.
  EXPECT_EQ(deid::detail::id_shapes(GetParam().line), GetParam().expected) << GetParam().what;
}
// A123456789 has the right check digit; A123456788 does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdShapes,
    ::testing::Values(IdShapeCase{"S for 5 in running text", U"家屬王小明A1234S6789聯絡", {{5, 15}}},
                      IdShapeCase{"I and l for 1, lower-case letter", U"AI23456789,al23456789", {{0, 10}, {11, 21}}},
                      IdShapeCase{"0 read for the letter O", U"號碼0123456789", {}},  // O123456789 fails the check
                      IdShapeCase{"8 read for the letter B", U"號碼8223456782", {{2, 12}}},
                      IdShapeCase{"two look-alikes", U"AI234S6789", {}},
                      IdShapeCase{"a stray mark inside", U"家屬A12345$6789聯絡", {{2, 13}}},
                      IdShapeCase{"a stray mark and a look-alike", U"A1234$S6789", {}},
                      IdShapeCase{"wrong check digit without a label", U"訂單A123456788", {}},
                      IdShapeCase{"wrong check digit after an ID label, with or without colon",
                                  U"身分證字號:A123456788,身分證A1234S6788", {{6, 16}, {20, 30}}},
                      IdShapeCase{"glued to a letter before or a digit after", U"xA123456789,A1234567890", {}},
                      IdShapeCase{"resident certificate with a letter second", U"AC01234567", {{0, 10}}},
                      IdShapeCase{"too short", U"A12345678", {}}));

// ---------------------------------------------------------------- small characters

// Characters below the engine's preferred height are enlarged for recognition, larger
// ones are read as they are, and the boxes land on the item in the image's own pixels.
TEST(RecognitionScale, EnlargesSmallCharactersOnly) {
  const std::vector<std::u32string> lines = {U"個案紀錄　第三次訪視", U"姓名：王小明　性別：女　年齡：45",
                                             U"身分證字號：A123456789", U"電話：0912-345-678",
                                             U"今日社工至案家訪視，個案表示近來睡眠品質不佳。",
                                             U"與家人的關係仍緊張，希望申請急難救助。"};
  // render_page draws the same lines with a size parameter of 25 for the small page and 50 for the
  // large one.
  const testimg::Page small = testimg::render_page(lines, 25), large = testimg::render_page(lines, 50);
  const deid::PixPtr s = deid::decode_image(small.png), l = deid::decode_image(large.png);
  // The factor for small characters must lie above 1.2 and at most 2.0.
  const double f = deid::recognition_scale(s.get());
  EXPECT_GT(f, 1.2);
  EXPECT_LE(f, 2.0);
  // Large characters and a blank page both get 1.0, so they are read at their own size.
  EXPECT_EQ(deid::recognition_scale(l.get()), 1.0);
  const deid::PixPtr blank(pixCreate(400, 300, 8));
  EXPECT_EQ(deid::recognition_scale(blank.get()), 1.0) << "no shapes, no enlargement";
}
