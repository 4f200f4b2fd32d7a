// The format handlers. Each writes exactly one masked copy of `src` into OUTDIR and
// returns its path; on failure it throws Error with the message shown to the user. None
// of them ever opens `src` for writing.
#pragma once
#include <filesystem>
#include <string>

#include "engine/core/plan_types.h"

namespace deid {

using Handler = std::filesystem::path (*)(const std::filesystem::path& src, const std::string& outbase,
                                          const Plan& config);

std::filesystem::path do_txt(const std::filesystem::path& src, const std::string& outbase, const Plan& config);
std::filesystem::path do_docx(const std::filesystem::path& src, const std::string& outbase, const Plan& config);
std::filesystem::path do_convert(const std::filesystem::path& src, const std::string& outbase, const Plan& config);
std::filesystem::path do_pptx(const std::filesystem::path& src, const std::string& outbase, const Plan& config);
std::filesystem::path do_xlsx(const std::filesystem::path& src, const std::string& outbase, const Plan& config);
std::filesystem::path do_pdf(const std::filesystem::path& src, const std::string& outbase, const Plan& config);
std::filesystem::path do_image(const std::filesystem::path& src, const std::string& outbase, const Plan& config);

// The text of a plain-text file: UTF-8 with invalid bytes dropped, line ends read as LF.
// Throws Error when the file cannot be read.
std::u32string read_text_file(const std::filesystem::path& src);

}  // namespace deid
