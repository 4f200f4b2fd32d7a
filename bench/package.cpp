/*
 * Helpers for building benchmark inputs: xml_escape escapes &, < and > for text placed between XML
 * tags, and write_package packs named byte strings into a zip, replacing any file already at the
 * path.
 */
#include "package.h"

#include <zip.h>

#include <stdexcept>

namespace deid::bench {

std::string xml_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

void write_package(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& parts) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (za == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, data] : parts) {
    // Flag 0 leaves the bytes owned by the caller, so the strings in parts must live until
    // zip_close reads them. A source that was not added is freed here, and zip_discard drops the
    // archive without writing it.
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    if (src == nullptr || zip_file_add(za, name.c_str(), src, 0) < 0) {
      if (src != nullptr) zip_source_free(src);
      zip_discard(za);
      throw std::runtime_error("cannot add " + name + " to " + path.string());
    }
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace deid::bench
