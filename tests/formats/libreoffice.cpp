#include "libreoffice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/process.h"

namespace testlo {

namespace fs = std::filesystem;

namespace {

std::string u8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Runs argv with standard output and error sent to `log`; returns the exit status (-1 when
// it could not be started or did not exit normally).

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

int run(const std::vector<std::string>& argv, const fs::path& log) {
  try {
    const deid::ChildResult r = deid::run_child(argv, deid::current_env(), std::chrono::minutes(5));
    std::ofstream(log, std::ios::binary | std::ios::trunc) << r.out << r.err;
    return r.timed_out ? -1 : r.exit_code;
  } catch (const std::exception&) {
    return -1;  // the program could not be started
  }
}

fs::path soffice() { return deid::which("soffice", deid::current_env()).value_or(fs::path()); }

namespace {

// Converts each of `docs` (copied as "docN" + `in_ext`) with `filter` in one start of
// LibreOffice; the outputs' contents ("docN" + `out_ext`) in the order of `docs`, "" for
// one that failed (a test failure). Nothing when soffice is missing.
std::optional<std::vector<std::string>> convert_all(const std::vector<fs::path>& docs, const fs::path& workdir,
                                                    const std::string& filter, const std::string& in_ext,
                                                    const std::string& out_ext) {
  const fs::path exe = soffice();
  if (exe.empty()) return std::nullopt;
  // A folder of its own for every start: profile, inputs, outputs and log.
  std::string templ = u8(workdir / "lo-XXXXXX");
  if (::mkdtemp(templ.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a folder under " << u8(workdir);
    return std::nullopt;
  }
  const fs::path dir(templ);
  std::vector<std::string> argv{"timeout", "300", u8(exe), "-env:UserInstallation=file://" + u8(dir / "profile"),
                                "--headless", "--norestore", "--convert-to", filter,
                                "--outdir", u8(dir / "out")};
  // The inputs are copied under plain names: an output's own name may hold any character.
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const fs::path input = dir / ("doc" + std::to_string(i) + in_ext);
    fs::copy_file(docs[i], input);
    argv.push_back(u8(input));
  }
  const int rc = run(argv, dir / "soffice.log");
  std::vector<std::string> outs;
  bool ok = true;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const fs::path made = dir / "out" / ("doc" + std::to_string(i) + out_ext);
    if (rc != 0 || !fs::exists(made)) {
      ADD_FAILURE() << "LibreOffice could not read " << u8(docs[i]) << " (exit " << rc
                    << "): " << slurp(dir / "soffice.log");
      ok = false;
      outs.emplace_back();
      continue;
    }
    outs.push_back(slurp(made));
  }
  if (ok) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  return outs;
}

}  // namespace

std::optional<std::vector<std::string>> texts_of(const std::vector<fs::path>& docs, const fs::path& workdir) {
  auto texts = convert_all(docs, workdir, "txt:Text (encoded):UTF8", ".docx", ".txt");
  if (texts)
    for (std::string& text : *texts)
      if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return texts;
}

std::optional<std::vector<std::string>> resaved(const std::vector<fs::path>& docs, const fs::path& workdir,
                                                const std::string& ext) {
  return convert_all(docs, workdir, ext.substr(1), ext == ".docx" ? ".docx" : ext, ext == ".docx" ? ".docx" : ext);
}

std::optional<std::string> text_of(const fs::path& docx, const fs::path& workdir) {
  auto texts = texts_of({docx}, workdir);
  if (!texts) return std::nullopt;
  return std::move(texts->front());
}

void expect_reads_all(const std::vector<Expect>& docs, const fs::path& workdir) {
  std::vector<fs::path> paths;
  for (const Expect& d : docs) paths.push_back(d.docx);
  const auto texts = texts_of(paths, workdir);
  if (!texts) {
    std::cerr << "[ note     ] soffice not found: outputs not read back\n";
    return;
  }
  for (std::size_t i = 0; i < docs.size(); ++i) {
    SCOPED_TRACE("read back by LibreOffice: " + u8(docs[i].docx.filename()));
    for (const std::string& s : docs[i].present)
      EXPECT_NE((*texts)[i].find(s), std::string::npos) << "missing \"" << s << "\" in\n" << (*texts)[i];
    for (const std::string& s : docs[i].absent)
      EXPECT_EQ((*texts)[i].find(s), std::string::npos) << "still \"" << s << "\" in\n" << (*texts)[i];
  }
}

void expect_reads(const fs::path& docx, const fs::path& workdir, const std::vector<std::string>& present,
                  const std::vector<std::string>& absent) {
  expect_reads_all({{docx, present, absent}}, workdir);
}

}  // namespace testlo
