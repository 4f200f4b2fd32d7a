// What a masked file still carries. For every format a document holds one client,
// 王小明, with an ID number, a phone number and an e-mail address, in every place a reader
// could find them: body, tables, headers and footers, notes, comments and their authors,
// text boxes, tracked changes, fields, document properties, speaker notes, charts,
// diagrams, hidden and renamed sheets, pivot caches, embedded documents, PDF metadata,
// picture metadata and more. Each place tags the name with "{place}" just before it. One
// command-line run masks all documents (the name is on the terms list); each test then
// lists the places whose tag is still followed by one of them in the output — read as
// the raw bytes of every part of a package (and of the packages inside it) or image,
// through poppler for PDF, and through LibreOffice for Office files — and expects none.
// README's "What is not masked" says what remains.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "base/process.h"
#include "base/text.h"
#include "ooxml_builder.h"
#include "libreoffice.h"
#include "pptx/pptx_builder.h"
#include "pptx/slides_reader.h"
#include "xlsx/xlsx_book.h"
#include "tests/support/files.h"
#include "tests/support/png.h"

namespace fs = std::filesystem;

namespace {

// The client's name. It also begins every audit input's file name, which is why output file names
// are checked for it.
const std::string NAME = "王小明";
// Written into `all` after the name. The terms list written by run_audit holds only the name, not
// these three.
const std::string ID = "A123456789", PHONE = "0912-345-678", EMAIL = "wxm@example.com";
// What is looked for, and how a find of each is reported.
const std::vector<std::pair<std::string, std::string>> NEEDLES = {
    {NAME, ""}, {ID, " (ID)"}, {PHONE, " (phone)"}, {EMAIL, " (e-mail)"}};

using testfiles::png_chunk;
using testfiles::read_bytes;
using testfiles::S;
using testfiles::U8;
using testfiles::write_bytes;

// The name as planted in place `place`.
std::string at(std::string_view place) { return "{" + std::string(place) + "}" + NAME; }
// The name with the ID number, phone number and e-mail address after it.
std::string all(std::string_view place) { return at(place) + "，身分證 " + ID + "，電話 " + PHONE + "，信箱 " + EMAIL; }

// The places of `data` where the name, the ID, the phone or the e-mail still stands: the
// tag before each occurrence (markup between the two skipped, since a converter may put
// them in separate runs; for the others the nearest tag before them), or "untagged in
// <where>" when there is none.
void collect(std::string_view data, std::string_view where, std::set<std::string>& places) {
  // Each needle is searched for separately. Every occurrence adds a place; the search resumes
  // after the match, so overlapping matches are not counted.
  for (const auto& [needle, what] : NEEDLES)
    for (std::size_t i = data.find(needle); i != std::string_view::npos; i = data.find(needle, i + needle.size())) {
      // For the name, the loop steps back over any run of tags that ends just before the match. So
      // "{body}</w:t></w:r><w:r><w:t>" followed by the name still ends just past the tag's '}'.
      std::size_t end = i;  // just past the tag's closing brace, once found
      while (end > 0 && data[end - 1] == '>') {
        const std::size_t lt = data.rfind('<', end - 1);
        // A '>' with no '<' anywhere before it stops the walk where it stands.
        if (lt == std::string_view::npos) break;
        end = lt;
      }
      // The ID, phone and e-mail stand some way after the name, so they take the nearest '}'
      // before them, however far back. With no '}' at all, end is 0 and the match is untagged.
      if (needle != NAME) end = data.rfind('}', i) == std::string_view::npos ? 0 : data.rfind('}', i) + 1;
      // A tag counts only when its '{' is at most 64 bytes before the end. For the other needles,
      // the match must also lie within 400 bytes after the tag. For "{body}" the substring (open +
      // 1, end - open - 2) is "body"; an ID after it reports "body (ID)".
      const std::size_t open = end > 0 && data[end - 1] == '}' ? data.rfind('{', end - 1) : std::string_view::npos;
      if (open != std::string_view::npos && end - open <= 64 && (needle == NAME || i - end <= 400))
        places.insert(std::string(data.substr(open + 1, end - open - 2)) + what);
      else
        places.insert("untagged" + what + " in " + std::string(where));
    }
}

// Every part of an Office package, inflated; the packages stored inside it (embedded
// documents) are read the same way.
std::set<std::string> package_leaks(const fs::path& pkg) {
  // Places from every part and every nested package, merged into one set.
  std::set<std::string> places;
  for (const testpkg::StoredEntry& e : testpkg::read_zip(pkg)) {
    // An entry that starts like a zip file is itself a package. It is written to a temporary file
    // beside `pkg`, searched recursively, and its places are merged without naming the outer
    // entry.
    if (e.data.starts_with("PK\x03\x04")) {
      // Hashing the entry name gives each embedded package its own temporary file name beside the
      // package.
      const fs::path inner = pkg.parent_path() / ("inner-" + std::to_string(std::hash<std::string>{}(e.name)) + ".zip");
      write_bytes(inner, e.data);
      const std::set<std::string> found = package_leaks(inner);
      fs::remove(inner);
      places.insert(found.begin(), found.end());
      continue;
    }
    // Any other entry, XML or binary, is searched as its raw inflated bytes, with the entry name
    // as the place when untagged.
    collect(e.data, e.name, places);
  }
  return places;
}

// --- package pieces -------------------------------------------------------------------

const std::string DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// REL ends in a slash so add_rel can append a bare type name. Callers that need the namespace
// itself drop the slash with substr(0, size - 1).
const std::string REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The entry `name`; a missing one can only be a relationships part, made empty.
testpkg::Entry& part(std::vector<testpkg::Entry>& entries, std::string_view name) {
  // Returns a reference into `entries`. It stays valid only until the vector next grows.
  for (testpkg::Entry& e : entries)
    if (e.name == name) return e;
  // A missing entry is appended as an empty relationships part. This lets add_rel and splice
  // target a .rels part that the builders did not make.
  entries.push_back(
      {std::string(name),
       DECL +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>"});
  return entries.back();
}
// Inserts `text` before the last occurrence of `before` in part `name`.
void splice(std::vector<testpkg::Entry>& entries, std::string_view name, std::string_view before,
            std::string_view text) {
  // Looks the part up, or creates an empty relationships part, before searching it.
  std::string& d = part(entries, name).data;
  // rfind picks the last occurrence, so text goes just before a closing tag such as "</Types>"
  // even when the same string appears earlier.
  const std::size_t at = d.rfind(before);
  // On failure the assertion returns from splice without inserting anything.
  ASSERT_NE(at, std::string::npos) << name << " has no " << before;
  d.insert(at, text);
}
void add_part(std::vector<testpkg::Entry>& entries, const std::string& name, const std::string& content_type,
              std::string data) {
  // Registers an Override for the new part in the content types, then appends it. The part is only
  // reachable once add_rel links it from a relationships part.
  splice(entries, "[Content_Types].xml", "</Types>",
         "<Override PartName=\"/" + name + "\" ContentType=\"" + content_type + "\"/>");
  entries.push_back({name, std::move(data)});
}
void add_rel(std::vector<testpkg::Entry>& entries, std::string_view rels, std::string_view id, std::string_view type,
             std::string_view target, bool external = false) {
  // Types not starting with "http" are taken as relative to REL, so "hyperlink" becomes REL +
  // "hyperlink". External targets get TargetMode="External" so they are not resolved as parts of
  // the package.
  splice(entries, rels, "</Relationships>",
         "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + (type.starts_with("http") ? "" : REL) +
             std::string(type) + "\" Target=\"" + std::string(target) + "\"" +
             (external ? " TargetMode=\"External\"" : "") + "/>");
}

// Title, author, company and a custom property, as Office writes them.
void add_properties(std::vector<testpkg::Entry>& entries) {
  // Core properties: title, description, subject, keywords and category carry the full `all` text;
  // creator and last modified by carry only the name.
  add_part(
      entries, "docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml",
      DECL +
          "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">"
          "<dc:title>" +
          all("properties: title") + "</dc:title><dc:creator>" + at("properties: author") +
          "</dc:creator><cp:lastModifiedBy>" + at("properties: last modified by") +
          "</cp:lastModifiedBy>"
          "<dc:description>" +
          all("properties: comments") + "</dc:description><dc:subject>" + all("properties: subject") +
          "</dc:subject><cp:keywords>" + all("properties: keywords") + "</cp:keywords><cp:category>" +
          all("properties: category") + "</cp:category></cp:coreProperties>");
  // Extended properties: Company and Manager, both with the full `all` text.
  add_part(entries, "docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml",
           DECL +
               "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
               "<Company>" +
               all("properties: company") + "</Company><Manager>" + all("properties: manager") +
               "</Manager></Properties>");
  // One custom string property named "Client", holding the full `all` text.
  add_part(entries, "docProps/custom.xml", "application/vnd.openxmlformats-officedocument.custom-properties+xml",
           DECL +
               "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
               "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
               "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"Client\"><vt:lpwstr>" +
               all("properties: custom") + "</vt:lpwstr></property></Properties>");
  // The core-properties relationship type lives in the package namespace, not under REL, so it is
  // passed in full. The other two types are short names.
  add_rel(entries, "_rels/.rels", "rIdCore",
          "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties", "docProps/core.xml");
  add_rel(entries, "_rels/.rels", "rIdApp", "extended-properties", "docProps/app.xml");
  add_rel(entries, "_rels/.rels", "rIdCustom", "custom-properties", "docProps/custom.xml");
}

// --- pictures ---------------------------------------------------------------------------

std::string be32(std::uint32_t v) {
  // Most significant byte first: be32(8) gives 00 00 00 08.
  std::string out;
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
  return out;
}
// be16(42) gives 00 2A.
std::string be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// `png` with a tEXt and an iTXt chunk (the way cameras and editors store authors and
// descriptions) inserted right after its header chunk.
std::string png_with_text(const std::string& png, std::string_view place) {
  // 33 bytes: the 8-byte signature, then IHDR's 4-byte length, 4-byte type, 13 data bytes and
  // 4-byte CRC. The new chunks go right after IHDR, which stays the first chunk.
  const std::size_t after_ihdr = 8 + 4 + 4 + 13 + 4;
  // tEXt keyword "Author", a zero separator, then the text. In iTXt the five zero bytes end the
  // keyword and leave the flag, method, language and translated keyword empty or zero, so the text
  // follows uncompressed.
  return png.substr(0, after_ihdr) +
         png_chunk("tEXt", "Author" + std::string(1, '\0') + at(std::string(place) + " (text chunk)")) +
         png_chunk("iTXt",
                   "Description" + std::string(5, '\0') + at(std::string(place) + " (international text chunk)")) +
         png.substr(after_ihdr);
}
// `jpg` with an EXIF block (image description and artist), an XMP packet and a comment.
std::string jpg_with_metadata(const std::string& jpg) {
  // Each text ends in a zero byte, and the count written for it includes that byte.
  const std::string desc = at("EXIF description") + std::string(1, '\0'),
                    artist = at("EXIF artist") + std::string(1, '\0');
  // TIFF header, one directory of two ASCII entries whose texts follow it.
  const std::uint32_t data_at = 8 + 2 + 2 * 12 + 4;
  // A big-endian ("MM") TIFF header, 42, the first directory at offset 8, and that directory's
  // entry count of 2. data_at is 8 + 2 + 2 × 12 + 4 = 38, where both texts begin.
  std::string tiff = "MM" + be16(42) + be32(8) + be16(2);
  // Each entry is a tag, type 2, the byte count and the offset of its text. The description starts
  // at 38 and the artist right after it.
  tiff += be16(0x010E) + be16(2) + be32(static_cast<std::uint32_t>(desc.size())) + be32(data_at);
  tiff += be16(0x013B) + be16(2) + be32(static_cast<std::uint32_t>(artist.size())) +
          be32(data_at + static_cast<std::uint32_t>(desc.size()));
  // A next-directory offset of 0 ends the chain. Then come the two texts at the offsets the
  // entries give.
  tiff += be32(0) + desc + artist;
  // A segment is 0xFF, the marker, and a big-endian length that counts its own two bytes plus the
  // body. A 10-byte body is written with length 12.
  const auto segment = [](unsigned char marker, const std::string& body) {
    return std::string("\xFF", 1) + static_cast<char>(marker) + be16(static_cast<std::uint16_t>(body.size() + 2)) +
           body;
  };
  // The EXIF segment is "Exif" with two zero bytes and then the TIFF data. The XMP packet follows
  // in a second segment of the same marker, after its namespace identifier and a zero byte.
  const std::string exif = segment(0xE1, std::string("Exif\0\0", 6) + tiff);
  const std::string xmp = segment(
      0xE1,
      std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
          "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator><rdf:Seq><rdf:li>" +
          at("XMP creator") + "</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>");
  const std::string comment = segment(0xFE, at("JPEG comment"));
  // New segments go right after the two-byte start marker, unless a segment follows it there.
  std::size_t after = 2;  // after SOI, and after a JFIF block when there is one
  // If the fourth byte is 0xE0, that segment's length (bytes 4 and 5) plus its two marker bytes is
  // skipped. A length of 16 puts the new segments at 2 + 2 + 16 = 20.
  if (jpg.size() > 4 && static_cast<unsigned char>(jpg[3]) == 0xE0)
    after += 2 + ((static_cast<unsigned char>(jpg[4]) << 8) | static_cast<unsigned char>(jpg[5]));
  return jpg.substr(0, after) + exif + xmp + comment + jpg.substr(after);
}

// Least significant byte first: le16(1) gives 01 00.
std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Two little-endian halves, low half first: le32(0x12345678) gives 78 56 34 12.
std::string le32(std::uint32_t v) { return le16(static_cast<std::uint16_t>(v & 0xFFFF)) + le16(static_cast<std::uint16_t>(v >> 16)); }

// A 1x1 GIF with a comment block, as editors store a caption.
std::string gif_with_comment(std::string_view place) {
  // The comment's size is stored in a single byte as the only sub-block's length, so it must stay
  // under 256 bytes. "{GIF comment}" is 13 bytes and the name 9 in UTF-8, giving 22.
  const std::string comment = at(place);
  // After the header and logical screen come the comment extension with its sub-block and a zero
  // terminator, then a 1x1 image and the ';' trailer.
  return std::string("GIF89a") + le16(1) + le16(1) + std::string("\x80\x00\x00", 3) + std::string("\x00\x00\x00\xFF\xFF\xFF", 6) +
         "\x21\xFE" + static_cast<char>(comment.size()) + comment + std::string(1, '\0') + "\x2C" + le16(0) + le16(0) +
         le16(1) + le16(1) + std::string(1, '\0') + std::string("\x02\x02\x44\x01\x00", 5) + ";";
}

// A 1x1 grey TIFF whose image description and artist fields name the client.
std::string tiff_with_text(std::string_view place) {
  // As in the JPEG's EXIF block, each text carries its zero terminator in its count.
  const std::string desc = at(std::string(place) + " description") + std::string(1, '\0'),
                    artist = at(std::string(place) + " artist") + std::string(1, '\0');
  // 146 bytes: the header 8, the count 2, eleven 12-byte entries and the next-directory offset 4.
  // The count written next must equal the number of entries appended, or every offset is wrong.
  const std::uint32_t data = 8 + 2 + 11 * 12 + 4;
  const auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    return le16(tag) + le16(type) + le32(count) + le32(value);
  };
  // "II" marks a little-endian TIFF; the first directory again starts at 8.
  std::string t = "II" + le16(42) + le32(8) + le16(11);
  // Entries are appended in ascending tag order, as TIFF directories require: 256, 257, 258, 259
  // and 262 here, then 270, 273, 277 to 279 and 315.
  t += entry(256, 3, 1, 1) + entry(257, 3, 1, 1) + entry(258, 3, 1, 8) + entry(259, 3, 1, 1) + entry(262, 3, 1, 1);
  // Tag 270 points at the description at offset 146.
  t += entry(270, 2, static_cast<std::uint32_t>(desc.size()), data);
  // Tag 273 points past both texts, at the single pixel byte appended last.
  t += entry(273, 4, 1, data + static_cast<std::uint32_t>(desc.size() + artist.size()));
  t += entry(277, 3, 1, 1) + entry(278, 3, 1, 1) + entry(279, 4, 1, 1);
  // Tag 315 points at the artist text, which directly follows the description.
  t += entry(315, 2, static_cast<std::uint32_t>(artist.size()), data + static_cast<std::uint32_t>(desc.size()));
  // The directory ends with a zero next offset, followed by the description, the artist and the
  // one pixel byte.
  return t + le32(0) + desc + artist + std::string(1, '\x80');
}

// --- charts ------------------------------------------------------------------------------

const std::string A_NS = "http://schemas.openxmlformats.org/drawingml/2006/main";
// The chart namespace, also used as the graphicData uri of a chart frame in the workbook's
// drawing.
const std::string C_NS = "http://schemas.openxmlformats.org/drawingml/2006/chart";
const std::string CX_TYPE = "http://schemas.microsoft.com/office/2014/relationships/chartEx";
const std::string CX_CT = "application/vnd.ms-office.chartex+xml";
const std::string SHAPES_CT = "application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml";

// A text box drawn on a chart (the chart's own drawing part).
std::string chart_shapes(std::string_view place) {
  // Anchored by fractions of the chart's size, from (0.1, 0.1) to (0.6, 0.3). The box's text is
  // the full `all` text for `place`.
  return DECL + "<c:userShapes xmlns:c=\"" + C_NS + "\" xmlns:a=\"" + A_NS +
         "\" xmlns:cdr=\"http://schemas.openxmlformats.org/drawingml/2006/chartDrawing\"><cdr:relSizeAnchor>"
         "<cdr:from><cdr:x>0.1</cdr:x><cdr:y>0.1</cdr:y></cdr:from><cdr:to><cdr:x>0.6</cdr:x><cdr:y>0.3</cdr:y></cdr:to>"
         "<cdr:sp macro=\"\" textlink=\"\"><cdr:nvSpPr><cdr:cNvPr id=\"2\" name=\"TextBox 1\"/><cdr:cNvSpPr txBox=\"1\"/>"
         "</cdr:nvSpPr><cdr:spPr><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></cdr:spPr><cdr:txBody><a:bodyPr/>"
         "<a:p><a:r><a:t>" + all(place) + "</a:t></a:r></a:p></cdr:txBody></cdr:sp></cdr:relSizeAnchor></c:userShapes>";
}

// A treemap (a chart of the newer kind): its cached category and its title and series name.
std::string chart_ex(std::string_view place) {
  // `place` gets three suffixes: " category" (full `all` text), " title" and " series name". That
  // is why EveryPlaceWasPlanted expects "treemap category", "treemap title" and "treemap series
  // name".
  const std::string p(place);
  return DECL + "<cx:chartSpace xmlns:a=\"" + A_NS +
         "\" xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\"><cx:chartData><cx:data id=\"0\">"
         "<cx:strDim type=\"cat\"><cx:f>Sheet1!$A$2</cx:f><cx:lvl ptCount=\"1\"><cx:pt idx=\"0\">" + all(p + " category") +
         "</cx:pt></cx:lvl></cx:strDim><cx:numDim type=\"size\"><cx:f>Sheet1!$B$2</cx:f><cx:lvl ptCount=\"1\" "
         "formatCode=\"General\"><cx:pt idx=\"0\">3</cx:pt></cx:lvl></cx:numDim></cx:data></cx:chartData><cx:chart>"
         "<cx:title pos=\"t\" align=\"ctr\" overlay=\"0\"><cx:tx><cx:txData><cx:v>" + at(p + " title") +
         "</cx:v></cx:txData></cx:tx></cx:title><cx:plotArea><cx:plotAreaRegion><cx:series layoutId=\"treemap\" "
         "uniqueId=\"{00000000-0000-0000-0000-000000000001}\"><cx:tx><cx:txData><cx:f>Sheet1!$B$1</cx:f><cx:v>" +
         at(p + " series name") + "</cx:v></cx:txData></cx:tx><cx:dataId val=\"0\"/></cx:series></cx:plotAreaRegion>"
         "</cx:plotArea></cx:chart></cx:chartSpace>";
}

// --- embedded documents -------------------------------------------------------------------

// The bytes of a one-cell workbook holding the client in `place`, as another document
// stores it (an embedded object, the workbook behind a chart).
std::string embedded_workbook(const fs::path& dir, const std::string& place) {
  // A one-sheet book with cell A1 holding the full `all` text.
  testxl::Book book({testxl::Sheet("Sheet1", testxl::row(1, {testxl::inline_str("A1", all(place))}))});
  // Hashing `place` gives each embedded workbook its own temporary file in `dir`. The file is read
  // back and removed, so only its bytes remain.
  const fs::path file = dir / ("embedded-" + std::to_string(std::hash<std::string>{}(place)) + ".xlsx");
  testpkg::write_zip(file, testxl::xlsx_entries(book));
  const std::string bytes = read_bytes(file);
  fs::remove(file);
  return bytes;
}

// --- the Word document ------------------------------------------------------------------

std::string p(std::string_view text) { return "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>"; }
// A one-column table. Nesting a cell_table inside `cell_content` makes a table within a table;
// callers end such a cell with "<w:p/>" because a cell has to end in a paragraph.
std::string cell_table(std::string_view cell_content) {
  return "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid>"
         "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>" +
         std::string(cell_content) + "</w:tc></w:tr></w:tbl>";
}
// Wraps `content` in a root element `root` that declares the w namespace, with the XML declaration
// in front.
std::string story(std::string_view root, std::string_view content) {
  return DECL + "<w:" + std::string(root) + " xmlns:w=\"" + std::string(testpkg::W_NS) + "\">" + std::string(content) +
         "</w:" + std::string(root) + ">";
}
// The part's root is `root` plus "s", so "footnote" gives "footnotes". Notes -1 and 0 are the
// separator and continuation separator; the text goes into note 1, which the body's reference
// points to.
std::string note_story(std::string_view root, std::string_view note, std::string_view text) {
  return story(
      std::string(root) + "s",
      "<w:" + std::string(note) + " w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:" +
          std::string(note) + "><w:" + std::string(note) +
          " w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r>"
          "<w:continuationSeparator/></w:r></w:p></w:" +
          std::string(note) + "><w:" + std::string(note) + " w:id=\"1\">" + p(text) + "</w:" + std::string(note) + ">");
}

// Prefix for Word content types; callers append the part kind, such as "header+xml".
const std::string WORD_CT = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

// Builds a .docx that carries the client in many distinct places, each tagged with its own name.
// The picture is `picture_png` with PNG text chunks added.
void write_word(const fs::path& path, const std::string& picture_png) {
  // The text box exists twice, as a newer shape in mc:Choice and as a VML copy in mc:Fallback.
  // Each copy has its own tag, so masking only one branch leaves the other listed.
  const std::string textbox =
      "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:inline><wp:extent cx=\"2743200\" "
      "cy=\"457200\"/>"
      "<wp:docPr id=\"1\" name=\"Text Box 1\"/><a:graphic><a:graphicData "
      "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp><wps:cNvSpPr txBox=\"1\"/>"
      "<wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"2743200\" cy=\"457200\"/></a:xfrm><a:prstGeom "
      "prst=\"rect\">"
      "<a:avLst/></a:prstGeom></wps:spPr><wps:txbx><w:txbxContent>" +
      p(all("text box")) +
      "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:inline></w:drawing></"
      "mc:Choice>"
      "<mc:Fallback><w:pict><v:shape id=\"tb1\" style=\"width:216pt;height:36pt\"><v:textbox><w:txbxContent>" +
      p(all("text box, older copy")) +
      "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent>"
      "</w:r></w:p>";
  // The name sits only in the docPr descr and title attributes. The blip's rIdImg is the id given
  // to word/media/image1.png below.
  const std::string picture =
      "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"304800\" cy=\"304800\"/><wp:docPr id=\"2\" name=\"Picture 2\" "
      "descr=\"" +
      at("picture alt text") + "\" title=\"" + at("picture title") +
      "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
      "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"2\" name=\"photo.png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
      "<a:blip r:embed=\"rIdImg\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" "
      "y=\"0\"/>"
      "<a:ext cx=\"304800\" cy=\"304800\"/></a:xfrm><a:prstGeom "
      "prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
      "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
  // The footnote and endnote references use id 1, the comment range id 0 matches the comment in
  // comments.xml, and rIdLink and rIdMail are added further down. sectPr names rIdH, rIdH2, rIdF
  // and rIdF2, which are the ids of the four header and footer parts.
  std::string body =
      "<w:p><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr><w:r><w:t>" + all("heading") +
      "</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>" +
      all("body") +
      "</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r>"
      "<w:r><w:endnoteReference w:id=\"1\"/></w:r></w:p>"
      "<w:p><w:commentRangeStart w:id=\"0\"/><w:r><w:t>本次評估</w:t></w:r><w:commentRangeEnd w:id=\"0\"/>"
      "<w:r><w:commentReference w:id=\"0\"/></w:r></w:p>"
      "<w:p><w:del w:id=\"11\" w:author=\"" +
      at("tracked change author") + "\" w:date=\"2026-01-05T09:00:00Z\"><w:r><w:delText>" + all("tracked deletion") +
      "</w:delText></w:r></w:del><w:ins w:id=\"12\" w:author=\"" + at("tracked insertion author") +
      "\" w:date=\"2026-01-05T09:00:00Z\">"
      "<w:r><w:t>" +
      all("tracked insertion") + "</w:t></w:r></w:ins></w:p>" +
      cell_table(p(all("table")) + cell_table(p(all("table inside a table")) + "<w:p/>") + "<w:p/>") +
      "<w:sdt><w:sdtPr><w:alias w:val=\"姓名\"/></w:sdtPr><w:sdtContent>" + p(all("content control")) +
      "</w:sdtContent></w:sdt>" + textbox + picture +
      "<w:p><w:hyperlink r:id=\"rIdLink\"><w:r><w:t>個案資料夾</w:t></w:r></w:hyperlink></w:p>"
      "<w:p><w:hyperlink r:id=\"rIdMail\" w:tooltip=\"" + at("hyperlink tooltip") +
      "\"><w:r><w:t>寄信</w:t></w:r></w:hyperlink></w:p>"
      "<w:p><w:r><w:t>姓</w:t></w:r><w:r><w:ruby><w:rubyPr><w:rubyAlign w:val=\"center\"/><w:hps w:val=\"10\"/>"
      "<w:hpsRaise w:val=\"18\"/><w:hpsBaseText w:val=\"20\"/><w:lid w:val=\"zh-TW\"/></w:rubyPr><w:rt><w:r><w:t>" +
      at("ruby text") + "</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>" + at("ruby base") +
      "</w:t></w:r></w:rubyBase></w:ruby></w:r></w:p>"
      "<w:p><w:fldSimple w:instr=\" MERGEFIELD " + at("merge field code") + " \"><w:r><w:t>" + all("merge field result") +
      "</w:t></w:r></w:fldSimple></w:p>"
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> DOCPROPERTY "
      "Client \\* "
      "MERGEFORMAT " +
      at("field code") + " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" +
      all("field result") +
      "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/><w:headerReference w:type=\"first\" "
      "r:id=\"rIdH2\"/><w:footerReference w:type=\"default\" r:id=\"rIdF\"/><w:footerReference w:type=\"even\" "
      "r:id=\"rIdF2\"/>"
      "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" "
      "w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";
  // A watermark and WordArt are VML shapes whose text is an attribute of their text path.
  const auto word_art = [](std::string_view id, std::string_view place) {
    // The text is the string attribute of v:textpath, not a w:t run. The same lambda also makes
    // the watermark inside header1.
    return "<w:p><w:r><w:pict><v:shapetype id=\"_x0000_t136\" coordsize=\"21600,21600\" o:spt=\"136\" adj=\"10800\" "
           "path=\"m@7,l@8,m@5,21600l@6,21600e\"><v:path textpathok=\"t\" o:connecttype=\"custom\"/>"
           "<v:textpath on=\"t\" fitshape=\"t\"/></v:shapetype><v:shape id=\"" + std::string(id) +
           "\" type=\"#_x0000_t136\" style=\"position:absolute;margin-left:0;margin-top:0;width:400pt;height:100pt;"
           "rotation:315;z-index:-251657216;mso-position-horizontal:center;mso-position-vertical:center\" "
           "fillcolor=\"silver\" stroked=\"f\"><v:fill opacity=\".5\"/><v:textpath style=\"font-family:&quot;標楷體&quot;;"
           "font-size:1pt\" string=\"" + all(place) + "\"/></v:shape></w:pict></w:r></w:p>";
  };
  // Declared on header1's root because the watermark there uses the v: and o: prefixes.
  const std::string vml_ns = " xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\"";
  // A legacy form field with its default, help and status texts and its shown result; a
  // drop-down form field; a content control with a title, a tag and a list; a bookmark
  // named after the client with a cross-reference and an internal link to it.
  const std::string form_fields =
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"Text1\"/><w:enabled/>"
      "<w:calcOnExit w:val=\"0\"/><w:helpText w:type=\"text\" w:val=\"" + at("form field help") +
      "\"/><w:statusText w:type=\"text\" w:val=\"" + at("form field status") + "\"/><w:textInput><w:default w:val=\"" +
      all("form field default") + "\"/></w:textInput></w:ffData></w:fldChar></w:r><w:r><w:instrText xml:space=\"preserve\">"
      " FORMTEXT </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" + all("form field result") +
      "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"Dropdown1\"/><w:enabled/>"
      "<w:calcOnExit w:val=\"0\"/><w:ddList><w:listEntry w:val=\"" + at("drop-down entry") +
      "\"/><w:listEntry w:val=\"其他\"/></w:ddList></w:ffData></w:fldChar></w:r><w:r><w:instrText xml:space=\"preserve\">"
      " FORMDROPDOWN </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:fldChar "
      "w:fldCharType=\"end\"/></w:r></w:p>"
      "<w:sdt><w:sdtPr><w:alias w:val=\"" + at("content control title") + "\"/><w:tag w:val=\"" + all("content control tag") +
      "\"/><w:id w:val=\"77\"/><w:comboBox><w:listItem w:displayText=\"" + at("list item text") + "\" w:value=\"" +
      all("list item value") + "\"/></w:comboBox></w:sdtPr><w:sdtContent><w:p><w:r><w:t>請選擇</w:t></w:r></w:p>"
      "</w:sdtContent></w:sdt>"
      "<w:p><w:bookmarkStart w:id=\"21\" w:name=\"" + at("bookmark") + "\"/><w:r><w:t>第一節</w:t></w:r><w:bookmarkEnd "
      "w:id=\"21\"/></w:p><w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">"
      " REF " + at("bookmark") + " \\h </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>"
      "第一節</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:hyperlink w:anchor=\"" + at("bookmark") +
      "\"><w:r><w:t>見第一節</w:t></w:r></w:hyperlink></w:p>";
  // Inserted before "<w:sectPr>", because the section properties must stay the body's last child.
  // The REF field and the internal link use the same at("bookmark") name as bookmarkStart, so all
  // three must change together for the cross-reference to keep working.
  body.insert(body.find("<w:sectPr>"), word_art("WordArt 1", "WordArt") + form_fields);
  // document_xml wraps the body in a complete document part.
  std::string document = testpkg::document_xml(body);
  const std::string more_ns =
      " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
      " xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\"";
  // The declarations land inside the root's start tag, just before its mc:Ignorable attribute.
  // They cover the wps, v and o prefixes used by the text box and the WordArt.
  document.insert(document.find(" mc:Ignorable"), more_ns);
  // Each tuple gives the part name, content type, relationship type, relationship id and data. The
  // header and footer ids match those named in sectPr.
  std::vector<testpkg::Entry> entries = testpkg::docx_entries(
      document,
      {{"word/header1.xml", WORD_CT + "header+xml", "header", "rIdH",
        DECL + "<w:hdr xmlns:w=\"" + std::string(testpkg::W_NS) + "\"" + vml_ns + ">" + p(all("header")) +
            word_art("PowerPlusWaterMarkObject1", "watermark") + "</w:hdr>"},
       {"word/footer1.xml", WORD_CT + "footer+xml", "footer", "rIdF", story("ftr", p(all("footer")))},
       {"word/header2.xml", WORD_CT + "header+xml", "header", "rIdH2", story("hdr", p(all("first-page header")))},
       {"word/footer2.xml", WORD_CT + "footer+xml", "footer", "rIdF2", story("ftr", p(all("even-page footer")))},
       {"word/footnotes.xml", WORD_CT + "footnotes+xml", "footnotes", "rIdFn",
        note_story("footnote", "footnote", all("footnote"))},
       {"word/endnotes.xml", WORD_CT + "endnotes+xml", "endnotes", "rIdEn",
        note_story("endnote", "endnote", all("endnote"))},
       {"word/comments.xml", WORD_CT + "comments+xml", "comments", "rIdCm",
        story("comments", "<w:comment w:id=\"0\" w:author=\"" + at("comment author") + "\" w:initials=\"" +
                              at("comment initials") + "\">" +
                              p(all("comment")) + "</w:comment>")},
       {"word/media/image1.png", "", "image", "rIdImg", png_with_text(picture_png, "picture metadata"), false}});
  // The address carries the tagged name in its path; the relationship is external.
  add_rel(entries, "word/_rels/document.xml.rels", "rIdLink", "hyperlink",
          "https://example.org/cases/" + at("hyperlink address"), true);
  // A mailto link holding the e-mail, with the tagged name as its subject.
  add_rel(entries, "word/_rels/document.xml.rels", "rIdMail", "hyperlink",
          "mailto:" + EMAIL + "?subject=" + at("mail link"), true);
  // The people part records a comment author, with the e-mail as user id.
  add_part(entries, "word/people.xml", WORD_CT + "people+xml",
           DECL + "<w15:people xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\"><w15:person w15:author=\"" +
               at("people part") + "\"><w15:presenceInfo w15:providerId=\"None\" w15:userId=\"" + EMAIL +
               "\"/></w15:person></w15:people>");
  add_rel(entries, "word/_rels/document.xml.rels", "rIdPeople",
          "http://schemas.microsoft.com/office/2011/relationships/people", "people.xml");
  // The embedded .xlsx is a zip of its own, so package_leaks searches it recursively.
  add_part(entries, "word/embeddings/Microsoft_Excel_Worksheet.xlsx",
           "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
           embedded_workbook(path.parent_path(), "embedded workbook"));
  // "package" is the relationship type under REL for an embedded package.
  add_rel(entries, "word/_rels/document.xml.rels", "rIdEmbedded", "package", "embeddings/Microsoft_Excel_Worksheet.xlsx");
  // Document variables and the template the document was made from, on the author's disk.
  add_part(entries, "word/settings.xml", WORD_CT + "settings+xml",
           DECL + "<w:settings xmlns:w=\"" + std::string(testpkg::W_NS) + "\" xmlns:r=\"" + REL.substr(0, REL.size() - 1) +
               "\"><w:attachedTemplate r:id=\"rIdTpl\"/><w:docVars><w:docVar w:name=\"Client\" w:val=\"" +
               all("document variable") + "\"/></w:docVars></w:settings>");
  // The attached template is linked from settings.xml's own relationships part, which part()
  // creates empty when it is absent.
  add_rel(entries, "word/_rels/document.xml.rels", "rIdSettings", "settings", "settings.xml");
  // A file URL whose folder holds the tagged name, marked external.
  add_rel(entries, "word/_rels/settings.xml.rels", "rIdTpl", "attachedTemplate",
          "file:///C:/Users/" + at("template path") + "/Templates/個案.dotm", true);
  // A chart with a text box drawn on it, and a treemap.
  add_part(entries, "word/charts/chart1.xml", "application/vnd.openxmlformats-officedocument.drawingml.chart+xml",
           DECL + "<c:chartSpace xmlns:c=\"" + C_NS + "\" xmlns:a=\"" + A_NS + "\" xmlns:r=\"" + REL.substr(0, REL.size() - 1) +
               "\"><c:chart><c:plotArea><c:barChart><c:barDir val=\"col\"/></c:barChart></c:plotArea></c:chart>"
               "<c:userShapes r:id=\"rId1\"/></c:chartSpace>");
  add_rel(entries, "word/_rels/document.xml.rels", "rIdChart", "chart", "charts/chart1.xml");
  add_part(entries, "word/drawings/drawing1.xml", SHAPES_CT, chart_shapes("chart text box"));
  add_rel(entries, "word/charts/_rels/chart1.xml.rels", "rId1", "chartUserShapes", "../drawings/drawing1.xml");
  add_part(entries, "word/charts/chartEx1.xml", CX_CT, chart_ex("treemap"));
  add_rel(entries, "word/_rels/document.xml.rels", "rIdChartEx", CX_TYPE, "charts/chartEx1.xml");
  // Pictures of other kinds with text metadata, and an object stored in the old binary form.
  add_part(entries, "word/media/image2.gif", "image/gif", gif_with_comment("GIF comment"));
  // The GIF and the TIFF are only related, never drawn in the body, so their text sits in parts
  // that are never shown.
  add_rel(entries, "word/_rels/document.xml.rels", "rIdGif", "image", "media/image2.gif");
  add_part(entries, "word/media/image3.tif", "image/tiff", tiff_with_text("TIFF"));
  add_rel(entries, "word/_rels/document.xml.rels", "rIdTif", "image", "media/image3.tif");
  // An 8-byte signature followed by the full `all` text as plain bytes, so a raw search finds it.
  add_part(entries, "word/embeddings/oleObject1.bin", "application/vnd.openxmlformats-officedocument.oleObject",
           std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + all("OLE object"));
  add_rel(entries, "word/_rels/document.xml.rels", "rIdOle", "oleObject", "embeddings/oleObject1.bin");
  // Properties are added last, after every other part and relationship.
  add_properties(entries);
  testpkg::write_zip(path, entries);
}

// --- the workbook -----------------------------------------------------------------------

void write_workbook(const fs::path& path) {
  // Three sheets: the register; a sheet hidden below; and a sheet whose name is the tagged name.
  // A2 refers to shared string 0. C2 is a string formula with a cached result. C3 and D3 go
  // through the tagged sheet, as B1 + 1 and as Base × 2.
  testxl::Book book(
      {testxl::Sheet("名冊",
                     testxl::row(1, {testxl::inline_str("A1", "姓名"), testxl::inline_str("B1", "備註")}) +
                         testxl::row(2, {testxl::shared("A2", 0), testxl::inline_str("B2", all("cell, inline text")),
                                         testxl::formula("C2", "\"" + at("formula") + "\"", at("formula result"))}) +
                         // Formulas over the sheet named after the client: they must still compute.
                         testxl::row(3, {testxl::formula("C3", "'" + at("sheet name") + "'!B1+1", ""),
                                         testxl::formula("D3", "Base*2", "")})),
       testxl::Sheet("隱藏", testxl::row(1, {testxl::inline_str("A1", all("hidden sheet"))})),
       testxl::Sheet(at("sheet name"), testxl::row(1, {testxl::inline_str("A1", "無"), testxl::number("B1", "41")}))});
  // Shared string 0, the one that A2 refers to.
  book.shared = {"<t>" + all("cell") + "</t>"};
  std::vector<testpkg::Entry> entries = testxl::xlsx_entries(book);
  // The reference into `entries` is used before anything else is appended.
  std::string& wb = part(entries, "xl/workbook.xml").data;  // the second sheet is hidden
  // sheetId="2" is 11 characters; it is replaced by itself plus state="hidden", which hides the
  // second sheet. This relies on xlsx_entries writing that attribute for the second sheet.
  wb.replace(wb.find("sheetId=\"2\""), 11, "sheetId=\"2\" state=\"hidden\"");
  // Base points at B1 (41) on the tagged sheet, and Client is a quoted string constant. This has
  // to come before the splices at 812 and 836: one searches for "<definedNames>", and the other
  // must land after it.
  splice(entries, "xl/workbook.xml", "</workbook>",
         "<definedNames><definedName name=\"Base\">'" + at("sheet name") +
             "'!$B$1</definedName><definedName name=\"Client\">\"" + at("defined name") +
             "\"</definedName></definedNames>");
  // Appended in the order the sheet schema requires: autoFilter, dataValidations, hyperlinks,
  // headerFooter, drawing. "&amp;C" is the header code for the centre section.
  splice(entries, "xl/worksheets/sheet1.xml", "</worksheet>",
         "<autoFilter ref=\"A1:B2\"><filterColumn colId=\"1\"><filters><filter val=\"" + at("filter value") +
             "\"/></filters></filterColumn></autoFilter>"
             "<dataValidations count=\"1\"><dataValidation type=\"list\" allowBlank=\"1\" showInputMessage=\"1\" "
             "sqref=\"B3\" promptTitle=\"" + at("validation title") + "\" prompt=\"" + at("validation message") +
             "\"><formula1>\"" + at("validation list") + ",其他\"</formula1></dataValidation></dataValidations>"
             "<hyperlinks><hyperlink ref=\"B2\" r:id=\"rIdLink\" tooltip=\"" + at("cell hyperlink tooltip") +
             "\" display=\"" + at("cell hyperlink text") + "\"/></hyperlinks>"
             "<headerFooter><oddHeader>&amp;C" + all("sheet header") + "</oddHeader><oddFooter>&amp;C" + all("sheet footer") +
             "</oddFooter></headerFooter><drawing r:id=\"rIdDr\"/>");
  // rIdLink is the id the sheet's hyperlink element refers to.
  add_rel(entries, "xl/worksheets/_rels/sheet1.xml.rels", "rIdLink", "hyperlink",
          "mailto:" + EMAIL + "?subject=" + at("cell hyperlink address"), true);
  const std::string S_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  // A legacy comment on B2 with its author list. Author 0 is the tagged name.
  add_part(entries, "xl/comments1.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml",
           DECL + "<comments xmlns=\"" + S_NS + "\"><authors><author>" + at("comment author") +
               "</author></authors>"
               "<commentList><comment ref=\"B2\" authorId=\"0\"><text><r><t>" +
               all("comment") + "</t></r></text></comment></commentList></comments>");
  add_rel(entries, "xl/worksheets/_rels/sheet1.xml.rels", "rIdCm", "comments", "../comments1.xml");

  // Threaded comments and the persons who wrote them.
  const std::string TC_NS = "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments";
  // personId matches the id of the person in person.xml, which carries the tagged display name and
  // the e-mail.
  add_part(entries, "xl/threadedComments/threadedComment1.xml", "application/vnd.ms-excel.threadedcomments+xml",
           DECL + "<ThreadedComments xmlns=\"" + TC_NS + "\"><threadedComment ref=\"B2\" dT=\"2026-01-05T09:00:00.00\" "
               "personId=\"{00000000-0000-0000-0000-000000000001}\" id=\"{00000000-0000-0000-0000-000000000002}\"><text>" +
               all("threaded comment") + "</text></threadedComment></ThreadedComments>");
  add_rel(entries, "xl/worksheets/_rels/sheet1.xml.rels", "rIdTc",
          "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment", "../threadedComments/threadedComment1.xml");
  add_part(entries, "xl/persons/person.xml", "application/vnd.ms-excel.person+xml",
           DECL + "<personList xmlns=\"" + TC_NS + "\"><person displayName=\"" + at("person") +
               "\" id=\"{00000000-0000-0000-0000-000000000001}\" userId=\"" + EMAIL + "\" providerId=\"None\"/></personList>");
  add_rel(entries, "xl/_rels/workbook.xml.rels", "rIdPersons",
          "http://schemas.microsoft.com/office/2017/10/relationships/person", "persons/person.xml");

  // A drawing with a text box and a chart whose title and cached labels hold the client.
  const std::string anchor = "<xdr:from><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff>"
                             "</xdr:from><xdr:to><xdr:col>8</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>10</xdr:row>"
                             "<xdr:rowOff>0</xdr:rowOff></xdr:to>";
  add_part(entries, "xl/drawings/drawing1.xml", "application/vnd.openxmlformats-officedocument.drawing+xml",
           DECL + "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" xmlns:a=\"" +
               A_NS + "\" xmlns:r=\"" + REL.substr(0, REL.size() - 1) + "\"><xdr:twoCellAnchor>" + anchor +
               "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"TextBox 1\" descr=\"" + at("drawing alt text") +
               "\"/><xdr:cNvSpPr txBox=\"1\"/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
               "</xdr:spPr><xdr:txBody><a:bodyPr/><a:p><a:r><a:t>" + all("drawing text box") +
               "</a:t></a:r></a:p></xdr:txBody></xdr:sp><xdr:clientData/></xdr:twoCellAnchor><xdr:twoCellAnchor>" + anchor +
               "<xdr:graphicFrame><xdr:nvGraphicFramePr><xdr:cNvPr id=\"3\" name=\"Chart 1\"/><xdr:cNvGraphicFramePr/>"
               "</xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic>"
               "<a:graphicData uri=\"" + C_NS + "\"><c:chart xmlns:c=\"" + C_NS + "\" r:id=\"rIdChart\"/></a:graphicData>"
               "</a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>");
  add_rel(entries, "xl/worksheets/_rels/sheet1.xml.rels", "rIdDr", "drawing", "../drawings/drawing1.xml");
  // The series name and category come from cached strings. The formulas reference the tagged sheet
  // by its quoted name, so they hold the name as well.
  add_part(entries, "xl/charts/chart1.xml", "application/vnd.openxmlformats-officedocument.drawingml.chart+xml",
           DECL + "<c:chartSpace xmlns:c=\"" + C_NS + "\" xmlns:a=\"" + A_NS + "\"><c:chart><c:title><c:tx><c:rich><a:bodyPr/>"
               "<a:p><a:r><a:t>" + all("chart title") + "</a:t></a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title>"
               "<c:plotArea><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:ser><c:idx val=\"0\"/>"
               "<c:order val=\"0\"/><c:tx><c:strRef><c:f>'" + at("sheet name") + "'!$A$1</c:f><c:strCache><c:ptCount val=\"1\"/>"
               "<c:pt idx=\"0\"><c:v>" + at("chart series name") + "</c:v></c:pt></c:strCache></c:strRef></c:tx>"
               "<c:cat><c:strRef><c:f>名冊!$B$2</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>" +
               at("chart label") + "</c:v></c:pt></c:strCache></c:strRef></c:cat><c:val><c:numRef><c:f>'" + at("sheet name") +
               "'!$B$1</c:f><c:numCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>41</c:v></c:pt></c:numCache></c:numRef>"
               "</c:val></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:catAx><c:axId val=\"1\"/>"
               "<c:scaling/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:scaling/>"
               "<c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx></c:plotArea></c:chart></c:chartSpace>");
  add_rel(entries, "xl/drawings/_rels/drawing1.xml.rels", "rIdChart", "chart", "../charts/chart1.xml");

  // A text box drawn on the chart, and a treemap beside it.
  add_part(entries, "xl/drawings/drawing2.xml", SHAPES_CT, chart_shapes("chart text box"));
  // A chart's user-shapes drawing is related from the chart's own relationships part, not from the
  // sheet.
  add_rel(entries, "xl/charts/_rels/chart1.xml.rels", "rId1", "chartUserShapes", "../drawings/drawing2.xml");
  add_part(entries, "xl/charts/chartEx1.xml", CX_CT, chart_ex("treemap"));
  add_rel(entries, "xl/drawings/_rels/drawing1.xml.rels", "rIdCx", CX_TYPE, "../charts/chartEx1.xml");
  // A link to another workbook, with the cells it cached and its path, and a database
  // connection.
  add_part(entries, "xl/externalLinks/externalLink1.xml",
           "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml",
           DECL + "<externalLink xmlns=\"" + S_NS + "\" xmlns:r=\"" + REL.substr(0, REL.size() - 1) +
               "\"><externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"" + at("external sheet name") +
               "\"/></sheetNames><sheetDataSet><sheetData sheetId=\"0\"><row r=\"1\"><cell r=\"A1\" t=\"str\"><v>" +
               all("external link cache") + "</v></cell></row></sheetData></sheetDataSet></externalBook></externalLink>");
  // The external workbook's path is a file URL holding the tagged name, marked external.
  add_rel(entries, "xl/externalLinks/_rels/externalLink1.xml.rels", "rId1", "externalLinkPath",
          "file:///C:/cases/" + at("external link path") + ".xlsx", true);
  add_rel(entries, "xl/_rels/workbook.xml.rels", "rIdExt", "externalLink", "externalLinks/externalLink1.xml");
  // externalReferences is placed just before definedNames, the order the workbook schema requires.
  splice(entries, "xl/workbook.xml", "<definedNames>",
         "<externalReferences><externalReference r:id=\"rIdExt\"/></externalReferences>");
  add_part(entries, "xl/connections.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.connections+xml",
           DECL + "<connections xmlns=\"" + S_NS + "\"><connection id=\"1\" name=\"" + at("connection name") +
               "\" description=\"" + all("connection description") + "\" type=\"1\" refreshedVersion=\"6\" "
               "background=\"1\"><dbPr connection=\"DSN=個案;UID=" + at("connection string") +
               "\" command=\"SELECT * FROM 個案\"/></connection></connections>");
  add_rel(entries, "xl/_rels/workbook.xml.rels", "rIdConn", "connections", "connections.xml");

  // A pivot cache over the register: its cached items and records.
  add_part(entries, "xl/pivotCache/pivotCacheDefinition1.xml",
           "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml",
           DECL + "<pivotCacheDefinition xmlns=\"" + S_NS + "\" xmlns:r=\"" + REL.substr(0, REL.size() - 1) +
               "\" r:id=\"rId1\" recordCount=\"1\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:B2\" "
               "sheet=\"名冊\"/></cacheSource><cacheFields count=\"1\"><cacheField name=\"備註\" numFmtId=\"0\">"
               "<sharedItems><s v=\"" + at("pivot cache item") + "\"/></sharedItems></cacheField></cacheFields>"
               "</pivotCacheDefinition>");
  // One cached record that matches the definition's recordCount of 1.
  add_part(entries, "xl/pivotCache/pivotCacheRecords1.xml",
           "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheRecords+xml",
           DECL + "<pivotCacheRecords xmlns=\"" + S_NS + "\" count=\"1\"><r><s v=\"" + at("pivot cache record") +
               "\"/></r></pivotCacheRecords>");
  // The definition reaches its records through rId1, the r:id set on its root.
  add_rel(entries, "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels", "rId1", "pivotCacheRecords",
          "pivotCacheRecords1.xml");
  add_rel(entries, "xl/_rels/workbook.xml.rels", "rIdPivot", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml");
  // pivotCaches goes after definedNames, before the closing tag.
  splice(entries, "xl/workbook.xml", "</workbook>",
         "<pivotCaches><pivotCache cacheId=\"1\" r:id=\"rIdPivot\"/></pivotCaches>");
  add_properties(entries);
  testpkg::write_zip(path, entries);
}

// --- the presentation ---------------------------------------------------------------------

void write_presentation(const fs::path& path) {
  using namespace testpptx;
  // A shape with no text of its own; the name is only in its descr and title.
  const std::string alt_shape = "<p:sp><p:nvSpPr><p:cNvPr id=\"90\" name=\"Photo frame\" descr=\"" +
                                at("shape alt text") + "\" title=\"" + at("shape title") +
                                "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>";
  // One slide holding a title, a text box, a table, a group containing a text box and a nested
  // group, the alt-text shape and a chart frame.
  Deck deck;
  deck.slides = {slide(title(paras({all("title")})) + text_box(paras({all("text box")})) + table({{cell(all("table"))}}) +
                       group(text_box(paras({all("grouped text box")})) +
                             group(text_box(paras({all("text box in a group in a group")})))) +
                       alt_shape + chart_frame())};
  // Speaker notes for slide index 0, the only slide.
  deck.notes = {{0, all("speaker notes")}};
  std::vector<testpkg::Entry> entries = pptx_entries(deck);
  const std::string P_NS = "http://schemas.openxmlformats.org/presentationml/2006/main";
  const std::string PCT = "application/vnd.openxmlformats-officedocument.presentationml.";
  // Author id 0 is the one comment1.xml refers to with authorId.
  add_part(entries, "ppt/commentAuthors.xml", PCT + "commentAuthors+xml",
           DECL + "<p:cmAuthorLst xmlns:p=\"" + P_NS + "\"><p:cmAuthor id=\"0\" name=\"" + at("comment author") +
               "\" initials=\"" + at("comment author initials") + "\" lastIdx=\"1\" clrIdx=\"0\"/></p:cmAuthorLst>");
  add_rel(entries, "ppt/_rels/presentation.xml.rels", "rIdAuthors", "commentAuthors", "commentAuthors.xml");
  add_part(entries, "ppt/comments/comment1.xml", PCT + "comments+xml",
           DECL + "<p:cmLst xmlns:p=\"" + P_NS +
               "\"><p:cm authorId=\"0\" dt=\"2026-01-05T09:00:00.000\" idx=\"1\">"
               "<p:pos x=\"10\" y=\"10\"/><p:text>" +
               all("comment") + "</p:text></p:cm></p:cmLst>");
  add_rel(entries, "ppt/slides/_rels/slide1.xml.rels", "rIdCm", "comments", "../comments/comment1.xml");

  // The newer comments and their authors.
  const std::string P188 = "http://schemas.microsoft.com/office/powerpoint/2018/8/main";
  // The author's id matches the authorId of the modern comment added below.
  add_part(entries, "ppt/authors.xml", "application/vnd.ms-powerpoint.authors+xml",
           DECL + "<p188:authorLst xmlns:p188=\"" + P188 + "\"><p188:author id=\"{00000000-0000-0000-0000-00000000000A}\" "
               "name=\"" + at("new comment author") + "\" initials=\"王\" userId=\"" + EMAIL +
               "\" providerId=\"None\"/></p188:authorLst>");
  add_rel(entries, "ppt/_rels/presentation.xml.rels", "rIdAuthors2",
          "http://schemas.microsoft.com/office/2018/10/relationships/authors", "authors.xml");
  add_part(entries, "ppt/comments/modernComment_1.xml", "application/vnd.ms-powerpoint.comments+xml",
           DECL + "<p188:cmLst xmlns:p188=\"" + P188 + "\" xmlns:a=\"" + A_NS +
               "\"><p188:cm id=\"{00000000-0000-0000-0000-00000000000B}\" authorId=\"{00000000-0000-0000-0000-00000000000A}\" "
               "created=\"2026-01-05T09:00:00.000\"><p188:txBody><a:bodyPr/><a:p><a:r><a:t>" + all("new comment") +
               "</a:t></a:r></a:p></p188:txBody></p188:cm></p188:cmLst>");
  add_rel(entries, "ppt/slides/_rels/slide1.xml.rels", "rIdCm2",
          "http://schemas.microsoft.com/office/2018/10/relationships/comments", "../comments/modernComment_1.xml");

  // A chart (the slide's chart frame shows it) with the workbook behind it, and a
  // diagram's data and drawing.
  add_part(entries, "ppt/charts/chart1.xml", "application/vnd.openxmlformats-officedocument.drawingml.chart+xml",
           DECL + "<c:chartSpace xmlns:c=\"" + C_NS + "\" xmlns:a=\"" + A_NS + "\"><c:chart><c:title><c:tx><c:rich><a:bodyPr/>"
               "<a:p><a:r><a:t>" + all("chart title") + "</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea>"
               "<c:barChart><c:barDir val=\"col\"/><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:tx><c:strRef>"
               "<c:f>Sheet1!$B$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>" + at("chart series name") +
               "</c:v></c:pt></c:strCache></c:strRef></c:tx><c:cat><c:strRef><c:f>Sheet1!$A$2</c:f><c:strCache>"
               "<c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>" + at("chart label") + "</c:v></c:pt></c:strCache></c:strRef>"
               "</c:cat><c:val><c:numRef><c:f>Sheet1!$B$2</c:f><c:numCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>3</c:v>"
               "</c:pt></c:numCache></c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>");
  // The chart is related from the slide and owns rId1 (the embedded workbook) and rId2 (the user
  // shapes).
  add_rel(entries, "ppt/slides/_rels/slide1.xml.rels", "rIdMissingChart", "chart", "../charts/chart1.xml");
  add_part(entries, "ppt/embeddings/Microsoft_Excel_Worksheet.xlsx",
           "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
           embedded_workbook(path.parent_path(), "chart workbook"));
  add_rel(entries, "ppt/charts/_rels/chart1.xml.rels", "rId1", "package", "../embeddings/Microsoft_Excel_Worksheet.xlsx");
  add_part(entries, "ppt/drawings/drawing1.xml", SHAPES_CT, chart_shapes("chart text box"));
  add_rel(entries, "ppt/charts/_rels/chart1.xml.rels", "rId2", "chartUserShapes", "../drawings/drawing1.xml");
  // The slides' sections, named after the client.
  splice(entries, "ppt/presentation.xml", "</p:presentation>",
         "<p:extLst><p:ext uri=\"{521415D9-36F7-43E2-AB2F-B90AF26B5E84}\"><p14:sectionLst "
         "xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\"><p14:section name=\"" + at("section name") +
         "\" id=\"{00000000-0000-0000-0000-00000000000D}\"><p14:sldIdLst><p14:sldId id=\"256\"/></p14:sldIdLst>"
         "</p14:section></p14:sectionLst></p:ext></p:extLst>");
  // The diagram's data model and its drawing each hold the full `all` text.
  add_part(entries, "ppt/diagrams/data1.xml", "application/vnd.openxmlformats-officedocument.drawingml.diagramData+xml",
           DECL + "<dgm:dataModel xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" xmlns:a=\"" + A_NS +
               "\"><dgm:ptLst><dgm:pt modelId=\"1\"><dgm:prSet/><dgm:spPr/><dgm:t><a:bodyPr/><a:p><a:r><a:t>" +
               all("diagram data") + "</a:t></a:r></a:p></dgm:t></dgm:pt></dgm:ptLst><dgm:cxnLst/></dgm:dataModel>");
  add_rel(entries, "ppt/slides/_rels/slide1.xml.rels", "rIdDgm", "diagramData", "../diagrams/data1.xml");
  add_part(entries, "ppt/diagrams/drawing1.xml", "application/vnd.ms-office.drawingml.diagramDrawing+xml",
           DECL + "<dsp:drawing xmlns:dsp=\"http://schemas.microsoft.com/office/drawing/2008/diagram\" xmlns:a=\"" + A_NS +
               "\"><dsp:spTree><dsp:sp modelId=\"{00000000-0000-0000-0000-00000000000C}\"><dsp:txBody><a:bodyPr/><a:p><a:r><a:t>" +
               all("diagram drawing") + "</a:t></a:r></a:p></dsp:txBody></dsp:sp></dsp:spTree></dsp:drawing>");
  add_rel(entries, "ppt/slides/_rels/slide1.xml.rels", "rIdDgmDrawing",
          "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing", "../diagrams/drawing1.xml");

  // The thumbnail: a picture of the first slide (here one whose metadata names the client too).
  add_part(entries, "docProps/thumbnail.jpeg", "image/jpeg", jpg_with_metadata(read_bytes(fs::path(HOSTILE_FIXTURES) / "note.jpg")));
  // The thumbnail is note.jpg carrying EXIF, XMP and comment metadata. EveryPlaceWasPlanted checks
  // that the masked copy drops both the part and this relationship.
  add_rel(entries, "_rels/.rels", "rIdThumb", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail",
          "docProps/thumbnail.jpeg");
  // `layout` refers into `entries` and is used before part() looks up the master.
  std::string& layout = part(entries, "ppt/slideLayouts/slideLayout1.xml").data;
  const std::string layout_box = text_box(paras({all("slide layout")}));
  std::string placed = slide(layout_box);  // gives the box its position
  // Cut from the first "<p:sp>" to the end of the last "</p:sp>" (7 characters). The slide helper
  // gives the box its position, and only the shape itself is inserted before the layout's
  // "</p:spTree>".
  const std::size_t b = placed.find("<p:sp>"), e = placed.rfind("</p:sp>") + 7;
  layout.insert(layout.find("</p:spTree>"), placed.substr(b, e - b));
  // The master gets its own box in the same way.
  std::string& master = part(entries, "ppt/slideMasters/slideMaster1.xml").data;
  const std::string master_box = slide(text_box(paras({all("slide master")})));
  master.insert(master.find("</p:spTree>"),
                master_box.substr(master_box.find("<p:sp>"), master_box.rfind("</p:sp>") + 7 - master_box.find("<p:sp>")));
  // Properties are added after every other part, then the package is written.
  add_properties(entries);
  testpkg::write_zip(path, entries);
}

// --- PDF -------------------------------------------------------------------------------

// Every string object of a PDF, also those in compressed streams, decoded (UTF-16 when
// marked so), one per line: document information, bookmarks, annotations, form fields.
std::string pdf_strings(const std::string& pdf) {
  // Starts with the whole file; blobs[0] is replaced by the skeleton once the streams are read.
  std::vector<std::string> blobs{pdf};
  // Each "stream" keyword is taken as a possible stream start.
  for (std::size_t at = pdf.find("stream"); at != std::string::npos; at = pdf.find("stream", at + 6)) {
    std::size_t from = at + 6;
    // The body begins after a CRLF or an LF; a match followed by neither is skipped.
    if (pdf.compare(from, 2, "\r\n") == 0)
      from += 2;
    else if (from < pdf.size() && pdf[from] == '\n')
      from += 1;
    else
      continue;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) continue;
    // The output buffer starts at 64 KiB and doubles whenever it fills. Inflating stops when
    // inflate returns anything but Z_OK (end of stream or an error) or once the buffer reaches 64
    // MiB.
    std::string out(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + from));
    // Input runs to the end of the file; inflate stops on its own at the end of the zlib data.
    z.avail_in = static_cast<uInt>(pdf.size() - from);
    int rc = Z_OK;
    while (rc == Z_OK && out.size() < (64u << 20)) {
      if (z.total_out == out.size()) out.resize(out.size() * 2);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
      z.avail_out = static_cast<uInt>(out.size() - z.total_out);
      rc = inflate(&z, Z_NO_FLUSH);
    }
    // Whatever was inflated before an error is kept. A stream that yields nothing is dropped.
    out.resize(z.total_out);
    inflateEnd(&z);
    if (!out.empty()) blobs.push_back(std::move(out));
  }
  const auto decode = [](const std::string& b) {
    // Only strings starting with FE FF are decoded as UTF-16 big-endian; any other string is
    // returned unchanged.
    if (b.size() < 2 || static_cast<unsigned char>(b[0]) != 0xFE || static_cast<unsigned char>(b[1]) != 0xFF) return b;
    std::u32string u;
    for (std::size_t i = 2; i + 1 < b.size(); i += 2) {
      char32_t c = (static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]);
      // A high surrogate and the unit after it are joined. D83D DE00 gives 0x10000 + (0x3D << 10)
      // + 0x200 = 0x1F600.
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < b.size()) {
        const char32_t lo = (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
      u.push_back(c);
    }
    return deid::to_utf8(u);
  };
  // The file with its stream bodies cut out, then each stream inflated: strings are
  // looked for in these, and the inflated streams are also searched as they are (XMP).
  std::string skeleton;
  for (std::size_t at = 0;;) {
    const std::size_t s = pdf.find("stream", at);
    const std::size_t e = s == std::string::npos ? s : pdf.find("endstream", s + 6);
    if (e == std::string::npos) {
      skeleton += pdf.substr(at);
      break;
    }
    skeleton += pdf.substr(at, s + 6 - at);
    at = e;
  }
  // From here on the first blob is the skeleton rather than the raw file.
  blobs[0] = skeleton;
  std::string strings;
  for (const std::string& d : blobs) {
    // Each inflated stream is also added whole, so XMP packets and page content are searched as
    // text. The skeleton adds only its string objects.
    if (&d != &blobs[0]) strings += d + "\n";
    for (std::size_t i = 0; i < d.size(); ++i) {
      std::string b;
      std::size_t j = i + 1;
      // A literal string: parentheses nest, and it ends when the depth returns to 0.
      if (d[i] == '(') {
        int depth = 1;
        for (; j < d.size() && j - i < 65536; ++j) {
          char c = d[j];
          if (c == '\\' && j + 1 < d.size()) {
            const char e = d[++j];
            // Up to three octal digits make one byte: \101 gives 'A'.
            if (e >= '0' && e <= '7') {
              int v = e - '0';
              for (int k = 0; k < 2 && j + 1 < d.size() && d[j + 1] >= '0' && d[j + 1] <= '7'; ++k)
                v = v * 8 + (d[++j] - '0');
              c = static_cast<char>(v);
            } else if (e == '\n' || e == '\r') {
              // A backslash before a line end continues the string and adds nothing.
              continue;
            } else {
              // Known escapes map to control characters; any other escaped character stands for
              // itself, so \( gives '('.
              c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
            }
          } else if (c == '(') {
            ++depth;
          } else if (c == ')' && --depth == 0) {
            break;
          }
          b.push_back(c);
        }
        // Unbalanced parentheses or the 65536-byte limit mean this was not a string; scanning
        // resumes at the next byte.
        if (depth != 0) continue;  // no string after all (binary data)
      } else if (d[i] == '<' && j < d.size() && d[j] != '<') {
        std::string hex;
        // Hex digits are collected and whitespace is skipped; any other byte ends the attempt.
        for (; j < d.size() && d[j] != '>' && j - i < 65536; ++j)
          if (std::isxdigit(static_cast<unsigned char>(d[j])))
            hex.push_back(d[j]);
          else if (!std::isspace(static_cast<unsigned char>(d[j])))
            break;
        // Without a closing '>' it is not a string.
        if (j >= d.size() || d[j] != '>') continue;
        // An odd digit count is padded with '0': "<4869>" gives "Hi", and "<486>" gives the bytes
        // 48 60.
        if (hex.size() % 2) hex.push_back('0');
        for (std::size_t k = 0; k < hex.size(); k += 2)
          b.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
      } else {
        // Skipping both characters of "<<" keeps the second '<' from being read as the start of a
        // hex string.
        if (d[i] == '<') ++i;  // a dictionary's "<<"
        continue;
      }
      // Each string goes on its own line. Setting i to the closing delimiter lets the loop's ++i
      // resume just past it.
      strings += decode(b) + "\n";
      i = j;
    }
  }
  return strings;
}

std::optional<std::string> command_output(const std::vector<std::string>& argv) {
  // Each tool gets two minutes. A non-zero exit fails the test and yields nullopt, which `add`
  // ignores.
  const deid::ChildResult r = deid::run_child(argv, deid::current_env(), std::chrono::minutes(2));
  if (r.exit_code != 0) {
    ADD_FAILURE() << argv.front() << " failed: " << r.err;
    return std::nullopt;
  }
  return r.out;
}

// The places of a PDF that hold the name, as poppler reads it, plus its string objects.
std::set<std::string> pdf_leaks(const fs::path& pdf) {
  std::set<std::string> found;
  // Each place is prefixed with the view it came from, as in "page text: body".
  const auto add = [&](const std::optional<std::string>& text, const std::string& label) {
    if (!text) return;
    std::set<std::string> places;
    collect(*text, label, places);
    for (const std::string& place : places) found.insert(label + ": " + place);
  };
  // pdftotext prints the page text, pdfinfo the document information, and pdfinfo -meta the XMP
  // metadata.
  add(command_output({"pdftotext", "-enc", "UTF-8", S(pdf), "-"}), "page text");
  add(command_output({"pdfinfo", "-enc", "UTF-8", S(pdf)}), "document information");
  add(command_output({"pdfinfo", "-meta", S(pdf)}), "XMP metadata");
  // pdftohtml -xml lists the bookmarks as an outline. Without an outline, an empty string is
  // searched and nothing is added.
  if (const auto xml = command_output({"pdftohtml", "-xml", "-i", "-q", "-stdout", S(pdf)})) {
    const std::size_t b = xml->find("<outline"), e = xml->rfind("</outline>");
    add(b != std::string::npos && e != std::string::npos ? xml->substr(b, e - b) : std::string(), "bookmarks");
  }
  // Finally the string objects and inflated streams, as collected by pdf_strings.
  add(pdf_strings(read_bytes(pdf)), "stored text (annotations, properties, bookmarks)");
  return found;
}

// --- running it all ----------------------------------------------------------------------

enum class Reader { package, bytes, pdf, none };

// Reader::none gives an empty set without opening the file.
std::set<std::string> leaks(Reader reader, const fs::path& file) {
  std::set<std::string> places;
  switch (reader) {
    case Reader::package:
      return package_leaks(file);
    case Reader::pdf:
      return pdf_leaks(file);
    case Reader::bytes:
      // bytes reads the whole file as one blob, and its file name is the place for untagged finds.
      collect(read_bytes(file), S(file.filename()), places);
      break;
    case Reader::none:
      break;
  }
  return places;
}

struct Audit {
  // The folder holding in/, out/, lo/, terms.txt, report.txt and done.
  fs::path dir;
  bool have_soffice = false;
  // The program's stdout followed by its stderr, printed with failures.
  std::string report;
  std::map<std::string, fs::path> inputs, outputs;  // kind ("word", "doc", ...) -> file
};

// Created in SetUpTestSuite and deleted in TearDownTestSuite; every test of the suite reads it.
Audit* audit = nullptr;

// The files of kind `kind` ("word" for "王小明-audit-word.docx") in `folder`.
std::map<std::string, fs::path> by_kind(const fs::path& folder) {
  std::map<std::string, fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = S(e.path().filename());
    // The 7 skipped after k is the length of "-audit-". "王小明-audit-word.docx" gives "word". Names
    // without "-audit-" or without a dot after it are ignored, and a later file of the same kind
    // replaces an earlier one.
    const std::size_t k = name.find("-audit-"), dot = name.rfind('.');
    if (k != std::string::npos && dot > k) files[name.substr(k + 7, dot - k - 7)] = e.path();
  }
  return files;
}

