// Faults around the files rather than in them, through the real executable: the output
// folder's disk fills up, the folder disappears in the middle of a run, it is read-only,
// and LibreOffice hangs. Each affected file fails with a message a user can act on,
// nothing half-written is left behind, the run goes on with the next file, and the
// exit status stays 0.
//
// The disk and read-only cases mount a small tmpfs or a read-only bind mount in a
// private mount namespace (unshare), so they run the same as root and as a user, and
// leave nothing mounted on the machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "base/process.h"
#include "base/text.h"
#include "ooxml_builder.h"
#include "tests/support/files.h"
#include "tests/support/pdf.h"
#include "tests/support/png.h"
#include "tests/support/spawn.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testfiles::png_chunk;
using testfiles::read_bytes;
using testfiles::S;
using testfiles::U8;
using testfiles::write_bytes;

void write_script(const fs::path& p, const std::string& body) {
  write_bytes(p, "#!/bin/sh\n" + body + "\n");
  fs::permissions(p, fs::perms::owner_all);
}
// `n` bytes that no compressor can shrink (the same bytes every run).
std::string noise(std::size_t n) {
  std::mt19937 rng(20240601);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

const std::string FOLDER_GONE = "輸出資料夾不見了（可能已被移動或刪除）：";
const std::string DISK_FULL = "磁碟空間不足，無法寫入輸出檔：";
const std::string READ_ONLY = "無法寫入輸出資料夾（唯讀或沒有寫入權限）：";
const std::string SMALL_TEXT = "個案王小明，電話0912-345-678。";
const std::u32string SMALL_MASKED = U"個案［姓名］，電話［電話］。";

// A command-line report: the outputs listed, and each failed file's message.
struct Report {
  std::vector<std::string> outputs;
  std::map<std::string, std::string> failures;
};
Report parse_report(const std::string& out) {
  Report r;
  std::istringstream lines(out);
  bool failing = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("⚠️ ")) failing = true;
    if (!line.starts_with("    ")) continue;
    line = line.substr(4);
    const std::size_t dash = line.find(" — ");
    if (failing && dash != std::string::npos)
      r.failures[line.substr(0, dash)] = line.substr(dash + std::string(" — ").size());
    else if (!failing)
      r.outputs.push_back(line);
  }
  return r;
}
// The message of a failed file; empty when it did not fail.
std::string failure(const Report& r, const std::string& name) {
  const auto it = r.failures.find(name);
  return it == r.failures.end() ? std::string() : it->second;
}

// A one-page PDF with a line of text (so it is a text page, not a scan) and a `side` x
// `side` picture of random dots drawn small: its output is as big as the picture.
// Without the line of text, the page is a scanned page: rendered and recognised. A picture
// drawn on a text page is recognised too; one only kept in the page's resources is not,
// but it is copied with the page all the same.
std::string pdf_with_noise(int side, bool with_text = true, bool drawn = true) {
  const std::string content =
      std::string(with_text ? "BT /F1 12 Tf 72 800 Td (This page holds a picture of random dots for the test.) Tj ET " : "") +
      (drawn ? "q 100 0 0 100 72 600 cm /Im1 Do Q" : "");
  const std::string pixels = noise(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 3);
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> "
      "/XObject << /Im1 5 0 R >> >> /Contents 6 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " + std::to_string(side) +
          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " + std::to_string(pixels.size()) + " >>\nstream\n" +
          pixels + "\nendstream",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  return testfiles::pdf_of(objects);
}

// A `side` x `side` RGB PNG of random dots: its masked copy is as big as it is.
std::string png_of_noise(int side) {
  std::string ihdr;
  for (std::uint32_t v : {static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side)})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>((v >> s) & 0xFF));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  const std::string dots = noise(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 3);
  std::string raw;
  for (int y = 0; y < side; ++y)
    raw += '\0' + dots.substr(static_cast<std::size_t>(y) * static_cast<std::size_t>(side) * 3, static_cast<std::size_t>(side) * 3);
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 1);
  z.resize(n);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", z) + png_chunk("IEND", "");
}

