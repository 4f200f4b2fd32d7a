// The README's recipe for many machines, run on this one: GNU parallel hands chunks of a
// file list to several deid jobs (two local "hosts", -S 2/:), each reading its paths from
// standard input and writing JSON lines. Every file must be masked exactly once and the
// JSON lines must account for every input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "base/process.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using testfiles::read_bytes;
using testfiles::S;
using testfiles::U8;
using testfiles::write_bytes;

// The value of "key":"…" in a JSON line (no escapes in the paths of this test).
std::string field(const std::string& line, const std::string& key) {
  const std::string head = "\"" + key + "\":\"";
  const std::size_t at = line.find(head);
  if (at == std::string::npos) return {};
  const std::size_t from = at + head.size();
  return line.substr(from, line.find('"', from) - from);
}

TEST(ParallelRecipe, EveryFileIsMaskedOnceAndReportedOnce) {
  const deid::Environment env = deid::current_env();
  const std::optional<fs::path> parallel = deid::which("parallel", env);
  if (!parallel) GTEST_SKIP() << "GNU parallel is not installed";
  std::string templ = S(fs::temp_directory_path() / "deid-parallel-XXXXXX");
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path tmp = U8(templ);
  std::string list;
  constexpr int FILES = 23;
  for (int i = 0; i < FILES; ++i) {
    // Names repeat across folders, and so do their outputs' names across jobs.
    const fs::path p = tmp / "archive" / ("box" + std::to_string(i % 3)) / ("note" + std::to_string(i % 8) + ".txt");
    if (fs::exists(p)) continue;
    write_bytes(p, "個案電話 0912-345-" + std::to_string(100 + i) + "\n");
    list += S(p) + "\n";
  }
  list += S(tmp / "archive" / "missing.txt") + "\n";  // a failure is a JSON line too
  write_bytes(tmp / "files.txt", list);
  write_bytes(tmp / "terms.txt", "");
  const std::size_t inputs = static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n'));

  const std::string script = "cd '" + S(tmp) + "' && parallel --will-cite --pipe -N 5 -S 2/: --halt never '" DEID_EXE
                             " --cli --jobs 1 --json --terms terms.txt -o masked/{#} --files-from -' "
                             "< files.txt > results.jsonl 2> reports.txt; echo $? > status.txt";
  const deid::ChildResult r = deid::run_child({"/bin/sh", "-c", script}, env, std::chrono::minutes(5));
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(read_bytes(tmp / "status.txt"), "1\n") << "one job had a failed file: " << read_bytes(tmp / "reports.txt");

  std::istringstream lines(read_bytes(tmp / "results.jsonl"));
  std::map<std::string, int> seen;
  std::map<std::string, std::string> outputs;
  for (std::string line; std::getline(lines, line);) {
    ++seen[field(line, "input")];
    if (const std::string out = field(line, "output"); !out.empty()) outputs[field(line, "input")] = out;
  }
  EXPECT_EQ(seen.size(), inputs) << "every input has a JSON line";
  for (const auto& [input, count] : seen) EXPECT_EQ(count, 1) << input;
  EXPECT_EQ(outputs.size(), inputs - 1);
  std::size_t written = 0;
  for (const auto& e : fs::recursive_directory_iterator(tmp / "masked")) written += e.is_regular_file();
  EXPECT_EQ(written, inputs - 1) << "each file masked exactly once";
  for (const auto& [input, output] : outputs) {
    const fs::path out = fs::path(output).is_absolute() ? fs::path(output) : tmp / output;
    EXPECT_EQ(read_bytes(out), "個案電話 ［電話］\n") << input;
  }
  fs::remove_all(tmp);
}

}  // namespace
