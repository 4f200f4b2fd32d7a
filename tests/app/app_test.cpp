// End-to-end tests of the deid executable: each test runs the real program as a child
// process with DEID_OUT and DEID_TERMS inside a fresh temporary folder and checks the
// exit status, the console report, standard error, the output names and their text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/process.h"
#include "tests/support/files.h"
#include "tests/support/spawn.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testfiles::read_bytes;
using testfiles::S;
using testfiles::U8;
using testfiles::write_bytes;

// The names of the entries of a folder, sorted.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // Iterator errors go to ec, so a missing folder gives an empty list instead of throwing. Tests
  // that expect no output folder at all rely on this.
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(S(e.path().filename()));
  // Sorting makes the result independent of the directory's listing order: {"good.txt",
  // "blocked.txt"} compares equal to {"blocked.txt", "good.txt"}.
  std::sort(names.begin(), names.end());
  return names;
}

// The console report, taken apart. Any line that does not have the report's exact shape
// is a test failure.
struct Report {
  std::vector<std::string> outputs;                            // output file names
  std::vector<std::pair<std::string, std::string>> failures;  // (input file name, message)
  std::string folder;                                          // the output folder's real path
  // Taken from the note "ℹ️ 略過 N 個不支援格式的檔案". It stays 0 when the report has no such note.
  std::size_t skipped = 0;                                     // files skipped in folders
};

// Splits standard output into lines, then walks them in the report's fixed order: the done line
// with its count, the folder line, the indented output names, an optional failure block, then ℹ️
// notes. A line out of shape is an ADD_FAILURE, not an exception, so parsing goes on and returns
// whatever it could read.
Report parse_report(const std::string& out) {
  Report r;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t nl = out.find('\n', start);
    // Text after the last line end is still kept as a line, so the rest of the report is checked
    // as well.
    if (nl == std::string::npos) {
      ADD_FAILURE() << "report does not end with a line end: " << out;
      lines.push_back(out.substr(start));
      break;
    }
    lines.push_back(out.substr(start, nl - start));
    start = nl + 1;
  }
  if (lines.empty()) {
    ADD_FAILURE() << "no report on standard output";
    return r;
  }
  // The count sits between a fixed head and a fixed tail. "✅ 完成 2 個 → 輸出資料夾" yields 2, taken from
  // size − head − tail bytes, and it must equal the number of indented output lines that follow.
  const std::string done_head = "\u2705 完成 ", done_tail = " 個 \u2192 輸出資料夾";
  const std::string& first = lines[0];
  std::size_t done_count = 0;
  if (first.starts_with(done_head) && first.ends_with(done_tail)) {
    done_count = std::stoul(first.substr(done_head.size(), first.size() - done_head.size() - done_tail.size()));
  } else {
    ADD_FAILURE() << "bad first report line: " << first;
  }
  std::size_t i = 1;
  // The folder line holds the output folder's real path. The test that runs without files compares
  // it with fs::canonical.
  if (i < lines.size() && lines[i].starts_with("📂 ")) {
    r.folder = lines[i].substr(std::string("📂 ").size());
    ++i;
  } else {
    ADD_FAILURE() << "no output folder line after the first: " << out;
  }
  // Output names are the lines indented by four spaces, with the indent cut off. The list ends at
  // the first line not indented so.
  for (; i < lines.size() && lines[i].starts_with("    "); ++i) r.outputs.push_back(lines[i].substr(4));
  EXPECT_EQ(done_count, r.outputs.size()) << out;
  // Before the notes, any other line must be the failure heading, such as "⚠️ 3 個未處理：". Its count
  // must match the failure lines below it and be above zero.
  if (i < lines.size() && !lines[i].starts_with("ℹ️ ")) {
    const std::string fail_head = "\u26A0\uFE0F ", fail_tail = " 個未處理：";
    const std::string& head = lines[i];
    std::size_t fail_count = 0;
    if (head.starts_with(fail_head) && head.ends_with(fail_tail)) {
      fail_count = std::stoul(head.substr(fail_head.size(), head.size() - fail_head.size() - fail_tail.size()));
    } else {
      ADD_FAILURE() << "bad failure heading: " << head;
    }
    for (++i; i < lines.size() && !lines[i].starts_with("ℹ️ "); ++i) {
      const std::string& line = lines[i];
      // A failure line is "    name — message". The search finds the space before the em dash, and
      // the em dash takes three UTF-8 bytes, so the message starts at dash + 5 (space, dash,
      // space).
      const std::size_t dash = line.find(" \u2014 ");
      if (!line.starts_with("    ") || dash == std::string::npos) {
        ADD_FAILURE() << "bad failure line: " << line;
        continue;
      }
      r.failures.emplace_back(line.substr(4, dash - 4), line.substr(dash + 5));
    }
    EXPECT_EQ(fail_count, r.failures.size()) << out;
    EXPECT_GT(fail_count, 0u) << "failure heading with no failures: " << out;
  }
  // Notes close the report: files skipped in folders, where the terms list should move.
  for (; i < lines.size(); ++i) {
    // Only the skip note is read for its number. Other ℹ️ notes are accepted without checking
    // their text, and any other line after the failures fails the test.
    const std::string skip_head = "ℹ️ 略過 ", skip_tail = " 個不支援格式的檔案";
    if (lines[i].starts_with(skip_head) && lines[i].ends_with(skip_tail))
      r.skipped = std::stoul(lines[i].substr(skip_head.size(), lines[i].size() - skip_head.size() - skip_tail.size()));
    else if (!lines[i].starts_with("ℹ️ "))
      ADD_FAILURE() << "bad line at the end of the report: " << lines[i];
  }
  return r;
}

// The exit status, standard output and standard error of one deid run. deid() fills all three from
// the child's result.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// A fresh temporary folder per test; DEID_OUT is <tmp>/out and DEID_TERMS <tmp>/terms.txt
// unless a test overrides them.
class DeidExe : public ::testing::Test {
 public:
  fs::path tmp;
  fs::path out_dir;
  fs::path terms;

