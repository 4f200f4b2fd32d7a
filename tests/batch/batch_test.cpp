// In-process tests of the batch layer: the per-file loop process_files, the extension
// table, and the work folder with its terms list.
#include "batch/batch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/folders.h"
#include "core/options.h"
#include "core/terms.h"
#include "base/text.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

using testfiles::read_bytes;
using testfiles::S;
using testfiles::U8;
using testfiles::write_bytes;

// A fresh temporary folder; the engine's globals are restored after every test.
class BatchTest : public ::testing::Test {
 protected:
  fs::path tmp;
  deid::Options saved_options;
  fs::path saved_outdir, saved_workdir, saved_terms;

  void SetUp() override {
    deid::start_engine();
    saved_options = deid::OPTIONS;
    saved_outdir = deid::OUTDIR;
    saved_workdir = deid::WORKDIR;
    saved_terms = deid::TERMS_FILE;
    std::string templ = S(fs::temp_directory_path() / "deid-batch-XXXXXX");
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    tmp = U8(templ);
    deid::OUTDIR = deid::WORKDIR = tmp / "out";
    deid::TERMS_FILE = tmp / "terms.txt";
  }
  void TearDown() override {
    deid::OPTIONS = saved_options;
    deid::OUTDIR = saved_outdir;
    deid::WORKDIR = saved_workdir;
    deid::TERMS_FILE = saved_terms;
    std::error_code ec;
    fs::remove_all(tmp, ec);
  }

  fs::path file(std::string_view name, std::string_view bytes) {
    const fs::path p = tmp / "in" / U8(name);
    write_bytes(p, bytes);
    return p;
  }
};

// ---------------------------------------------------------------------------
// process_files

TEST_F(BatchTest, OutputsAndFailuresComeInInputOrder) {
  const std::vector<fs::path> paths = {
      file("b.txt", "電話:0912-345-678\n"),
      tmp / "in" / U8("cafe\u0301.text"),  // unsupported, named decomposed
      file("a.md", "a\n"),
      tmp / "in" / "missing.txt",
      file("c.docx", "x"),
      file("d.csv", "1,2\n"),
  };
  const deid::BatchResult r = deid::process_files(paths, {});
  EXPECT_EQ(r.outputs, (std::vector<fs::path>{tmp / "out" / "b.txt", tmp / "out" / "a.md", tmp / "out" / "d.csv"}));
  ASSERT_EQ(r.failures.size(), 3u);
  EXPECT_EQ(r.failures[0].first, tmp / "in" / U8("caf\u00E9.text"));  // recorded in composed form
  EXPECT_EQ(r.failures[0].second, "不支援的格式");
  EXPECT_EQ(r.failures[1].first, tmp / "in" / "missing.txt");
  EXPECT_NE(r.failures[1].second, "");
  EXPECT_EQ(r.failures[2].first, tmp / "in" / "c.docx");
  EXPECT_NE(r.failures[2].second, "不支援的格式");
  EXPECT_NE(r.failures[2].second, "");
  EXPECT_EQ(read_bytes(tmp / "out" / "b.txt"), "電話:［電話］\n");
}

TEST_F(BatchTest, EmptyRunCreatesTheOutputFolder) {
  deid::OUTDIR = tmp / "x" / "y" / "out";
  const deid::BatchResult r = deid::process_files({}, {});
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_TRUE(r.failures.empty());
  EXPECT_TRUE(fs::is_directory(tmp / "x" / "y" / "out"));
}

TEST_F(BatchTest, OutDirReplacesOutdirAndWorkdirForThisAndLaterRuns) {
  const fs::path in = file("a.txt", "a\n");
  const fs::path chosen = tmp / "chosen" / "nested";
  const deid::BatchResult r = deid::process_files({in}, {}, chosen);
  EXPECT_EQ(r.outputs, std::vector<fs::path>{chosen / "a.txt"});
  EXPECT_EQ(deid::OUTDIR, chosen);
  EXPECT_EQ(deid::WORKDIR, chosen);
  // A later run without a folder of its own, or with an empty one, keeps it.
  for (const std::optional<fs::path>& none : {std::optional<fs::path>{}, std::optional<fs::path>{fs::path{}}}) {
    const fs::path in2 = file("b.txt", "b\n");
    EXPECT_EQ(deid::process_files({in2}, {}, none).outputs, std::vector<fs::path>{chosen / "b.txt"});
    EXPECT_EQ(deid::OUTDIR, chosen);
    EXPECT_EQ(deid::WORKDIR, chosen);
  }
}

TEST_F(BatchTest, OutputFolderThatCannotBeCreatedFailsTheWholeRun) {
  write_bytes(tmp / "blocker", "a file where a folder should be");
  const fs::path in = file("a.txt", "a\n");
  int calls = 0;
  EXPECT_THROW(deid::process_files({in}, {}, tmp / "blocker" / "out", [&](auto, auto, const auto&) { ++calls; }),
               deid::Error);
  EXPECT_EQ(calls, 0) << "no file is processed";
}

