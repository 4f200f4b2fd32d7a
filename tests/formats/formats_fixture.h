// The fixture of the format tests: a fresh temporary folder per test with "in" for the
// inputs and "out" as the output folder of the test's run (default options).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "core/options.h"
#include "core/plan_types.h"
#include "core/run.h"
#include "formats/output.h"

namespace fs = std::filesystem;

inline fs::path U8(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }
inline std::string S(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}
inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  EXPECT_TRUE(f) << "cannot read " << S(p);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
inline void spit(const fs::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << "cannot write " << S(p);
}
// Occurrences of `needle` in `hay`.
inline std::size_t count(std::string_view hay, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + needle.size())) ++n;
  return n;
}

inline deid::Terms pairs(std::initializer_list<std::pair<std::u32string, std::u32string>> list) {
  deid::Terms out;
  for (const auto& [t, r] : list) out.push_back({t, r});
  return out;
}

class FormatsTest : public ::testing::Test {
 protected:
  fs::path tmp, in, out;
  deid::Run run;

  void SetUp() override {
    std::string templ = S(fs::temp_directory_path() / "deid-formats-XXXXXX");
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    tmp = U8(templ);
    in = tmp / "in";
    out = tmp / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    run.output_folder = out;
  }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(tmp, ec);  // kept for a look when a test failed
  }

  // The names of everything in the output folder, temporary files included.
  std::vector<std::string> outdir_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(S(e.path().filename()));
    return names;
  }
};
