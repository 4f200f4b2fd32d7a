// In-process tests of the batch layer: the per-file loop process_files, the extension
// table, and the work folder with its terms list.
#include "batch/batch.h"
#include "batch/preview.h"
#include "batch/scan_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/folders.h"
#include "core/options.h"
#include "core/terms.h"
#include "formats/convert.h"
#include "formats/format_table.h"
#include "base/text.h"
#include "tests/support/files.h"
#include "tests/support/pdf.h"

namespace {

namespace fs = std::filesystem;

using testfiles::read_bytes;
using testfiles::S;
using testfiles::U8;
using testfiles::write_bytes;

// A fresh temporary folder, a run with default options writing into its "out", and work
// folders of the command-line batch there too.
class BatchTest : public ::testing::Test {
 protected:
  fs::path tmp;
  deid::Run run;
  deid::WorkFolders folders;

  void SetUp() override {
    deid::start_engine();
    std::string templ = S(fs::temp_directory_path() / "deid-batch-XXXXXX");
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    tmp = U8(templ);
    run.output_folder = tmp / "out";
    folders = {tmp / "out", tmp / "terms.txt"};
  }
  void TearDown() override {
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
  const deid::BatchResult r = deid::process_files(paths, {}, run);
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

// Each file is told as it finishes, with its output already in place: a run that is
// cut short has reported every file it finished.
TEST_F(BatchTest, EachFileIsToldAsItFinishes) {
  const std::vector<fs::path> paths = {file("a.txt", "0912-345-678\n"), tmp / "in" / "missing.txt",
                                       file("b.txt", "b\n"), file("c.txt", "c\n")};
  std::map<std::size_t, std::pair<std::string, bool>> told;  // index → (failure, output there)
  const auto on_finished = [&](std::size_t i, const deid::FileResult& f) {
    EXPECT_FALSE(told.contains(i)) << i;
    std::error_code ec;
    told[i] = {f.failure, !f.output.empty() && fs::exists(f.output, ec)};
  };
  const deid::BatchResult r = deid::process_files(paths, {}, run, nullptr, 2, on_finished);
  ASSERT_EQ(told.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(told[i].first, r.files[i].failure) << i;
    EXPECT_EQ(told[i].second, r.files[i].failure.empty()) << i;
  }
}

// A run of configured terms only still detects in the files it is told to, as the command
// line does, output name included; the other files keep to the terms.
TEST_F(BatchTest, FilesNamedByDetectAreDetectedAutomatically) {
  const std::string note = "個案姓名：陳美玲\n陳美玲表示最近睡不好。\n";
  const fs::path seen = file("seen.txt", note), unseen = file("陳美玲紀錄.txt", note);
  run.options.configured_terms_only = true;
  std::vector<fs::path> asked;
  const deid::BatchResult r = deid::process_files({seen, unseen}, {}, run, nullptr, 1, nullptr, [&](const fs::path& p) {
    asked.push_back(p);
    return p == unseen;
  });
  ASSERT_EQ(r.outputs.size(), 2u);
  EXPECT_EQ(asked, (std::vector<fs::path>{seen, unseen}));
  EXPECT_NE(read_bytes(r.outputs[0]).find("陳美玲"), std::string::npos) << "terms only";
  const std::string detected = read_bytes(r.outputs[1]);
  EXPECT_EQ(detected.find("陳美玲"), std::string::npos) << detected;
  EXPECT_EQ(S(r.outputs[1].filename()).find("陳美玲"), std::string::npos) << S(r.outputs[1]);
  EXPECT_TRUE(run.options.configured_terms_only) << "the run's own options are untouched";
}

TEST_F(BatchTest, EmptyRunCreatesTheOutputFolder) {
  run.output_folder = tmp / "x" / "y" / "out";
  const deid::BatchResult r = deid::process_files({}, {}, run);
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_TRUE(r.failures.empty());
  EXPECT_TRUE(fs::is_directory(tmp / "x" / "y" / "out"));
}

// Each run writes into its own folder, whatever another run chose before it.
TEST_F(BatchTest, EachRunWritesIntoItsOwnFolder) {
  const fs::path in = file("a.txt", "a\n");
  const fs::path chosen = tmp / "chosen" / "nested";
  deid::Run elsewhere(deid::Options{}, chosen);
  EXPECT_EQ(deid::process_files({in}, {}, elsewhere).outputs, std::vector<fs::path>{chosen / "a.txt"});
  const fs::path in2 = file("b.txt", "b\n");
  EXPECT_EQ(deid::process_files({in2}, {}, run).outputs, std::vector<fs::path>{tmp / "out" / "b.txt"});
}

TEST_F(BatchTest, OutputFolderThatCannotBeCreatedFailsTheWholeRun) {
  write_bytes(tmp / "blocker", "a file where a folder should be");
  const fs::path in = file("a.txt", "a\n");
  int calls = 0;
  run.output_folder = tmp / "blocker" / "out";
  EXPECT_THROW(deid::process_files({in}, {}, run, [&](auto, auto, const auto&) { ++calls; }),
               deid::Error);
  EXPECT_EQ(calls, 0) << "no file is processed";
}

TEST_F(BatchTest, ProgressCallbackSeesEveryFileAndItsErrorsAreIgnored) {
  const std::vector<fs::path> paths = {file("a.txt", "a\n"), tmp / "in" / U8("cafe\u0301.txt"), file("c.text", "c")};
  write_bytes(tmp / "in" / U8("caf\u00E9.txt"), "b\n");
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> calls;
  const deid::BatchResult r = deid::process_files(paths, {}, run, [&](std::size_t i, std::size_t n, const std::string& name) {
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
  run.options.style = deid::MaskStyle::code;
  const deid::Terms config = {{U"王小明", U"［姓名］"}};
  const fs::path a = file("a.txt", "王小明\n緊急聯絡人：林志強\n");
  const fs::path b = file("b.txt", "緊急聯絡人：陳美玲\n王小明\n");
  run.output_folder = tmp / "run1";
  const deid::BatchResult first = deid::process_files({a, b}, config, run);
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
  deid::Run next(run.options, tmp / "run2");
  const deid::BatchResult second = deid::process_files({b}, config, next);
  ASSERT_EQ(second.outputs.size(), 1u);
  EXPECT_EQ(read_bytes(second.outputs[0]), "緊急聯絡人：乙\n甲\n");
}

// Two runs at once on two threads, with different options and output folders: each
// gets exactly what it gets alone (its own styles, categories, codes and folder).
TEST_F(BatchTest, TwoRunsAtOnceEachGetTheirOwnResult) {
  const fs::path a = file("王小明-紀錄.txt", "個案王小明，電話0912-345-678\n緊急聯絡人：林志強\n");
  const fs::path b = file("b.txt", "緊急聯絡人：陳美玲\n王小明\n");
  deid::Options coded;
  coded.style = deid::MaskStyle::code;
  coded.categories = {deid::Category::name};
  coded.mask_file_names = false;
  const deid::Terms terms = {{U"王小明", U"［姓名］"}};
  // What each run gives alone: the output names and contents, in order.
  const auto outcome = [&](const deid::Options& options, const fs::path& folder) {
    deid::Run run(options, folder);
    std::vector<std::pair<std::string, std::string>> got;
    for (const fs::path& out : deid::process_files({a, b}, terms, run).outputs)
      got.emplace_back(S(out.filename()), read_bytes(out));
    fs::remove_all(folder);
    return got;
  };
  const auto alone_label = outcome(deid::Options{}, tmp / "label");
  const auto alone_code = outcome(coded, tmp / "code");
  ASSERT_EQ(alone_label.size(), 2u);
  ASSERT_EQ(alone_code.size(), 2u);
  EXPECT_EQ(alone_label[0].first, "OOO-紀錄.txt");
  EXPECT_EQ(alone_code[0].first, "王小明-紀錄.txt");
  EXPECT_NE(alone_label[0].second, alone_code[0].second);
  EXPECT_NE(alone_code[1].second.find("\n甲\n"), std::string::npos) << "王小明 keeps its code in the second file";

  std::vector<std::vector<std::pair<std::string, std::string>>> label_runs, code_runs;
  std::thread one([&] {
    for (int i = 0; i < 10; ++i) label_runs.push_back(outcome(deid::Options{}, tmp / ("label" + std::to_string(i))));
  });
  std::thread two([&] {
    for (int i = 0; i < 10; ++i) code_runs.push_back(outcome(coded, tmp / ("code" + std::to_string(i))));
  });
  one.join();
  two.join();
  for (const auto& got : label_runs) EXPECT_EQ(got, alone_label);
  for (const auto& got : code_runs) EXPECT_EQ(got, alone_code);
}

// Outputs never replace an input of the run, nor an output the run already wrote; a
// later run may replace the outputs of an earlier one.
// Neither within a run nor across runs: a later run's output takes the next free name
// rather than replace a file of the folder (an input of an earlier run, its outputs).
TEST_F(BatchTest, OutputNamesNeverClashWithinARunNorWithFilesInTheFolder) {
  const fs::path a = tmp / "a" / "n.txt", b = tmp / "b" / "n.txt";
  write_bytes(a, "one\n");
  write_bytes(b, "two\n");
  run.output_folder = tmp / "a";
  const deid::BatchResult first = deid::process_files({a, b}, {}, run);
  EXPECT_EQ(first.outputs, (std::vector<fs::path>{tmp / "a" / "n (2).txt", tmp / "a" / "n (3).txt"}));
  EXPECT_EQ(read_bytes(a), "one\n");
  write_bytes(b, "three\n");
  deid::Run later(deid::Options{}, tmp / "a");
  const deid::BatchResult again = deid::process_files({b}, {}, later);
  EXPECT_EQ(again.outputs, std::vector<fs::path>{tmp / "a" / "n (4).txt"}) << "a is not an input of this run, yet kept";
  EXPECT_EQ(read_bytes(a), "one\n");
  EXPECT_EQ(read_bytes(tmp / "a" / "n (2).txt"), "one\n");
  EXPECT_EQ(read_bytes(tmp / "a" / "n (3).txt"), "two\n");
  EXPECT_EQ(read_bytes(tmp / "a" / "n (4).txt"), "three\n");
}

// ---------------------------------------------------------------------------
// Folders

// The relative path and bytes of every file below `dir`, in name order.
std::vector<std::pair<std::string, std::string>> tree(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.emplace_back(S(e.path().lexically_relative(dir)), read_bytes(e.path()));
  std::sort(out.begin(), out.end());
  return out;
}

// A folder is walked in name order; its outputs mirror its tree with folder names masked
// like file names; hidden entries, the output folder inside it and links leading out are
// left out, a link inside is followed; files in no known format are skipped, not failed.
TEST_F(BatchTest, FolderIsWalkedIntoAMirroredTree) {
  const fs::path root = tmp / "in" / U8("王小明");
  write_bytes(root / U8("紀錄.txt"), "電話:0912-345-678\n");
  write_bytes(root / "sub" / "b.md", "b\n");
  write_bytes(root / ".hidden.txt", "h\n");
  write_bytes(root / ".git" / "x.txt", "g\n");
  write_bytes(root / "note.xyz", "?");
  write_bytes(tmp / "outside.txt", "secret\n");
  fs::create_symlink(tmp / "outside.txt", root / "leaves.txt");
  fs::create_symlink(root / "sub" / "b.md", root / "inside.md");
  fs::create_directory_symlink(root, root / "sub" / "loop");
  run.output_folder = root / "out";  // inside the folder walked
  const deid::Terms terms = {{U"王小明", U"［姓名］"}};

  const deid::BatchResult r = deid::process_files({root}, terms, run);
  const fs::path o = root / "out" / "OOO";
  EXPECT_EQ(r.outputs, (std::vector<fs::path>{o / "inside.md", o / "sub" / "b.md", o / U8("紀錄.txt")}));
  EXPECT_TRUE(r.failures.empty());
  EXPECT_EQ(r.skipped, 1u);
  ASSERT_EQ(r.files.size(), 4u);
  EXPECT_EQ(r.files[1].input, root / "note.xyz");
  EXPECT_TRUE(r.files[1].skipped);
  EXPECT_EQ(read_bytes(o / U8("紀錄.txt")), "電話:［電話］\n");
  EXPECT_EQ(r.files[3].counts, (std::map<std::u32string, std::size_t>{{U"電話", 1}}));
  EXPECT_EQ(tree(root / "out").size(), 3u) << "nothing else was written";

  // Run again over the same tree: the earlier outputs are not walked, and not replaced.
  deid::Run again(deid::Options{}, root / "out");
  EXPECT_EQ(deid::process_files({root}, terms, again).outputs.size(), 3u);
  EXPECT_EQ(tree(root / "out").size(), 6u);
}

// A folder 100 levels below the one given is still read; the one below it is not entered
// and fails as one entry, so the files under it are reported, not silently missing.
TEST_F(BatchTest, FolderTreeStopsAtTheDepthLimitWithOneFailure) {
  const fs::path root = tmp / "in" / "deep";
  fs::path level = root;
  for (int i = 1; i <= 100; ++i) level /= "d";
  write_bytes(root / "top.txt", "a\n");
  write_bytes(level / "last.txt", "b\n");
  write_bytes(level / "d" / "d" / "below.txt", "c\n");
  const deid::BatchResult r = deid::process_files({root}, {}, run);
  EXPECT_EQ(r.outputs.size(), 2u);
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(r.failures[0].first, level / "d");
  EXPECT_NE(r.failures[0].second.find("資料夾層數太多"), std::string::npos) << r.failures[0].second;
}

TEST_F(BatchTest, FoldersWhoseNamesMaskAlikeKeepTheirFilesApart) {
  write_bytes(tmp / "in" / "a" / U8("王小明") / "x.txt", "a\n");
  write_bytes(tmp / "in" / "b" / U8("陳美玲") / "x.txt", "b\n");
  const deid::Terms terms = {{U"王小明", U"［姓名］"}, {U"陳美玲", U"［姓名］"}};
  const deid::BatchResult r =
      deid::process_files({tmp / "in" / "a" / U8("王小明"), tmp / "in" / "b" / U8("陳美玲")}, terms, run);
  EXPECT_EQ(tree(tmp / "out"), (std::vector<std::pair<std::string, std::string>>{{"OOO (2)/x.txt", "b\n"},
                                                                                 {"OOO/x.txt", "a\n"}}));
  EXPECT_TRUE(r.failures.empty());
}

// The window's scan of a dropped folder covers every file below it, each finding once.
TEST_F(BatchTest, ScanOfAFolderCoversEveryFileBelowIt) {
  file("f/a.txt", "電話 0912-345-678\n");
  file("f/sub/b.md", "電話 0912-345-678\n");
  file("f/sub/c.md", "身分證 A123456789\n");
  file("f/x.xyz", "電話 0987-654-321\n");
  file("f/.hidden.txt", "電話 0987-654-322\n");
  EXPECT_EQ(deid::scan_path(tmp / "in" / "f"),
            (std::vector<deid::ScanItem>{{U"0912-345-678", deid::Category::phone}, {U"A123456789", deid::Category::national_id}}));
}

// ---------------------------------------------------------------------------
// Parallel workers

// Several workers give byte for byte what one gives, in every style, output names too.
// The first file is by far the largest, so later files are done first; the names are
// spread over the files so that a code handed out in the wrong order shows, and there
// are more of them than single-character codes.
TEST_F(BatchTest, ParallelRunGivesTheOutputsOfASerialRun) {
  const std::vector<std::u32string> surnames = {U"林", U"陳", U"黃", U"張", U"李", U"吳"};
  const std::vector<std::u32string> given = {U"志強", U"美玲", U"淑芬", U"建宏", U"雅婷", U"俊傑"};
  std::vector<std::string> names;
  for (const auto& s : surnames)
    for (const auto& g : given) names.push_back(deid::to_utf8(s + g));
  const fs::path root = tmp / "in" / "case";
  for (std::size_t f = 0; f < 12; ++f) {
    std::string text = f == 0 ? std::string(400000, 'x') + "\n" : "";
    for (std::size_t k = 0; k < 3; ++k) text += "緊急聯絡人：" + names[(f + k * 8) % names.size()] + "\n";
    text += "電話:0912-345-678\n";
    write_bytes(root / ("f" + std::to_string(10 + f) + ".txt"), text);
  }
  // Two names that mask alike: the larger, first in order, must still get the plain name.
  write_bytes(root / U8("王小明.txt"), std::string(400000, 'y') + "\n緊急聯絡人：王小明\n");
  write_bytes(root / U8("陳美玲.txt"), "緊急聯絡人：陳美玲\n");
  for (const deid::MaskStyle style : {deid::MaskStyle::label, deid::MaskStyle::block, deid::MaskStyle::code}) {
    SCOPED_TRACE(std::string(deid::style_name(style)));
    deid::Options options;
    options.style = style;
    deid::Run serial(options, tmp / "serial");
    deid::Run parallel(options, tmp / "parallel");
    const deid::BatchResult one = deid::process_files({root}, {}, serial, nullptr, 1);
    const deid::BatchResult four = deid::process_files({root}, {}, parallel, nullptr, 4);
    ASSERT_EQ(one.outputs.size(), 14u);
    EXPECT_EQ(four.outputs.size(), 14u);
    EXPECT_EQ(one.outputs[12].filename(), "OOO.txt");
    EXPECT_EQ(one.outputs[13].filename(), "OOO (2).txt");
    EXPECT_EQ(tree(tmp / "parallel"), tree(tmp / "serial"));
    if (style == deid::MaskStyle::code) {
      const std::string first = read_bytes(tmp / "serial" / "case" / "f10.txt");
      EXPECT_NE(first.find("緊急聯絡人：甲\n"), std::string::npos) << "codes start in the first file";
      bool pair_code = false;
      for (const auto& [name, bytes] : tree(tmp / "serial")) pair_code = pair_code || bytes.find("甲子") != std::string::npos;
      EXPECT_TRUE(pair_code) << "more names than single codes: the 23rd gets 甲子";
    }
    fs::remove_all(tmp / "serial");
    fs::remove_all(tmp / "parallel");
  }
}

// ---------------------------------------------------------------------------
// Older word-processing formats

// The .doc, .rtf and .odt files of a run are converted by one LibreOffice start-up, files
// of one name in two folders kept apart; when that start-up fails, each file is
// converted on its own as ever and still masked.
TEST_F(BatchTest, OlderDocumentsOfARunShareOneLibreOffice) {
  const std::optional<fs::path> soffice =
      deid::find_soffice(deid::SOFFICE_CANDIDATES, deid::Environment{{"PATH", "/usr/bin:/usr/local/bin"}});
  if (!soffice) GTEST_SKIP() << "LibreOffice is not installed";
  struct Case {
    const char* name;
    std::string before;  // shell lines run before the real soffice
    std::size_t starts;
  };
  const std::vector<Case> cases = {
      {"one start-up for the run", "", 1},
      {"the shared start-up fails", "if [ $# -gt 7 ]; then exit 1; fi\n", 4},  // one file: 7 arguments
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp / "in");
    fs::remove_all(tmp / "out");
    const fs::path log = tmp / "starts.log", wrapper = tmp / "soffice";
    fs::remove(log);
    write_bytes(wrapper, "#!/bin/sh\necho start >> '" + S(log) + "'\n" + c.before + "exec '" + S(*soffice) + "' \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    ::setenv("DEID_SOFFICE", S(wrapper).c_str(), 1);
    file("a/x.rtf", "{\\rtf1\\ansi alpha 0912-345-678\\par}");
    file("b/x.rtf", "{\\rtf1\\ansi beta 0912-345-678\\par}");
    file("c.rtf", "{\\rtf1\\ansi gamma\\par}");
    deid::Run fresh(deid::Options{}, tmp / "out");
    const deid::BatchResult r =
        deid::process_files({tmp / "in" / "a", tmp / "in" / "b", tmp / "in" / "c.rtf"}, {}, fresh, nullptr, 2);
    ::unsetenv("DEID_SOFFICE");
    EXPECT_TRUE(r.failures.empty()) << r.failures.front().second;
    ASSERT_EQ(r.outputs, (std::vector<fs::path>{tmp / "out" / "a" / "x.docx", tmp / "out" / "b" / "x.docx", tmp / "out" / "c.docx"}));
    const std::vector<std::string> words = {"alpha ［電話］", "beta ［電話］", "gamma"};
    for (std::size_t i = 0; i < words.size(); ++i)
      EXPECT_NE(deid::to_utf8(deid::docx_scan_text(r.outputs[i])).find(words[i]), std::string::npos) << words[i];
    const std::string starts = read_bytes(log);
    EXPECT_EQ(static_cast<std::size_t>(std::count(starts.begin(), starts.end(), '\n')), c.starts);
  }
}

// ---------------------------------------------------------------------------
// Extension table


TEST(SupportedExtensions, ThirteenInTheWindowsOrder) {
  EXPECT_EQ(deid::supported_extensions(),
            (std::vector<std::string>{".txt", ".md", ".csv", ".docx", ".doc", ".rtf", ".odt", ".pptx", ".xlsx", ".pdf",
                                      ".png", ".jpg", ".jpeg"}));
}

// ---------------------------------------------------------------------------
// Work folder and terms list

TEST_F(BatchTest, EnsureWorkFolderCreatesFolderAndDefaultTermsOnce) {
  folders.output_folder = tmp / "a" / "b" / "work";
  folders.terms_file = folders.output_folder / "list.txt";
  deid::ensure_work_folder(folders);
  ASSERT_TRUE(fs::is_directory(folders.output_folder));
  const std::string bytes = read_bytes(folders.terms_file);
  EXPECT_EQ(bytes, deid::to_utf8_platform_lines(deid::DEFAULT_TERMS));
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 6);
  EXPECT_TRUE(deid::load_terms(folders.terms_file).empty()) << "the default list is all comments";

  write_bytes(folders.terms_file, "alpha\n");
  deid::ensure_work_folder(folders);  // an existing list is left alone, and so is the folder
  EXPECT_EQ(read_bytes(folders.terms_file), "alpha\n");
}

TEST_F(BatchTest, TermsListAndItsConfigurationFolderAreTheOwnersAlone) {
  folders.output_folder = tmp / "work";
  folders.terms_file = tmp / "config" / "deid" / "list.txt";
  folders.make_terms_folder = true;
  fs::create_directories(tmp / "config" / "deid");
  fs::permissions(tmp / "config" / "deid", fs::perms::all);  // left open by an earlier version
  deid::ensure_work_folder(folders);
  EXPECT_EQ(fs::status(tmp / "config" / "deid").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(folders.terms_file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// The terms list holds the real names to be masked: only its owner may read it, whoever
// makes it (the command line's first run, or the window saving its custom list).
TEST_F(BatchTest, TheTermsListIsPrivateToItsOwner) {
  const fs::path list = tmp / "cfg" / "deid" / "list.txt";
  deid::ensure_work_folder({tmp / "work", list, /*make_terms_folder=*/true});
  const auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode(list), 0600u);
  EXPECT_EQ(mode(list.parent_path()), 0700u);
  ::chmod(list.c_str(), 0644);
  deid::save_terms_list(list, U"王小明=甲\n");
  EXPECT_EQ(read_bytes(list), deid::to_utf8_platform_lines(U"王小明=甲\n"));
  EXPECT_EQ(mode(list), 0600u) << "a list replaced by the window is private again";
  EXPECT_EQ(std::distance(fs::directory_iterator(list.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left beside it";
}

TEST_F(BatchTest, EnsureWorkFolderFailures) {
  // A terms list whose folder is missing: that folder is not created.
  EXPECT_THROW(deid::ensure_work_folder({tmp / "work", tmp / "elsewhere" / "list.txt"}), deid::Error);
  EXPECT_FALSE(fs::exists(tmp / "elsewhere"));
  // A work folder that is a file.
  write_bytes(tmp / "plain", "x");
  EXPECT_THROW(deid::ensure_work_folder({tmp / "plain", tmp / "t.txt"}), deid::Error);
}

TEST_F(BatchTest, LoadTerms) {
  struct Case {
    const char* name;
    std::string bytes;
    deid::Terms pairs;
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
    write_bytes(folders.terms_file, c.bytes);
    EXPECT_EQ(deid::load_terms(folders.terms_file), c.pairs);
  }
}

TEST_F(BatchTest, LoadTermsErrors) {
  EXPECT_TRUE(deid::load_terms(tmp / "none.txt").empty()) << "a missing list has no entries";

  write_bytes(tmp / "bad.txt", "alpha\n\xC3\x28\n");
  try {
    deid::load_terms(tmp / "bad.txt");
    ADD_FAILURE() << "invalid UTF-8 accepted";
  } catch (const deid::Error& e) {
    EXPECT_NE(std::string(e.what()).find("bad.txt"), std::string::npos) << e.what();
  }

  fs::create_directories(tmp / "folder.txt");
  EXPECT_THROW(deid::load_terms(tmp / "folder.txt"), deid::Error) << "a folder is not a terms list";
}

// ---------------------------------------------------------------------------
// Stopping a run

// Once stop is asked for, the file under way is finished and no later file starts: each
// is reported as not processed and leaves nothing in the output folder; files that a
// folder holds in no known format stay skipped, not failed.
TEST_F(BatchTest, StoppedRunFinishesTheFileUnderWayAndLeavesTheRest) {
  const fs::path a = file("a.txt", "a\n"), b = file("b.txt", "b\n");
  file("f/c.txt", "c\n");
  file("f/d.xyz", "d\n");
  std::vector<std::size_t> started;
  const deid::BatchResult r = deid::process_files({a, b, tmp / "in" / "f"}, {}, run,
                                                  [&](std::size_t i, std::size_t, const std::string&) {
                                                    started.push_back(i);
                                                    *run.stop_requested = true;
                                                  },
                                                  1);
  EXPECT_EQ(started, std::vector<std::size_t>{0});
  EXPECT_EQ(r.outputs, std::vector<fs::path>{tmp / "out" / "a.txt"});
  ASSERT_EQ(r.failures.size(), 2u);
  EXPECT_EQ(r.failures[0], std::make_pair(b, std::string(deid::STOPPED_MESSAGE)));
  EXPECT_EQ(r.failures[1].first, tmp / "in" / "f" / "c.txt");
  EXPECT_EQ(r.skipped, 1u);
  std::vector<fs::path> written;
  for (const auto& e : fs::recursive_directory_iterator(tmp / "out")) written.push_back(e.path());
  EXPECT_EQ(written, std::vector<fs::path>{tmp / "out" / "a.txt"});
}

// With several workers the files already taken finish; the others are not processed.
TEST_F(BatchTest, StoppedParallelRunReportsEveryFileOnce) {
  std::vector<fs::path> paths;
  for (int i = 0; i < 8; ++i) paths.push_back(file("p" + std::to_string(i) + ".txt", "x\n"));
  const deid::BatchResult r = deid::process_files(
      paths, {}, run, [&](std::size_t i, std::size_t, const std::string&) { if (i == 2) *run.stop_requested = true; }, 2);
  EXPECT_EQ(r.outputs.size() + r.failures.size(), paths.size());
  EXPECT_GE(r.outputs.size(), 3u);
  EXPECT_LE(r.outputs.size(), 4u);
  for (const auto& [input, why] : r.failures) EXPECT_EQ(why, deid::STOPPED_MESSAGE) << S(input);
}

// ---------------------------------------------------------------------------
// Scans keeping their texts, and previews

TEST_F(BatchTest, ScanWithTextsKeepsTheTextOfEveryFileRead) {
  file("f/a.txt", "電話 0912-345-678\n");
  file("f/sub/b.md", "身分證 A123456789\n");
  file("f/x.xyz", "電話 0987-654-321\n");
  const deid::PathScan scan = deid::scan_path_with_texts(tmp / "in" / "f");
  EXPECT_EQ(scan.items, deid::scan_path(tmp / "in" / "f"));
  ASSERT_EQ(scan.texts.size(), 2u);
  EXPECT_EQ(scan.texts[0].file, tmp / "in" / "f" / "a.txt");
  EXPECT_EQ(scan.texts[0].text, U"電話 0912-345-678\n");
  EXPECT_EQ(scan.texts[1].file, tmp / "in" / "f" / "sub" / "b.md");
  EXPECT_EQ(scan.not_scanned, 0u);

  // Stopped, it reads no further file of the folder and counts those it left.
  std::atomic<bool> stop{true};
  const deid::PathScan stopped = deid::scan_path_with_texts(tmp / "in" / "f", &stop);
  EXPECT_TRUE(stopped.items.empty());
  EXPECT_TRUE(stopped.texts.empty());
  EXPECT_EQ(stopped.not_scanned, 2u);
}

// The preview of a text file is what the run writes: the same text, masked by the same
// plan, in every style; and it writes nothing, neither beside the input nor into the
// output folder.
TEST_F(BatchTest, TextPreviewShowsWhatTheRunWrites) {
  const std::string text = "個案王小明，電話0912-345-678，王小明的母親。\n";
  const fs::path in = file("note.txt", text);
  const deid::Terms terms = {{U"王小明", U"［姓名］"}};
  for (const deid::MaskStyle style : {deid::MaskStyle::label, deid::MaskStyle::block, deid::MaskStyle::code}) {
    run.options.style = style;
    run.options.configured_terms_only = true;
    const deid::FilePreview p = deid::preview_file(in, terms, run.options);
    EXPECT_FALSE(p.pictures);
    EXPECT_EQ(p.original, deid::from_utf8(text));
    EXPECT_FALSE(fs::exists(tmp / "out")) << "the preview wrote an output";
    deid::Run real(run.options, tmp / "real" / std::string(deid::style_name(style)));
    const deid::BatchResult r = deid::process_files({in}, terms, real);
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_EQ(deid::to_utf8(p.masked.text), read_bytes(r.outputs[0])) << deid::style_name(style);
    ASSERT_EQ(p.masked.pieces.size(), 3u);
    EXPECT_EQ(p.masked.pieces[1].category, deid::Category::phone);
  }
  std::vector<fs::path> beside;
  for (const auto& e : fs::directory_iterator(tmp / "in")) beside.push_back(e.path());
  EXPECT_EQ(beside, std::vector<fs::path>{in});
}

// A PDF is previewed by its handler into a temporary folder that is gone afterwards: the
// masked page comes back as a picture, different from the page of a file without hits.
TEST_F(BatchTest, PdfPreviewRendersTheMaskedPage) {
  const auto pdf = [](const std::string& line) {
    const std::string content = "BT /F1 14 Tf 72 760 Td (" + line + ") Tj ET";
    return testfiles::pdf_of({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    });
  };
  const fs::path with = file("with.pdf", pdf("Contact the office by mail: someone@example.com please"));
  const fs::path without = file("without.pdf", pdf("Contact the office by mail at the usual address please"));
  const deid::FilePreview a = deid::preview_file(with, {}, run.options);
  const deid::FilePreview b = deid::preview_file(without, {}, run.options);
  ASSERT_TRUE(a.pictures);
  ASSERT_EQ(a.pages.size(), 1u);
  ASSERT_EQ(b.pages.size(), 1u);
  EXPECT_EQ(a.pages[0].substr(1, 3), "PNG");
  EXPECT_NE(a.pages[0], b.pages[0]);
  EXPECT_FALSE(fs::exists(tmp / "out"));
}

TEST_F(BatchTest, PreviewRefusesWhatTheRunWouldRefuse) {
  EXPECT_THROW(deid::preview_file(file("a.xyz", "x"), {}, run.options), deid::Error);
  EXPECT_THROW(deid::preview_file(tmp / "in" / "missing.txt", {}, run.options), deid::Error);
}

}  // namespace
