// File paths as the program speaks of them: UTF-8 text on every platform, whatever the
// platform's own path encoding, and the lower-cased extension that picks a format.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace deid {

// The path as UTF-8 text.
std::string path_utf8(const std::filesystem::path& path);
// The path named by UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);
// The lower-cased extension of a file name (UTF-8): from its last ".", empty when there
// is no dot or every dot stands at the start.
std::string extension_of(const std::filesystem::path& path);
// The path with links and dots resolved as far as it exists (weakly canonical), or made
// absolute and normal when that fails: one spelling for one place, to compare paths.
std::filesystem::path canonical_or_lexical(const std::filesystem::path& path);

}  // namespace deid
