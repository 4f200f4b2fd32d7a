// Test helpers: zip packages and Word documents built from XML strings with libzip, and
// the entries of a package read back (inflated bytes, CRC, compression) for comparison.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testpkg {

namespace fs = std::filesystem;

struct Entry {
  std::string name;
  std::string data;
  bool deflate = true;
};

// Writes a zip holding `entries` in the given order. Fails the test on error.
void write_zip(const fs::path& path, const std::vector<Entry>& entries);

// Writes a zip whose single entry `name` inflates to `size` zero bytes. The zeros are
// produced as libzip asks for them, so memory stays small whatever the size.
void write_zero_bomb(const fs::path& path, const std::string& name, std::uint64_t size);

// An entry as it is stored in a package.
struct StoredEntry {
  std::string name;
  std::string data;  // inflated
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  std::uint64_t comp_size = 0;
};
// Every entry of the zip at `path`, in the order of its central directory.
std::vector<StoredEntry> read_zip(const fs::path& path);
// The inflated bytes of one entry; empty (and a test failure) when it is missing.
std::string read_part(const fs::path& path, std::string_view name);

inline constexpr std::string_view W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A further part of a Word document, with its relationship from word/document.xml.
struct Part {
  std::string name;          // e.g. "word/header1.xml"
  std::string content_type;  // for [Content_Types].xml
  std::string rel_type;      // relationship type suffix, e.g. "header"; empty: no relationship
  std::string rel_id;        // e.g. "rIdH1"
  std::string data;
  bool deflate = true;
};

// word/document.xml around `body` (the content of w:body), declaring the namespaces that
// the tests use (w, r, wp, a, pic, w14, mc).
std::string document_xml(std::string_view body);

// A Word document: [Content_Types].xml, _rels/.rels, word/document.xml = `document`,
// word/_rels/document.xml.rels when `parts` need relationships, and `parts`.
std::vector<Entry> docx_entries(const std::string& document, const std::vector<Part>& parts = {});
void write_docx(const fs::path& path, std::string_view body, const std::vector<Part>& parts = {});

// A 4x4 red PNG, and the inline picture XML (w:drawing) showing the image of relationship `rel_id`.
std::string tiny_png();
std::string inline_picture(std::string_view rel_id);

}  // namespace testpkg
