/*
 * Builds zip packages and minimal Word documents for tests with libzip, and reads packages back
 * for comparison. write_zip and write_zero_bomb open an archive with create, add entries as
 * sources, and close writes everything to disk. Errors are reported as gtest failures rather than
 * exceptions, so callers go on with an empty result. docx_entries assembles the content types,
 * package relationships and document relationships from the given Parts, and write_docx wraps a
 * body with document_xml before handing it to write_zip. read_zip inflates every entry and keeps
 * its stored CRC, method and compressed size; read_part picks one entry by name.
 */
#include "ooxml_builder.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstring>

namespace testpkg {

namespace {

// u8string holds char8_t while libzip and gtest take char, so the UTF-8 bytes are copied into a
// std::string; non-ASCII names such as 紀錄.docx reach libzip as UTF-8.
std::string u8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// A libzip source that yields `size` zero bytes on demand.
struct Zeros {
  // Total number of zero bytes the entry inflates to.
  zip_uint64_t size = 0;
  // Bytes already handed out; reset on each open, so a second read starts again from zero.
  zip_uint64_t pos = 0;
  // Set for unsupported commands, returned on ZIP_SOURCE_ERROR and released on ZIP_SOURCE_FREE.
  zip_error_t error{};
};

// libzip drives this source through commands: it opens it, reads until a read returns 0, closes
// it, and finally frees it.
zip_int64_t zeros_source(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* z = static_cast<Zeros*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      z->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Never more than what remains: with size 10 and len 4, the reads return 4, 4, 2 and then 0,
      // which ends the data.
      const zip_uint64_t n = std::min(len, z->size - z->pos);
      std::memset(data, 0, n);
      z->pos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    // Only the uncompressed size is reported; the valid flag tells libzip which fields of the stat
    // it may use.
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = z->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof *st;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&z->error, data, len);
    // The source owns the heap-allocated Zeros from write_zero_bomb and deletes it here, so
    // nothing else may delete it.
    case ZIP_SOURCE_FREE:
      zip_error_fini(&z->error);
      delete z;
      return 0;
    // The list of supported commands ends with -1; any other command falls to the default and
    // fails with ZIP_ER_OPNOTSUPP.
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&z->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// ZIP_TRUNCATE empties an existing file at the path; on failure nullptr comes back with a test
// failure recorded, and callers return early.
zip_t* create(const fs::path& path) {
  int err = 0;
  zip_t* za = zip_open(u8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(za, nullptr) << "cannot create " << u8(path) << " (libzip error " << err << ")";
  return za;
}

// If writing fails the archive is still open, so it is discarded to free it without writing.
void close(zip_t* za, const fs::path& path) {
  if (zip_close(za) != 0) {
    ADD_FAILURE() << "cannot write " << u8(path) << ": " << zip_strerror(za);
    zip_discard(za);
  }
}

}  // namespace

void write_zip(const fs::path& path, const std::vector<Entry>& entries) {
  zip_t* za = create(path);
  if (za == nullptr) return;
  for (const Entry& e : entries) {
    zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    const zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(idx, 0) << e.name << ": " << zip_strerror(za);
    // The method is chosen per entry; stored entries keep their bytes searchable in the file,
    // which tests rely on to damage a part in place.
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  close(za, path);  // the buffers of `entries` are read here
}

void write_zero_bomb(const fs::path& path, const std::string& name, std::uint64_t size) {
  zip_t* za = create(path);
  if (za == nullptr) return;
  // Allocated on the heap because the source frees it when libzip sends ZIP_SOURCE_FREE.
  auto* zeros = new Zeros{size, 0, {}};
  zip_error_init(&zeros->error);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_function_create(zeros_source, zeros, &err);
  ASSERT_NE(src, nullptr) << zip_error_strerror(&err);
  const zip_int64_t idx = zip_file_add(za, name.c_str(), src, 0);
  ASSERT_GE(idx, 0) << zip_strerror(za);
  zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);  // fastest
  close(za, path);
}

std::vector<StoredEntry> read_zip(const fs::path& path) {
  std::vector<StoredEntry> out;
  int err = 0;
  // ZIP_CHECKCONS makes opening fail when the archive is inconsistent, so a damaged zip shows up
  // here as a test failure.
  zip_t* za = zip_open(u8(path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (za == nullptr) {
    ADD_FAILURE() << "not a readable zip: " << u8(path) << " (libzip error " << err << ")";
    return out;
  }
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    // The CRC, method and compressed size come from the central directory as stored, not
    // recomputed from the inflated bytes.
    StoredEntry e{st.name, {}, st.crc, st.comp_method, st.comp_size};
    zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (zf == nullptr) {
      ADD_FAILURE() << "cannot open entry " << e.name << " of " << u8(path);
      continue;
    }
    char buf[1 << 14];
    // Reads 16 KiB at a time until zip_fread returns 0 at the end or a negative value on error; an
    // error leaves the data read so far.
    for (zip_int64_t k; (k = zip_fread(zf, buf, sizeof buf)) > 0;) e.data.append(buf, static_cast<std::size_t>(k));
    zip_fclose(zf);
    out.push_back(std::move(e));
  }
  // Opened read-only and unchanged, so it is discarded rather than closed.
  zip_discard(za);
  return out;
}

// Inflates the whole archive and returns the first entry whose name matches, moving its bytes out
// of the temporary vector.
std::string read_part(const fs::path& path, std::string_view name) {
  for (StoredEntry& e : read_zip(path))
    if (e.name == name) return std::move(e.data);
  ADD_FAILURE() << u8(path) << " has no part " << name;
  return {};
}

std::string document_xml(std::string_view body) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
             "<w:document xmlns:w=\"") +
         std::string(W_NS) +
         "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
         " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
         " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
         " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
         " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
         " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"w14\">"
         "<w:body>" +
         std::string(body) + "</w:body></w:document>";
}

std::vector<Entry> docx_entries(const std::string& document, const std::vector<Part>& parts) {
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Default Extension=\"png\" ContentType=\"image/png\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>";
  std::string rels;
  for (const Part& p : parts) {
    // A part without a content type relies on the Default entries for the rels, xml and png
    // extensions.
    if (!p.content_type.empty())
      types += "<Override PartName=\"/" + p.name + "\" ContentType=\"" + p.content_type + "\"/>";
    if (!p.rel_type.empty()) {
      // Targets are relative to word/: "word/header1.xml" becomes "header1.xml", and
      // "customXml/item1.xml" becomes "../customXml/item1.xml".
      const std::string target = p.name.starts_with("word/") ? p.name.substr(5) : "../" + p.name;
      rels += "<Relationship Id=\"" + p.rel_id +
              "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + p.rel_type +
              "\" Target=\"" + target + "\"/>";
    }
  }
  types += "</Types>";
  std::vector<Entry> out{
      {"[Content_Types].xml", types},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml", document},
  };
  // word/_rels/document.xml.rels is added only when at least one part has a relationship type.
  if (!rels.empty())
    out.push_back({"word/_rels/document.xml.rels",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                       rels + "</Relationships>"});
  // The extra parts follow the three fixed entries in the order given, each with its own
  // compression flag.
  for (const Part& p : parts) out.push_back({p.name, p.data, p.deflate});
  return out;
}

void write_docx(const fs::path& path, std::string_view body, const std::vector<Part>& parts) {
  write_zip(path, docx_entries(document_xml(body), parts));
}

std::string tiny_png() {
  static const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x02, 0x00, 0x00, 0x00, 0x26, 0x93, 0x09, 0x29, 0x00, 0x00, 0x00,
      0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x47, 0x0c, 0xc4, 0x71, 0x00, 0xae,
      0x93, 0x0f, 0xf1, 0xd0, 0x5f, 0x23, 0x9e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
      0x82};
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

// `rel_id` must name an image relationship of word/document.xml; the picture is a fixed square of
// 288000 by 288000 in both wp:extent and a:ext.
std::string inline_picture(std::string_view rel_id) {
  return "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"288000\" "
         "cy=\"288000\"/><wp:docPr id=\"1\" name=\"photo\"/><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"0\" "
         "name=\"photo\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" +
         std::string(rel_id) +
         "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
         "cx=\"288000\" cy=\"288000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
         "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>";
}

}  // namespace testpkg
