// PDF documents.
#pragma once
#include <filesystem>
#include <string>

namespace deid {

// The text of the PDF at `path` that a scan sees. Throws Error when it cannot be read.
std::u32string pdf_scan_text(const std::filesystem::path& path);

}  // namespace deid