void run_audit(Audit& a, const fs::path& dir) {
  a.dir = dir;
  // Any earlier run in the same folder is cleared first.
  fs::remove_all(a.dir);
  // lo/ holds LibreOffice's conversions and its profile.
  for (const char* sub : {"in", "out", "lo"}) fs::create_directories(a.dir / sub);
  const fs::path in = a.dir / "in";
  const std::string picture = read_bytes(fs::path(HOSTILE_FIXTURES) / "note.png");

  // Every input name begins with the client's name, so the output names can be checked for it.
  const fs::path word = in / U8(NAME + "-audit-word.docx");
  write_word(word, picture);
  write_workbook(in / U8(NAME + "-audit-sheet.xlsx"));
  write_presentation(in / U8(NAME + "-audit-slides.pptx"));
  write_bytes(in / U8(NAME + "-audit-picture.png"), png_with_text(picture, "picture metadata"));
  write_bytes(in / U8(NAME + "-audit-photo.jpg"),
              jpg_with_metadata(read_bytes(fs::path(HOSTILE_FIXTURES) / "note.jpg")));
  // A plain text note holding the body text.
  write_bytes(in / U8(NAME + "-audit-note.txt"), all("body") + "\n");

  // The Word document as older and other formats, and as a PDF with its comments and
  // headings, made by LibreOffice the way users make them.
  a.have_soffice = deid::which("soffice", deid::current_env()).has_value();
  // Without soffice, the .doc, .odt and .pdf inputs are not made, and the tests that need them
  // skip.
  if (a.have_soffice) {
    // The third entry asks for a PDF export with notes and bookmarks written out.
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"doc", "doc"},
        {"odt", "odt"},
        {"pdf", R"(pdf:writer_pdf_Export:{"ExportNotes":{"type":"boolean","value":"true"},)"
                R"("ExportBookmarks":{"type":"boolean","value":"true"}})"}};
    for (const auto& [ext, filter] : kinds) {
      const fs::path made = a.dir / "lo" / ext;
      fs::create_directories(made);
      // A profile under lo/profile, so this LibreOffice does not use the user's own profile.
      const deid::ChildResult r =
          deid::run_child({"soffice", "-env:UserInstallation=file://" + S(a.dir / "lo" / "profile"), "--headless",
                           "--convert-to", filter, "--outdir", S(made), S(word)},
                          deid::current_env(), std::chrono::minutes(3));
      // LibreOffice names the result after the input's stem with the new extension.
      const fs::path result = made / U8(NAME + "-audit-word." + ext);
      if (r.exit_code != 0 || !fs::exists(result)) {
        ADD_FAILURE() << "LibreOffice could not make the ." << ext << ":\n" << r.err;
        continue;
      }
      // Renamed into in/ as "-audit-<ext>", so by_kind files it under that kind.
      fs::rename(result, in / U8(NAME + "-audit-" + ext + "." + ext));
    }
  }
  // Listed only after the conversions, so they are inputs too.
  a.inputs = by_kind(in);

  // Only the name goes on the terms list.
  write_bytes(a.dir / "terms.txt", NAME + "\n");
  std::vector<std::string> argv = {DEID_EXE, "--cli"};
  for (const auto& [kind, file] : a.inputs) argv.push_back(S(file));
  deid::Environment env = deid::current_env();
  env["DEID_OUT"] = S(a.dir / "out");
  env["DEID_TERMS"] = S(a.dir / "terms.txt");
  // Every input goes through one run of the program.
  const deid::ChildResult r = deid::run_child(argv, env, std::chrono::minutes(10));
  a.report = r.out + r.err;
  // Exit code 0 is expected: every input must produce an output.
  EXPECT_EQ(r.exit_code, 0) << a.report;
  // Outputs are keyed by kind from their names; a missing kind is reported by the test for that
  // format.
  a.outputs = by_kind(a.dir / "out");
  // For the other test processes that read this run (see LeakAudit below); written last.
  write_bytes(a.dir / "report.txt", a.report);
  // "done" holds the exit code and 1 or 0 for LibreOffice. It is written after report.txt, so a
  // folder with "done" already has the report.
  write_bytes(a.dir / "done", std::to_string(r.exit_code) + " " + (a.have_soffice ? "1" : "0"));
}

