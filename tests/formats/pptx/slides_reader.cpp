#include "slides_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "../libreoffice.h"
#include "base/process.h"
#include "tests/support/files.h"

namespace testslides {

namespace fs = std::filesystem;

namespace {

using testfiles::S;

}  // namespace

std::string missing_tools() {
  std::string missing;
  if (testlo::soffice().empty()) missing += "soffice not found";
  if (!deid::which("pdftotext", deid::current_env())) missing += std::string(missing.empty() ? "" : ", ") + "pdftotext not found";
  return missing;
}

std::optional<std::vector<std::string>> texts_of(const std::vector<fs::path>& decks, const fs::path& workdir) {
  if (!missing_tools().empty()) return std::nullopt;
  std::string templ = S(workdir / "slides-XXXXXX");
  if (::mkdtemp(templ.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a folder under " << S(workdir);
    return std::nullopt;
  }
  const fs::path dir(templ);
  std::vector<std::string> argv{"timeout", "300", S(testlo::soffice()),
                                "-env:UserInstallation=file://" + S(dir / "profile"), "--headless", "--norestore",
                                "--convert-to", "pdf", "--outdir", S(dir / "pdf")};
  // Copied under plain names: an output's own name may hold any character.
  for (std::size_t i = 0; i < decks.size(); ++i) {
    const fs::path input = dir / ("deck" + std::to_string(i) + ".pptx");
    fs::copy_file(decks[i], input);
    argv.push_back(S(input));
  }
  const int rc = testlo::run(argv, dir / "soffice.log");
  std::vector<std::string> texts;
  bool ok = true;
  for (std::size_t i = 0; i < decks.size(); ++i) {
    const fs::path pdf = dir / "pdf" / ("deck" + std::to_string(i) + ".pdf");
    const fs::path txt = dir / ("deck" + std::to_string(i) + ".txt");
    const fs::path log = dir / ("pdftotext" + std::to_string(i) + ".log");
    if (rc != 0 || !fs::exists(pdf) || testlo::run({"pdftotext", "-enc", "UTF-8", S(pdf), S(txt)}, log) != 0) {
      ADD_FAILURE() << "LibreOffice and pdftotext could not read " << S(decks[i]) << " (soffice exit " << rc
                    << "): " << testfiles::read_if_present(dir / "soffice.log") << testfiles::read_if_present(log);
      ok = false;
      texts.emplace_back();
      continue;
    }
    texts.push_back(testfiles::read_bytes(txt));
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
    SCOPED_TRACE("read back through LibreOffice and pdftotext: " + S(decks[i].deck.filename()));
    for (const std::string& s : decks[i].present)
      EXPECT_NE((*texts)[i].find(s), std::string::npos) << "missing \"" << s << "\" in\n" << (*texts)[i];
    for (const std::string& s : decks[i].absent)
      EXPECT_EQ((*texts)[i].find(s), std::string::npos) << "still \"" << s << "\" in\n" << (*texts)[i];
  }
  return true;
}

}  // namespace testslides
