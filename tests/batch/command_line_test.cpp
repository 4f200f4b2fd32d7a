// The command-line batch in-process: its options, its report and JSON lines, its exit status.
#include "batch/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

using testfiles::read_bytes;
using testfiles::S;
using testfiles::U8;
using testfiles::write_bytes;

// Wraps the given text in a stream so that `--files-from -` reads it as standard input; with the
// default empty text such a list yields no names.
deid::BatchCommand parse(const std::vector<std::string>& args, const std::string& standard_input = "") {
  std::istringstream in(standard_input);
  return deid::parse_batch_command(args, in);
}

TEST(BatchCommandLine, OptionsInEveryUsualForm) {
  // Covers the separate-value, `=`-joined and bare-switch forms, a category list with a blank
  // after its comma, and `--`, after which `-b.txt` is an input rather than an option.
  const deid::BatchCommand c = parse({"--cli", "-o", "out", "--terms=t.txt", "--style", "code", "--categories",
                                      "姓名, 電話", "--only-terms", "--jobs=3", "--json", "a.txt", "--", "-b.txt"});
  EXPECT_EQ(c.inputs, (std::vector<std::string>{"a.txt", "-b.txt"}));
  EXPECT_EQ(c.out, fs::path("out"));
  EXPECT_EQ(c.terms, fs::path("t.txt"));
  EXPECT_EQ(c.options.style, deid::MaskStyle::code);
  EXPECT_EQ(c.options.categories, (std::set<deid::Category>{deid::Category::name, deid::Category::phone}));
  EXPECT_TRUE(c.options.configured_terms_only);
  EXPECT_EQ(c.jobs, 3u);
  EXPECT_TRUE(c.json);
  EXPECT_FALSE(c.help);

  // `-oout2` is the short option with its value glued on, and a later `--out` replaces it.
  const deid::BatchCommand d = parse({"-oout2", "--out", "out3", "x"});  // the last one counts
  EXPECT_EQ(d.out, fs::path("out3"));
  EXPECT_EQ(d.options.categories, deid::default_categories()) << "every category by default";
  // Every category of the table by its word or its English name, as many as are listed.
  std::string every;
  std::set<deid::Category> expected;
  for (const deid::Category cat : deid::switchable_categories()) {
    const deid::CategoryRow& row = deid::row_of(cat);
    // Joins the categories with fullwidth commas and alternates the spellings: the first category
    // (expected still empty, size 0) is written as its word, the second (size 1) as its English
    // key, and so on. This way both spellings are accepted for every switchable category.
    every += (every.empty() ? "" : "，") + (expected.size() % 2 ? std::string(row.key) : deid::to_utf8(row.word));
    expected.insert(cat);
  }
  EXPECT_EQ(parse({"--categories", every}).options.categories, expected) << every;
  // The ideographic enumeration comma also separates, and a word and a key may be mixed in one
  // list.
  EXPECT_EQ(parse({"--categories", "出生日期、plate"}).options.categories,
            (std::set<deid::Category>{deid::Category::birth_date, deid::Category::plate}));
  EXPECT_EQ(d.jobs, 0u) << "one per core by default";
  EXPECT_TRUE(parse({"--cli", "--help"}).help);
  // Unlike the default, `--only-terms` leaves the category set empty.
  EXPECT_TRUE(parse({"--only-terms"}).options.categories.empty()) << "the terms list alone detects nothing";
}

