// Reading outputs back the way their users' programs do: LibreOffice, headless, turns a
// .docx into plain text. Each conversion uses its own throw-away profile, so tests may
// convert in parallel and beside a LibreOffice that is open.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testlo {

// Runs argv (never through a shell) with its output and errors written to `log`
// (replacing it); the exit status, or -1 when it could not start or ran past 5 minutes.
int run(const std::vector<std::string>& argv, const std::filesystem::path& log);

// The path of soffice on PATH; empty when LibreOffice is not installed.
std::filesystem::path soffice();

// The UTF-8 text LibreOffice reads from `docx` (converted in a folder under `workdir`).
// Nothing when soffice is missing; a test failure (and nothing) when the conversion fails,
// which is what happens when LibreOffice cannot open the file.
std::optional<std::string> text_of(const std::filesystem::path& docx, const std::filesystem::path& workdir);
// The same for several documents in one start of LibreOffice, texts in the order of `docs`.
std::optional<std::vector<std::string>> texts_of(const std::vector<std::filesystem::path>& docs,
                                                 const std::filesystem::path& workdir);

// The bytes of each of `docs` (all of the kind of `ext`: ".docx", ".pptx" or ".xlsx")
// as LibreOffice saves it again in the same format after opening it: what it read,
// formatting included. Nothing when soffice is missing; a failure and "" for one that
// LibreOffice cannot open.
std::optional<std::vector<std::string>> resaved(const std::vector<std::filesystem::path>& docs,
                                                const std::filesystem::path& workdir, const std::string& ext);

// The bytes of each of `docs` (copied as "docN" + `in_ext`) converted by LibreOffice with
// `filter` into "docN" + `out_ext`, all in one start (or taken from the read-back cache:
// see libreoffice.cpp). Nothing when soffice is missing; a failure and "" for one that
// LibreOffice cannot convert.
std::optional<std::vector<std::string>> converted(const std::vector<std::filesystem::path>& docs,
                                                  const std::filesystem::path& workdir, const std::string& filter,
                                                  const std::string& in_ext, const std::string& out_ext);

// Checks that LibreOffice opens `docx` and that its text holds every string of `present`
// and none of `absent`. Does nothing (but say so) when soffice is missing.
void expect_reads(const std::filesystem::path& docx, const std::filesystem::path& workdir,
                  const std::vector<std::string>& present, const std::vector<std::string>& absent = {});

// One document to read back with what its text must and must not hold.
struct Expect {
  std::filesystem::path docx;
  std::vector<std::string> present, absent;
};
void expect_reads_all(const std::vector<Expect>& docs, const std::filesystem::path& workdir);

}  // namespace testlo