// A run made by an earlier process into `dir`; false when there is none.
bool load_audit(Audit& a, const fs::path& dir) {
  std::ifstream done(dir / "done");
  int exit_code = -1, soffice = 0;
  // A missing or unreadable "done" means there is no finished run to load.
  if (!(done >> exit_code >> soffice)) return false;
  a.dir = dir;
  a.have_soffice = soffice == 1;
  a.report = read_bytes(dir / "report.txt");
  // The stored exit code is checked in this process too, so each test process reports a failed
  // run.
  EXPECT_EQ(exit_code, 0) << a.report;
  a.inputs = by_kind(dir / "in");
  a.outputs = by_kind(dir / "out");
  return true;
}

// One run of the program serves every test. Run as one process, the suite makes it in a
// folder of its own. Under CTest each test is a process of its own: the run is made once
// into $DEID_LEAK_AUDIT_DIR by a first process started with DEID_LEAK_AUDIT_FRESH=1, and
// every other test reads it from there (and makes it, should none be there).
class LeakAudit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    audit = new Audit;
    // Without a shared folder, the process makes its own run in a folder named after its id.
    const char* shared = std::getenv("DEID_LEAK_AUDIT_DIR");
    if (shared == nullptr || *shared == '\0') {
      run_audit(*audit, fs::temp_directory_path() / ("deid-leak-audit-" + std::to_string(::getpid())));
      return;
    }
    const char* fresh = std::getenv("DEID_LEAK_AUDIT_FRESH");
    // DEID_LEAK_AUDIT_FRESH forces a new run into the shared folder. Otherwise the stored run is
    // loaded, and a new run is made only when none is stored.
    if ((fresh != nullptr && *fresh != '\0') || !load_audit(*audit, U8(shared))) run_audit(*audit, U8(shared));
  }
  static void TearDownTestSuite() {
    const char* shared = std::getenv("DEID_LEAK_AUDIT_DIR");
    const bool kept = shared != nullptr && *shared != '\0';
    // A shared folder is kept for the other processes. A private one is removed only when no test
    // failed.
    if (!kept && !::testing::UnitTest::GetInstance()->failed_test_count()) fs::remove_all(audit->dir);
    delete audit;
    audit = nullptr;
  }
};

