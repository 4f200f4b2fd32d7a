// Reading presentations back the way their users do: LibreOffice (headless, with a
// throw-away profile) exports them to PDF, and poppler's pdftotext, a reader other than
// the one that wrote the PDF, turns the pages into text.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testslides {

// Why outputs cannot be read back here ("soffice not found", "pdftotext not found"), or
// empty when both tools are on PATH.
std::string missing_tools();

// The text of every page of each presentation of `decks`, in the order of `decks`, read
// with one start of LibreOffice in a folder under `workdir`. Nothing when a tool is
// missing. A deck that LibreOffice cannot open fails the test and reads as "".
std::optional<std::vector<std::string>> texts_of(const std::vector<std::filesystem::path>& decks,
                                                 const std::filesystem::path& workdir);

// One presentation with what its text must and must not hold.
struct Expect {
  std::filesystem::path deck;
  std::vector<std::string> present, absent;
};
// Checks them all with one start of LibreOffice. Returns false (checking nothing) when a
// tool is missing, so that the caller can skip.
bool expect_reads_all(const std::vector<Expect>& decks, const std::filesystem::path& workdir);

}  // namespace testslides