TEST(BatchCommandLine, BadOptionsAreUsageErrorsOfOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // Each case pairs bad arguments with a piece of text the error must contain: the option, the
  // offending value or the list path.
  const std::vector<Case> cases = {
      {{"--style", "bold"}, "--style"},
      {{"--style"}, "少了值"},
      {{"--jobs", "0"}, "--jobs"},
      {{"--jobs", "2x"}, "--jobs"},
      {{"--jobs", "-1"}, "--jobs"},
      {{"--categories", "姓名,生日"}, "生日"},
      {{"--categories", ","}, "--categories"},
      {{"--out="}, "空的"},
      {{"--colour"}, "--colour"},
      {{"a.txt", "--scan"}, "--scan"},
      {{"--files-from", "/no/such/list"}, "/no/such/list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    // Reaching ADD_FAILURE means nothing was thrown. An exception of any type other than
    // UsageError escapes the loop and fails the test.
    try {
      parse(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const deid::UsageError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(c.says), std::string::npos) << m;
      // A usage error must fit on one line.
      EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    }
  }
}

TEST(BatchCommandLine, FilesFromAListOrStandardInput) {
  std::string templ = S(fs::temp_directory_path() / "deid-list-XXXXXX");
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path list = U8(templ) / "list";
  // The list holds a CRLF ending, an empty line and a name with blanks at both ends. The expected
  // inputs show that the CR and the empty line are dropped while the blanks are kept. Names from
  // the list follow those given on the command line.
  write_bytes(list, "b.txt\r\n\n 有空白 .txt\nc.md");
  EXPECT_EQ(parse({"a.txt", "--files-from", S(list)}).inputs,
            (std::vector<std::string>{"a.txt", "b.txt", " 有空白 .txt", "c.md"}));
  EXPECT_EQ(parse({"--files-from", "-"}, "x.txt\ny.txt\n").inputs, (std::vector<std::string>{"x.txt", "y.txt"}));
  fs::remove_all(U8(templ));
}

TEST(BatchCommandLine, WhatAsksForTheBatch) {
  EXPECT_FALSE(deid::wants_batch({}));
  // A plain file, `-`, or a dash-named file after `--` do not ask for the batch.
  EXPECT_FALSE(deid::wants_batch({"a.txt", "-"}));
  EXPECT_FALSE(deid::wants_batch({"--", "-a.txt"}));
  EXPECT_TRUE(deid::wants_batch({"a.txt", "--cli"}));
  EXPECT_TRUE(deid::wants_batch({"--json", "a.txt"}));
  // Only a batch option such as `--cli`, `--json` or `-o` does, wherever it stands.
  EXPECT_TRUE(deid::wants_batch({"-o", "x", "a.txt"}));
}

TEST(BatchCommandLine, OptionsGoOverTheEnvironment) {
  const deid::WorkFolders env{"env-out", "env-terms.txt", true, {}};
  deid::BatchCommand c;
  c.out = "opt-out";
  const deid::WorkFolders w = deid::work_folders_for(c, env);
  EXPECT_EQ(w.output_folder, fs::path("opt-out"));
  // With no terms option, the environment's terms path is kept as is, even though no such file
  // exists.
  EXPECT_EQ(w.terms_file, fs::path("env-terms.txt"));
  c.terms = "/no/such/terms.txt";
  // Only a terms path given on the command line is required to exist.
  EXPECT_THROW(deid::work_folders_for(c, env), deid::UsageError) << "a terms list named on purpose must exist";
}

TEST(BatchCommandLine, JsonLinesEscapeWhatTheyCarry) {
  deid::FileResult done;
  done.input = U8("in/\"王\"\n.txt");
  done.output = "out/x.txt";
  done.counts = {{U"電話", 2}, {U"姓名", 1}};
  // Counts appear for every category in table order, with 0 for categories absent from the map,
  // not in the map's own order. Quote and newline in the input path are escaped.
  EXPECT_EQ(deid::detail::json_line(done),
            "{\"input\":\"in/\\\"王\\\"\\n.txt\",\"output\":\"out/x.txt\",\"counts\":{\"姓名\":1,\"身分證\":0,\"電話\":2,"
            "\"Email\":0,\"地址\":0,\"出生日期\":0,\"病歷號\":0,\"健保卡號\":0,\"個案編號\":0,\"護照號碼\":0,"
            "\"車牌\":0,\"銀行帳號\":0}}");
  done.pictures_blacked_out = 2;  // pictures whose lines were blacked out for want of word boxes
  EXPECT_EQ(deid::detail::json_line(done),
            "{\"input\":\"in/\\\"王\\\"\\n.txt\",\"output\":\"out/x.txt\",\"counts\":{\"姓名\":1,\"身分證\":0,\"電話\":2,"
            "\"Email\":0,\"地址\":0,\"出生日期\":0,\"病歷號\":0,\"健保卡號\":0,\"個案編號\":0,\"護照號碼\":0,"
            "\"車牌\":0,\"銀行帳號\":0},\"pictures_blacked_out\":2}");
  deid::FileResult failed;
  failed.input = "a.pdf";
  failed.failure = "壞\t了";
  // A failed file carries `error` instead of `output` and `counts`, with the tab escaped.
  EXPECT_EQ(deid::detail::json_line(failed), "{\"input\":\"a.pdf\",\"error\":\"壞\\t了\"}");
  deid::FileResult skipped;
  skipped.input = "a.xyz";
  skipped.skipped = true;
  EXPECT_EQ(deid::detail::json_line(skipped), "{\"input\":\"a.xyz\",\"skipped\":\"不支援的格式\"}");
  // A name from a disk of another system need not be UTF-8: the line must stay JSON.
  deid::FileResult latin;
  latin.input = fs::path(std::string("in/caf\xE9-\xFF.txt"));
  latin.failure = "x";
  // Each byte that is not valid UTF-8 becomes one U+FFFD, so `\xE9` and `\xFF` give two
  // replacement characters.
  EXPECT_EQ(deid::detail::json_line(latin), "{\"input\":\"in/caf\uFFFD-\uFFFD.txt\",\"error\":\"x\"}");
}

class BatchMain : public ::testing::Test {
 protected:
  fs::path tmp;
  deid::WorkFolders folders;
  void SetUp() override {
    std::string templ = S(fs::temp_directory_path() / "deid-main-XXXXXX");
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    tmp = U8(templ);
    // The terms file is never created here, so runs use no terms list.
    folders = {tmp / "out", tmp / "terms.txt"};
  }
  // Removes the whole per-test directory, including the inputs and the output folder.
  void TearDown() override { fs::remove_all(tmp); }
};

TEST_F(BatchMain, ReportSaysWhereTheOutputsAreAndTheStatusSaysWhetherAnyFileFailed) {
  const fs::path good = tmp / "in" / U8("王小明-紀錄.txt");
  write_bytes(good, "0912-345-678\n");
  write_bytes(tmp / "in" / "sub" / "n.xyz", "?");
  deid::BatchCommand c;
  c.inputs = {S(good), S(tmp / "in" / "sub")};
  testing::internal::CaptureStdout();
  // The `.xyz` file reached through a folder is skipped and reported as an information line, not
  // as a failure.
  EXPECT_EQ(deid::batch_main(c, folders), deid::EXIT_ALL_MASKED) << "a file skipped in a folder is no failure";
  const std::string all_done = testing::internal::GetCapturedStdout();
  // The report names the output folder by its canonical path and lists output names only. The name
  // in the input file name is masked to OOO.
  EXPECT_EQ(all_done, "\u2705 完成 1 個 \u2192 輸出資料夾\n"
                      "📂 " + S(fs::canonical(tmp / "out")) + "\n"
                      "    OOO-紀錄.txt\n"
                      "ℹ️ 略過 1 個不支援格式的檔案\n");

  // Running the same input again finds its output name taken, so the new output gets ` (2)`. A
  // file named directly with an unsupported extension counts as a failure, reported for its
  // format, even though it was never created.
  c.inputs = {S(good), S(tmp / "in" / "x.text")};
  testing::internal::CaptureStdout();
  EXPECT_EQ(deid::batch_main(c, folders), deid::EXIT_FILES_FAILED);
  const std::string failed = testing::internal::GetCapturedStdout();
  EXPECT_NE(failed.find("    OOO-紀錄 (2).txt\n\u26A0\uFE0F 1 個未處理：\n    x.text \u2014 不支援的格式\n"), std::string::npos)
      << failed;
}

TEST_F(BatchMain, JsonGoesToStandardOutputAndTheReportToStandardError) {
  const fs::path good = tmp / "in" / "a.txt";
  write_bytes(good, "電話:0912-345-678 與 0912-345-679\n");
  deid::BatchCommand c;
  c.inputs = {S(tmp / "in" / "missing.txt"), S(good)};
  c.json = true;
  c.jobs = 2;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(deid::batch_main(c, folders), deid::EXIT_FILES_FAILED);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string missing = "{\"input\":\"" + S(tmp / "in" / "missing.txt") + "\",\"error\":";
  // With two jobs, JSON lines still come in input order: the missing file's error comes first.
  ASSERT_TRUE(out.starts_with(missing)) << out;
  // The output keeps the input's name, since `a.txt` holds no term to mask.
  EXPECT_NE(out.find("\n{\"input\":\"" + S(good) + "\",\"output\":\"" + S(tmp / "out" / "a.txt") +
                     "\",\"counts\":{\"姓名\":0,\"身分證\":0,\"電話\":2,\"Email\":0,\"地址\":0,\"出生日期\":0,"
                     "\"病歷號\":0,\"健保卡號\":0,\"個案編號\":0,\"護照號碼\":0,\"車牌\":0,\"銀行帳號\":0}}\n"),
            std::string::npos)
      << out;
  // Exactly one line per input; the report does not mix into standard output.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
  EXPECT_TRUE(err.starts_with("\u2705 完成 1 個")) << err;
}

}  // namespace