// What LibreOffice shows of an Office file: the text of a document, every page of a
// presentation, every cell and sheet name of a workbook. Empty when it is not an Office
// file or LibreOffice is missing.
std::string shown_by_libreoffice(const fs::path& file, const fs::path& workdir) {
  // The choice is made by extension; any other extension yields an empty string.
  const std::string ext = file.extension().string();
  // A failed read gives an empty string, which collect reports as no places.
  if (ext == ".docx") return testlo::text_of(file, workdir).value_or("");
  if (ext == ".pptx") {
    const auto texts = testslides::texts_of({file}, workdir);
    // Only one file is passed, so the first text is its own.
    return texts ? texts->front() : "";
  }
  if (ext == ".xlsx") {
    std::string out;
    // Each sheet's name, then every cell of it, each on its own line.
    if (const auto sheets = testxl::read_back(file, workdir))
      for (const auto& [name, grid] : *sheets) {
        out += name + "\n";
        for (const auto& row : grid)
          for (const auto& cell : row) out += cell + "\n";
      }
    return out;
  }
  return "";
}

struct Format {
  // Used to look the file up in audit->inputs and audit->outputs.
  const char* kind;  // the input's name ends in "-audit-<kind>.<extension>"
  // Printed in the test output and in failure messages.
  const char* what;
  // How the masked output is searched.
  Reader reader;
  Reader input_reader;  // how the input is read to check that the name was planted
  // When set, the test skips on a machine without LibreOffice.
  bool needs_soffice;
};
// Makes gtest print a parameter by its description instead of its bytes.
void PrintTo(const Format& f, std::ostream* os) { *os << f.what; }

