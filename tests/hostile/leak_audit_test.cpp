// What a masked file still carries. For every format a document holds one client name,
// 王小明, in every place a reader could find it: body, tables, headers and footers, notes,
// comments, text boxes, tracked changes, document properties, speaker notes, hidden
// sheets, PDF metadata, picture metadata and more. Each place tags the name with "{place}"
// just before it. One command-line run masks all documents (the name is on the terms
// list); each test then lists the places whose tag is still followed by the name in the
// output — read as the raw bytes of every part of a package or image, and through poppler
// for PDF — and compares the list with the places README's "What is not masked" names.
// A place that starts to leak, or stops leaking, fails the test until README says so.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "base/process.h"
#include "base/text.h"
#include "ooxml_builder.h"
#include "pptx/pptx_builder.h"
#include "xlsx/xlsx_book.h"
#include "tests/support/files.h"
#include "tests/support/png.h"

namespace fs = std::filesystem;

namespace {

const std::string NAME = "王小明";

using testfiles::png_chunk;
using testfiles::read_bytes;
using testfiles::S;
using testfiles::U8;
using testfiles::write_bytes;

// The name as planted in place `place`.
std::string at(std::string_view place) { return "{" + std::string(place) + "}" + NAME; }

// The places of `data` where the name still stands: the tag before each occurrence
// (markup between the two skipped, since a converter may put them in separate runs), or
// "untagged in <where>" when there is none.
void collect(std::string_view data, std::string_view where, std::set<std::string>& places) {
  for (std::size_t i = data.find(NAME); i != std::string_view::npos; i = data.find(NAME, i + NAME.size())) {
    std::size_t end = i;  // just past the tag's closing brace, once found
    while (end > 0 && data[end - 1] == '>') {
      const std::size_t lt = data.rfind('<', end - 1);
      if (lt == std::string_view::npos) break;
      end = lt;
    }
    const std::size_t open = end > 0 && data[end - 1] == '}' ? data.rfind('{', end - 1) : std::string_view::npos;
    if (open != std::string_view::npos && end - open <= 64)
      places.insert(std::string(data.substr(open + 1, end - open - 2)));
    else
      places.insert("untagged in " + std::string(where));
  }
}

// Every part of an Office package, inflated.
std::set<std::string> package_leaks(const fs::path& pkg) {
  std::set<std::string> places;
  for (const testpkg::StoredEntry& e : testpkg::read_zip(pkg)) collect(e.data, e.name, places);
  return places;
}

// --- package pieces -------------------------------------------------------------------

const std::string DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const std::string REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The entry `name`; a missing one can only be a relationships part, made empty.
testpkg::Entry& part(std::vector<testpkg::Entry>& entries, std::string_view name) {
  for (testpkg::Entry& e : entries)
    if (e.name == name) return e;
  entries.push_back(
      {std::string(name),
       DECL +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>"});
  return entries.back();
}
// Inserts `text` before the last occurrence of `before` in part `name`.
void splice(std::vector<testpkg::Entry>& entries, std::string_view name, std::string_view before,
            std::string_view text) {
  std::string& d = part(entries, name).data;
  const std::size_t at = d.rfind(before);
  ASSERT_NE(at, std::string::npos) << name << " has no " << before;
  d.insert(at, text);
}
void add_part(std::vector<testpkg::Entry>& entries, const std::string& name, const std::string& content_type,
              std::string data) {
  splice(entries, "[Content_Types].xml", "</Types>",
         "<Override PartName=\"/" + name + "\" ContentType=\"" + content_type + "\"/>");
  entries.push_back({name, std::move(data)});
}
void add_rel(std::vector<testpkg::Entry>& entries, std::string_view rels, std::string_view id, std::string_view type,
             std::string_view target, bool external = false) {
  splice(entries, rels, "</Relationships>",
         "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + (type.starts_with("http") ? "" : REL) +
             std::string(type) + "\" Target=\"" + std::string(target) + "\"" +
             (external ? " TargetMode=\"External\"" : "") + "/>");
}

// Title, author, company and a custom property, as Office writes them.
void add_properties(std::vector<testpkg::Entry>& entries) {
  add_part(
      entries, "docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml",
      DECL +
          "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">"
          "<dc:title>" +
          at("properties: title") + "</dc:title><dc:creator>" + at("properties: author") +
          "</dc:creator><cp:lastModifiedBy>" + at("properties: last modified by") +
          "</cp:lastModifiedBy>"
          "<dc:description>" +
          at("properties: comments") + "</dc:description></cp:coreProperties>");
  add_part(entries, "docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml",
           DECL +
               "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
               "<Company>" +
               at("properties: company") + "</Company></Properties>");
  add_part(entries, "docProps/custom.xml", "application/vnd.openxmlformats-officedocument.custom-properties+xml",
           DECL +
               "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
               "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
               "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"Client\"><vt:lpwstr>" +
               at("properties: custom") + "</vt:lpwstr></property></Properties>");
  add_rel(entries, "_rels/.rels", "rIdCore",
          "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties", "docProps/core.xml");
  add_rel(entries, "_rels/.rels", "rIdApp", "extended-properties", "docProps/app.xml");
  add_rel(entries, "_rels/.rels", "rIdCustom", "custom-properties", "docProps/custom.xml");
}

// --- pictures ---------------------------------------------------------------------------

std::string be32(std::uint32_t v) {
  std::string out;
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
  return out;
}
std::string be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// `png` with a tEXt and an iTXt chunk (the way cameras and editors store authors and
// descriptions) inserted right after its header chunk.
std::string png_with_text(const std::string& png, std::string_view place) {
  const std::size_t after_ihdr = 8 + 4 + 4 + 13 + 4;
  return png.substr(0, after_ihdr) +
         png_chunk("tEXt", "Author" + std::string(1, '\0') + at(std::string(place) + " (text chunk)")) +
         png_chunk("iTXt",
                   "Description" + std::string(5, '\0') + at(std::string(place) + " (international text chunk)")) +
         png.substr(after_ihdr);
}
// `jpg` with an EXIF block (image description and artist), an XMP packet and a comment.
std::string jpg_with_metadata(const std::string& jpg) {
  const std::string desc = at("EXIF description") + std::string(1, '\0'),
                    artist = at("EXIF artist") + std::string(1, '\0');
  // TIFF header, one directory of two ASCII entries whose texts follow it.
  const std::uint32_t data_at = 8 + 2 + 2 * 12 + 4;
  std::string tiff = "MM" + be16(42) + be32(8) + be16(2);
  tiff += be16(0x010E) + be16(2) + be32(static_cast<std::uint32_t>(desc.size())) + be32(data_at);
  tiff += be16(0x013B) + be16(2) + be32(static_cast<std::uint32_t>(artist.size())) +
          be32(data_at + static_cast<std::uint32_t>(desc.size()));
  tiff += be32(0) + desc + artist;
  const auto segment = [](unsigned char marker, const std::string& body) {
    return std::string("\xFF", 1) + static_cast<char>(marker) + be16(static_cast<std::uint16_t>(body.size() + 2)) +
           body;
  };
  const std::string exif = segment(0xE1, std::string("Exif\0\0", 6) + tiff);
  const std::string xmp = segment(
      0xE1,
      std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
          "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator><rdf:Seq><rdf:li>" +
          at("XMP creator") + "</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>");
  const std::string comment = segment(0xFE, at("JPEG comment"));
  std::size_t after = 2;  // after SOI, and after a JFIF block when there is one
  if (jpg.size() > 4 && static_cast<unsigned char>(jpg[3]) == 0xE0)
    after += 2 + ((static_cast<unsigned char>(jpg[4]) << 8) | static_cast<unsigned char>(jpg[5]));
  return jpg.substr(0, after) + exif + xmp + comment + jpg.substr(after);
}

// --- the Word document ------------------------------------------------------------------

std::string p(std::string_view text) { return "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>"; }
std::string cell_table(std::string_view cell_content) {
  return "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid>"
         "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>" +
         std::string(cell_content) + "</w:tc></w:tr></w:tbl>";
}
std::string story(std::string_view root, std::string_view content) {
  return DECL + "<w:" + std::string(root) + " xmlns:w=\"" + std::string(testpkg::W_NS) + "\">" + std::string(content) +
         "</w:" + std::string(root) + ">";
}
std::string note_story(std::string_view root, std::string_view note, std::string_view text) {
  return story(
      std::string(root) + "s",
      "<w:" + std::string(note) + " w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:" +
          std::string(note) + "><w:" + std::string(note) +
          " w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r>"
          "<w:continuationSeparator/></w:r></w:p></w:" +
          std::string(note) + "><w:" + std::string(note) + " w:id=\"1\">" + p(text) + "</w:" + std::string(note) + ">");
}

const std::string WORD_CT = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

void write_word(const fs::path& path, const std::string& picture_png) {
  const std::string textbox =
      "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:inline><wp:extent cx=\"2743200\" "
      "cy=\"457200\"/>"
      "<wp:docPr id=\"1\" name=\"Text Box 1\"/><a:graphic><a:graphicData "
      "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp><wps:cNvSpPr txBox=\"1\"/>"
      "<wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"2743200\" cy=\"457200\"/></a:xfrm><a:prstGeom "
      "prst=\"rect\">"
      "<a:avLst/></a:prstGeom></wps:spPr><wps:txbx><w:txbxContent>" +
      p(at("text box")) +
      "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:inline></w:drawing></"
      "mc:Choice>"
      "<mc:Fallback><w:pict><v:shape id=\"tb1\" style=\"width:216pt;height:36pt\"><v:textbox><w:txbxContent>" +
      p(at("text box, older copy")) +
      "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent>"
      "</w:r></w:p>";
  const std::string picture =
      "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"304800\" cy=\"304800\"/><wp:docPr id=\"2\" name=\"Picture 2\" "
      "descr=\"" +
      at("picture alt text") +
      "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
      "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"2\" name=\"photo.png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
      "<a:blip r:embed=\"rIdImg\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" "
      "y=\"0\"/>"
      "<a:ext cx=\"304800\" cy=\"304800\"/></a:xfrm><a:prstGeom "
      "prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
      "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
  const std::string body =
      "<w:p><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr><w:r><w:t>" + at("heading") +
      "</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>" +
      at("body") +
      "</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r>"
      "<w:r><w:endnoteReference w:id=\"1\"/></w:r></w:p>"
      "<w:p><w:commentRangeStart w:id=\"0\"/><w:r><w:t>本次評估</w:t></w:r><w:commentRangeEnd w:id=\"0\"/>"
      "<w:r><w:commentReference w:id=\"0\"/></w:r></w:p>"
      "<w:p><w:del w:id=\"11\" w:author=\"" +
      at("tracked change author") + "\" w:date=\"2026-01-05T09:00:00Z\"><w:r><w:delText>" + at("tracked deletion") +
      "</w:delText></w:r></w:del><w:ins w:id=\"12\" w:author=\"社工\" w:date=\"2026-01-05T09:00:00Z\">"
      "<w:r><w:t>" +
      at("tracked insertion") + "</w:t></w:r></w:ins></w:p>" +
      cell_table(p(at("table")) + cell_table(p(at("table inside a table")) + "<w:p/>") + "<w:p/>") +
      "<w:sdt><w:sdtPr><w:alias w:val=\"姓名\"/></w:sdtPr><w:sdtContent>" + p(at("content control")) +
      "</w:sdtContent></w:sdt>" + textbox + picture +
      "<w:p><w:hyperlink r:id=\"rIdLink\"><w:r><w:t>個案資料夾</w:t></w:r></w:hyperlink></w:p>"
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> DOCPROPERTY "
      "Client \\* "
      "MERGEFORMAT " +
      at("field code") + " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" +
      at("field result") +
      "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/><w:footerReference w:type=\"default\" "
      "r:id=\"rIdF\"/>"
      "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" "
      "w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";
  std::string document = testpkg::document_xml(body);
  const std::string more_ns =
      " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
      " xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\"";
  document.insert(document.find(" mc:Ignorable"), more_ns);
  std::vector<testpkg::Entry> entries = testpkg::docx_entries(
      document,
      {{"word/header1.xml", WORD_CT + "header+xml", "header", "rIdH", story("hdr", p(at("header")))},
       {"word/footer1.xml", WORD_CT + "footer+xml", "footer", "rIdF", story("ftr", p(at("footer")))},
       {"word/footnotes.xml", WORD_CT + "footnotes+xml", "footnotes", "rIdFn",
        note_story("footnote", "footnote", at("footnote"))},
       {"word/endnotes.xml", WORD_CT + "endnotes+xml", "endnotes", "rIdEn",
        note_story("endnote", "endnote", at("endnote"))},
       {"word/comments.xml", WORD_CT + "comments+xml", "comments", "rIdCm",
        story("comments", "<w:comment w:id=\"0\" w:author=\"" + at("comment author") + "\" w:initials=\"王\">" +
                              p(at("comment")) + "</w:comment>")},
       {"word/media/image1.png", "", "image", "rIdImg", png_with_text(picture_png, "picture metadata"), false}});
  add_rel(entries, "word/_rels/document.xml.rels", "rIdLink", "hyperlink",
          "https://example.org/cases/" + at("hyperlink address"), true);
  add_properties(entries);
  testpkg::write_zip(path, entries);
}

// --- the workbook -----------------------------------------------------------------------

void write_workbook(const fs::path& path) {
  testxl::Book book(
      {testxl::Sheet("名冊",
                     testxl::row(1, {testxl::inline_str("A1", "姓名"), testxl::inline_str("B1", "備註")}) +
                         testxl::row(2, {testxl::shared("A2", 0), testxl::inline_str("B2", at("cell, inline text")),
                                         testxl::formula("C2", "\"" + at("formula") + "\"", at("formula result"))})),
       testxl::Sheet("隱藏", testxl::row(1, {testxl::inline_str("A1", at("hidden sheet"))})),
       testxl::Sheet(at("sheet name"), testxl::row(1, {testxl::inline_str("A1", "無")}))});
  book.shared = {"<t>" + at("cell") + "</t>"};
  std::vector<testpkg::Entry> entries = testxl::xlsx_entries(book);
  std::string& wb = part(entries, "xl/workbook.xml").data;  // the second sheet is hidden
  wb.replace(wb.find("sheetId=\"2\""), 11, "sheetId=\"2\" state=\"hidden\"");
  splice(entries, "xl/workbook.xml", "</workbook>",
         "<definedNames><definedName name=\"Client\">\"" + at("defined name") + "\"</definedName></definedNames>");
  splice(entries, "xl/worksheets/sheet1.xml", "</worksheet>",
         "<headerFooter><oddHeader>&amp;C" + at("sheet header") + "</oddHeader><oddFooter>&amp;C" + at("sheet footer") +
             "</oddFooter></headerFooter>");
  const std::string S_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  add_part(entries, "xl/comments1.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml",
           DECL + "<comments xmlns=\"" + S_NS + "\"><authors><author>" + at("comment author") +
               "</author></authors>"
               "<commentList><comment ref=\"B2\" authorId=\"0\"><text><r><t>" +
               at("comment") + "</t></r></text></comment></commentList></comments>");
  add_rel(entries, "xl/worksheets/_rels/sheet1.xml.rels", "rIdCm", "comments", "../comments1.xml");
  add_properties(entries);
  testpkg::write_zip(path, entries);
}

// --- the presentation ---------------------------------------------------------------------

void write_presentation(const fs::path& path) {
  using namespace testpptx;
  const std::string alt_shape = "<p:sp><p:nvSpPr><p:cNvPr id=\"90\" name=\"Photo frame\" descr=\"" +
                                at("shape alt text") + "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>";
  Deck deck;
  deck.slides = {slide(title(paras({at("title")})) + text_box(paras({at("text box")})) + table({{cell(at("table"))}}) +
                       group(text_box(paras({at("grouped text box")}))) + alt_shape)};
  deck.notes = {{0, at("speaker notes")}};
  std::vector<testpkg::Entry> entries = pptx_entries(deck);
  const std::string P_NS = "http://schemas.openxmlformats.org/presentationml/2006/main";
  const std::string PCT = "application/vnd.openxmlformats-officedocument.presentationml.";
  add_part(entries, "ppt/commentAuthors.xml", PCT + "commentAuthors+xml",
           DECL + "<p:cmAuthorLst xmlns:p=\"" + P_NS + "\"><p:cmAuthor id=\"0\" name=\"" + at("comment author") +
               "\" initials=\"王\" lastIdx=\"1\" clrIdx=\"0\"/></p:cmAuthorLst>");
  add_rel(entries, "ppt/_rels/presentation.xml.rels", "rIdAuthors", "commentAuthors", "commentAuthors.xml");
  add_part(entries, "ppt/comments/comment1.xml", PCT + "comments+xml",
           DECL + "<p:cmLst xmlns:p=\"" + P_NS +
               "\"><p:cm authorId=\"0\" dt=\"2026-01-05T09:00:00.000\" idx=\"1\">"
               "<p:pos x=\"10\" y=\"10\"/><p:text>" +
               at("comment") + "</p:text></p:cm></p:cmLst>");
  add_rel(entries, "ppt/slides/_rels/slide1.xml.rels", "rIdCm", "comments", "../comments/comment1.xml");
  std::string& layout = part(entries, "ppt/slideLayouts/slideLayout1.xml").data;
  const std::string layout_box = text_box(paras({at("slide layout")}));
  std::string placed = slide(layout_box);  // gives the box its position
  const std::size_t b = placed.find("<p:sp>"), e = placed.rfind("</p:sp>") + 7;
  layout.insert(layout.find("</p:spTree>"), placed.substr(b, e - b));
  add_properties(entries);
  testpkg::write_zip(path, entries);
}

// --- PDF -------------------------------------------------------------------------------

// Every string object of a PDF, also those in compressed streams, decoded (UTF-16 when
// marked so), one per line: document information, bookmarks, annotations, form fields.
std::string pdf_strings(const std::string& pdf) {
  std::vector<std::string> blobs{pdf};
  for (std::size_t at = pdf.find("stream"); at != std::string::npos; at = pdf.find("stream", at + 6)) {
    std::size_t from = at + 6;
    if (pdf.compare(from, 2, "\r\n") == 0)
      from += 2;
    else if (from < pdf.size() && pdf[from] == '\n')
      from += 1;
    else
      continue;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) continue;
    std::string out(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + from));
    z.avail_in = static_cast<uInt>(pdf.size() - from);
    int rc = Z_OK;
    while (rc == Z_OK && out.size() < (64u << 20)) {
      if (z.total_out == out.size()) out.resize(out.size() * 2);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
      z.avail_out = static_cast<uInt>(out.size() - z.total_out);
      rc = inflate(&z, Z_NO_FLUSH);
    }
    out.resize(z.total_out);
    inflateEnd(&z);
    if (!out.empty()) blobs.push_back(std::move(out));
  }
  const auto decode = [](const std::string& b) {
    if (b.size() < 2 || static_cast<unsigned char>(b[0]) != 0xFE || static_cast<unsigned char>(b[1]) != 0xFF) return b;
    std::u32string u;
    for (std::size_t i = 2; i + 1 < b.size(); i += 2) {
      char32_t c = (static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]);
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
  blobs[0] = skeleton;
  std::string strings;
  for (const std::string& d : blobs) {
    if (&d != &blobs[0]) strings += d + "\n";
    for (std::size_t i = 0; i < d.size(); ++i) {
      std::string b;
      std::size_t j = i + 1;
      if (d[i] == '(') {
        int depth = 1;
        for (; j < d.size() && j - i < 65536; ++j) {
          char c = d[j];
          if (c == '\\' && j + 1 < d.size()) {
            const char e = d[++j];
            if (e >= '0' && e <= '7') {
              int v = e - '0';
              for (int k = 0; k < 2 && j + 1 < d.size() && d[j + 1] >= '0' && d[j + 1] <= '7'; ++k)
                v = v * 8 + (d[++j] - '0');
              c = static_cast<char>(v);
            } else if (e == '\n' || e == '\r') {
              continue;
            } else {
              c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
            }
          } else if (c == '(') {
            ++depth;
          } else if (c == ')' && --depth == 0) {
            break;
          }
          b.push_back(c);
        }
        if (depth != 0) continue;  // no string after all (binary data)
      } else if (d[i] == '<' && j < d.size() && d[j] != '<') {
        std::string hex;
        for (; j < d.size() && d[j] != '>' && j - i < 65536; ++j)
          if (std::isxdigit(static_cast<unsigned char>(d[j])))
            hex.push_back(d[j]);
          else if (!std::isspace(static_cast<unsigned char>(d[j])))
            break;
        if (j >= d.size() || d[j] != '>') continue;
        if (hex.size() % 2) hex.push_back('0');
        for (std::size_t k = 0; k < hex.size(); k += 2)
          b.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
      } else {
        if (d[i] == '<') ++i;  // a dictionary's "<<"
        continue;
      }
      strings += decode(b) + "\n";
      i = j;
    }
  }
  return strings;
}

std::optional<std::string> command_output(const std::vector<std::string>& argv) {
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
  const auto add = [&](const std::optional<std::string>& text, const std::string& label) {
    if (!text) return;
    std::set<std::string> places;
    collect(*text, label, places);
    for (const std::string& place : places) found.insert(label + ": " + place);
  };
  add(command_output({"pdftotext", "-enc", "UTF-8", S(pdf), "-"}), "page text");
  add(command_output({"pdfinfo", "-enc", "UTF-8", S(pdf)}), "document information");
  add(command_output({"pdfinfo", "-meta", S(pdf)}), "XMP metadata");
  if (const auto xml = command_output({"pdftohtml", "-xml", "-i", "-q", "-stdout", S(pdf)})) {
    const std::size_t b = xml->find("<outline"), e = xml->rfind("</outline>");
    add(b != std::string::npos && e != std::string::npos ? xml->substr(b, e - b) : std::string(), "bookmarks");
  }
  add(pdf_strings(read_bytes(pdf)), "stored text (annotations, properties, bookmarks)");
  return found;
}

// --- running it all ----------------------------------------------------------------------

enum class Reader { package, bytes, pdf, none };

std::set<std::string> leaks(Reader reader, const fs::path& file) {
  std::set<std::string> places;
  switch (reader) {
    case Reader::package:
      return package_leaks(file);
    case Reader::pdf:
      return pdf_leaks(file);
    case Reader::bytes:
      collect(read_bytes(file), S(file.filename()), places);
      break;
    case Reader::none:
      break;
  }
  return places;
}

struct Audit {
  fs::path dir;
  bool have_soffice = false;
  std::string report;
  std::map<std::string, fs::path> inputs, outputs;  // kind ("word", "doc", ...) -> file
};

Audit* audit = nullptr;

// The files of kind `kind` ("word" for "王小明-audit-word.docx") in `folder`.
std::map<std::string, fs::path> by_kind(const fs::path& folder) {
  std::map<std::string, fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = S(e.path().filename());
    const std::size_t k = name.find("-audit-"), dot = name.rfind('.');
    if (k != std::string::npos && dot > k) files[name.substr(k + 7, dot - k - 7)] = e.path();
  }
  return files;
}

void run_audit(Audit& a) {
  a.dir = fs::temp_directory_path() / ("deid-leak-audit-" + std::to_string(::getpid()));
  fs::remove_all(a.dir);
  for (const char* sub : {"in", "out", "lo"}) fs::create_directories(a.dir / sub);
  const fs::path in = a.dir / "in";
  const std::string picture = read_bytes(fs::path(HOSTILE_FIXTURES) / "note.png");

  const fs::path word = in / U8(NAME + "-audit-word.docx");
  write_word(word, picture);
  write_workbook(in / U8(NAME + "-audit-sheet.xlsx"));
  write_presentation(in / U8(NAME + "-audit-slides.pptx"));
  write_bytes(in / U8(NAME + "-audit-picture.png"), png_with_text(picture, "picture metadata"));
  write_bytes(in / U8(NAME + "-audit-photo.jpg"),
              jpg_with_metadata(read_bytes(fs::path(HOSTILE_FIXTURES) / "note.jpg")));
  write_bytes(in / U8(NAME + "-audit-note.txt"), at("body") + "\n");

  // The Word document as older and other formats, and as a PDF with its comments and
  // headings, made by LibreOffice the way users make them.
  a.have_soffice = deid::which("soffice", deid::current_env()).has_value();
  if (a.have_soffice) {
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"doc", "doc"},
        {"odt", "odt"},
        {"pdf", R"(pdf:writer_pdf_Export:{"ExportNotes":{"type":"boolean","value":"true"},)"
                R"("ExportBookmarks":{"type":"boolean","value":"true"}})"}};
    for (const auto& [ext, filter] : kinds) {
      const fs::path made = a.dir / "lo" / ext;
      fs::create_directories(made);
      const deid::ChildResult r =
          deid::run_child({"soffice", "-env:UserInstallation=file://" + S(a.dir / "lo" / "profile"), "--headless",
                           "--convert-to", filter, "--outdir", S(made), S(word)},
                          deid::current_env(), std::chrono::minutes(3));
      const fs::path result = made / U8(NAME + "-audit-word." + ext);
      if (r.exit_code != 0 || !fs::exists(result)) {
        ADD_FAILURE() << "LibreOffice could not make the ." << ext << ":\n" << r.err;
        continue;
      }
      fs::rename(result, in / U8(NAME + "-audit-" + ext + "." + ext));
    }
  }
  a.inputs = by_kind(in);

  write_bytes(a.dir / "terms.txt", NAME + "\n");
  std::vector<std::string> argv = {DEID_EXE, "--cli"};
  for (const auto& [kind, file] : a.inputs) argv.push_back(S(file));
  deid::Environment env = deid::current_env();
  env["DEID_OUT"] = S(a.dir / "out");
  env["DEID_TERMS"] = S(a.dir / "terms.txt");
  const deid::ChildResult r = deid::run_child(argv, env, std::chrono::minutes(10));
  a.report = r.out + r.err;
  EXPECT_EQ(r.exit_code, 0) << a.report;
  a.outputs = by_kind(a.dir / "out");
}

