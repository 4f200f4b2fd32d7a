// Workbooks (.xlsx).
#pragma once
#include <filesystem>
#include <string>

namespace deid {

// The text of the .xlsx at `path` that a scan sees. Throws Error when it cannot be read.
std::u32string read_xlsx_text(const std::filesystem::path& path);

}  // namespace deid