class EveryFormat : public LeakAudit, public ::testing::WithParamInterface<Format> {};

// The parts of LibreOffice's own save of each of `files` (all in one format), written
// under `dir`: one start of LibreOffice for all of them.
std::vector<std::vector<testpkg::StoredEntry>> resaved_parts(const std::vector<fs::path>& files, const fs::path& dir) {
  // One list of parts per file; a list stays empty when LibreOffice gave no save for that file.
  std::vector<std::vector<testpkg::StoredEntry>> out(files.size());
  // The extension of the first file names the format that all of them are saved in.
  const auto saved = testlo::resaved(files, dir, files.front().extension().string());
  if (!saved) return out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if ((*saved)[i].empty()) continue;
    // The index in the name keeps same-named files apart in `dir`.
    const fs::path again = dir / ("again-" + std::to_string(i) + "-" + S(files[i].filename()));
    write_bytes(again, (*saved)[i]);
    out[i] = testpkg::read_zip(again);
  }
  return out;
}

// Counts non-overlapping matches: count_of("<w:p><w:p>", "<w:p>") is 2.
std::size_t count_of(const std::string& s, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t i = s.find(needle); i != std::string::npos; i = s.find(needle, i + needle.size())) ++n;
  return n;
}

// What LibreOffice reads of a document's structure: paragraphs and tables of a Word
// document, slides of a presentation, sheets and formulas of a workbook.
std::map<std::string, std::size_t> structure(const std::vector<testpkg::StoredEntry>& parts) {
  std::map<std::string, std::size_t> out;
  for (const testpkg::StoredEntry& e : parts) {
    if (e.name == "word/document.xml") {
      // "<w:p>" and "<w:p " count paragraphs with and without attributes, while "<w:pPr>" matches
      // neither. "<w:tbl>" likewise skips "<w:tblPr>".
      out["paragraphs"] = count_of(e.data, "<w:p>") + count_of(e.data, "<w:p ");
      out["tables"] = count_of(e.data, "<w:tbl>");
    }
    // Slide parts only; their relationships live under ppt/slides/_rels and are not counted.
    if (e.name.starts_with("ppt/slides/slide") && e.name.ends_with(".xml")) ++out["slides"];
    if (e.name.starts_with("xl/worksheets/sheet") && e.name.ends_with(".xml")) {
      ++out["sheets"];
      // "<f>" and "<f " count plain formulas and formulas with attributes, but not "<filter".
      out["formulas"] += count_of(e.data, "<f>") + count_of(e.data, "<f ");
    }
  }
  return out;
}

}  // namespace

