// The command line fails closed: an image or a scanned PDF page whose recognition fails
// (no language data, a helper past its time, crashing or failing) is reported as failed
// and nothing is written for it, by the batch and by the scan; a pipe, device or socket
// is refused without ever being opened; and the reasons the system gives read in Chinese.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "base/process.h"
#include "tests/support/files.h"
#include "tests/support/pdf.h"

namespace fs = std::filesystem;

namespace {

using testfiles::read_bytes;
using testfiles::S;
using testfiles::write_bytes;

// A one-page PDF whose page holds no text: an image page, rendered and recognised.
std::string blank_pdf() {
  // The page has no Contents and no Resources, so nothing on it is text; the references "2 0 R"
  // and "3 0 R" assume the objects are numbered from 1 in this order.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
  };
  return testfiles::pdf_of(objects);
}

// Each test runs the real executable in its own folder under the temp directory. Its environment
// is copied from this process, with the helper and time-limit settings taken out so that only what
// a test sets steers the child.
struct CommandLine : ::testing::Test {
  void SetUp() override {
    // The process id keeps simultaneous runs of the suite apart. remove_all clears a folder an
    // earlier failed run left with the same id.
    dir = fs::temp_directory_path() / ("deid-fail-closed-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    env = deid::current_env();
    // Any of these set in the caller's shell would swap in another helper or limit and change
    // which failure a case meets.
    for (const char* var : {"DEID_OCR", "DEID_REDACT", "DEID_OCR_TIMEOUT"}) env.erase(var);
    // out/ is deliberately not created here, so outputs() and the scan test can tell whether deid
    // made it.
    env["DEID_OUT"] = S(dir / "out");
    env["DEID_TERMS"] = S(dir / "terms.txt");
  }
  void TearDown() override {
    // A failed test keeps its folder for inspection.
    if (!HasFailure()) fs::remove_all(dir);
  }
  // A shell script at dir/name.
  std::string script(const std::string& name, const std::string& body) {
    const fs::path p = dir / name;
    // The script is made executable so run_child can start it directly; the caller gets its path
    // as text.
    write_bytes(p, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
    return S(p);
  }
  // The child may run for up to 90 seconds; a hang shows as timed_out rather than stalling the
  // suite.
  deid::ChildResult deid(const std::string& mode, const std::vector<fs::path>& files) {
    std::vector<std::string> argv = {DEID_EXE, mode};
    for (const fs::path& f : files) argv.push_back(S(f));
    return deid::run_child(argv, env, std::chrono::seconds(90));
  }
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code form yields no entries when out/ was never made, instead of throwing. Sorting
    // makes the comparison independent of directory order.
    for (const auto& e : fs::directory_iterator(dir / "out", ec)) names.push_back(S(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir;
  deid::Environment env;
};

// The report line of `name` ("    name — reason"), or "" when it has none.
std::string report_line(const std::string& report, const std::string& name) {
  // Returns the first line that starts with four spaces, the name and " — ", for example "
  // note.png — 異常結束" for note.png.
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("    " + name + " — ")) return line;
  return {};
}

struct RecognitionFailure {
  const char* what;
  std::vector<std::pair<std::string, std::string>> env;  // "{dir}" stands for the test's folder
  const char* reason;                                    // in the file's failure
  bool in_scan = true;  // the scan meets it too (it never looks for boxes)
};
void PrintTo(const RecognitionFailure& c, std::ostream* os) { *os << c.what; }

class FailedRecognition : public CommandLine, public ::testing::WithParamInterface<RecognitionFailure> {
 protected:
  void SetUp() override {
    CommandLine::SetUp();
    fs::create_directories(dir / "empty-tessdata");
    // sleeps prints a name and then outlasts the 1-second limit. crashes prints and then dies of
    // SIGSEGV. reads succeeds with a name and an ID-like number, so the box helper is reached.
    // fails writes the reason to stderr and exits 1.
    script("sleeps", "printf '王小明\\n'; sleep 60");
    script("crashes", "printf '王小明\\n'; kill -SEGV $$");
    script("reads", "printf '王小明 A123456789\\n'");
    script("fails", "echo '找不到文字辨識的語言資料' >&2; exit 1");
    for (auto [var, value] : GetParam().env) {
      // The pair is a copy, so the parameter stays untouched. Each "{dir}" (5 characters) is
      // replaced; for example "{dir}/sleeps" becomes the test folder followed by "/sleeps".
      for (std::size_t at; (at = value.find("{dir}")) != std::string::npos;) value.replace(at, 5, S(dir));
      env[var] = value;
    }
    image = dir / "in" / "note.png";
    write_bytes(image, read_bytes(fs::path(HOSTILE_FIXTURES) / "note.png"));
    scan = dir / "in" / "scan.pdf";
    write_bytes(scan, blank_pdf());
    // good.txt needs no recognition, so it must be the one file the batch writes.
    good = dir / "in" / "good.txt";
    write_bytes(good, "個案王小明");
  }
  fs::path image, scan, good;
};

TEST_P(FailedRecognition, FailsTheImageAndTheScannedPageAndWritesNothingForThem) {
  const deid::ChildResult r = deid("--cli", {image, scan, good});
  ASSERT_FALSE(r.timed_out);
  // Exit 2 means the run finished but some files failed.
  ASSERT_EQ(r.exit_code, 2) << "files failed: " << r.err;
  EXPECT_TRUE(r.out.starts_with("✅ 完成 1 個 → 輸出資料夾\n")) << r.out;
  // good.txt must be listed as the only output, directly followed by the heading that counts 2
  // failures.
  EXPECT_NE(r.out.find("\n    good.txt\n⚠️ 2 個未處理：\n"), std::string::npos) << r.out;
  for (const char* name : {"note.png", "scan.pdf"})
    EXPECT_NE(report_line(r.out, name).find(GetParam().reason), std::string::npos) << name << "\n" << r.out;
  EXPECT_EQ(outputs(), std::vector<std::string>{"good.txt"});
}

TEST_P(FailedRecognition, TheScanReportsAFailureNotNothingFound) {
  if (!GetParam().in_scan) GTEST_SKIP() << "the scan never looks for boxes";
  const deid::ChildResult r = deid("--scan", {image, scan});
  ASSERT_FALSE(r.timed_out);
  // The scan prints nothing on stdout and exits 1. Each reason is searched for only after that
  // file's "path：" in stderr, so it belongs to that file.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  for (const fs::path& f : {image, scan}) {
    const std::size_t at = r.err.find(S(f) + "：");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().reason, at), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Names are built from the index because the case descriptions contain spaces, which gtest test
// names cannot hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedRecognition,
    ::testing::Values(
        RecognitionFailure{"no language data", {{"DEID_TESSDATA", "{dir}/empty-tessdata"}}, "找不到文字辨識的語言資料"},
        RecognitionFailure{"a text helper past its time",
                           {{"DEID_OCR", "{dir}/sleeps"}, {"DEID_OCR_TIMEOUT", "1"}},
                           "超過 1 秒仍未完成，已停止"},
        RecognitionFailure{"a text helper that crashes", {{"DEID_OCR", "{dir}/crashes"}}, "異常結束"},
        RecognitionFailure{"a text helper that fails", {{"DEID_OCR", "{dir}/fails"}}, "結束代碼 1）：找不到文字辨識的語言資料"},
        RecognitionFailure{"a box helper past its time",
                           {{"DEID_OCR", "{dir}/reads"}, {"DEID_REDACT", "{dir}/sleeps"}, {"DEID_OCR_TIMEOUT", "1"}},
                           "超過 1 秒仍未完成，已停止", false},
        RecognitionFailure{"a box helper that crashes", {{"DEID_OCR", "{dir}/reads"}, {"DEID_REDACT", "{dir}/crashes"}},
                           "異常結束", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// ---------------------------------------------------------------- inputs that are not files

// A pipe never written to, a link to a device and a socket, each with an accepted
// extension: reading any of them would block or never end.
TEST_F(CommandLine, PipesDevicesAndSocketsAreRefusedAndTheRunGoesOn) {
  const fs::path fifo = dir / "in" / "fifo.txt", null = dir / "in" / "null.txt", sock = dir / "in" / "socket.md";
  const fs::path good = dir / "in" / "good.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/null", null);
  // Binding the socket to a path creates a socket file there. addr is zeroed and the path is
  // shorter than sun_path, so a terminating zero byte remains.
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(S(sock).size(), sizeof addr.sun_path);
  S(sock).copy(addr.sun_path, S(sock).size());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  write_bytes(good, "個案王小明");

  // The fifo has no writer, so opening it for reading would block; a timed_out result shows that
  // deid tried.
  const deid::ChildResult run = deid("--cli", {fifo, null, sock, good});
  ASSERT_FALSE(run.timed_out) << "the run blocked";
  EXPECT_EQ(run.exit_code, 2) << run.err;
  for (const char* name : {"fifo.txt", "null.txt", "socket.md"})
    EXPECT_EQ(report_line(run.out, name), std::string("    ") + name + " — 這不是一般檔案（是管線、裝置或通訊端），無法處理")
        << run.out;
  EXPECT_EQ(outputs(), std::vector<std::string>{"good.txt"});

  const deid::ChildResult scan = deid("--scan", {fifo, null, sock});
  ASSERT_FALSE(scan.timed_out) << "the scan blocked";
  EXPECT_EQ(scan.exit_code, 1);
  for (const fs::path& f : {fifo, null, sock})
    EXPECT_NE(scan.err.find(S(f) + "：這不是一般檔案"), std::string::npos) << scan.err;
  ::close(s);
}

// ---------------------------------------------------------------- the system's reasons

TEST_F(CommandLine, AnOutputFolderThatCannotBeMadeSaysWhyInChinese) {
  write_bytes(dir / "plain-file", "not a folder");
  struct Case {
    fs::path out;
    std::string reason;
  };
  // The first case asks for a folder below a plain file. The second names the plain file itself as
  // the folder.
  for (const Case& c : {Case{dir / "plain-file" / "out", "路徑中有一段不是資料夾"},
                        Case{dir / "plain-file", "已有同名的檔案，不是資料夾"}}) {
    env["DEID_OUT"] = S(c.out);
    write_bytes(dir / "in" / "a.txt", "個案王小明");
    const deid::ChildResult r = deid("--cli", {dir / "in" / "a.txt"});
    EXPECT_EQ(r.exit_code, 1) << S(c.out);
    EXPECT_NE(r.err.find("無法建立工作資料夾 " + S(c.out) + "：" + c.reason), std::string::npos) << r.err;
    // Fragments of the system's English error texts must not leak through, whatever the exact
    // phrasing.
    for (const char* english : {"Not a directory", "File exists", "exists", "directory"})
      EXPECT_EQ(r.err.find(english), std::string::npos) << r.err;
  }
}

}  // namespace
