// The deid executable's recognition entry points: the sub-commands as a child sees them,
// and the single-thread rule, which must already hold in the environment the launcher's
// process (and so every child it starts) runs with.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/process.h"
#include "sample_page.h"

namespace {

namespace fs = std::filesystem;

class Launcher : public ::testing::Test {
 protected:
  fs::path dir;
  deid::Environment env;
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so the name must sit in a writable buffer; if creation
    // fails, the test stops before any path under it is used.
    std::string t = (fs::temp_directory_path() / "deid-launcher-XXXXXX").string();
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    dir = t;
    // The child runs with a copy of the runner's environment. The thread limit and the two
    // overrides are erased so that values from the runner cannot decide an outcome, and each test
    // sets again only what it needs.
    env = deid::current_env();
    env.erase("OMP_THREAD_LIMIT");
    env.erase("DEID_OCR");
    env.erase("DEID_REDACT");
    // Both paths lie inside the temporary folder, which TearDown removes.
    env["DEID_OUT"] = (dir / "out").string();
    env["DEID_TERMS"] = (dir / "terms.txt").string();
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
    fs::remove_all(dir, ec);
  }
  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
  // Each run starts DEID_EXE with the given arguments and the fixture's environment, and is given
  // up to two minutes.
  deid::ChildResult deid(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {DEID_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return deid::run_child(argv, env, std::chrono::minutes(2));
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A command-line run of a text file starts at once: it loads neither the window's
// libraries nor the recognition engine (with OpenMP, which must come in only after the
// thread limit is set). The dynamic loader names every library it starts.
TEST_F(Launcher, ATextRunLoadsNeitherTheWindowNorTheEngine) {
  const fs::path note = write("note.txt", "個案王小明，電話 0912-345-678。\n");
  // With LD_DEBUG=files, the glibc loader reports on standard error each library it opens and
  // initialises ("calling init"), and these checks read that report.
  env["LD_DEBUG"] = "files";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--cli", note.string()}}) {
    const deid::ChildResult r = deid(args);
    EXPECT_EQ(r.exit_code, 0) << args.back();
    // Without the loader's report, the absence checks below would pass for any run.
    ASSERT_NE(r.err.find("calling init"), std::string::npos) << "the loader said nothing";
    for (const char* lib : {"libQt6Widgets", "libQt6Gui", "libtesseract", "libgomp"})
      EXPECT_EQ(r.err.find(lib), std::string::npos) << args.back() << " loaded " << lib;
  }
}

TEST_F(Launcher, RecognitionChildrenInheritASingleThreadLimit) {
  const fs::path seen = dir / "limit";
  write("ocr", "#!/bin/sh\nprintf '%s' \"$OMP_THREAD_LIMIT\" > '" + seen.string() + "'\n");
  ::chmod((dir / "ocr").c_str(), 0755);
  env["DEID_OCR"] = (dir / "ocr").string();
  const fs::path img = write("page.png", testimg::render_page({U"測試"}, 20).png);
  const deid::ChildResult r = deid({"--cli", img.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The fixture erased the limit, so this "1" can only come from the launcher.
  EXPECT_EQ(slurp(seen), "1");
}

TEST_F(Launcher, AThreadLimitTheUserSetIsKept) {
  const fs::path seen = dir / "limit";
  write("ocr", "#!/bin/sh\nprintf '%s' \"$OMP_THREAD_LIMIT\" > '" + seen.string() + "'\n");
  ::chmod((dir / "ocr").c_str(), 0755);
  env["DEID_OCR"] = (dir / "ocr").string();
  // The user's value must reach the recognition child unchanged rather than be reset to 1.
  env["OMP_THREAD_LIMIT"] = "2";
  const fs::path img = write("page.png", testimg::render_page({U"測試"}, 20).png);
  EXPECT_EQ(deid({"--cli", img.string()}).exit_code, 0);
  EXPECT_EQ(slurp(seen), "2");
}

TEST_F(Launcher, SubCommandsPrintTextAndBoxLines) {
  const fs::path img = write("page.png", testimg::sample_page().png);
  const fs::path terms = write("terms.txt", "王小明\r\n");
  const deid::ChildResult plain = deid({"--ocr-plain", img.string()});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_NE(plain.out.find("A123456789"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.back(), '\n');
  const deid::ChildResult boxes = deid({"--redact-ocr", img.string(), terms.string()});
  EXPECT_EQ(boxes.exit_code, 0);
  EXPECT_FALSE(boxes.out.empty());
  // Each newline-terminated line of output must hold exactly three tabs, that is, four fields; a
  // last piece without a newline is not checked.
  for (std::size_t at = 0, nl; (nl = boxes.out.find('\n', at)) != std::string::npos; at = nl + 1)
    EXPECT_EQ(std::count(boxes.out.begin() + at, boxes.out.begin() + nl, '\t'), 3) << boxes.out;
}

TEST_F(Launcher, SubCommandsWithoutArgumentsPrintTheirUsage) {
  const deid::ChildResult plain = deid({"--ocr-plain"});
  EXPECT_EQ(plain.exit_code, 1);
  // A missing argument gives exit 1 with the usage on standard error only.
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, "usage: ocr_plain <img>\n");
  const deid::ChildResult redact = deid({"--redact-ocr", "only-one.png"});
  EXPECT_EQ(redact.exit_code, 1);
  EXPECT_EQ(redact.err, "usage: redact_ocr <img> <terms>\n");
}

}  // namespace