TEST_P(EveryFormat, HoldsTheClientNowhere) {
  const Format& f = GetParam();
  // Formats made by LibreOffice skip when it is missing.
  if (f.needs_soffice && !audit->have_soffice) GTEST_SKIP() << "LibreOffice is not installed";
  ASSERT_TRUE(audit->inputs.contains(f.kind)) << f.what << " was not made";
  const auto out = audit->outputs.find(f.kind);
  ASSERT_NE(out, audit->outputs.end()) << "no output for " << f.what << "; the run said:\n" << audit->report;
  // The output's file name must not carry the name either.
  EXPECT_EQ(S(out->second.filename()).find(NAME), std::string::npos) << "the file name " << S(out->second.filename());

  // The places in the masked output that still hold the name, the ID, the phone or the e-mail.
  const std::set<std::string> found = leaks(f.reader, out->second);
  std::cout << f.what << " — the masked copy still holds the client in:\n";
  for (const std::string& place : found) std::cout << "    " << place << "\n";
  if (found.empty()) std::cout << "    (nowhere)\n";
  // Comparing with an empty set makes a failure list every remaining place.
  EXPECT_EQ(found, std::set<std::string>{}) << f.what;

  // Through LibreOffice: what a reader of the masked copy is shown.
  if (audit->have_soffice) {
    std::set<std::string> shown;
    // What LibreOffice shows of the output is searched the same way, under one label.
    collect(shown_by_libreoffice(out->second, audit->dir), "LibreOffice's view", shown);
    EXPECT_EQ(shown, std::set<std::string>{}) << f.what << " as LibreOffice shows it";
  }

  // The client really stood in the input.
  if (f.input_reader != Reader::none) {
    // The same reader run on the input must find something, or the empty result above would prove
    // nothing.
    const std::set<std::string> planted = leaks(f.input_reader, audit->inputs.at(f.kind));
    std::cout << "    (the input held it in " << planted.size() << " places)\n";
    for (const std::string& place : planted) std::cout << "      " << place << "\n";
    EXPECT_FALSE(planted.empty()) << f.what << ": nothing was planted";
  }
}