class LeakAudit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    audit = new Audit;
    run_audit(*audit);
  }
  static void TearDownTestSuite() {
    if (!::testing::UnitTest::GetInstance()->failed_test_count()) fs::remove_all(audit->dir);
    delete audit;
    audit = nullptr;
  }
};

struct Format {
  const char* kind;  // the input's name ends in "-audit-<kind>.<extension>"
  const char* what;
  Reader reader;
  Reader input_reader;  // how the input is read to check that the name was planted
  bool needs_soffice;
  std::set<std::string> leaks;  // the places README lists for this format
};
void PrintTo(const Format& f, std::ostream* os) { *os << f.what; }

class EveryFormat : public LeakAudit, public ::testing::WithParamInterface<Format> {};

}  // namespace

TEST_P(EveryFormat, StillHoldsTheNameOnlyWhereReadmeSaysSo) {
  const Format& f = GetParam();
  if (f.needs_soffice && !audit->have_soffice) GTEST_SKIP() << "LibreOffice is not installed";
  ASSERT_TRUE(audit->inputs.contains(f.kind)) << f.what << " was not made";
  const auto out = audit->outputs.find(f.kind);
  ASSERT_NE(out, audit->outputs.end()) << "no output for " << f.what << "; the run said:\n" << audit->report;
  EXPECT_EQ(S(out->second.filename()).find(NAME), std::string::npos) << "the file name " << S(out->second.filename());

  const std::set<std::string> found = leaks(f.reader, out->second);
  std::cout << f.what << " — the masked copy still holds the name in:\n";
  for (const std::string& place : found) std::cout << "    " << place << "\n";
  if (found.empty()) std::cout << "    (nowhere)\n";
  EXPECT_EQ(found, f.leaks) << f.what;

  // The name really stood in each of those places, and in more places than it stands now.
  if (f.input_reader != Reader::none) {
    const std::set<std::string> planted = leaks(f.input_reader, audit->inputs.at(f.kind));
    std::cout << "    (the input held it in " << planted.size() << " places)\n";
    for (const std::string& place : planted) std::cout << "      " << place << "\n";
    for (const std::string& place : f.leaks) EXPECT_TRUE(planted.contains(place)) << place << " was not planted";
    EXPECT_GT(planted.size(), found.size()) << f.what << ": nothing was masked";
  }
}