  // mkdtemp replaces the XXXXXX in templ's buffer with the name of the folder it made. out_dir is
  // not created here, so tests can check whether deid made it.
  void SetUp() override {
    std::string templ = S(fs::temp_directory_path() / "deid-app-XXXXXX");
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    tmp = U8(templ);
    out_dir = tmp / "out";
    terms = tmp / "terms.txt";
  }
  // Owner permissions are added back first, so a file or folder a test made unreadable can still
  // be removed; errors are ignored. Tests that loop over cases call TearDown and then SetUp to
  // give each case a fresh folder.
  void TearDown() override {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(tmp, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(tmp, ec);
  }

  // Runs deid with `args`; `env_changes` sets (or, with nullopt, removes) variables.
  Outcome deid(const std::vector<std::string>& args,
           const std::vector<std::pair<std::string, std::optional<std::string>>>& env_changes = {}) {
    // Starts from the test process's own environment and points the output folder, terms list,
    // home and configuration into tmp. env_changes is applied last, so a case can override or
    // remove any of these.
    deid::Environment env = deid::current_env();
    env["DEID_OUT"] = S(out_dir);
    env["DEID_TERMS"] = S(terms);
    env["HOME"] = S(tmp / "home");  // a default work folder never lands on the real desktop
    env["XDG_CONFIG_HOME"] = S(tmp / "config");  // nor a default terms list in the real configuration
    for (const auto& [k, v] : env_changes) {
      if (v)
        env[k] = *v;
      else
        env.erase(k);
    }
    // DEID_EXE is the program's path, given at build time. The test's args follow it in argv.
    std::vector<std::string> argv{DEID_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    // The child has 60 seconds. A timeout fails the test, and the exit code and outputs are still
    // returned.
    const deid::ChildResult r = deid::run_child(argv, env, 60s);
    EXPECT_FALSE(r.timed_out) << "deid did not finish";
    return {r.exit_code, r.out, r.err};
  }

  // Inputs go under tmp/in. A name may hold a folder part, as in "sub/a.txt".
  fs::path file(std::string_view name, std::string_view bytes) {
    const fs::path p = tmp / "in" / U8(name);
    write_bytes(p, bytes);
    return p;
  }

  std::string output(std::string_view name) { return read_bytes(out_dir / U8(name)); }

  // Only names of the form .deid-*.tmp at the top level of the output folder count as left-behind
  // temporary files.
  void expect_no_temporary_files() {
    for (const std::string& name : entries(out_dir))
      EXPECT_FALSE(name.starts_with(".deid-") && name.ends_with(".tmp")) << "left behind: " << name;
  }
};

// ---------------------------------------------------------------------------
// Work folder and terms list

// The six lines written when the terms list does not exist ("═" U+2550, "·" U+00B7).
const std::string DEFAULT_TERMS_BYTES =
    "# \u2550\u2550 要遮蓋清單（去識別工具設定）\u2550\u2550\n"
    "#  〈自動偵測\u00B7免設定〉身分證、手機/市話、Email、地址，\n"
    "#  以及表單「姓名/聯絡人/緊急聯絡人…」欄位的名字，都會自動遮，連檔名也是。\n"
    "#  下面只是「額外」要遮的名字。寫法：一行一個；想指定代碼就寫「名字=代碼」。\n"
    "# \u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\n"
    "# 王小明=當事人甲\n";

// The output folder is made empty: the terms list, which holds the real names, goes to
// the configuration folder, so a folder handed on carries masked copies only.
TEST_F(DeidExe, CliWithoutFilesCreatesWorkFolderAndDefaultTermsList) {
  // Setting out_dir before deid() changes DEID_OUT for that run, here to a non-ASCII folder below
  // two missing levels.
  out_dir = tmp / "a" / "b" / U8("去識別完成");  // missing parents are created too
  // With DEID_TERMS removed, deid picks its default list, which lands under the XDG_CONFIG_HOME
  // that deid() points at tmp/config.
  const Outcome r = deid({"--cli"}, {{"DEID_TERMS", std::nullopt}});
  EXPECT_EQ(r.status, 0) << r.err;
  // The folder line carries the canonical path, so the expected report uses fs::canonical of the
  // folder deid made.
  EXPECT_EQ(r.out, "\u2705 完成 0 個 \u2192 輸出資料夾\n📂 " + S(fs::canonical(out_dir)) + "\n");
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(fs::is_directory(out_dir));
  EXPECT_EQ(read_bytes(tmp / "config" / "deid" / U8("要遮蓋清單.txt")), DEFAULT_TERMS_BYTES);
  EXPECT_EQ(entries(out_dir), std::vector<std::string>{});
}

// The terms list holds real names: it is its owner's alone, and so is its folder.
TEST_F(DeidExe, DefaultTermsListIsPrivate) {
  ASSERT_EQ(deid({"--cli"}, {{"DEID_TERMS", std::nullopt}}).status, 0);
  const fs::path folder = tmp / "config" / "deid";
  // Masking with perms::all keeps only the permission bits: the folder must be exactly owner-only
  // (0700) and the list owner read and write (0600).
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder / U8("要遮蓋清單.txt")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Without the word segmenter's data names could only be guessed: every file that needs
// names fails with how to repair the installation, and nothing is written.
TEST_F(DeidExe, MissingOrDamagedSegmenterDataFailsEveryFileThatNeedsNames) {
  // The real packed segmenter data beside the built executable is the source of the broken copies.
  // Its size must exceed 1000 bytes, so the half copy and the copy with an overwritten tail really
  // differ from it.
  const std::string packed = read_bytes(fs::path(DEID_EXE).parent_path() / "jieba" / "deid-jieba.bin");
  ASSERT_GT(packed.size(), 1000u);
  struct Case {
    const char* name;
    std::string data;  // of deid-jieba.bin; empty: no file at all
  };
  const Case cases[] = {{"missing", ""}, {"truncated", packed.substr(0, packed.size() / 2)},
                        {"damaged", packed.substr(0, packed.size() - 9) + std::string(9, 'x')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const fs::path data = tmp / "jieba";
    fs::create_directories(data);
    if (!c.data.empty()) write_bytes(data / "deid-jieba.bin", c.data);
    const fs::path in = file("note.txt", "個案陳美玲今天到校。\n");
    // DEID_JIEBA_DIR points the program at the broken copy in place of the data beside the
    // executable.
    const Outcome r = deid({"--cli", S(in)}, {{"DEID_JIEBA_DIR", S(data)}});
    // Status 2 means some file failed. The report must say how to repair the installation, and the
    // output folder stays empty.
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("斷詞資料遺失或已損壞"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("重新安裝"), std::string::npos) << r.out;
    EXPECT_EQ(entries(out_dir), std::vector<std::string>{});
  }
}

// Where the default terms list is made and read: $XDG_CONFIG_HOME/deid, else (unset, or
// not an absolute path) ~/.config/deid. Its names are masked; the output folder gets the
// masked copy and nothing else.
TEST_F(DeidExe, DefaultTermsListLivesInTheConfigurationFolder) {
  struct Case {
    const char* name;
    // xdg returns the value to set, or nullopt to remove XDG_CONFIG_HOME. It takes tmp because
    // each case gets a new temporary folder.
    std::function<std::optional<std::string>(const fs::path& tmp)> xdg;  // nothing: unset
    fs::path list;                                                       // below tmp
  };
  // A relative XDG_CONFIG_HOME such as "config" is treated like an unset one, so both of those
  // cases expect the list under HOME/.config/deid.
  const std::vector<Case> cases = {
      {"absolute XDG_CONFIG_HOME", [](const fs::path& t) { return std::optional(S(t / "config")); },
       fs::path("config") / "deid" / U8("要遮蓋清單.txt")},
      {"no XDG_CONFIG_HOME", [](const fs::path&) { return std::optional<std::string>(); },
       fs::path("home") / ".config" / "deid" / U8("要遮蓋清單.txt")},
      {"relative XDG_CONFIG_HOME", [](const fs::path&) { return std::optional<std::string>("config"); },
       fs::path("home") / ".config" / "deid" / U8("要遮蓋清單.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::vector<std::pair<std::string, std::optional<std::string>>> env = {{"DEID_TERMS", std::nullopt},
                                                                                 {"XDG_CONFIG_HOME", c.xdg(tmp)}};
    // The first run only creates the default list. The test then replaces its content with a name,
    // so the second run shows it reads the same file.
    ASSERT_EQ(deid({"--cli"}, env).status, 0);
    ASSERT_EQ(read_bytes(tmp / c.list), DEFAULT_TERMS_BYTES);
    write_bytes(tmp / c.list, "林大同\n");
    const fs::path in = file("note.txt", "林大同來了\n");
    const Outcome r = deid({"--cli", S(in)}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parse_report(r.out).outputs, std::vector<std::string>{"note.txt"});
    // A list name without a code is replaced by the label ［已遮蔽］.
    EXPECT_EQ(output("note.txt"), "［已遮蔽］來了\n");
    EXPECT_EQ(entries(out_dir), std::vector<std::string>{"note.txt"});
  }
}

// A terms list an earlier version made in the output folder is still read (no new one is
// made), and the report ends by saying it should move, naming both places.
TEST_F(DeidExe, TermsListLeftInTheOutputFolderIsReadAndTheReportSaysWhereToMoveIt) {
  // The list is placed in the output folder and DEID_TERMS is removed, so no list exists in the
  // configuration folder.
  const fs::path left = out_dir / U8("要遮蓋清單.txt");
  write_bytes(left, "林大同\n");
  const fs::path in = file("note.txt", "林大同來了\n");
  const Outcome r = deid({"--cli", S(in)}, {{"DEID_TERMS", std::nullopt}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(output("note.txt"), "［已遮蔽］來了\n");
  const fs::path config_list = tmp / "config" / "deid" / U8("要遮蓋清單.txt");
  EXPECT_FALSE(fs::exists(config_list));
  // The notice names the list's current path first and the configuration path second, and it must
  // be the report's last line.
  const std::string notice = "ℹ️ 要遮蓋清單在輸出資料夾裡，分享資料夾時會連同真實姓名一起送出；請把它從 " + S(left) +
                             " 移到 " + S(config_list) + "\n";
  ASSERT_TRUE(r.out.ends_with(notice)) << r.out;
  // find and rfind agree only when ℹ️ occurs exactly once in the output.
  EXPECT_EQ(r.out.find("ℹ️"), r.out.rfind("ℹ️")) << "said more than once";
  // The notice is cut off, and the report before it is parsed to check the output list.
  EXPECT_EQ(parse_report(r.out.substr(0, r.out.size() - notice.size())).outputs, std::vector<std::string>{"note.txt"});
  // The list left in the output folder keeps its bytes: deid reads it but does not move or rewrite
  // it.
  EXPECT_EQ(read_bytes(left), "林大同\n");
}

// With no override, DEID_TERMS names tmp/terms.txt, which does not exist yet, so the default list
// is written there.
TEST_F(DeidExe, DefaultTermsListIsWrittenAtDeidTermsAndYieldsNoEntries) {
  const fs::path in = file("note.txt", "王小明來了\n");
  const Outcome r = deid({"--cli", S(in)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_bytes(terms), DEFAULT_TERMS_BYTES);
  // The commented example is not an entry, so nothing is replaced by 當事人甲.
  EXPECT_EQ(output("note.txt").find("當事人甲"), std::string::npos);
}

// The first run writes the default list. After the list is edited, the unchanged write time shows
// the second run did not write the file at all, not even the same bytes.
TEST_F(DeidExe, ExistingTermsListIsNeverRewritten) {
  ASSERT_EQ(deid({"--cli"}).status, 0);
  const std::string edited = "alpha=A1\n";
  write_bytes(terms, edited);
  const fs::file_time_type before = fs::last_write_time(terms);
  const fs::path in = file("a.txt", "alpha\n");
  const Outcome r = deid({"--cli", S(in)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_bytes(terms), edited);
  EXPECT_EQ(fs::last_write_time(terms), before);
  EXPECT_EQ(output("a.txt"), "A1\n");
}

// When the work folder or the terms list cannot be made or read, the batch stops with a
// message on standard error and status 1, and masks nothing.
TEST_F(DeidExe, BatchThatCannotStartExitsWithStatusOne) {
  struct Case {
    const char* name;
    std::function<void(DeidExe&)> arrange;
  };
  // Each arrange runs after the fresh SetUp, so it can change terms or out_dir before the run. The
  // three cases name a list that is not UTF-8, a folder, and a path in a missing folder.
  const std::vector<Case> cases = {
      {"terms list not UTF-8", [](DeidExe& t) { write_bytes(t.terms, "alpha=A1\n\xff\xfe beta\n"); }},
      {"terms list is a folder", [](DeidExe& t) { fs::create_directories(t.terms); }},
      {"terms list in a missing folder", [](DeidExe& t) { t.terms = t.tmp / "missing" / "terms.txt"; }},
      {"work folder is a file", [](DeidExe& t) { write_bytes(t.out_dir, "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.arrange(*this);
    const fs::path in = file("a.txt", "alpha 0912-345-678\n");
    const Outcome r = deid({"--cli", S(in)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err, "");
    // Messages must not show library type names that begin with basic_.
    EXPECT_EQ(r.err.find("basic_"), std::string::npos) << "library jargon: " << r.err;
    EXPECT_EQ(r.out.find("\u2705"), std::string::npos) << r.out;
    // The input holds a phone number, so an output file would exist had any masking run.
    EXPECT_FALSE(fs::is_regular_file(out_dir / "a.txt"));
  }
}

// ---------------------------------------------------------------------------
// Command line

TEST_F(DeidExe, ExtensionDecidesTheHandlerAndOneBadFileNeverStopsTheRun) {
  // Nine inputs with the same text. Only the extension decides the handler, and its case does not
  // matter (REPORT.TXT, e.Md); .text, a name that is only ".txt", and no extension are not
  // supported.
  const std::string text = "電話:0912-345-678\n";
  const std::vector<fs::path> inputs = {
      file("REPORT.TXT", text), file("notes.text", text), file(".txt", text),     file("a.md", text),
      file("b.csv", "id,phone\n1,0912-345-678\n"),      file("c.docx", text),     file("noext", text),
      file("d.pdf", text),      file("e.Md", text),
  };
  std::vector<std::string> args{"--cli"};
  for (const fs::path& p : inputs) args.push_back(S(p));
  const Outcome r = deid(args);
  EXPECT_EQ(r.status, 2) << "files failed: " << r.err;
  const Report rep = parse_report(r.out);
  // Outputs and failures are listed in input order.
  EXPECT_EQ(rep.outputs, (std::vector<std::string>{"REPORT.TXT", "a.md", "b.csv", "e.Md"}));
  ASSERT_EQ(rep.failures.size(), 5u) << r.out;
  const std::vector<std::string> failed_names = {"notes.text", ".txt", "c.docx", "noext", "d.pdf"};
  for (std::size_t i = 0; i < rep.failures.size(); ++i) EXPECT_EQ(rep.failures[i].first, failed_names[i]);
  EXPECT_EQ(rep.failures[0].second, "不支援的格式");
  EXPECT_EQ(rep.failures[1].second, "不支援的格式");
  EXPECT_EQ(rep.failures[3].second, "不支援的格式");
  // Accepted formats that this build cannot mask yet say so in words of their own.
  for (const std::size_t i : {2u, 4u}) {
    // Indexes 2 and 4 are c.docx and d.pdf. A minimum of 6 bytes, two CJK characters in UTF-8,
    // rules out an empty message.
    EXPECT_NE(rep.failures[i].second, "不支援的格式");
    EXPECT_GE(rep.failures[i].second.size(), 6u) << rep.failures[i].second;
  }
  EXPECT_EQ(output("REPORT.TXT"), "電話:［電話］\n");
  EXPECT_EQ(output("a.md"), "電話:［電話］\n");
  EXPECT_EQ(output("b.csv"), "id,phone\n1,［電話］\n");  // a .csv is plain text
  EXPECT_EQ(output("e.Md"), "電話:［電話］\n");
  EXPECT_FALSE(fs::exists(out_dir / "c.docx"));
  EXPECT_FALSE(fs::exists(out_dir / "d.pdf"));
  expect_no_temporary_files();
}

// Each "@x" becomes a freshly written input file x holding "x\n"; other arguments pass unchanged.
// --cli may appear anywhere and any number of times, and an option alone such as --jobs also
// selects the batch. After "--", even "--ocr-plain" is a file name, which fails as an unsupported
// format.
TEST_F(DeidExe, ArgumentDispatch) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "@x" stands for the input file x
    int status;
    std::vector<std::string> outputs;
    std::vector<std::pair<std::string, std::string>> failures;
  };
  const std::vector<Case> cases = {
      {"--cli alone", {"--cli"}, 0, {}, {}},
      {"--cli twice, nothing else", {"--cli", "--cli"}, 0, {}, {}},
      {"--cli after the files", {"@a.txt", "@b.txt", "--cli"}, 0, {"a.txt", "b.txt"}, {}},
      {"every --cli removed", {"@a.txt", "--cli", "@b.txt", "--cli"}, 0, {"a.txt", "b.txt"}, {}},
      {"an option alone asks for the batch", {"@a.txt", "--jobs", "1"}, 0, {"a.txt"}, {}},
      {"after --, a file name", {"--cli", "--", "--ocr-plain"}, 2, {}, {{"--ocr-plain", "不支援的格式"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a.starts_with("@") ? S(file(a.substr(1), "x\n")) : a);
    const Outcome r = deid(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // No case writes anything to standard error.
    EXPECT_EQ(r.err, "");
    const Report rep = parse_report(r.out);
    EXPECT_EQ(rep.outputs, c.outputs);
    EXPECT_EQ(rep.failures, c.failures);
  }
}

// The exit status tells a script what happened: 0 every file masked, 2 some file failed
// (the report still lists every file), 1 a usage error, told in one line, nothing masked.
TEST_F(DeidExe, ExitStatusTellsScriptsWhatHappened) {
  // Every case gets the same input tree: a.txt, sub/a.txt and sub/b.xyz. A folder is walked and
  // its unknown file only skipped (status 0), while the same file named directly fails (status 2).
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "@x" stands for <tmp>/in/x
    int status;
  };
  const std::vector<Case> cases = {
      {"all masked", {"--cli", "@a.txt"}, 0},
      {"a folder holding a file in no known format", {"--cli", "@sub"}, 0},
      {"a file in no known format given by name", {"--cli", "@a.txt", "@sub/b.xyz"}, 2},
      {"a missing file", {"--cli", "@a.txt", "@missing.txt"}, 2},
      {"unknown option", {"--cli", "--fast", "@a.txt"}, 1},
      {"bad style", {"--style", "italic", "@a.txt"}, 1},
      {"bad jobs", {"--jobs", "many", "@a.txt"}, 1},
      {"unknown category", {"--categories", "姓名,生日", "@a.txt"}, 1},
      {"value missing", {"@a.txt", "-o"}, 1},
      {"terms list missing", {"--terms", "@no-such-list.txt", "@a.txt"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    file("a.txt", "電話 0912345678\n");
    file("sub/a.txt", "電話 0912345678\n");
    file("sub/b.xyz", "?");
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a.starts_with("@") ? S(tmp / "in" / U8(a.substr(1))) : a);
    const Outcome r = deid(args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.status == 1) {
      // A usage error is exactly one line on standard error and nothing on standard output, and
      // the output folder is never created.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(fs::exists(out_dir)) << "nothing is written after a usage error";
    } else {
      // For the other statuses, the report's shape is checked only through parse_report's own
      // failures.
      parse_report(r.out);
    }
  }
}

// The options reach the masking: style, categories, the terms list alone, the output
// folder and terms list named on the command line over the environment's.
TEST_F(DeidExe, OptionsDecideWhatIsMaskedAndHow) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string out;
  };
  // With the defaults, the name after 緊急聯絡人 and the phone are masked, but 林大同 is kept: it is
  // masked only when list.txt is given with --terms. Block style writes one █ per character: three
  // for 陳美玲, twelve for 0912-345-678. --only-terms drops automatic detection unless --categories
  // names a category back.
  const std::vector<Case> cases = {
      {"defaults", {}, "緊急聯絡人：［姓名］，電話［電話］，林大同\n"},
      {"block style", {"--style", "block"}, "緊急聯絡人：███，電話████████████，林大同\n"},
      {"code style", {"--style=code"}, "緊急聯絡人：甲，電話［電話］，林大同\n"},
      {"phones only", {"--categories", "電話"}, "緊急聯絡人：陳美玲，電話［電話］，林大同\n"},
      {"the terms list alone", {"--only-terms", "--terms", "@list.txt"}, "緊急聯絡人：陳美玲，電話0912-345-678，［已遮蔽］\n"},
      {"the terms list and phones", {"--terms", "@list.txt", "--categories", "電話", "--only-terms"},
       "緊急聯絡人：陳美玲，電話［電話］，［已遮蔽］\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const fs::path in = file("n.txt", "緊急聯絡人：陳美玲，電話0912-345-678，林大同\n");
    write_bytes(tmp / "list.txt", "林大同\n");
    // Every case writes through -o to tmp/elsewhere, so the folder DEID_OUT names must stay
    // absent. "@x" options name files directly under tmp.
    std::vector<std::string> args = {"-o", S(tmp / "elsewhere")};
    for (const std::string& o : c.options) args.push_back(o.starts_with("@") ? S(tmp / o.substr(1)) : o);
    args.push_back(S(in));
    const Outcome r = deid(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(tmp / "elsewhere" / "n.txt"), c.out);
    EXPECT_FALSE(fs::exists(out_dir)) << "-o goes over DEID_OUT";
  }
}

// The image is not a real PNG. Only dispatch is checked: --ocr-plain and --redact-ocr run before
// the batch, even with --cli after them, and a missing argument is a usage error.
TEST_F(DeidExe, RecognitionCommandsAreDispatchedBeforeTheBatch) {
  const fs::path img = file("scan.png", "not really a png");
  const fs::path box_terms = file("terms.txt", "王小明\n");
  struct Case {
    std::vector<std::string> args;
    bool usage_error;
  };
  const std::vector<Case> cases = {
      {{"--ocr-plain"}, true},
      {{"--redact-ocr", S(img)}, true},
      {{"--ocr-plain", S(img)}, false},
      {{"--redact-ocr", S(img), S(box_terms)}, false},
      {{"--ocr-plain", "--cli", S(img)}, false},
  };
  for (const Case& c : cases) {
    // The trace shows the command and its first argument, or the command alone.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
    const Outcome r = deid(c.args);
    if (c.usage_error) {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err, "");
    }
    EXPECT_EQ(r.out.find("\u2705"), std::string::npos) << "ran the batch instead: " << r.out;
  }
  // The batch never wrote an output for the image.
  EXPECT_FALSE(fs::exists(out_dir / "scan.png"));
}

// Without --cli, deid tries its window first. Here that fails, the failure must appear on standard
// error, and the file still goes through the batch with status 0.
TEST_F(DeidExe, WithoutCliTheWindowFallsBackToTheBatch) {
  const fs::path in = file("a.txt", "電話:0912-345-678\n");
  const Outcome r = deid({S(in)});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err, "") << "the window's failure must be traced";
  const Report rep = parse_report(r.out);
  EXPECT_EQ(rep.outputs, std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(rep.failures.empty());
  EXPECT_EQ(output("a.txt"), "電話:［電話］\n");
}

// With neither --cli nor files, there is nothing for the batch to process.
TEST_F(DeidExe, WithoutCliAndWithoutFilesExitsWithStatusOne) {
  const Outcome r = deid({});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err, "");
  EXPECT_EQ(r.out, "");
}

// ---------------------------------------------------------------------------
// Terms list

TEST_F(DeidExe, TermsListEntries) {
  struct Case {
    const char* name;
    std::string terms;
    std::string text;
    std::vector<std::string> present, absent;
  };
  // A name without a code also masks its given name: 王小明 and 小明 both become ［已遮蔽］, and with =甲
  // both become 甲. An empty code deletes the term, leaving two spaces in "x  y".
  const std::vector<Case> cases = {
      {"name without code masks it and its given name", "王小明\n", "王小明來訪。小明說好。\n",
       {"［已遮蔽］來訪。", "［已遮蔽］說好。"}, {"小明"}},
      {"name with code", "王小明=甲\n", "王小明來訪。小明說好。\n", {"甲來訪。", "甲說好。"}, {"小明", "［已遮蔽］"}},
      {"the first entry for a term wins", "王小明=甲\n王小明=乙\n小明=丙\n", "王小明來訪。小明說好。\n",
       {"甲來訪。", "甲說好。"}, {"小明", "乙", "丙"}},
      {"term and code are stripped", "  alpha  =  A1  \n", "x alpha y\n", {"x A1 y\n"}, {"alpha"}},
      {"empty code deletes the term", "alpha=\n", "x alpha y\n", {"x  y\n"}, {"alpha"}},
      {"a line with nothing before = is skipped", "=x\nalpha=A1\n", "a=x alpha\n", {"a=x A1\n"}, {}},
      {"comment lines, also indented", "# secret=S\n   # other=O\nkeep=K\n", "secret other keep\n",
       {"secret other K\n"}, {}},
      {"CR LF line ends", "alpha=A1\r\nbeta=B1\r\n", "alpha beta\n", {"A1 B1\n"}, {"\r", "alpha", "beta"}},
      {"CR line ends", "alpha=A1\rbeta=B1\r", "alpha beta\n", {"A1 B1\n"}, {"\r", "alpha", "beta"}},
      {"byte-order mark at the start", "\xEF\xBB\xBF" "alpha=A1\n", "alpha\n", {"A1\n"}, {"alpha", "\xEF\xBB\xBF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    write_bytes(terms, c.terms);
    const fs::path in = file("note.txt", c.text);
    const Outcome r = deid({"--cli", S(in)});
    ASSERT_EQ(r.status, 0) << r.err;
    const Report rep = parse_report(r.out);
    ASSERT_EQ(rep.outputs, std::vector<std::string>{"note.txt"}) << r.out;
    const std::string text = output("note.txt");
    // present strings must occur in the output, and absent strings must not.
    for (const std::string& s : c.present) EXPECT_NE(text.find(s), std::string::npos) << s << " missing in " << text;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << s << " survived in " << text;
  }
}

// ---------------------------------------------------------------------------
// Inputs

TEST_F(DeidExe, DecomposedPathIsProcessedAndReportedInComposedForm) {
  // The file is created under the composed name (é as one code point) but named on the command
  // line decomposed (e plus U+0301). The report and the output use the composed form.
  const std::string nfc = "caf\u00E9-報告.txt", nfd = "cafe\u0301-報告.txt";
  file(nfc, "電話:0912-345-678\n");
  const Outcome r = deid({"--cli", S(tmp / "in" / U8(nfd))});
  EXPECT_EQ(r.status, 0) << r.err;
  const Report rep = parse_report(r.out);
  EXPECT_EQ(rep.outputs, std::vector<std::string>{nfc});
  EXPECT_TRUE(rep.failures.empty()) << r.out;
  EXPECT_EQ(output(nfc), "電話:［電話］\n");
}

// A file whose name is stored decomposed (as files copied from some systems are) is
// still found when it is named as stored.
TEST_F(DeidExe, FileStoredUnderDecomposedNameIsProcessed) {
  // Here the file is stored under the decomposed name and named as stored. The output name is
  // still the composed form.
  const std::string nfc = "caf\u00E9.txt", nfd = "cafe\u0301.txt";
  const fs::path in = file(nfd, "電話:0912-345-678\n");
  const Outcome r = deid({"--cli", S(in)});
  EXPECT_EQ(r.status, 0) << r.err;
  const Report rep = parse_report(r.out);
  EXPECT_EQ(rep.outputs, std::vector<std::string>{nfc});
  EXPECT_TRUE(rep.failures.empty()) << r.out;
  EXPECT_EQ(output(nfc), "電話:［電話］\n");
}

TEST_F(DeidExe, PlainTextKeepsItsLineEnds) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // Line ends are kept byte for byte, including a mix of CR LF, CR and LF in one file. The CR or
  // CR LF right after a masked number stays: "電話0912345678\r\n" becomes "電話［電話］\r\n".
  const std::vector<Case> cases = {
      {"CR LF, CR and LF stay as they were", "a\r\nb\rc\n\r\n", "a\r\nb\rc\n\r\n"},
      {"no final line end", "abc", "abc"},
      {"empty file", "", ""},
      {"CR LF after a phone number", "電話0912345678\r\n", "電話［電話］\r\n"},
      {"CR after an ID number", "A123456789\rabc\r", "［身分證］\rabc\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const fs::path in = file("t.txt", c.in);
    const Outcome r = deid({"--cli", S(in)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parse_report(r.out).outputs, std::vector<std::string>{"t.txt"}) << r.out;
    EXPECT_EQ(output("t.txt"), c.out);
  }
}

TEST_F(DeidExe, UnreadableInputsFailAloneWithAMessage) {
  const fs::path good = file("good.txt", "電話:0912-345-678\n");
  const fs::path missing = tmp / "in" / "missing.txt";
  const fs::path folder = tmp / "in" / "folder.txt";
  fs::create_directories(folder);
  // folder.txt is an existing directory. As an input it is walked like any folder and, being
  // empty, adds neither an output nor a failure, so only missing.txt fails.
  const Outcome r = deid({"--cli", S(missing), S(folder), S(good)});
  EXPECT_EQ(r.status, 2) << r.err;
  const Report rep = parse_report(r.out);
  EXPECT_EQ(rep.outputs, std::vector<std::string>{"good.txt"});
  ASSERT_EQ(rep.failures.size(), 1u) << r.out << "an empty folder is walked, not failed";
  EXPECT_EQ(rep.failures[0].first, "missing.txt");
  for (const auto& [name, message] : rep.failures) {
    // Each message is at least 6 bytes and has no library stream names in it.
    EXPECT_GE(message.size(), 6u) << name;
    EXPECT_EQ(message.find("basic_ios"), std::string::npos) << "library jargon: " << message;
  }
  EXPECT_EQ(entries(out_dir), std::vector<std::string>{"good.txt"});
}

TEST_F(DeidExe, FileWithoutReadPermissionFailsAlone) {
  // Root can read a file without permissions, so the file would not fail.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from reading";
  const fs::path good = file("good.txt", "x\n");
  const fs::path locked = file("locked.txt", "x\n");
  // perms::none clears every permission bit. TearDown adds the owner's back, so the folder can
  // still be removed.
  fs::permissions(locked, fs::perms::none);
  const Outcome r = deid({"--cli", S(locked), S(good)});
  EXPECT_EQ(r.status, 2) << r.err;
  const Report rep = parse_report(r.out);
  EXPECT_EQ(rep.outputs, std::vector<std::string>{"good.txt"});
  ASSERT_EQ(rep.failures.size(), 1u) << r.out;
  EXPECT_EQ(rep.failures[0].first, "locked.txt");
  EXPECT_GE(rep.failures[0].second.size(), 6u);
  expect_no_temporary_files();
}

TEST_F(DeidExe, InputIsNeverChanged) {
  // The text mixes CR LF, CR and LF line ends with a name, a phone and an ID. The file name holds
  // the name too, so the output is OOO.txt.
  const std::string bytes = "個案王小明\r\n電話 0912-345-678\rA123456789\n";
  const fs::path in = file("王小明.txt", bytes);
  const fs::file_time_type before = fs::last_write_time(in);
  // The run is repeated with the output folder first apart from the input, then equal to the
  // input's own folder. Both times the input's bytes and write time stay the same.
  for (const fs::path& out : {out_dir, in.parent_path()}) {  // elsewhere, and beside the input
    out_dir = out;
    const Outcome r = deid({"--cli", S(in)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parse_report(r.out).outputs, std::vector<std::string>{"OOO.txt"});
    EXPECT_EQ(read_bytes(in), bytes);
    EXPECT_EQ(fs::last_write_time(in), before);
  }
}

// ---------------------------------------------------------------------------
// Outputs

TEST_F(DeidExe, OutputNamesAreMasked) {
  struct Case {
    const char* name;
    std::string terms, input, output;
  };
  // A detected name in a file name becomes OOO. A list name with a code becomes the code, and a
  // list name without one also becomes OOO in the name.
  const std::vector<Case> cases = {
      {"detected name", "", "王小明-報告.txt", "OOO-報告.txt"},
      {"terms-list name with a code", "王小明=甲\n", "王小明-報告.txt", "甲-報告.txt"},
      {"terms-list name with a label", "alpha\n", "alpha_notes.md", "OOO_notes.md"},
      {"nothing to mask", "", "notes.txt", "notes.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // An empty terms string leaves the default list to be written, and that list has no entries.
    if (!c.terms.empty()) write_bytes(terms, c.terms);
    const fs::path in = file(c.input, "x\n");
    const Outcome r = deid({"--cli", S(in)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parse_report(r.out).outputs, std::vector<std::string>{c.output});
    EXPECT_TRUE(fs::is_regular_file(out_dir / U8(c.output)));
  }
}

// The output folder is the input's own folder, so notes.txt is taken by the input and the output
// gets the next number, "notes (2).txt".
TEST_F(DeidExe, OutputBesideItsInputNeverOverwritesIt) {
  const std::string bytes = "電話:0912-345-678\n";
  const fs::path in = file("notes.txt", bytes);
  out_dir = in.parent_path();
  const Outcome r = deid({"--cli", S(in)});
  EXPECT_EQ(r.status, 0) << r.err;
  const Report rep = parse_report(r.out);
  ASSERT_EQ(rep.outputs, std::vector<std::string>{"notes (2).txt"});
  EXPECT_EQ(read_bytes(in), bytes);
  EXPECT_EQ(output("notes (2).txt"), "電話:［電話］\n");
  expect_no_temporary_files();
}

// Three inputs of one name from three folders. Numbering starts at (2) for the second input and
// goes up in input order.
TEST_F(DeidExe, OutputsWithTheSameNameAreAllKept) {
  const fs::path a = tmp / "a" / "notes.txt", b = tmp / "b" / "notes.txt", c = tmp / "c" / "notes.txt";
  write_bytes(a, "one\n");
  write_bytes(b, "two\n");
  write_bytes(c, "three\n");
  const Outcome r = deid({"--cli", S(a), S(b), S(c)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(parse_report(r.out).outputs, (std::vector<std::string>{"notes.txt", "notes (2).txt", "notes (3).txt"}));
  EXPECT_EQ(output("notes.txt"), "one\n");
  EXPECT_EQ(output("notes (2).txt"), "two\n");
  EXPECT_EQ(output("notes (3).txt"), "three\n");
}

// With the output folder being the first input's folder, the second input's output must
// avoid both the first input and the first output.
TEST_F(DeidExe, OutputNameClashesWithInputsAndEarlierOutputsTogether) {
  // The output folder is a's folder, where notes.txt is input a, so a's output takes (2) and b's
  // takes (3).
  const fs::path a = tmp / "a" / "notes.txt", b = tmp / "b" / "notes.txt";
  write_bytes(a, "one\n");
  write_bytes(b, "two\n");
  out_dir = a.parent_path();
  const Outcome r = deid({"--cli", S(a), S(b)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(parse_report(r.out).outputs, (std::vector<std::string>{"notes (2).txt", "notes (3).txt"}));
  EXPECT_EQ(read_bytes(a), "one\n");
  EXPECT_EQ(output("notes (2).txt"), "one\n");
  EXPECT_EQ(output("notes (3).txt"), "two\n");
}

TEST_F(DeidExe, CodeCannotPlaceAnOutputOutsideTheOutputFolder) {
  // Codes that try to leave the folder or break the name: parent references, an absolute path, a
  // slash, a backslash path, a tab, 300 ASCII bytes, and 100 甲 (300 UTF-8 bytes). Each run must
  // give one name without '/' of at most 255 bytes that keeps its .txt extension.
  const std::vector<std::string> codes = {"../../escaped", "/tmp/abs", "a/b", "..", "../", "\\..\\x", "tab\there",
                                          std::string(300, 'x'), [] {  // longer than a file name may be
                                            std::string s;
                                            for (int i = 0; i < 100; ++i) s += "甲";
                                            return s;
                                          }()};
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    TearDown();
    SetUp();
    write_bytes(terms, "王小明=" + code + "\n");
    const fs::path in = file("王小明.txt", "王小明\n");
    const Outcome r = deid({"--cli", S(in)});
    EXPECT_EQ(r.status, 0) << r.err;
    const Report rep = parse_report(r.out);
    ASSERT_EQ(rep.outputs.size(), 1u) << r.out;
    EXPECT_EQ(rep.outputs[0].find('/'), std::string::npos) << rep.outputs[0];
    EXPECT_LE(rep.outputs[0].size(), 255u);
    EXPECT_TRUE(rep.outputs[0].ends_with(".txt")) << rep.outputs[0];
    // The only files are the input, the terms list and one output directly in out/ (and
    // the program's record of its checked word-segmentation data, in its cache folder).
    std::vector<std::string> everything;
    // A walk over all of tmp shows nothing was written outside out/. Only files under
    // home/.cache/deid/ are left out.
    for (const auto& e : fs::recursive_directory_iterator(tmp))
      if (!e.is_directory() && !S(fs::relative(e.path(), tmp)).starts_with("home/.cache/deid/"))
        everything.push_back(S(fs::relative(e.path(), tmp)));
    std::sort(everything.begin(), everything.end());
    EXPECT_EQ(everything, (std::vector<std::string>{"in/王小明.txt", "out/" + rep.outputs[0], "terms.txt"}));
    // Only the file name is made safe; the text gets the code exactly as written.
    EXPECT_EQ(output(rep.outputs[0]), code + "\n");
  }
}

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// An output never replaces a file already in the output folder: a later run's output
// whose masked name an earlier run took, the user's own file, the terms list (left there
// by an earlier version, or put there by DEID_TERMS). It takes the next free name.
TEST_F(DeidExe, AnOutputNeverReplacesAFileOfTheOutputFolder) {
  struct Case {
    const char* name;
    // env is a function of out_dir because one case points DEID_TERMS into the output folder, and
    // each fresh SetUp makes a new folder.
    std::map<std::string, std::string> present;                    // in the output folder before the runs
    std::function<EnvChanges(const fs::path& out_dir)> env;        // for every run
    std::vector<std::pair<std::string, std::string>> runs;         // one run each: input name and text
    std::vector<std::string> outputs;                              // each run's output
  };
  const auto none = [](const fs::path&) { return EnvChanges{}; };
  // In the first case, both runs mask to 個案紀錄-OOO.txt, so the second run takes (2). In the last
  // two cases, a terms list sitting in the output folder blocks the input's name.
  const std::vector<Case> cases = {
      {"an earlier run's output", {}, none,
       {{"個案紀錄-陳美玲.txt", "第一次\n"}, {"個案紀錄-王小明.txt", "第二次\n"}},
       {"個案紀錄-OOO.txt", "個案紀錄-OOO (2).txt"}},
      {"the user's own file", {{"notes.txt", "mine\n"}}, none, {{"notes.txt", "theirs\n"}}, {"notes (2).txt"}},
      {"a terms list left there", {{"要遮蓋清單.txt", "林大同\n"}},
       [](const fs::path&) { return EnvChanges{{"DEID_TERMS", std::nullopt}}; }, {{"要遮蓋清單.txt", "another list\n"}},
       {"要遮蓋清單 (2).txt"}},
      {"the terms list DEID_TERMS names", {{"terms.txt", "林大同\n"}},
       [](const fs::path& out) { return EnvChanges{{"DEID_TERMS", S(out / "terms.txt")}}; },
       {{"terms.txt", "another list\n"}}, {"terms (2).txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    for (const auto& [name, bytes] : c.present) write_bytes(out_dir / U8(name), bytes);
    for (std::size_t k = 0; k < c.runs.size(); ++k) {
      // Each run's input is in its own folder (in0, in1, …), so inputs of equal names never
      // overwrite each other.
      const fs::path in = tmp / ("in" + std::to_string(k)) / U8(c.runs[k].first);
      write_bytes(in, c.runs[k].second);
      std::string out = deid({"--cli", S(in)}, c.env(out_dir)).out;
      // A ℹ️ notice, such as the one about a list in the output folder, is erased along with
      // everything after it before parsing.
      if (const std::size_t notice = out.find("ℹ️"); notice != std::string::npos) out.erase(notice);
      EXPECT_EQ(parse_report(out).outputs, std::vector<std::string>{c.outputs[k]});
    }
    for (const auto& [name, bytes] : c.present) EXPECT_EQ(output(name), bytes) << name << " was replaced";
    for (std::size_t k = 0; k < c.runs.size(); ++k) EXPECT_EQ(output(c.outputs[k]), c.runs[k].second);
    // Nothing else appears: one file per present entry, plus one per run.
    EXPECT_EQ(entries(out_dir).size(), c.present.size() + c.runs.size());
  }
}

// Two deid processes writing files of the same names into one folder at the same time:
// every output of both is there, each under a name of its own.
TEST_F(DeidExe, TwoRunsAtOnceIntoOneFolderLoseNothing) {
  // Each run gets 40 inputs named n0.txt to n39.txt, so every name clashes across the two
  // processes. Texts differ by "A" or "B", so comparing the multiset of contents shows that no
  // output overwrote another.
  constexpr int FILES = 40;
  std::multiset<std::string> expected;
  std::vector<pid_t> runs;
  deid::Environment env = deid::current_env();
  env["DEID_OUT"] = S(out_dir);
  env["DEID_TERMS"] = S(terms);
  env["HOME"] = S(tmp / "home");
  // The output folder exists before either run starts.
  fs::create_directories(out_dir);
  for (const std::string who : {"A", "B"}) {
    std::vector<std::string> argv = {DEID_EXE, "--cli"};
    for (int i = 0; i < FILES; ++i) {
      const std::string name = "n" + std::to_string(i) + ".txt", text = who + " " + std::to_string(i) + "\n";
      argv.push_back(S(file(who + "/" + name, text)));
      expected.insert(text);
    }
    // testproc::start returns the child's pid, with its output going to <who>.out and <who>.err.
    // Both children are started before either is waited for.
    runs.push_back(testproc::start(argv, env, tmp / (who + ".out"), tmp / (who + ".err")));
    ASSERT_GT(runs.back(), 0);
  }
  for (pid_t pid : runs) {
    // Each run has 120 seconds. WIFEXITED and WEXITSTATUS read a normal exit with status 0 from
    // the wait status.
    const std::optional<int> status = testproc::wait_for(pid, 120s);
    ASSERT_TRUE(status.has_value()) << "a run did not finish";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }
  for (const std::string who : {"A", "B"}) {
    const Report rep = parse_report(read_bytes(tmp / (who + ".out")));
    EXPECT_EQ(rep.outputs.size(), static_cast<std::size_t>(FILES)) << who;
    EXPECT_TRUE(rep.failures.empty()) << who;
  }
  std::multiset<std::string> found;
  for (const std::string& name : entries(out_dir)) found.insert(output(name));
  EXPECT_EQ(found, expected);
}

// A folder where the output would go takes its name like a file does: the output goes
// to the next free name, and neither a failed file nor a taken name leaves a temporary file.
TEST_F(DeidExe, NoTemporaryFileIsLeftWhenFilesFailOrTheirNameIsTaken) {
  const fs::path good = file("good.txt", "x\n");
  const fs::path blocked = file("blocked.txt", "y\n");
  // A folder named blocked.txt, with a folder inside it, already sits in the output folder. It
  // stays untouched, and blocked's output takes blocked (2).txt.
  fs::create_directories(out_dir / "blocked.txt" / "inside");
  const Outcome r = deid({"--cli", S(blocked), S(tmp / "in" / "missing.txt"), S(good)});
  EXPECT_EQ(r.status, 2) << r.err;
  const Report rep = parse_report(r.out);
  EXPECT_EQ(rep.outputs, (std::vector<std::string>{"blocked (2).txt", "good.txt"}));
  ASSERT_EQ(rep.failures.size(), 1u) << r.out;
  EXPECT_EQ(rep.failures[0].first, "missing.txt");
  EXPECT_EQ(entries(out_dir), (std::vector<std::string>{"blocked (2).txt", "blocked.txt", "good.txt"}));
  EXPECT_TRUE(fs::is_directory(out_dir / "blocked.txt" / "inside"));
  EXPECT_EQ(output("blocked (2).txt"), "y\n");
  expect_no_temporary_files();
}

// ---------------------------------------------------------------------------
// Text encodings and the size of text files

// `utf8` converted by glibc's iconv, an implementation independent of deid's.
std::string iconv_to(const std::string& encoding, const std::string& utf8) {
  // Runs the iconv program with utf8 on standard input. A nonzero exit fails the test, and the
  // converted bytes are its standard output.
  const deid::ChildResult r = deid::run_child({"iconv", "-f", "UTF-8", "-t", encoding}, deid::current_env(), 30s, utf8);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// CR LF line ends, so each encoding's output must keep them as well.
const std::string NOTE =
    "個案姓名：王小明\r\n身分證：A123456789\r\n電話：0912-345-678\r\nEmail：wang@example.com\r\n"
    "會談紀錄：案主表示近日與家人關係緊張，社工建議轉介諮商。\r\n";
const std::string NOTE_MASKED =
    "個案姓名：［姓名］\r\n身分證：［身分證］\r\n電話：［電話］\r\nEmail：［Email］\r\n"
    "會談紀錄：案主表示近日與家人關係緊張，社工建議轉介諮商。\r\n";
// Big5 has no "［" and "］": the labels of a Big5 file are written with "【" and "】".
const std::string NOTE_MASKED_BIG5 =
    "個案姓名：【姓名】\r\n身分證：【身分證】\r\n電話：【電話】\r\nEmail：【Email】\r\n"
    "會談紀錄：案主表示近日與家人關係緊張，社工建議轉介諮商。\r\n";
// Simplified text for the GB18030 case. Field names keep their simplified form, while the labels
// deid writes stay traditional, as in ［身分證］ and ［電話］.
const std::string SIMPLIFIED_NOTE =
    "姓名：王小明\n身份证：A123456789\n电话：0912-345-678\nEmail：wang@example.com\n"
    "会谈记录：案主表示近日与家人关系紧张，社工建议转介咨询服务。\n";
const std::string SIMPLIFIED_MASKED =
    "姓名：［姓名］\n身份证：［身分證］\n电话：［電話］\nEmail：［Email］\n"
    "会谈记录：案主表示近日与家人关系紧张，社工建议转介咨询服务。\n";

TEST_F(DeidExe, TextFilesAreMaskedAndWrittenInTheEncodingTheyCameIn) {
  struct Case {
    std::string name, in, out;
  };
  // The UTF-8 and UTF-16 files keep their byte-order mark. The Big5 bytes come from iconv's CP950.
  const std::vector<Case> cases = {
      {"utf8-bom.txt", "\xEF\xBB\xBF" + NOTE, "\xEF\xBB\xBF" + NOTE_MASKED},
      {"utf16le.txt", "\xFF\xFE" + iconv_to("UTF-16LE", NOTE), "\xFF\xFE" + iconv_to("UTF-16LE", NOTE_MASKED)},
      {"utf16be.csv", "\xFE\xFF" + iconv_to("UTF-16BE", NOTE), "\xFE\xFF" + iconv_to("UTF-16BE", NOTE_MASKED)},
      {"big5.txt", iconv_to("CP950", NOTE), iconv_to("CP950", NOTE_MASKED_BIG5)},
      {"gb18030.md", iconv_to("GB18030", SIMPLIFIED_NOTE), iconv_to("GB18030", SIMPLIFIED_MASKED)},
  };
  std::vector<std::string> args{"--cli"}, names;
  for (const Case& c : cases) {
    args.push_back(S(file(c.name, c.in)));
    names.push_back(c.name);
  }
  const Outcome r = deid(args);
  EXPECT_EQ(r.status, 0) << r.err;
  const Report rep = parse_report(r.out);
  EXPECT_EQ(rep.outputs, names) << r.out;
  for (const Case& c : cases) EXPECT_EQ(output(c.name), c.out) << c.name;

  // The scan reads the same text.
  args[0] = "--scan";
  // The same file list with --scan in place of --cli. Each finding is a line
  // "path\tcategory\tvalue".
  const Outcome scan = deid(args);
  EXPECT_EQ(scan.status, 0) << scan.err;
  for (const Case& c : cases) {
    const std::string path = S(tmp / "in" / c.name);
    for (const char* finding :
         {"\t姓名\t王小明\n", "\t身分證\tA123456789\n", "\t電話\t0912-345-678\n", "\tEmail\twang@example.com\n"})
      EXPECT_NE(scan.out.find(path + finding), std::string::npos) << c.name << finding << scan.out;
  }
}

TEST_F(DeidExe, TextThatCannotBeReadOrWrittenInItsEncodingFailsAndNothingIsWritten) {
  struct Case {
    std::string name, in, message;  // a part of the message
  };
  // The UTF-8, UTF-16 and undetected inputs fail while being read. The Big5 file fails only when
  // the code 😀 would be written into it.
  const std::vector<Case> cases = {
      {"latin1.txt", "Caf\xE9 r\xE9sum\xE9 na\xEFve, ID A123456789\n", "無法判斷檔案的文字編碼"},
      {"broken-utf8.txt", "ab\xff" "c\xc3(d\xe4\xb8 e 0912345678\n", "無法判斷檔案的文字編碼"},
      {"utf16-odd.txt", "\xFF\xFE" + iconv_to("UTF-16LE", NOTE) + "x", "不是有效的 UTF-16LE 文字"},
      {"utf8-bom-broken.csv", "\xEF\xBB\xBF" "A123456789,\xC3\n", "不是有效的 UTF-8 文字"},
      // The terms list asks for a code that Big5 cannot hold.
      {"big5.txt", iconv_to("CP950", NOTE), "Big5 無法表示的字元「😀」"},
  };
  // The code applies to every file, but only the Big5 output cannot hold it.
  write_bytes(terms, "王小明=😀\n");
  const fs::path good = file("good.txt", "電話 0912345678\n");
  std::vector<std::string> args{"--cli", S(good)};
  for (const Case& c : cases) args.push_back(S(file(c.name, c.in)));
  const Outcome r = deid(args);
  EXPECT_EQ(r.status, 2) << r.err;
  const Report rep = parse_report(r.out);
  EXPECT_EQ(rep.outputs, std::vector<std::string>{"good.txt"}) << r.out;
  ASSERT_EQ(rep.failures.size(), cases.size()) << r.out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(rep.failures[i].first, cases[i].name);
    EXPECT_NE(rep.failures[i].second.find(cases[i].message), std::string::npos) << rep.failures[i].second;
  }
  EXPECT_EQ(entries(out_dir), std::vector<std::string>{"good.txt"});

  // A scan fails on the files it cannot read, with the same message.
  for (std::size_t i = 0; i + 1 < cases.size(); ++i) {
    // The last case is left out: its failure comes from writing the code into Big5, which a scan
    // never does.
    const Outcome scan = deid({"--scan", S(tmp / "in" / cases[i].name)});
    EXPECT_EQ(scan.status, 1) << cases[i].name;
    EXPECT_EQ(scan.out, "") << cases[i].name;
    EXPECT_NE(scan.err.find(cases[i].message), std::string::npos) << scan.err;
  }
}

// Every format has a size limit, checked before the file is opened.
TEST_F(DeidExe, FilesOverTheirFormatsSizeLimitAreRefusedBeforeTheyAreRead) {
  struct Case {
    const char* name;
    std::uintmax_t megabytes;
    const char* message;
  };
  // Sizes just above each limit: text and images 256 MB, Word documents and spreadsheets 512 MB,
  // PDF 1024 MB.
  const Case cases[] = {
      {"big.csv", 300, "檔案太大（300 MB），純文字檔的上限是 256 MB"},
      {"big.docx", 600, "檔案太大（600 MB），Word 文件的上限是 512 MB"},
      {"big.xlsx", 600, "檔案太大（600 MB），試算表的上限是 512 MB"},
      {"big.pdf", 1100, "檔案太大（1100 MB），PDF 檔的上限是 1024 MB"},
      {"big.jpg", 300, "檔案太大（300 MB），圖片的上限是 256 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path big = tmp / "in" / c.name;
    fs::create_directories(big.parent_path());
    write_bytes(big, "");
    // megabytes << 20 counts in MiB: 300 gives 314572800 bytes, reported as "300 MB".
    fs::resize_file(big, c.megabytes << 20);  // sparse: nothing is written to the disk
    const fs::path good = file("good.txt", "電話 0912345678\n");
    const Outcome r = deid({"--cli", S(big), S(good)});
    EXPECT_EQ(r.status, 2) << r.err;
    const Report rep = parse_report(r.out);
    ASSERT_EQ(rep.failures.size(), 1u) << r.out;
    EXPECT_EQ(rep.failures[0].first, c.name);
    EXPECT_EQ(rep.failures[0].second, c.message);

    // A scan refuses the same file with status 1.
    const Outcome scan = deid({"--scan", S(big)});
    EXPECT_EQ(scan.status, 1);
    EXPECT_NE(scan.err.find("檔案太大"), std::string::npos) << scan.err;
    // The big file is removed, since cases share one tmp without TearDown, and good.txt is simply
    // rewritten.
    fs::remove(big);
  }
}

TEST_F(DeidExe, RunningOutOfMemoryIsReportedAsAFileTooLargeNotAReadError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
  // 64 MB of text under a 300 MB address-space limit: the file is read, but not its
  // 256 MB of code points.
  std::string line(63, 'x');
  // 63 x's and a line end make 64 bytes; repeating them to 64 MiB gives 1048576 lines.
  line += '\n';
  std::string text;
  text.reserve(64u << 20);
  while (text.size() < (64u << 20)) text += line;
  const fs::path note = file("note.txt", text);
  // The test's own copy of the text is freed once written, before the child runs.
  text.clear();
  text.shrink_to_fit();
  const fs::path good = file("good.txt", "電話 0912345678\n");
  deid::Environment env = deid::current_env();
  env["DEID_OUT"] = S(out_dir);
  env["DEID_TERMS"] = S(terms);
  env["HOME"] = S(tmp / "home");
  // 300u << 20 is 314572800 bytes. The environment is set by hand because this run does not go
  // through deid().
  const deid::ChildResult r =
      deid::run_child({"prlimit", "--as=" + std::to_string(300u << 20), DEID_EXE, "--cli", "--jobs", "1", S(note), S(good)},
                      env, 60s);  // one worker: a second one would share the little memory there is
  EXPECT_EQ(r.exit_code, 2) << r.err;
  const Report rep = parse_report(r.out);
  EXPECT_EQ(rep.outputs, std::vector<std::string>{"good.txt"});
  ASSERT_EQ(rep.failures.size(), 1u) << r.out;
  EXPECT_EQ(rep.failures[0].first, "note.txt");
  // The message must say out of memory, name the text limit, and blame the machine's memory rather
  // than the file.
  EXPECT_EQ(rep.failures[0].second, "記憶體不足：檔案太大，無法處理（純文字檔的上限是 256 MB，但這台電腦的記憶體不夠）");
  expect_no_temporary_files();
}

// ---------------------------------------------------------------------------
// The made-up case note of samples/

TEST_F(DeidExe, SampleCaseNoteKeepsNoPersonalData) {
  // The sample note from the source tree is copied into tmp/in, and the last check shows the copy
  // deid read is unchanged.
  const fs::path sample = U8(DEID_SOURCE_DIR) / "samples" / U8("個案紀錄-王小明.txt");
  const std::string original = read_bytes(sample);
  ASSERT_FALSE(original.empty());
  const fs::path in = file("個案紀錄-王小明.txt", original);
  const Outcome r = deid({"--cli", S(in)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Report rep = parse_report(r.out);
  ASSERT_EQ(rep.outputs, std::vector<std::string>{"個案紀錄-OOO.txt"});
  EXPECT_TRUE(rep.failures.empty());
  const std::string text = output("個案紀錄-OOO.txt");
  // Each full name and given name, the ID, phone fragments, e-mail parts, any "@", address parts
  // and birth-date parts must be gone.
  for (const char* personal : {"王小明", "小明", "陳美玲", "美玲", "林志強", "志強", "歐陽志明", "志明",
                               "A123456789", "0912", "345-678", "2345-6789", "0987654321", "xiaoming",
                               "example.com", "@", "和平東路", "100號", "文化路", "99號", "大安區", "板橋區",
                               "98 年", "3 月 2 日"})
    EXPECT_EQ(text.find(personal), std::string::npos) << personal << " survived:\n" << text;
  // Each category label must appear at least once, so each kind of data was found and labelled
  // rather than deleted.
  for (const char* label : {"［姓名］", "［身分證］", "［電話］", "［Email］", "［地址］", "［出生日期］"})
    EXPECT_NE(text.find(label), std::string::npos) << label << " missing:\n" << text;
  // What is not personal data stays.
  EXPECT_NE(text.find("會談摘要："), std::string::npos);
  EXPECT_NE(text.find("下週家訪"), std::string::npos);
  EXPECT_EQ(read_bytes(in), original);
}

}  // namespace