// One test per format, named after its kind. The .doc input is not searched, because its input
// reader is none.
INSTANTIATE_TEST_SUITE_P(
    LeakAudit, EveryFormat,
    ::testing::Values(Format{"note", "Plain text (.txt)", Reader::bytes, Reader::bytes, false},
                      Format{"word", "Word document (.docx)", Reader::package, Reader::package, false},
                      Format{"sheet", "Workbook (.xlsx)", Reader::package, Reader::package, false},
                      Format{"slides", "Presentation (.pptx)", Reader::package, Reader::package, false},
                      Format{"doc", "Word 97 document (.doc) converted by LibreOffice", Reader::package, Reader::none,
                             true},
                      Format{"odt", "OpenDocument text (.odt) converted by LibreOffice", Reader::package,
                             Reader::package, true},
                      Format{"pdf", "PDF made from the Word document by LibreOffice", Reader::pdf, Reader::pdf, true},
                      Format{"picture", "PNG picture", Reader::bytes, Reader::bytes, false},
                      Format{"photo", "JPEG photo", Reader::bytes, Reader::bytes, false}),
    [](const auto& info) { return std::string(info.param.kind); });

// Every place of each Office format was planted: the audit's inputs hold the client in
// each of them (so a place the masked copy no longer mentions was really masked).
TEST_F(LeakAudit, EveryPlaceWasPlanted) {
  // The expected places per format. The " (ID)", " (phone)" and " (e-mail)" suffixes come from
  // collect, so "footer (e-mail)" means the e-mail was found after the footer's tag.
  const std::map<std::string, std::vector<std::string>> places = {
      {"word",
       {"header", "first-page header", "footer", "even-page footer", "footnote", "endnote", "comment", "comment author",
        "people part", "text box", "text box, older copy", "table inside a table", "content control", "field code",
        "field result", "merge field code", "merge field result", "ruby text", "ruby base", "tracked change author",
        "tracked insertion author", "tracked deletion", "picture alt text", "picture title", "hyperlink address",
        "hyperlink tooltip", "mail link", "properties: title", "properties: subject", "properties: author",
        "properties: last modified by", "properties: comments", "properties: keywords", "properties: category",
        "properties: company", "properties: manager", "properties: custom", "picture metadata (text chunk)",
        "embedded workbook", "tracked deletion (ID)", "comment (phone)", "footer (e-mail)", "watermark", "watermark (ID)",
        "WordArt", "form field help", "form field status", "form field default", "form field default (phone)",
        "form field result", "drop-down entry", "content control title", "content control tag", "list item text",
        "list item value", "list item value (ID)", "bookmark", "comment initials", "document variable",
        "document variable (e-mail)", "template path", "chart text box", "treemap category", "treemap title",
        "treemap series name", "GIF comment", "TIFF description", "TIFF artist", "OLE object", "OLE object (ID)"}},
      {"sheet",
       {"cell", "hidden sheet", "sheet name", "formula", "defined name", "sheet header", "sheet footer", "comment",
        "comment author", "threaded comment", "person", "filter value", "validation list", "validation message",
        "validation title", "cell hyperlink tooltip", "cell hyperlink text", "cell hyperlink address", "drawing text box",
        "drawing alt text", "chart title", "chart series name", "chart label", "pivot cache item", "pivot cache record",
        "properties: title", "cell (ID)", "sheet header (e-mail)", "chart text box", "treemap category", "treemap title",
        "treemap series name", "external sheet name", "external link cache", "external link cache (ID)",
        "external link path", "connection name", "connection description", "connection string"}},
      {"slides",
       {"title", "text box", "table", "grouped text box", "text box in a group in a group", "shape alt text", "shape title",
        "speaker notes", "comment", "comment author", "new comment", "new comment author", "chart title",
        "chart series name", "chart label", "chart workbook", "diagram data", "diagram drawing", "slide layout",
        "slide master", "properties: title", "EXIF description", "speaker notes (phone)", "chart text box",
        "section name", "comment author initials"}},
  };
  for (const auto& [kind, expected] : places) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(audit->inputs.contains(kind));
    // Only the inputs are read here; the outputs are checked by HoldsTheClientNowhere.
    const std::set<std::string> planted = leaks(Reader::package, audit->inputs.at(kind));
    for (const std::string& place : expected) EXPECT_TRUE(planted.contains(place)) << place << " was not planted";
  }
  // The presentation's thumbnail is gone with its relationship.
  if (const auto out = audit->outputs.find("slides"); out != audit->outputs.end()) {
    // The masked presentation has neither the thumbnail part nor a root relationship that mentions
    // a thumbnail.
    for (const auto& e : testpkg::read_zip(out->second)) {
      EXPECT_NE(e.name, "docProps/thumbnail.jpeg");
      if (e.name == "_rels/.rels") EXPECT_EQ(e.data.find("thumbnail"), std::string::npos) << e.data;
    }
  }
}

