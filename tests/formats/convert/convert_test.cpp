// Converting .doc/.rtf/.odt: finding soffice, what a conversion hands back, the
// messages of a failed one, and whole files through LibreOffice when it is installed.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "batch/scan_file.h"
#include "base/error.h"
#include "base/folders.h"
#include "core/options.h"
#include "base/process.h"
#include "base/text.h"
#include "formats/convert.h"
#include "formats/docx.h"
#include "formats/format_table.h"

using namespace deid;
namespace fs = std::filesystem;

namespace {

// The path is built from UTF-8 bytes through u8string, so Chinese file names are read as UTF-8
// whatever the locale.
fs::path u8path(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

void write_script(const fs::path& p, const std::string& body) {
  write(p, "#!/bin/sh\n" + body + "\n");
  fs::permissions(p, fs::perms::owner_all);
}

// An RTF document holding `text` (any characters, as \uN? escapes).
std::string rtf(std::u32string_view text) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc1{\\fonttbl{\\f0 Arial;}}\\f0 ";
  for (char32_t c : text) {
    if (c == U'\n') {
      out += "\\par ";
    } else if (c < 0x80 && c != U'\\' && c != U'{' && c != U'}') {
      out += static_cast<char>(c);
    } else {
      // In RTF, N is a signed 16-bit number. 王 (U+738B = 29579) stays 29579, while U+9673 = 38515
      // is above 32767 and becomes 38515 - 65536 = -27021.
      const long v = static_cast<long>(c) > 32767 ? static_cast<long>(c) - 65536 : static_cast<long>(c);
      out += "\\u" + std::to_string(v) + "?";
    }
  }
  return out + "}";
}

// Searches a fixed PATH with no DEID_SOFFICE, so the real-conversion tests depend only on what is
// installed in the usual places.
std::optional<fs::path> real_soffice() { return find_soffice(SOFFICE_CANDIDATES, Environment{{"PATH", "/usr/bin:/usr/local/bin"}}); }

class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the process id and the test, so test processes running side by
    // side don't share files, and anything left from an earlier run is removed first.
    dir_ = fs::temp_directory_path() / ("deid-convert-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "out");
    // Saved so that TearDown can restore TMPDIR, or unset it, for the tests that follow.
    old_tmpdir_ = env_or_empty("TMPDIR");
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);  // conversions' temporary folders land here
    run.output_folder = dir_ / "out";
  }
  void TearDown() override {
    if (old_tmpdir_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // What conversions left in the process's temporary folder (made in the TMPDIR of the
  // test that first needed it; every temporary folder lives in it).
  std::size_t temp_entries() const {
    const fs::path root = deid::process_temp_folder();
    // Counts only the entries directly inside that folder, so a count of 0 means every conversion
    // removed its own temporary folder.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(root), fs::directory_iterator()));
  }
  fs::path dir_;
  deid::Run run;
  std::string old_tmpdir_;
};

}  // namespace

