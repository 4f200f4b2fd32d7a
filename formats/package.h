// Office Open XML packages (.docx, .xlsx, .pptx): a zip of XML parts. A handler reads
// the parts it needs, parses only those it changes, and saves a new package in which
// every other part is copied byte for byte (its compressed data is not even inflated).
// Nothing here knows any one format: paragraphs, cells and slides live in their files.
#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace deid {

// Largest part that is inflated into memory, and the most a package may inflate in all.
// Real documents stay far below (a 300-page report's document.xml is a few MB; a sheet
// of a million rows a few hundred MB at most), while a zip bomb is refused before it
// can exhaust memory.
inline constexpr std::size_t MAX_PART_BYTES = std::size_t{512} << 20;
inline constexpr std::size_t MAX_TOTAL_BYTES = std::size_t{1} << 30;

class Package {
 public:
  // Opens the package at `path` for reading. Throws Error when it is not a zip (or is
  // truncated or corrupt), or is an encrypted Office file. Never writes to `path`.
  // `max_part` and `max_total` bound what read() inflates.
  explicit Package(const std::filesystem::path& path, std::size_t max_part = MAX_PART_BYTES,
                   std::size_t max_total = MAX_TOTAL_BYTES);
  ~Package();
  Package(Package&&) noexcept;
  Package& operator=(Package&&) = delete;

  bool has(std::string_view part) const;
  // The names of the package's parts, in the order of its directory.
  std::vector<std::string> part_names() const;
  // The inflated bytes of a part (its new content once it was replaced). Throws Error when it is missing, corrupt, or inflates
  // past MAX_PART_BYTES (or the package past MAX_TOTAL_BYTES).
  std::string read(std::string_view part) const;
  // A part parsed as XML, kept exactly (white space, declaration, comments). Throws
  // Error when it is missing, not well-formed, or carries a DOCTYPE (no Office part has
  // one; it is refused as an entity-expansion attack). Entities are never expanded
  // beyond the predefined ones.
  std::unique_ptr<pugi::xml_document> read_xml(std::string_view part) const;
  // The target of the package relationship of the given type suffix (e.g.
  // "/officeDocument"), as a part name; empty when there is none.
  std::string main_part(std::string_view type_suffix) const;
  // The relationships of a part: id -> target part name (resolved against the part's folder).
  std::map<std::string, std::string> relationships(std::string_view part) const;

  // Gives a part new content for the next save.
  void replace(std::string part, std::string content);
  void replace_xml(std::string part, const pugi::xml_document& doc);
  // Removes a part in the next save.
  void remove(std::string part);
  // Writes the package with its replaced parts to `out` (a new file); every other part
  // keeps its stored bytes, except entries whose names leave the folder (leaves_folder),
  // which are dropped. Throws Error on failure.
  void save(const std::filesystem::path& out) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Zip;
  std::filesystem::path path_;
  std::unique_ptr<Zip> zip_;
  std::size_t max_part_, max_total_;
  mutable std::size_t inflated_ = 0;
  std::map<std::string, std::string> replaced_;
  std::vector<std::string> removed_;
};

// True when a zip entry name would leave the folder it is unpacked into: an absolute
// name ("/…", "\\…", "C:…") or one with a ".." segment. Such entries are never written.
bool leaves_folder(std::string_view entry_name);

// The bytes of an XML document as it would be written into a package (no indentation).
std::string xml_bytes(const pugi::xml_document& doc);

// The namespace prefix ("w:", "a:", or "" for the default namespace) that the root
// element of `doc` binds to one of `uris`; `fallback` when none is bound.
std::string prefix_for(const pugi::xml_document& doc, std::initializer_list<std::string_view> uris,
                       std::string_view fallback);

}  // namespace deid
