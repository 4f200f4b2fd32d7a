// Older word-processing formats (.doc, .rtf, .odt): converted to a temporary .docx by
// LibreOffice (textutil on macOS), then masked as a Word document. The masked output is
// always a .docx.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/temp_folder.h"
#include "core/plan_types.h"
#include "core/run.h"

namespace deid {

// The path of LibreOffice's soffice: $DEID_SOFFICE when it exists, else the usual
// install places, else the first "soffice" on PATH; nothing when none is found.
std::optional<std::filesystem::path> find_soffice();
// The same search over the given candidates and environment (DEID_SOFFICE and PATH).
std::optional<std::filesystem::path> find_soffice(const std::vector<std::filesystem::path>& candidates,
                                                   const Environment& env);
// The usual install places of soffice, in the order they are tried.
extern const std::vector<std::filesystem::path> SOFFICE_CANDIDATES;

// A converted document in a temporary folder of its own, removed with everything in it
// when this object goes (a failure to remove is ignored).
class ConvertedDocx {
 public:
  ConvertedDocx() : folder_("deid-convert") {}
  const std::filesystem::path& folder() const { return folder_.path(); }
  const std::filesystem::path& path() const { return docx_; }
  void set_path(std::filesystem::path docx) { docx_ = std::move(docx); }

 private:
  TempFolder folder_;
  std::filesystem::path docx_;
};

// How long one LibreOffice conversion may take; it is then stopped with everything it
// started.
inline constexpr std::chrono::seconds CONVERT_LIMIT{120};
// The limit in force: $DEID_CONVERT_TIMEOUT seconds when it is a whole number from 1 to
// 3600 (a slow machine, a test of a hanging LibreOffice), else CONVERT_LIMIT.
std::chrono::seconds convert_limit();
// The same rule for the given value of the variable.
std::chrono::seconds convert_limit_for(std::string_view value);

// Converts the file at `src` to a temporary .docx. Each conversion has its own
// temporary folder and its own LibreOffice profile, so conversions on two threads, or
// beside a LibreOffice the user has open, do not wait for each other. Throws Error with
// the message shown to the user when conversion is not possible (no LibreOffice, a
// failure, more than convert_limit()). Never writes to `src`.
ConvertedDocx convert_to_docx(const std::filesystem::path& src);
#ifndef __APPLE__
// The same with the soffice to use (nothing: LibreOffice is not installed) and its time.
ConvertedDocx convert_to_docx(const std::filesystem::path& src, const std::optional<std::filesystem::path>& soffice,
                       std::chrono::seconds limit = convert_limit());
#endif

// Several documents converted by one LibreOffice process, for a run with many of them:
// one start-up (about 4 s) instead of one per file. The outputs live in one temporary
// folder, removed with everything in it when this object goes.
class ConvertedBatch {
 public:
  ConvertedBatch() : folder_("deid-convert") {}
  // The converted .docx of the i-th source, or nothing when it did not come out (the
  // file is then converted on its own, with its own time limit and message).
  const std::optional<std::filesystem::path>& docx(std::size_t i) const { return docx_.at(i); }
  std::size_t size() const { return docx_.size(); }

 private:
  friend ConvertedBatch convert_all_to_docx(const std::vector<std::filesystem::path>& sources,
                                            const std::optional<std::filesystem::path>& soffice);
  TempFolder folder_;
  std::vector<std::optional<std::filesystem::path>> docx_;
};

// Converts `sources` (.doc, .rtf, .odt) to .docx in one LibreOffice process with a
// private profile, stopped with everything it started after convert_limit() plus 30 s for
// every further file. Sources of the same name in different folders are told apart.
// Throws nothing for a failed conversion: a source without an output has no docx. Throws
// Error when the temporary folder cannot be made. Never writes to a source. On macOS,
// where each file is converted by textutil, every source is left to its own conversion.
ConvertedBatch convert_all_to_docx(const std::vector<std::filesystem::path>& sources,
                                   const std::optional<std::filesystem::path>& soffice = find_soffice());

// Masks `src` from `docx`, its conversion, as the .doc, .rtf and .odt row's handler does
// after converting. Throws Error as that handler does.
std::filesystem::path mask_converted_docx(const std::filesystem::path& src, const std::filesystem::path& docx,
                                          const std::string& outbase, const Terms& terms, Run& run);

}  // namespace deid
