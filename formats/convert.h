// Older word-processing formats (.doc, .rtf, .odt): converted to a temporary .docx by
// LibreOffice (textutil on macOS), then masked as a Word document. The masked output is
// always a .docx.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/temp_folder.h"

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

// Converts the file at `src` to a temporary .docx. Each conversion has its own
// temporary folder and its own LibreOffice profile, so conversions on two threads, or
// beside a LibreOffice the user has open, do not wait for each other. Throws Error with
// the message shown to the user when conversion is not possible (no LibreOffice, a
// failure, more than CONVERT_LIMIT). Never writes to `src`.
ConvertedDocx convert_to_docx(const std::filesystem::path& src);
#ifndef __APPLE__
// The same with the soffice to use (nothing: LibreOffice is not installed) and its time.
ConvertedDocx convert_to_docx(const std::filesystem::path& src, const std::optional<std::filesystem::path>& soffice,
                       std::chrono::seconds limit = CONVERT_LIMIT);
#endif

}  // namespace deid
