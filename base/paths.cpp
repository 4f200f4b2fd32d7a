/*
 * Converts paths to and from UTF-8 by copying u8string bytes, picks a file name's extension, and
 * gives one spelling for a place.
 */
#include "base/paths.h"

#include <algorithm>

namespace deid {

std::string path_utf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string extension_of(const std::filesystem::path& path) {
  const std::string name = path_utf8(path.filename());
  const std::size_t dot = name.rfind('.');
  // For ".bashrc" and "..x" every dot comes before the first other character, so there is no
  // extension; "a.TXT" gives ".txt".
  if (dot == std::string::npos || name.find_first_not_of('.') >= dot) return {};
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::filesystem::path canonical_or_lexical(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path c = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::absolute(path).lexically_normal() : c;
}

}  // namespace deid