// How this process enters a private mount namespace in which it may mount: plain
// unshare as root, with a user namespace otherwise. Empty when neither works here.
std::vector<std::string> namespace_prefix(const fs::path& probe, std::string& why_not) {
  std::vector<std::vector<std::string>> ways = {{"unshare", "-m"}, {"unshare", "-rm"}};
  if (::geteuid() != 0) std::swap(ways[0], ways[1]);
  for (const auto& way : ways) {
    std::vector<std::string> argv = way;
    argv.insert(argv.end(), {"sh", "-c", "mount -t tmpfs -o size=64k deid-probe \"$1\"", "sh", S(probe)});
    const deid::ChildResult r = deid::run_child(argv, deid::current_env(), 30s);
    if (r.exit_code == 0) return way;
    why_not += way[0] + " " + way[1] + ": " + r.err;
  }
  return {};
}

bool mounted_on_host(const fs::path& p) {
  const std::string mounts = read_bytes("/proc/self/mountinfo");
  return mounts.find(" " + S(p) + " ") != std::string::npos;
}

// No process `pid` runs any more (a zombie waiting to be reaped counts as gone).
bool gone(pid_t pid) {
  for (int tries = 0; tries < 100; ++tries) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string stat = testfiles::read_if_present("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

struct Faults : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("deid-faults-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "tmp");
    env = deid::current_env();
    env["DEID_OUT"] = S(dir / "out");
    env["DEID_TERMS"] = S(dir / "terms.txt");
    env["TMPDIR"] = S(dir / "tmp");  // conversions' and renders' temporary folders land here
    env.erase("DEID_SOFFICE");
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir / "out", fs::perms::owner_all, fs::perm_options::add, ec);
    if (!HasFailure()) fs::remove_all(dir, ec);
  }
  fs::path add(std::string_view name, std::string_view bytes) {
    const fs::path p = dir / "in" / U8(name);
    write_bytes(p, bytes);
    inputs[p] = std::string(bytes);
    return p;
  }
  fs::path add_file(std::string_view name, const fs::path& from) { return add(name, read_bytes(from)); }
  // A copy of the package at `fixture` with a stored part of `padding` random bytes added.
  fs::path add_package(std::string_view name, const fs::path& fixture, std::size_t padding) {
    const fs::path p = dir / "in" / U8(name);
    std::vector<testpkg::Entry> entries;
    for (const testpkg::StoredEntry& e : testpkg::read_zip(fixture)) entries.push_back({e.name, e.data, e.method != 0});
    entries.push_back({"padding/noise.bin", noise(padding), false});
    testpkg::write_zip(p, entries);
    inputs[p] = read_bytes(p);
    return p;
  }
  // Runs `deid --cli` over `files`.
  deid::ChildResult run(const std::vector<fs::path>& files, std::chrono::milliseconds limit = 5min) {
    std::vector<std::string> argv = {DEID_EXE, "--cli"};
    for (const fs::path& f : files) argv.push_back(S(f));
    return deid::run_child(argv, env, limit);
  }
  void expect_inputs_unchanged() {
    for (const auto& [p, bytes] : inputs) EXPECT_TRUE(read_bytes(p) == bytes) << S(p) << " was changed";
  }
  std::vector<std::string> temp_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "tmp")) names.push_back(S(e.path().filename()));
    return names;
  }
  fs::path dir;
  deid::Environment env;
  std::map<fs::path, std::string> inputs;
};