TEST_F(BatchTest, ProgressCallbackSeesEveryFileAndItsErrorsAreIgnored) {
  const std::vector<fs::path> paths = {file("a.txt", "a\n"), tmp / "in" / U8("cafe\u0301.txt"), file("c.text", "c")};
  write_bytes(tmp / "in" / U8("caf\u00E9.txt"), "b\n");
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> calls;
  const deid::BatchResult r = deid::process_files(paths, {}, std::nullopt, [&](std::size_t i, std::size_t n, const std::string& name) {
    calls.emplace_back(i, n, name);
    if (i == 0) throw deid::Error("progress display gone");
    throw 42;  // not even an exception type
  });
  EXPECT_EQ(calls, (std::vector<std::tuple<std::size_t, std::size_t, std::string>>{
                       {0, 3, "a.txt"}, {1, 3, "cafe\u0301.txt"}, {2, 3, "c.text"}}));
  EXPECT_EQ(r.outputs, (std::vector<fs::path>{tmp / "out" / "a.txt", tmp / "out" / U8("caf\u00E9.txt")}));
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(r.failures[0].second, "不支援的格式");
}

// In the "code" style a name keeps its code in every file of one run, a name first met in
// a later file of the run gets a code of its own, and the codes start again at 甲 in the
// next run. Codes go to a plan's names in plan order: the configured 王小明 first, then
// the name found after "緊急聯絡人：".
TEST_F(BatchTest, CodeMapIsSharedWithinARunAndResetBetweenRuns) {
  deid::OPTIONS.style = "code";
  const deid::Plan config = {{U"王小明", U"［姓名］"}};
  const fs::path a = file("a.txt", "王小明\n緊急聯絡人：林志強\n");
  const fs::path b = file("b.txt", "緊急聯絡人：陳美玲\n王小明\n");
  const deid::BatchResult first = deid::process_files({a, b}, config, tmp / "run1");
  ASSERT_EQ(first.outputs.size(), 2u);
  const std::u32string out_a = deid::from_utf8(read_bytes(first.outputs[0]));
  const std::u32string out_b = deid::from_utf8(read_bytes(first.outputs[1]));
  ASSERT_EQ(out_a.substr(0, 8), U"甲\n緊急聯絡人：") << deid::to_utf8(out_a);
  ASSERT_EQ(out_b.size(), 10u) << deid::to_utf8(out_b);
  EXPECT_EQ(out_b.substr(0, 6), U"緊急聯絡人：");
  EXPECT_EQ(out_b.substr(7), U"\n甲\n") << "王小明 keeps its code in the second file";
  EXPECT_NE(out_b[6], out_a[8]) << "陳美玲 must not share 林志強's code";
  EXPECT_NE(out_b[6], U'甲');

  // A fresh run hands out codes from the start: the same file now gets 乙 for 陳美玲.
  const deid::BatchResult second = deid::process_files({b}, config, tmp / "run2");
  ASSERT_EQ(second.outputs.size(), 1u);
  EXPECT_EQ(read_bytes(second.outputs[0]), "緊急聯絡人：乙\n甲\n");
}

// Outputs never replace an input of the run, nor an output the run already wrote; a
// later run may replace the outputs of an earlier one.
TEST_F(BatchTest, OutputNamesNeverClashWithinARun) {
  const fs::path a = tmp / "a" / "n.txt", b = tmp / "b" / "n.txt";
  write_bytes(a, "one\n");
  write_bytes(b, "two\n");
  const deid::BatchResult first = deid::process_files({a, b}, {}, tmp / "a");
  EXPECT_EQ(first.outputs, (std::vector<fs::path>{tmp / "a" / "n (2).txt", tmp / "a" / "n (3).txt"}));
  EXPECT_EQ(read_bytes(a), "one\n");
  write_bytes(b, "three\n");
  const deid::BatchResult again = deid::process_files({b}, {}, tmp / "a");
  EXPECT_EQ(again.outputs, std::vector<fs::path>{tmp / "a" / "n.txt"}) << "a is not an input of this run";
}

// ---------------------------------------------------------------------------
// Extension table

TEST(ExtensionOf, TakesTheLowerCasedPartFromTheLastDot) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.txt", ".txt"},          {"REPORT.TXT", ".txt"},    {"a.b.Docx", ".docx"},  {"archive.tar.gz", ".gz"},
      {".txt", ""},               {"..txt", ""},             {"noext", ""},          {"a.", "."},
      {".hidden.md", ".md"},      {"資料.Md", ".md"},        {"dir.d/file", ""},     {"/x.y/資料.CSV", ".csv"},
      {"個案紀錄-王小明.txt", ".txt"}, {"a .txt", ".txt"},       {"", ""},
  };
  for (const auto& [name, ext] : cases) EXPECT_EQ(deid::extension_of(U8(name)), ext) << name;
}

