// Presentations (.pptx).
#pragma once
#include <filesystem>
#include <string>

namespace deid {

// The text of the .pptx at `path` that a scan sees. Throws Error when it cannot be read.
std::u32string read_pptx_text(const std::filesystem::path& path);

}  // namespace deid