TEST_F(Convert, FindSofficeTriesTheVariableThenTheCandidatesThenPath) {
  const fs::path env_one = dir_ / "env-soffice", cand = dir_ / "cand-soffice", bin = dir_ / "bin";
  fs::create_directories(bin);
  write_script(env_one, "exit 0");
  write_script(cand, "exit 0");
  write_script(bin / "soffice", "exit 0");
  struct Case {
    const char* what;
    Environment env;
    std::vector<fs::path> candidates;
    std::optional<fs::path> found;
  };
  // A DEID_SOFFICE that names an existing file wins over the candidates and PATH. One naming
  // nothing, or empty, falls through to the first existing candidate. Without a candidate, PATH is
  // searched in order past /nonexistent, and with nothing anywhere the result is nullopt.
  const Case cases[] = {
      {"variable", {{"DEID_SOFFICE", env_one.string()}, {"PATH", bin.string()}}, {cand}, env_one},
      {"variable naming nothing", {{"DEID_SOFFICE", (dir_ / "none").string()}, {"PATH", bin.string()}}, {cand}, cand},
      {"empty variable", {{"DEID_SOFFICE", ""}}, {dir_ / "none", cand}, cand},
      {"path", {{"PATH", "/nonexistent:" + bin.string()}}, {dir_ / "none"}, bin / "soffice"},
      {"nothing", {{"DEID_SOFFICE", (dir_ / "none").string()}, {"PATH", "/nonexistent"}}, {dir_ / "none"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_soffice(c.candidates, c.env), c.found) << c.what;
}

TEST_F(Convert, WithoutLibreOfficeEveryOlderFormatFailsWithTheThreeLineMessage) {
  write(dir_ / "a.doc", "x");
  try {
    // Passing nullopt as the soffice path is the case where LibreOffice is missing. The message is
    // compared in full, and no temporary folder may be left.
    convert_to_docx(dir_ / "a.doc", std::nullopt);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "此格式(.doc/.rtf/.odt)需要 LibreOffice 才能轉檔。\n"
                 "請先安裝免費的 LibreOffice(libreoffice.org),或先把檔案另存成 .docx 再處理。\n"
                 "(其餘格式 docx/pdf/pptx/xlsx/圖片/文字 不需要 LibreOffice。)");
  }
  EXPECT_EQ(temp_entries(), 0u);
}

TEST_F(Convert, FailedConversionsSayWhatWentWrongAndLeaveNothing) {
  write(dir_ / "in.doc", "x");
  struct Case {
    const char* script;
    const char* message_part;
  };
  // The output folder reaches the fake as $6, the order checked in a later test. A non-zero exit
  // is reported with its code, and a run that writes nothing, or only a .txt, there counts as
  // producing no docx.
  const Case cases[] = {
      {"exit 3", "結束代碼 3"},
      {"exit 0", "LibreOffice 轉檔失敗(未產生 docx)"},
      {"echo no > \"$6/in.txt\"; exit 0", "LibreOffice 轉檔失敗(未產生 docx)"},
  };
  for (const Case& c : cases) {
    const fs::path fake = dir_ / "fake-soffice";
    write_script(fake, c.script);
    try {
      convert_to_docx(dir_ / "in.doc", fake);
      ADD_FAILURE() << c.script << ": no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.script << ": " << e.what();
    }
    EXPECT_EQ(temp_entries(), 0u) << c.script;
  }
  // An input that does not exist fails as well, even with the fake soffice in place.
  EXPECT_THROW(convert_to_docx(dir_ / "missing.doc", dir_ / "fake-soffice"), Error);
}

// A LibreOffice that never finishes, and has started a child of its own, is stopped at
// the conversion's time limit with everything it started; its temporary folder goes too.
// The limit is 120 s unless DEID_CONVERT_TIMEOUT names a sensible number of seconds.
TEST(ConvertLimit, IsTheVariableWhenItIsAWholeNumberOfSecondsElse120) {
  // Only whole numbers from 1 to 3600 are accepted. Empty, zero, negative, above 3600, fractional
  // or suffixed values all give the default of 120.
  const std::vector<std::pair<std::string_view, long>> cases = {
      {"", 120}, {"5", 5}, {"3600", 3600}, {"0", 120}, {"-3", 120}, {"3601", 120}, {"2.5", 120}, {"abc", 120}, {"5s", 120}};
  for (const auto& [value, seconds] : cases) EXPECT_EQ(deid::convert_limit_for(value).count(), seconds) << value;
  EXPECT_EQ(deid::CONVERT_LIMIT, std::chrono::seconds(120));
}

TEST_F(Convert, AHangingConversionIsStoppedAtItsLimitWithEverythingItStarted) {
  write(dir_ / "in.doc", "x");
  const fs::path fake = dir_ / "fake-soffice", pid_file = dir_ / "grandchild.pid";
  // The script starts a background sleep, writes its pid, then hangs in a second sleep, so the
  // test can see whether the stop reaches a process the direct child started.
  write_script(fake, "sleep 300 &\necho $! > " + pid_file.string() + "\nsleep 300");
  const auto start = std::chrono::steady_clock::now();
  try {
    convert_to_docx(dir_ / "in.doc", fake, std::chrono::seconds(2));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "LibreOffice 轉檔逾時：soffice --headless --convert-to docx 超過 2 秒，已停止");
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // The run takes at least the 2 s limit and far less than the script's 300 s sleep, so the stop
  // came from the limit.
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_EQ(temp_entries(), 0u);

  std::ifstream f(pid_file);
  pid_t grandchild = 0;
  ASSERT_TRUE(f >> grandchild) << "the stand-in did not start its child";
  // Gone, or a zombie waiting for whoever adopted it to reap it.
  const auto running = [&] {
    // Signal 0 only tests whether the process exists, and ESRCH means it is gone.
    if (::kill(grandchild, 0) != 0 && errno == ESRCH) return false;
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // In /proc/PID/stat the state letter comes after the last ')', which closes the command name,
    // and a space; Z marks a zombie. An unreadable file leaves the line empty, so the process
    // counts as running.
    const std::size_t paren = line.rfind(')');
    return !(paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z');
  };
  // Polls up to 100 times at 50 ms, about 5 s, for the stop to take effect.
  for (int i = 0; i < 100 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(running()) << "the child of the hanging soffice still runs";
}

TEST_F(Convert, HandsOverTheArgumentsAndFindsAResultUnderAnotherName) {
  write(dir_ / "in.doc", "x");
  const fs::path fake = dir_ / "fake-soffice", args = dir_ / "args.txt";
  // printf writes each argument on its own line. The result is written in capitals and not after
  // the input, so the conversion has to find a docx under a name it did not choose.
  write_script(fake, "printf '%s\\n' \"$@\" > " + args.string() + "; echo x > \"$6/OTHER.DOCX\"");
  {
    // The scope ends the ConvertedDocx before the count below, because the temporary folder goes
    // with it.
    const ConvertedDocx converted = convert_to_docx(dir_ / "in.doc", fake);
    EXPECT_EQ(converted.path().filename(), "OTHER.DOCX");
    EXPECT_TRUE(fs::exists(converted.path()));
    std::ifstream f(args);
    std::vector<std::string> got;
    for (std::string line; std::getline(f, line);) got.push_back(line);
    // The seven arguments are a LibreOffice profile inside the process temporary folder, the four
    // fixed flags, the output folder and the input.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_TRUE(got[0].starts_with("-env:UserInstallation=file://" + deid::process_temp_folder().string())) << got[0];
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.begin() + 5),
              (std::vector<std::string>{"--headless", "--convert-to", "docx", "--outdir"}));
    EXPECT_EQ(converted.path().parent_path(), fs::path(got[5]));
    EXPECT_EQ(got[6], (dir_ / "in.doc").string());
  }
  EXPECT_EQ(temp_entries(), 0u);  // the temporary folder goes with the converted document
}

// Converting with the real LibreOffice when it is installed.
class RealConvert : public Convert {
 protected:
  void SetUp() override {
    Convert::SetUp();
    soffice_ = real_soffice();
    // Skipping in SetUp skips the test body, but TearDown still runs and restores TMPDIR.
    if (!soffice_) GTEST_SKIP() << "LibreOffice is not installed";
  }
  // Text of a .docx as LibreOffice reads it.
  std::string libreoffice_text(const fs::path& docx) {
    const fs::path out = dir_ / "readback";
    fs::create_directories(out);
    // Reads the docx back through LibreOffice's text export, using its own profile folder under
    // dir_. The export is named after the docx stem, with .txt.
    const ChildResult r =
        run_child({soffice_->string(), "-env:UserInstallation=file://" + (dir_ / "lo-profile").string(), "--headless",
                   "--convert-to", "txt:Text", "--outdir", out.string(), docx.string()},
                  clean_env(), std::chrono::seconds(120));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::ifstream f(out / (docx.stem().string() + ".txt"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  std::optional<fs::path> soffice_;
};

TEST_F(RealConvert, RtfBecomesAMaskedDocxNamedAfterIt) {
  const fs::path in = dir_ / u8path("王小明.rtf");
  write(in, rtf(U"個案王小明，電話0912345678。\n住址：臺北市大安區和平東路二段100號"));
  // The same bytes, kept to show that the input file is not rewritten.
  const std::string before = rtf(U"個案王小明，電話0912345678。\n住址：臺北市大安區和平東路二段100號");
  const fs::path out = mask_converted(in, "王小明.rtf", {}, run);
  // The output name is masked too: a file named after the person becomes OOO, with the .docx
  // extension.
  EXPECT_EQ(out, run.output_folder / "OOO.docx");
  const std::string text = libreoffice_text(out);
  EXPECT_NE(text.find("個案［姓名］，電話［電話］。"), std::string::npos) << text;
  EXPECT_NE(text.find("［地址］"), std::string::npos) << text;
  // The name must be gone from everywhere in the text, not only from the sentence checked above.
  EXPECT_EQ(text.find("王小明"), std::string::npos);
  std::ifstream f(in, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), before);  // input untouched
  EXPECT_EQ(temp_entries(), 0u);
}

TEST_F(RealConvert, UpperCaseOdtBecomesDocxAndScansLikeIt) {
  // An .odt made by LibreOffice (see fixtures/README.md), named with an upper-case extension.
  const fs::path odt = dir_ / u8path("紀錄.ODT");
  fs::copy_file(fs::path(DEID_CONVERT_FIXTURES) / "contact.odt", odt);

  // Scanning goes through the same conversion, so the upper-case .ODT extension must be recognized
  // there as well.
  const auto items = scan_file(odt);
  EXPECT_NE(std::find(items.begin(), items.end(), ScanItem{U"陳美玲", deid::Category::name}), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), ScanItem{U"A123456789", deid::Category::national_id}), items.end());

  const fs::path out = mask_converted(odt, "紀錄.ODT", {}, run);
  // Only the extension changes, to lower-case .docx. 紀錄 holds no item, so the name itself stays.
  EXPECT_EQ(out, run.output_folder / u8path("紀錄.docx"));
  EXPECT_EQ(read_docx_text(out).first, U"聯絡人：［姓名］ ［身分證］");
  EXPECT_EQ(temp_entries(), 0u);
}

TEST_F(RealConvert, TwoConversionsAtOnceDoNotWaitForEachOther) {
  write(dir_ / "a.rtf", rtf(U"個案王小明"));
  write(dir_ / "b.rtf", rtf(U"個案李大華"));
  std::u32string a, b;
  // Neither thread passes a soffice path, so each uses the default lookup. Both must come back
  // with their own text and leave no temporary folder.
  std::thread t1([&] { a = read_docx_text(convert_to_docx(dir_ / "a.rtf").path()).first; });
  std::thread t2([&] { b = read_docx_text(convert_to_docx(dir_ / "b.rtf").path()).first; });
  t1.join();
  t2.join();
  EXPECT_EQ(a, U"個案王小明");
  EXPECT_EQ(b, U"個案李大華");
  EXPECT_EQ(temp_entries(), 0u);
}