// What a masked copy still holds, by format; README's "What is not masked" says the same.
const std::set<std::string> PROPERTIES = {"properties: author", "properties: comments", "properties: company",
                                          "properties: custom", "properties: title",    "properties: last modified by"};
std::set<std::string> with_properties(std::set<std::string> places) {
  places.insert(PROPERTIES.begin(), PROPERTIES.end());
  return places;
}
const std::set<std::string> WORD_CONVERTED =
    with_properties({"comment", "comment author", "endnote", "footer", "footnote", "header", "hyperlink address",
                     "picture metadata (international text chunk)", "picture metadata (text chunk)",
                     "table inside a table", "text box", "tracked change author"});
std::set<std::string> plus(std::set<std::string> places, std::initializer_list<std::string> more) {
  places.insert(more.begin(), more.end());
  return places;
}

INSTANTIATE_TEST_SUITE_P(
    LeakAudit, EveryFormat,
    ::testing::Values(
        Format{"note", "Plain text (.txt)", Reader::bytes, Reader::bytes, false, {}},
        Format{"word", "Word document (.docx)", Reader::package, Reader::package, false,
               plus(WORD_CONVERTED, {"content control", "field code", "picture alt text", "text box, older copy"})},
        Format{"sheet", "Workbook (.xlsx)", Reader::package, Reader::package, false,
               with_properties({"comment", "comment author", "defined name", "sheet footer", "sheet header",
                                "sheet name"})},
        Format{"slides", "Presentation (.pptx)", Reader::package, Reader::package, false,
               with_properties({"comment", "comment author", "grouped text box", "shape alt text", "slide layout",
                                "speaker notes"})},
        Format{"doc", "Word 97 document (.doc) converted by LibreOffice", Reader::package, Reader::none, true,
               WORD_CONVERTED},
        Format{"odt", "OpenDocument text (.odt) converted by LibreOffice", Reader::package, Reader::package, true,
               plus(WORD_CONVERTED, {"picture alt text"})},
        Format{"pdf", "PDF made from the Word document by LibreOffice", Reader::pdf, Reader::pdf, true, {}},
        Format{"picture", "PNG picture", Reader::bytes, Reader::bytes, false, {}},
        Format{"photo", "JPEG photo", Reader::bytes, Reader::bytes, false, {}}),
    [](const auto& info) { return std::string(info.param.kind); });