TEST(Handlers, ThirteenRowsInOrder) {
  const std::vector<std::pair<std::string_view, deid::Handler>> expected = {
      {".txt", deid::do_txt},      {".md", deid::do_txt},       {".csv", deid::do_txt},   {".docx", deid::do_docx},
      {".doc", deid::do_convert},  {".rtf", deid::do_convert},  {".odt", deid::do_convert}, {".pptx", deid::do_pptx},
      {".xlsx", deid::do_xlsx},    {".pdf", deid::do_pdf},      {".png", deid::do_image}, {".jpg", deid::do_image},
      {".jpeg", deid::do_image},
  };
  ASSERT_EQ(deid::HANDLERS.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(deid::HANDLERS[i].extension, expected[i].first) << i;
    EXPECT_EQ(deid::HANDLERS[i].handler, expected[i].second) << expected[i].first;
    EXPECT_EQ(deid::handler_for(expected[i].first), expected[i].second) << expected[i].first;
  }
  for (const char* other : {".TXT", "txt", ".text", ".htm", "", ".", ".gif", ".xls", ".ppt"})
    EXPECT_EQ(deid::handler_for(other), nullptr) << other;
}

// ---------------------------------------------------------------------------
// Work folder and terms list

TEST_F(BatchTest, EnsureWorkdirCreatesFolderAndDefaultTermsOnce) {
  deid::WORKDIR = tmp / "a" / "b" / "work";
  deid::TERMS_FILE = deid::WORKDIR / "list.txt";
  deid::ensure_workdir();
  ASSERT_TRUE(fs::is_directory(deid::WORKDIR));
  const std::string bytes = read_bytes(deid::TERMS_FILE);
  EXPECT_EQ(bytes, deid::to_utf8_platform_lines(deid::DEFAULT_TERMS));
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 6);
  EXPECT_TRUE(deid::load_config().empty()) << "the default list is all comments";

  write_bytes(deid::TERMS_FILE, "alpha\n");
  deid::ensure_workdir();  // an existing list is left alone, and so is the folder
  EXPECT_EQ(read_bytes(deid::TERMS_FILE), "alpha\n");
}

TEST_F(BatchTest, EnsureWorkdirFailures) {
  // A terms list whose folder is missing: that folder is not created.
  deid::WORKDIR = tmp / "work";
  deid::TERMS_FILE = tmp / "elsewhere" / "list.txt";
  EXPECT_THROW(deid::ensure_workdir(), deid::Error);
  EXPECT_FALSE(fs::exists(tmp / "elsewhere"));
  // A work folder that is a file.
  write_bytes(tmp / "plain", "x");
  deid::WORKDIR = tmp / "plain";
  deid::TERMS_FILE = tmp / "t.txt";
  EXPECT_THROW(deid::ensure_workdir(), deid::Error);
}

TEST_F(BatchTest, LoadConfig) {
  struct Case {
    const char* name;
    std::string bytes;
    deid::Plan pairs;
  };
  const std::vector<Case> cases = {
      {"three-character name adds its given name", "王小明\n", {{U"王小明", U"［已遮蔽］"}, {U"小明", U"［已遮蔽］"}}},
      {"four-character name adds nothing", "歐陽小明=甲\n", {{U"歐陽小明", U"甲"}}},
      {"first entry wins, empty term skipped", "=x\nA=1\r\nA=2\rB = 3 \n# C=4\n",
       {{U"A", U"1"}, {U"B", U"3"}}},
      {"byte-order mark", "\xEF\xBB\xBF" "王小明=甲", {{U"王小明", U"甲"}, {U"小明", U"甲"}}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(deid::TERMS_FILE, c.bytes);
    EXPECT_EQ(deid::load_config(), c.pairs);
  }
}

TEST_F(BatchTest, LoadConfigErrors) {
  deid::TERMS_FILE = tmp / "none.txt";
  EXPECT_TRUE(deid::load_config().empty()) << "a missing list has no entries";

  deid::TERMS_FILE = tmp / "bad.txt";
  write_bytes(deid::TERMS_FILE, "alpha\n\xC3\x28\n");
  try {
    deid::load_config();
    ADD_FAILURE() << "invalid UTF-8 accepted";
  } catch (const deid::Error& e) {
    EXPECT_NE(std::string(e.what()).find("bad.txt"), std::string::npos) << e.what();
  }

  deid::TERMS_FILE = tmp / "folder.txt";
  fs::create_directories(deid::TERMS_FILE);
  EXPECT_THROW(deid::load_config(), deid::Error) << "a folder is not a terms list";
}

// ---------------------------------------------------------------------------
// The command-line batch in-process: its report on standard output.

TEST_F(BatchTest, MainPrintsTheReportAndReturnsZero) {
  deid::WORKDIR = deid::OUTDIR = tmp / "out";
  const fs::path good = file("王小明-紀錄.txt", "0912-345-678\n");
  testing::internal::CaptureStdout();
  const int status = deid::main({S(good), S(tmp / "in" / "x.text")});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "\u2705 完成 1 個 \u2192 輸出資料夾\n"
            "    OOO-紀錄.txt\n"
            "\u26A0\uFE0F 1 個未處理：\n"
            "    x.text \u2014 不支援的格式\n");
  EXPECT_EQ(read_bytes(tmp / "out" / U8("OOO-紀錄.txt")), "［電話］\n");
}

}  // namespace