// Runs in a private mount namespace: `setup` (shell commands run there first, with $OUT
// the output folder), then deid over the files, then the output folder is listed and
// small.txt copied out, all before the namespace and its mounts go away.
struct FaultsInNamespace : Faults {
  void SetUp() override {
    Faults::SetUp();
    std::string why_not;
    prefix = namespace_prefix(dir / "out", why_not);
    if (prefix.empty()) GTEST_SKIP() << "no private mount namespace here (unshare -m and unshare -rm failed): " << why_not;
  }
  struct Outcome {
    int status = -1;
    Report report;
    std::string raw, err;
    std::set<std::string> listing;  // the output folder as deid left it
    std::string small;              // the masked small.txt, when there was one
  };
  Outcome run_inside(const std::string& setup, const std::vector<fs::path>& files) {
    for (const char* left : {"report.txt", "err.txt", "status.txt", "listing.txt", "small.txt"}) fs::remove(dir / left);
    write_script(dir / "inside.sh",
                 "set -e\n" + setup +
                     "\nstatus=0\n\"$DEID\" --cli \"$@\" >\"$DIR/report.txt\" 2>\"$DIR/err.txt\" || status=$?\n"
                     "echo $status >\"$DIR/status.txt\"\n"
                     "ls -A \"$OUT\" >\"$DIR/listing.txt\"\n"
                     "if [ -f \"$OUT/small.txt\" ]; then cat \"$OUT/small.txt\" >\"$DIR/small.txt\"; fi\n");
    env["DEID"] = DEID_EXE;
    env["DIR"] = S(dir);
    env["OUT"] = S(dir / "out");
    std::vector<std::string> argv = prefix;
    argv.push_back("sh");
    argv.push_back(S(dir / "inside.sh"));
    for (const fs::path& f : files) argv.push_back(S(f));
    const deid::ChildResult r = deid::run_child(argv, env, 5min);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Outcome o;
    o.raw = read_bytes(dir / "report.txt");
    o.err = read_bytes(dir / "err.txt");
    o.report = parse_report(o.raw);
    const std::string status = read_bytes(dir / "status.txt");
    if (!status.empty()) o.status = std::stoi(status);
    std::istringstream listing(read_bytes(dir / "listing.txt"));
    for (std::string name; std::getline(listing, name);) o.listing.insert(name);
    o.small = testfiles::read_if_present(dir / "small.txt");  // none when it could not be written
    EXPECT_FALSE(mounted_on_host(dir / "out")) << "a mount was left on the host";
    return o;
  }
  std::vector<std::string> prefix;
};

}  // namespace

