// `deid --help`, `deid --version`, and the progress line of the command-line batch.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/process.h"

namespace fs = std::filesystem;

TEST(Conveniences, HelpAndVersionPrintAndExitZero) {
  const deid::Environment env = deid::current_env();
  const deid::ChildResult help = deid::run_child({DEID_EXE, "--help"}, env, std::chrono::seconds(30));
  EXPECT_EQ(help.exit_code, 0);
  for (const char* word : {"用法", "--cli", "--scan", "-o, --out", "--terms", "--style", "label|block|code", "--categories",
                           "--only-terms", "--jobs", "--files-from", "--json", "DEID_OUT", "DEID_TERMS", "DEID_SOFFICE",
                           "DEID_TESSERACT", "DEID_TESSDATA"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  const deid::ChildResult version = deid::run_child({DEID_EXE, "--version"}, env, std::chrono::seconds(30));
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_TRUE(version.out.starts_with("deid ")) << version.out;
  // Among the batch's options it is one of them; after "--" it is a file name.
  const fs::path dir = fs::temp_directory_path() / ("deid-conv-" + std::to_string(::getpid()));
  deid::Environment batch_env = env;
  batch_env["DEID_OUT"] = (dir / "out").string();
  batch_env["DEID_TERMS"] = (dir / "t.txt").string();
  const deid::ChildResult among = deid::run_child({DEID_EXE, "--cli", "--jobs", "2", "--help"}, batch_env, std::chrono::seconds(30));
  EXPECT_EQ(among.exit_code, 0);
  EXPECT_EQ(among.out, help.out);
  const deid::ChildResult late = deid::run_child({DEID_EXE, "--cli", "--", "--help"}, batch_env, std::chrono::seconds(30));
  EXPECT_EQ(late.exit_code, 2);
  EXPECT_NE(late.out.find("--help — 不支援的格式"), std::string::npos) << late.out;
  fs::remove_all(dir);
}

// `deid` prints its help and version by itself; everything else is in the program module.
// A copy of the executable alone (no module beside it, none in ../lib/deid) still prints
// both, and any other command fails with one line naming the missing module.
TEST(Conveniences, HelpNeedsNoModuleAndAMissingModuleIsNamed) {
  const fs::path dir = fs::temp_directory_path() / ("deid-alone-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "bin");
  fs::copy_file(DEID_EXE, dir / "bin" / "deid");
  const deid::Environment env = deid::current_env();
  const std::string alone = (dir / "bin" / "deid").string();
  for (const char* arg : {"--help", "--version"}) {
    const deid::ChildResult real = deid::run_child({DEID_EXE, arg}, env, std::chrono::seconds(30));
    const deid::ChildResult copy = deid::run_child({alone, arg}, env, std::chrono::seconds(30));
    EXPECT_EQ(copy.exit_code, 0) << arg << copy.err;
    EXPECT_EQ(copy.out, real.out) << arg;
  }
  deid::Environment batch_env = env;
  batch_env["DEID_OUT"] = (dir / "out").string();
  batch_env["DEID_TERMS"] = (dir / "t.txt").string();
  std::ofstream(dir / "a.txt") << "王小明";
  const deid::ChildResult run = deid::run_child({alone, "--cli", (dir / "a.txt").string()}, batch_env, std::chrono::seconds(30));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("libdeid_program.so"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("請重新安裝"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir / "out"));
  fs::remove_all(dir);
}

// The Office, PDF and picture handlers live in a module of their own, loaded by the
// first such file: a run of plain-text files never loads it nor its libraries (what a
// cold start spent most of its time on), and a program whose documents module is missing
// still masks its text files and fails each document with a message naming the module,
// writing nothing for it.
TEST(Conveniences, DocumentsModuleIsLoadedOnlyForDocuments) {
  const fs::path dir = fs::temp_directory_path() / ("deid-docmodule-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "bin");
  std::ofstream(dir / "a.txt") << "個案王小明，電話 0912-345-678。";
  fs::copy_file(fs::path(DEID_SOURCE_DIR) / "tests/formats/fixtures/case_record.docx", dir / "b.docx");
  deid::Environment env = deid::current_env();
  env["DEID_OUT"] = (dir / "out").string();
  env["DEID_TERMS"] = (dir / "t.txt").string();
  env["DEID_JIEBA_DIR"] = (fs::path(DEID_EXE).parent_path() / "jieba").string();

  // Which shared objects a run loads, as the dynamic loader reports them.
  const auto loaded = [&](const std::vector<std::string>& files) {
    deid::Environment traced = env;
    traced["LD_DEBUG"] = "files";
    std::vector<std::string> argv{DEID_EXE, "--cli"};
    argv.insert(argv.end(), files.begin(), files.end());
    const deid::ChildResult r = deid::run_child(argv, traced, std::chrono::seconds(120));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.err;
  };
  const std::string text_run = loaded({(dir / "a.txt").string()});
  for (const char* library : {"libdeid_documents.so", "libzip", "libpugixml", "liblept", "libfreetype", "libdeid_tesseract"})
    EXPECT_EQ(text_run.find(library), std::string::npos) << library << " loaded for a text file";
  EXPECT_NE(text_run.find("libdeid_program.so"), std::string::npos) << "the loader reported nothing";
  const std::string document_run = loaded({(dir / "b.docx").string()});
  EXPECT_NE(document_run.find("libdeid_documents.so"), std::string::npos);

  // A copy of the program without its documents module.
  fs::copy_file(DEID_EXE, dir / "bin" / "deid");
  fs::copy_file(fs::path(DEID_EXE).parent_path() / "libdeid_program.so", dir / "bin" / "libdeid_program.so");
  env["DEID_OUT"] = (dir / "out2").string();
  const deid::ChildResult r = deid::run_child(
      {(dir / "bin" / "deid").string(), "--cli", (dir / "a.txt").string(), (dir / "b.docx").string()}, env,
      std::chrono::seconds(120));
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.out.find("✅ 完成 1 個"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("b.docx — 無法載入文件格式元件 libdeid_documents.so"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("請重新安裝"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir / "out2" / "a.txt"));
  EXPECT_FALSE(fs::exists(dir / "out2" / "b.docx"));
  fs::remove_all(dir);
}

// On a terminal the batch keeps "(i/n) name" up to date on standard error; the report on
// standard output stays as it is. `script` gives the run a terminal.
TEST(Conveniences, ProgressLineOnATerminalOnly) {
  const std::optional<fs::path> script = deid::which("script", deid::current_env());
  if (!script) GTEST_SKIP() << "no script(1) to provide a terminal";
  const fs::path dir = fs::temp_directory_path() / ("deid-progress-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a.txt") << "王小明";
  std::ofstream(dir / "b.txt") << "李大華";
  deid::Environment env = deid::current_env();
  env["DEID_OUT"] = (dir / "out").string();
  env["DEID_TERMS"] = (dir / "t.txt").string();
  const std::string cmd = std::string(DEID_EXE) + " --cli " + (dir / "a.txt").string() + " " + (dir / "b.txt").string();
  const deid::ChildResult tty = deid::run_child({"script", "-qec", cmd, "/dev/null"}, env, std::chrono::seconds(60));
  EXPECT_NE(tty.out.find("(1/2) a.txt"), std::string::npos) << tty.out;
  EXPECT_NE(tty.out.find("(2/2) b.txt"), std::string::npos) << tty.out;
  const deid::ChildResult pipe =
      deid::run_child({DEID_EXE, "--cli", (dir / "a.txt").string(), (dir / "b.txt").string()}, env, std::chrono::seconds(60));
  EXPECT_EQ(pipe.err.find("(1/2)"), std::string::npos) << pipe.err;
  EXPECT_EQ(pipe.out.find("(1/2)"), std::string::npos) << pipe.out;
  fs::remove_all(dir);
}
