/*
 * Reads presentations back as text for tests. missing_tools reports whether soffice or pdftotext
 * cannot be found. texts_of has testlo::converted export every deck to PDF in one batch, then runs
 * pdftotext on each PDF in a new temporary folder. expect_reads_all passes its decks through
 * texts_of and checks each text for the strings that must and must not appear.
 */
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

// Both tools are checked so that the message can name each one; with both missing the result is
// "soffice not found, pdftotext not found".
std::string missing_tools() {
  std::string missing;
  if (testlo::soffice().empty()) missing += "soffice not found";
  if (!deid::which("pdftotext", deid::current_env())) missing += std::string(missing.empty() ? "" : ", ") + "pdftotext not found";
  return missing;
}

// The result keeps one slot per deck even when a deck fails, so that index i still belongs to
// decks[i] in expect_reads_all.
std::optional<std::vector<std::string>> texts_of(const std::vector<fs::path>& decks, const fs::path& workdir) {
  if (!missing_tools().empty()) return std::nullopt;
  // LibreOffice prints the decks (in one start, or from the read-back cache) ...
  const auto pdfs = testlo::converted(decks, workdir, "pdf", ".pptx", ".pdf");
  if (!pdfs) return std::nullopt;
  std::string templ = S(workdir / "slides-XXXXXX");
  // mkdtemp replaces the trailing XXXXXX in place, so afterwards templ holds the path of the
  // folder it created.
  if (::mkdtemp(templ.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a folder under " << S(workdir);
    return std::nullopt;
  }
  const fs::path dir(templ);
  // ... and pdftotext reads the pages.
  std::vector<std::string> texts;
  bool ok = true;
  for (std::size_t i = 0; i < decks.size(); ++i) {
    const fs::path pdf = dir / ("deck" + std::to_string(i) + ".pdf");
    const fs::path txt = dir / ("deck" + std::to_string(i) + ".txt");
    const fs::path log = dir / ("pdftotext" + std::to_string(i) + ".log");
    if ((*pdfs)[i].empty()) {  // LibreOffice could not read it: a failure already
      ok = false;
      texts.emplace_back();
      continue;
    }
    // pdftotext is given file paths, so the PDF bytes are written to disk first.
    std::ofstream(pdf, std::ios::binary) << (*pdfs)[i];
    if (testlo::run({"pdftotext", "-enc", "UTF-8", S(pdf), S(txt)}, log) != 0) {
      ADD_FAILURE() << "pdftotext could not read the pages of " << S(decks[i]) << ": " << testfiles::read_if_present(log);
      ok = false;
      texts.emplace_back();
      continue;
    }
    texts.push_back(testfiles::read_bytes(txt));
  }
  // When any deck failed, the folder stays so that its PDFs and pdftotext logs can be looked at.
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
