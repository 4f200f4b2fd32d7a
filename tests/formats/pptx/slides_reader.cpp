#include "slides_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/core/process.h"

namespace testslides {

namespace fs = std::filesystem;

namespace {

std::string u8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

fs::path on_path(const std::string& exe) {
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "");
  for (std::string dir; std::getline(ss, dir, ':');) {
    if (dir.empty()) continue;
    const fs::path p = fs::path(dir) / exe;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

// Runs argv (never through a shell) with its output sent to `log`; the exit status, or -1.
int run(const std::vector<std::string>& argv, const fs::path& log) {
  try {
    const deid::ChildResult r = deid::run_child(argv, deid::current_env(), std::chrono::minutes(5));
    std::ofstream(log, std::ios::binary | std::ios::app) << r.out << r.err;
    return r.timed_out ? -1 : r.exit_code;
  } catch (const std::exception&) {
    return -1;  // the program could not be started
  }
}

}  // namespace

std::string missing_tools() {
  std::string missing;
  if (on_path("soffice").empty()) missing += "soffice not found";
  if (on_path("pdftotext").empty()) missing += std::string(missing.empty() ? "" : ", ") + "pdftotext not found";
  return missing;
}

std::optional<std::vector<std::string>> texts_of(const std::vector<fs::path>& decks, const fs::path& workdir) {
  if (!missing_tools().empty()) return std::nullopt;
  std::string templ = u8(workdir / "slides-XXXXXX");
  if (::mkdtemp(templ.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a folder under " << u8(workdir);
    return std::nullopt;
  }
  const fs::path dir(templ);
  const fs::path log = dir / "tools.log";
  std::vector<std::string> argv{"timeout", "300", u8(on_path("soffice")),
                                "-env:UserInstallation=file://" + u8(dir / "profile"), "--headless", "--norestore",
                                "--convert-to", "pdf", "--outdir", u8(dir / "pdf")};
  // Copied under plain names: an output's own name may hold any character.
  for (std::size_t i = 0; i < decks.size(); ++i) {
    const fs::path input = dir / ("deck" + std::to_string(i) + ".pptx");
    fs::copy_file(decks[i], input);
    argv.push_back(u8(input));
  }
  const int rc = run(argv, log);
  std::vector<std::string> texts;
  bool ok = true;
  for (std::size_t i = 0; i < decks.size(); ++i) {
    const fs::path pdf = dir / "pdf" / ("deck" + std::to_string(i) + ".pdf");
    const fs::path txt = dir / ("deck" + std::to_string(i) + ".txt");
    if (rc != 0 || !fs::exists(pdf) || run({"pdftotext", "-enc", "UTF-8", u8(pdf), u8(txt)}, log) != 0) {
      ADD_FAILURE() << "LibreOffice and pdftotext could not read " << u8(decks[i]) << " (soffice exit " << rc
                    << "): " << slurp(log);
      ok = false;
      texts.emplace_back();
      continue;
    }
    texts.push_back(slurp(txt));
  }
  if (ok) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  return texts;
}

bool expect_reads_all(const std::vector<Expect>& decks, const fs::path& workdir) {
  std::vector<fs::path> paths;
  for (const Expect& d : decks) paths.push_back(d.deck);
  const auto texts = texts_of(paths, workdir);
  if (!texts) return false;
  for (std::size_t i = 0; i < decks.size(); ++i) {
    SCOPED_TRACE("read back through LibreOffice and pdftotext: " + u8(decks[i].deck.filename()));
    for (const std::string& s : decks[i].present)
      EXPECT_NE((*texts)[i].find(s), std::string::npos) << "missing \"" << s << "\" in\n" << (*texts)[i];
    for (const std::string& s : decks[i].absent)
      EXPECT_EQ((*texts)[i].find(s), std::string::npos) << "still \"" << s << "\" in\n" << (*texts)[i];
  }
  return true;
}

}  // namespace testslides