// The masked Office files open in LibreOffice with the paragraphs, tables, slides, sheets
// and formulas of their inputs, and the workbook's formulas over the renamed sheet
// compute what they computed before.
TEST_F(LeakAudit, MaskedFilesKeepTheirStructureAndTheirFormulasTheirValues) {
  // Without LibreOffice there is nothing to resave or recompute with.
  if (!audit->have_soffice) GTEST_SKIP() << "LibreOffice is not installed";
  for (const char* kind : {"word", "slides", "sheet"}) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(audit->outputs.contains(kind));
    // Input and output are both resaved by LibreOffice, so counts compare what LibreOffice reads
    // rather than how each file's XML was written.
    const auto parts = resaved_parts({audit->inputs.at(kind), audit->outputs.at(kind)}, audit->dir);
    const auto before = structure(parts[0]);
    const auto after = structure(parts[1]);
    // A non-empty count guards against two empty results passing as equal.
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(after, before);
  }
  const auto in = testxl::read_back(audit->inputs.at("sheet"), audit->dir);
  const auto out = testxl::read_back(audit->outputs.at("sheet"), audit->dir);
  ASSERT_TRUE(in && out);
  ASSERT_TRUE(in->contains("名冊") && out->contains("名冊"));
  for (const char* ref : {"C3", "D3"}) {
    // In the input, C3 is B1 + 1 = 41 + 1 = 42, and D3 is Base × 2 = 41 × 2 = 82, with Base
    // pointing at B1 on the sheet named after the client.
    EXPECT_EQ(testxl::at(in->at("名冊"), ref), ref == std::string("C3") ? "42" : "82") << ref;
    // The output must compute the same values after that sheet is renamed.
    EXPECT_EQ(testxl::at(out->at("名冊"), ref), testxl::at(in->at("名冊"), ref)) << ref;
  }
}