// Outputs that do not fit on the disk: every kind of writer (plain text written from
// memory, which PNG outputs share; zip packages, failing in the copy of the input or in
// libzip's rewrite of it; MuPDF's PDF writer) fails its file with the one message about
// the disk, leaves neither a temporary file nor a partial output, and the small file
// after them is masked in the space their temporary files gave back.
TEST_F(FaultsInNamespace, AFullDiskFailsTheFilesThatDoNotFitAndTheRunGoesOn) {
  const std::string text_head = "個案王小明，電話0912345678。\n";
  std::string big_text = text_head;
  while (big_text.size() < (5u << 20)) big_text += std::string(99, 'x') + "\n";
  struct Case {
    const char* what;
    const char* tmpfs_size;
    std::vector<std::pair<std::string, std::function<fs::path()>>> big;
  };
  const std::vector<Case> cases = {
      {"text, packages and PDF on 4 MiB",
       "4m",
       {
           {"big.txt", [&] { return add("big.txt", big_text); }},
           // Larger than the disk: the copy of the input that the package is saved over fails.
           {"huge.docx", [&] { return add_package("huge.docx", DOCX_FIXTURE, 5u << 20); }},
           // The copy fits, libzip's rewrite beside it does not; libzip removes its own
           // partial file, so 1.5 MiB stay free when the failure is looked at.
           {"big.docx", [&] { return add_package("big.docx", DOCX_FIXTURE, 2500u << 10); }},
           {"big.xlsx", [&] { return add_package("big.xlsx", XLSX_FIXTURE, 2500u << 10); }},
           {"big.pptx", [&] { return add_package("big.pptx", PPTX_FIXTURE, 2500u << 10); }},
           // The picture is not drawn: recognising minutes of noise is not what this is about.
           {"big.pdf", [&] { return add("big.pdf", pdf_with_noise(1300, true, false)); }},
       }},
      // Small, since the picture is read by text recognition first.
      // Recognition reads words into noise and blacks them out, which leaves the output
      // smaller than the input (about 0.15 of it): the disk is smaller still.
      {"PNG on 64 KiB", "64k", {{"big.png", [&] { return add("big.png", png_of_noise(640)); }}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    inputs.clear();
    std::vector<fs::path> files;
    for (const auto& [name, make] : c.big) files.push_back(make());
    files.push_back(add("small.txt", SMALL_TEXT));

    const Outcome o = run_inside(std::string("mount -t tmpfs -o size=") + c.tmpfs_size + " deid-faults \"$OUT\"", files);
    EXPECT_EQ(o.status, 2) << o.err;
    for (const auto& [name, make] : c.big) EXPECT_EQ(failure(o.report, name), DISK_FULL + S(dir / "out")) << o.raw;
    EXPECT_EQ(o.report.failures.size(), c.big.size()) << o.raw;
    EXPECT_EQ(o.report.outputs, std::vector<std::string>{"small.txt"}) << o.raw;
    EXPECT_EQ(o.listing, std::set<std::string>{"small.txt"}) << "left in the output folder besides small.txt";
    EXPECT_EQ(deid::from_utf8_lossy(o.small), SMALL_MASKED);
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "written to the host's folder, not the small disk";
    EXPECT_EQ(temp_entries(), std::vector<std::string>{});
    expect_inputs_unchanged();
  }
}

// The output folder deleted while LibreOffice converts a .doc (the stand-in deletes it
// and hands back a converted document as soffice does): the .doc and the .txt after it
// fail with the message about the folder, the folder is not made again (it may have been
// a drive that was unplugged), and no conversion folder is left.
TEST_F(Faults, AnOutputFolderThatDisappearsMidRunFailsEveryFileAfterIt) {
  env["DEID_TERMS"] = S(dir / "out" / "terms.txt");
  const fs::path soffice = dir / "soffice";
  write_script(soffice, "touch '" + S(dir / "converted") + "'\nrm -rf '" + S(dir / "out") +
                            "'\n"
                            "while [ $# -gt 1 ]; do if [ \"$1\" = --outdir ]; then outdir=$2; fi; shift; done\n"
                            "name=$(basename \"$1\")\ncp '" DOCX_FIXTURE "' \"$outdir/${name%.*}.docx\"");
  env["DEID_SOFFICE"] = S(soffice);
  const fs::path doc = add("個案紀錄.doc", "a Word 97 document, as far as the stand-in cares");
  const fs::path txt = add("small.txt", SMALL_TEXT);

  const deid::ChildResult r = run({doc, txt});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  ASSERT_TRUE(fs::exists(dir / "converted")) << "the stand-in did not run";
  const Report report = parse_report(r.out);
  EXPECT_EQ(report.outputs, std::vector<std::string>{}) << r.out;
  const std::string message = FOLDER_GONE + S(dir / "out");
  EXPECT_EQ(report.failures, (std::map<std::string, std::string>{{"個案紀錄.doc", message}, {"small.txt", message}})) << r.out;
  EXPECT_FALSE(fs::exists(dir / "out")) << "the output folder was made again";
  EXPECT_EQ(temp_entries(), std::vector<std::string>{});
  expect_inputs_unchanged();
}

namespace {

// A read-only output folder: each file (one per kind of writer) fails with the message
// about the folder; nothing lands in it; the run ends normally.
void expect_each_file_refused(const Report& report, const std::string& raw, const fs::path& out) {
  EXPECT_EQ(report.outputs, std::vector<std::string>{}) << raw;
  const std::string message = READ_ONLY + S(out);
  EXPECT_EQ(report.failures,
            (std::map<std::string, std::string>{{"a.txt", message}, {"b.docx", message}, {"c.pdf", message}}))
      << raw;
}

}  // namespace

TEST_F(FaultsInNamespace, AReadOnlyOutputFolderFailsEachFileAlsoForRoot) {
  write_bytes(dir / "out" / "terms.txt", "");
  env["DEID_TERMS"] = S(dir / "out" / "terms.txt");
  const std::vector<fs::path> files = {add("a.txt", SMALL_TEXT), add_file("b.docx", DOCX_FIXTURE),
                                       add_file("c.pdf", fs::path(HOSTILE_FIXTURES) / "note.pdf")};
  const Outcome o = run_inside("mount --bind \"$OUT\" \"$OUT\"\nmount -o remount,bind,ro \"$OUT\"", files);
  EXPECT_EQ(o.status, 2) << o.err;
  expect_each_file_refused(o.report, o.raw, dir / "out");
  EXPECT_EQ(o.listing, std::set<std::string>{"terms.txt"});
  expect_inputs_unchanged();
}

// The same through the folder's permissions, which root does not heed (hence skipped).
TEST_F(Faults, AnOutputFolderWithoutWritePermissionFailsEachFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions; the read-only mount above covers root";
  write_bytes(dir / "out" / "terms.txt", "");
  env["DEID_TERMS"] = S(dir / "out" / "terms.txt");
  const std::vector<fs::path> files = {add("a.txt", SMALL_TEXT), add_file("b.docx", DOCX_FIXTURE),
                                       add_file("c.pdf", fs::path(HOSTILE_FIXTURES) / "note.pdf")};
  fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::owner_exec);
  const deid::ChildResult r = run(files);
  fs::permissions(dir / "out", fs::perms::owner_all);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  expect_each_file_refused(parse_report(r.out), r.out, dir / "out");
  EXPECT_EQ(read_bytes(dir / "out" / "terms.txt"), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
  expect_inputs_unchanged();
}

// A LibreOffice that never finishes (and has started a child of its own) is stopped at
// the limit with everything it started; the .doc fails with the time-out message and the
// .txt after it is masked. The limit is set to 3 seconds for the test (the rule that
// makes it 120 s otherwise is checked with the conversion).
struct SlowFaults : Faults {};

TEST_F(SlowFaults, HangingLibreOfficeIsStoppedAtTheLimitAndTheRunGoesOn) {
  const fs::path soffice = dir / "soffice", pid_file = dir / "grandchild.pid";
  write_script(soffice, "sleep 1000 &\necho $! > '" + S(pid_file) + "'\nsleep 1000");
  env["DEID_SOFFICE"] = S(soffice);
  env["DEID_CONVERT_TIMEOUT"] = "3";
  const fs::path doc = add("hang.doc", "never converted");
  const fs::path txt = add("small.txt", SMALL_TEXT);

  const auto start = std::chrono::steady_clock::now();
  const deid::ChildResult r = run({doc, txt}, 120s);
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  std::cout << "the run took " << took.count() << " s\n";
  ASSERT_FALSE(r.timed_out) << "the run hung";
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_GE(took, 3s);
  EXPECT_LT(took, 60s);
  const Report report = parse_report(r.out);
  EXPECT_EQ(report.failures,
            (std::map<std::string, std::string>{
                {"hang.doc", "LibreOffice 轉檔逾時：soffice --headless --convert-to docx 超過 3 秒，已停止"}}))
      << r.out;
  EXPECT_EQ(report.outputs, std::vector<std::string>{"small.txt"}) << r.out;
  EXPECT_EQ(deid::from_utf8_lossy(read_bytes(dir / "out" / "small.txt")), SMALL_MASKED);
  const std::string pid = read_bytes(pid_file);
  ASSERT_FALSE(pid.empty()) << "the stand-in did not run";
  EXPECT_TRUE(gone(static_cast<pid_t>(std::stol(pid)))) << "the stand-in's own child still runs";
  EXPECT_EQ(temp_entries(), std::vector<std::string>{});
  expect_inputs_unchanged();
}

// ---------------------------------------------------------------------------
// Interrupted runs

namespace {

// The start time of process `pid` (field 22 of /proc/<pid>/stat), as text.
std::string start_time(pid_t pid) {
  const std::string stat = testfiles::read_if_present("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int n = 3; n <= 22; ++n) fields >> field;
  return field;
}

// The processes of group `group` that still run (zombies do not count), after waiting up
// to five seconds for them to go.
std::vector<std::string> group_members(pid_t group) {
  std::vector<std::string> members;
  for (int tries = 0; tries < 100; ++tries) {
    members.clear();
    for (const auto& e : fs::directory_iterator("/proc")) {
      if (S(e.path().filename()).find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = testfiles::read_if_present(e.path() / "stat");
      const std::size_t paren = stat.rfind(')');
      if (paren == std::string::npos) continue;
      std::istringstream fields(stat.substr(paren + 2));
      std::string state, parent, pgrp;
      fields >> state >> parent >> pgrp;
      if (pgrp == std::to_string(group) && state != "Z") members.push_back(stat.substr(0, paren + 1));
    }
    if (members.empty()) break;
    std::this_thread::sleep_for(50ms);
  }
  return members;
}

}  // namespace

// A signal in the middle of a file: LibreOffice converting a .doc (it has already written
// the unmasked .docx into its temporary folder) or the recognition helper reading a
// scanned PDF's page render. deid stops the helper with everything it started, removes
// every temporary folder, writes nothing more (not the .txt after it either) and ends
// with 128 + the signal's number.
TEST_F(Faults, AnInterruptedRunStopsItsHelpersAndLeavesNothing) {
  struct Case {
    const char* what;
    int sig;
    bool scanned_pdf;  // else a .doc in conversion
  };
  const std::vector<Case> cases = {
      {"Ctrl-C during a conversion", SIGINT, false},
      {"SIGTERM during a conversion", SIGTERM, false},
      {"SIGHUP during a conversion", SIGHUP, false},
      {"SIGTERM during recognition of a scanned page", SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    inputs.clear();
    const fs::path ready = dir / "ready", group_file = dir / "group.pid", grandchild_file = dir / "grandchild.pid";
    const fs::path seen = dir / "seen.txt";  // what the stand-in was working on
    const std::string head = "echo $$ > '" + S(group_file) + "'\nsleep 1000 &\necho $! > '" + S(grandchild_file) + "'\n";
    const std::string tail = "touch '" + S(ready) + "'\nwait";
    const fs::path helper = dir / "helper";
    std::vector<fs::path> files;
    if (c.scanned_pdf) {
      write_script(helper, head + "echo \"$1\" > '" + S(seen) + "'\n" + tail);
      env["DEID_OCR"] = S(helper);
      files.push_back(add("scan.pdf", pdf_with_noise(64, false)));
    } else {
      write_script(helper, head +
                               "while [ $# -gt 1 ]; do if [ \"$1\" = --outdir ]; then outdir=$2; fi; shift; done\n"
                               "name=$(basename \"$1\")\ncp '" DOCX_FIXTURE "' \"$outdir/${name%.*}.docx\"\n"
                               "echo \"$outdir/${name%.*}.docx\" > '" + S(seen) + "'\n" + tail);
      env["DEID_SOFFICE"] = S(helper);
      files.push_back(add("個案紀錄.doc", "a Word 97 document, as far as the stand-in cares"));
    }
    files.push_back(add("small.txt", SMALL_TEXT));
    std::vector<std::string> argv = {DEID_EXE, "--cli"};
    for (const fs::path& f : files) argv.push_back(S(f));
    const pid_t pid = testproc::start(argv, env, dir / "report.txt", dir / "err.txt");
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 600 && !fs::exists(ready); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(ready)) << "the stand-in did not start: " << read_bytes(dir / "err.txt");
    const std::string working_on = read_bytes(seen);
    ASSERT_TRUE(working_on.starts_with(S(dir / "tmp"))) << working_on;
    ::kill(pid, c.sig);
    const std::optional<int> status = testproc::wait_for(pid, 30s);
    ASSERT_TRUE(status.has_value()) << "deid did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by a signal instead of cleaning up";
    EXPECT_EQ(WEXITSTATUS(*status), 128 + c.sig);
    const auto group = static_cast<pid_t>(std::stol(read_bytes(group_file)));
    EXPECT_EQ(group_members(group), std::vector<std::string>{}) << "the stand-in's group survived";
    EXPECT_TRUE(gone(static_cast<pid_t>(std::stol(read_bytes(grandchild_file))))) << "the stand-in's child survived";
    ::kill(-group, SIGKILL);  // survivors of a failure do not outlive the test
    EXPECT_EQ(temp_entries(), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "an output or a temporary file was left";
    EXPECT_EQ(read_bytes(dir / "report.txt"), "") << "a report for a run that did not end";
    expect_inputs_unchanged();
  }
}

// A process killed outright (SIGKILL, the power gone) cannot clean up: the next process
// that makes a temporary folder of its own (here, for a picture) removes its folder,
// recognised by the process id and start time in its name, and leaves alone a running
// process's folder and anything else.
TEST_F(Faults, TheTemporaryFolderOfAProcessThatDiedIsRemovedAtTheNextStart) {
  const std::string pid_max = read_bytes("/proc/sys/kernel/pid_max");
  const std::string dead = std::to_string(std::stoll(pid_max) + 1);  // no process has it
  const std::string self = std::to_string(::getpid()), started = start_time(::getpid());
  ASSERT_FALSE(started.empty());
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"deid-" + dead + "-4242", true},
      {"deid-" + self + "-" + std::to_string(std::stoull(started) + 1), true},  // its id went to this process since
      {"deid-" + self + "-" + started, false},                                  // this process runs
      {"deid-shot-Ab12Cd", false},
      {"deid-12-x", false},
  };
  for (const Case& c : cases) write_bytes(dir / "tmp" / c.name / "deid-pdf-x" / "p0.png", "an unmasked render");
  // Recognition by a stand-in child that reads nothing: the picture passes through a
  // temporary folder of this process.
  write_script(dir / "ocr", "exit 0\n");
  env["DEID_OCR"] = S(dir / "ocr");
  const deid::ChildResult r = run({add("pic.png", png_of_noise(32))});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / "tmp" / c.name), !c.removed) << c.name;
  for (const Case& c : cases) fs::remove_all(dir / "tmp" / c.name);
}
