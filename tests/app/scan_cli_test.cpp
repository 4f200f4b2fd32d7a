// `deid --scan FILE…`: the findings of each file as tab-separated lines, failures on
// standard error, status 0 only when every file could be scanned, and nothing written.
#include <gtest/gtest.h>

#include <fstream>

#include "base/process.h"

namespace fs = std::filesystem;

namespace {

struct Scan : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() / ("deid-scan-cli-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  deid::ChildResult scan(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {DEID_EXE, "--scan"};
    argv.insert(argv.end(), files.begin(), files.end());
    deid::Environment env = deid::current_env();
    env["DEID_OUT"] = (dir / "out").string();
    env["DEID_TERMS"] = (dir / "out" / "terms.txt").string();
    return deid::run_child(argv, env, std::chrono::seconds(60));
  }
  fs::path dir;
};

}  // namespace

TEST_F(Scan, PrintsOneFindingPerLineAndWritesNothing) {
  const std::string a = (dir / "a.txt").string(), b = (dir / "b.md").string();
  std::ofstream(a) << "個案王小明，身分證A123456789，手機0912 345\n678";
  std::ofstream(b) << "沒有個資";
  const deid::ChildResult r = scan({a, b});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, a + "\t姓名\t王小明\n" + a + "\t身分證\tA123456789\n" + a + "\t電話\t0912 345\\n678\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(Scan, AFileThatCannotBeScannedFailsAloneWithStatusOne) {
  const std::string good = (dir / "good.txt").string(), missing = (dir / "missing.txt").string();
  std::ofstream(good) << "聯絡人：陳美玲";
  const deid::ChildResult r = scan({missing, good});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, good + "\t姓名\t陳美玲\n");
  EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("找不到檔案"), std::string::npos) << r.err;
}
