// Images (.png, .jpg, .jpeg) and the bridge to text recognition.
#pragma once
#include <filesystem>
#include <string>

namespace deid {

// The recognised text of the image at `path`, as a scan sees it (empty when recognition
// finds nothing or is unavailable). Throws Error when the file is not a readable image.
std::u32string image_scan_text(const std::filesystem::path& path);

}  // namespace deid
