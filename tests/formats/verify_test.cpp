// Every output is read back before it is placed. These documents hold an item in a place
// that no format handler reads (a part nothing refers to, a picture's metadata, a package
// inside the package, bytes of an object): the masked copy must never be placed, and the
// message names the place and the category, never the item.
#include <gtest/gtest.h>
#include <zlib.h>

#include "base/text.h"
#include "core/plan.h"
#include "core/survivors.h"
#include "formats/format_table.h"
#include "formats/package.h"
#include "formats/verify.h"
#include "formats_fixture.h"
#include "ooxml_builder.h"
#include "tests/support/errors.h"
#include "tests/support/pdf.h"

namespace {

using testfiles::message_of;
using testpkg::Entry;

// It holds a name that the fixture's terms mask and an ID number; the tests expect neither string
// ever to appear in an error message.
const std::string BODY = "<w:p><w:r><w:t>個案陳美玲，身分證 A123456789。</w:t></w:r></w:p>";

// Four bytes, most significant first, as PNG lengths and CRCs are stored: 13 gives 00 00 00 0D.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// tiny_png with one more chunk after its header.
std::string png_with(const std::string& type, const std::string& data) {
  const std::string png = testpkg::tiny_png();
  const std::string body = type + data;
  // A PNG chunk is the length of its data only, then its type and data, then a CRC-32 computed
  // over the type and data together.
  const std::string chunk = be32(static_cast<std::uint32_t>(data.size())) + body +
                            be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  // Cutting at 33 places the new chunk after the 8-byte signature and the 25-byte IHDR chunk (4
  // length + 4 type + 13 data + 4 CRC), which PNG requires to come first.
  return png.substr(0, 33) + chunk + png.substr(33);
}

// Produces a zlib stream, the form in which a zTXt chunk stores its text. The buffer starts at
// compressBound and is cut down to the size that compress writes back into n.
std::string deflated(const std::string& s) {
  uLongf n = compressBound(s.size());
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), s.size());
  out.resize(n);
  return out;
}

// Each code point becomes two bytes, low byte first: 陳 (U+9673) gives 0x73 0x96.
std::string utf16le(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out;
}

// The comment goes into one sub-block of a comment extension, and that sub-block's length is a
// single byte, so the comment must stay under 256 bytes. The zero byte ends the block and 0x3B
// ends the file.
std::string gif_with_comment(const std::string& comment) {
  std::string g = std::string("GIF89a") + std::string("\x01\x00\x01\x00\x00\x00\x00", 7);
  g += "\x21\xFE" + std::string(1, static_cast<char>(comment.size())) + comment + std::string(1, '\0');
  return g + "\x3B";
}

std::string tiff_with_artist(const std::string& artist) {
  std::string t = std::string("II*\0\x08\0\0\0", 8);
  t += std::string("\x01\0", 2);                                      // one entry
  t += std::string("\x3B\x01\x02\0", 4);                              // Artist, ASCII
  const std::uint32_t n = static_cast<std::uint32_t>(artist.size() + 1);
  // The count covers the ASCII value together with its trailing zero, stored little-endian in four
  // bytes.
  t += {static_cast<char>(n), static_cast<char>(n >> 8), 0, 0};
  // 26 = 8 header bytes + 2 for the entry count + 12 for the one entry + 4 for the next-IFD
  // offset, so the value starts right after the IFD.
  t += std::string("\x1A\0\0\0", 4);                                  // at 26
  t += std::string(4, '\0');                                         // no next IFD
  return t + artist + std::string(1, '\0');
}

class VerifyTest : public FormatsTest {
 protected:
  // This is the single configured term, passed to mask_docx by every test of this fixture.
  deid::Terms terms = pairs({{U"陳美玲", U"［姓名］"}});

  // Builds in/case.docx from BODY plus the extra parts, masks it, and returns the thrown message,
  // or "(no error)" when the tests expect success.
  std::string mask_with(const std::vector<testpkg::Part>& parts) {
    const fs::path src = in / "case.docx";
    std::vector<Entry> entries = testpkg::docx_entries(testpkg::document_xml(BODY));
    for (const testpkg::Part& p : parts) entries.push_back({p.name, p.data});
    testpkg::write_zip(src, entries);
    return message_of([&] { deid::mask_docx(src, "case.docx", terms, run); });
  }
};

TEST_F(VerifyTest, AnItemInAPlaceNoHandlerReadsFailsTheFileAndNothingIsWritten) {
  // The name sits in UTF-16LE between arbitrary binary bytes, so only a search of the object's raw
  // bytes can find it.
  const std::string binary = std::string("\xD0\xCF\x11\xE0\xFF\x00", 6) + utf16le(U"聯絡人陳美玲") + std::string("\xFF\xFE", 2);
  struct Case {
    std::string name, data, where, category;
  };
  // The cases are the name in a binary object, the ID spelled with spaces in a text part, and the
  // name appearing only in a part's file name, where the message must say "a part's name" rather
  // than quote it.
  const Case cases[] = {
      {"word/oleObject9.bin", binary, "word/oleObject9.bin", "姓名"},
      {"word/notes.txt", "聯絡 A 123 456 789", "word/notes.txt", "身分證"},
      {"word/陳美玲.xml", "<x/>", "某個部分的名稱", "姓名"},
  };
  for (const Case& c : cases) {
    const std::string message = mask_with({{c.name, "", "", "", c.data}});
    // The message must name the failed check, the place and the category (未遮蔽的 plus 姓名 or 身分證),
    // and it must quote neither item.
    EXPECT_NE(message.find("輸出檢查未通過"), std::string::npos) << c.name << ": " << message;
    EXPECT_NE(message.find(c.where), std::string::npos) << c.name << ": " << message;
    EXPECT_NE(message.find("未遮蔽的" + c.category), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(message.find("陳美玲"), std::string::npos) << message;
    EXPECT_EQ(message.find("A123456789"), std::string::npos) << message;
    EXPECT_TRUE(outdir_entries().empty()) << c.name;  // not even a temporary file
  }
}

// A birth date is checked for in every spelling: written in another form in a place no
// handler reads, it fails the file; in the document's text it is masked in each form.
TEST_F(VerifyTest, ABirthDateSurvivesInNoSpelling) {
  const fs::path src = in / "born.docx";
  const std::string body = "<w:p><w:r><w:t>個案陳美玲，生日：85年3月2日。</w:t></w:r></w:p>"
                           "<w:p><w:r><w:t>附件：1996/03/02、民國八十五年三月二日，就診 2023/04/05。</w:t></w:r></w:p>";
  struct Case {
    std::string part;  // an unread part, or nothing
    bool fails;
  };
  // ROC year 85 is 85 + 1911 = 1996, so 1996-3-2 and 85.03.02 spell the body's birth date
  // differently and must fail. 85.03.05 is a different date and passes, as does the case with no
  // extra part.
  for (const Case& c : {Case{"", false}, Case{"出生 1996-3-2", true}, Case{"生於85.03.02", true}, Case{"就診 85.03.05", false}}) {
    // The output folder is emptied for each case so that outdir_entries sees only that case's
    // file.
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<Entry> entries = testpkg::docx_entries(testpkg::document_xml(body));
    if (!c.part.empty()) entries.push_back({"word/notes.txt", c.part});
    testpkg::write_zip(src, entries);
    const std::string message = message_of([&] { deid::mask_docx(src, "born.docx", terms, run); });
    if (c.fails) {
      EXPECT_NE(message.find("word/notes.txt 中仍有未遮蔽的出生日期"), std::string::npos) << c.part << ": " << message;
      EXPECT_TRUE(outdir_entries().empty()) << c.part;
      continue;
    }
    ASSERT_EQ(message, "(no error)") << c.part;
    ASSERT_EQ(outdir_entries().size(), 1u);
    const std::string xml = testpkg::read_part(out / outdir_entries()[0], "word/document.xml");
    // The birth date is removed from the body in each spelling: ROC digits, Gregorian digits and
    // Chinese numerals.
    for (const char* gone : {"85年3月2日", "1996/03/02", "八十五年三月二日"}) EXPECT_EQ(xml.find(gone), std::string::npos) << gone;
    EXPECT_NE(xml.find("2023/04/05"), std::string::npos) << "another date stays";
  }
}

// Every value of an XML part the format does not know is masked on the way out; should one
// ever be missed, the check still reads it.
TEST_F(VerifyTest, ValuesOfUnknownXmlPartsAreMaskedAndCheckedWhereverTheyStand) {
  // The name appears as an attribute value, as text split over two runs, and inside an XML
  // comment.
  const std::string places[] = {
      R"(<x note="陳美玲"/>)",
      "<x><p><r><t>陳</t></r><r><t>美玲</t></r></p></x>",
      "<x><!-- 陳美玲 --></x>",
  };
  for (const std::string& xml : places) {
    fs::remove_all(out);
    fs::create_directories(out);
    EXPECT_EQ(mask_with({{"word/unread.xml", "", "", "", xml}}), "(no error)") << xml;
    const std::vector<std::string> written = outdir_entries();
    ASSERT_EQ(written.size(), 1u) << xml;
    EXPECT_EQ(testpkg::read_part(out / written[0], "word/unread.xml").find("陳美玲"), std::string::npos) << xml;

    // A second file, built with the part left unmasked, shows that verify_output itself finds the
    // name in each of these places, and not only that masking removes it.
    const fs::path made = tmp / "unmasked.docx";
    std::vector<Entry> entries = testpkg::docx_entries(testpkg::document_xml("<w:p/>"));
    entries.push_back({"word/unread.xml", xml});
    testpkg::write_zip(made, entries);
    const std::string message = message_of([&] {
      deid::verify_output(made, ".docx", {},
                          deid::SurvivorSearch(deid::detail::plan_as_given({{U"陳美玲", U"［姓名］"}}), run));
    });
    EXPECT_NE(message.find("word/unread.xml 中仍有未遮蔽的姓名"), std::string::npos) << xml << ": " << message;
  }
}

TEST_F(VerifyTest, WhatTheRunWasNotAskedToMaskPassesWherever) {
  // The name and the ID in the body are masked; what stands elsewhere is no item of the
  // plan: a name nobody asked for, and the ID number's category switched off.
  run.options.categories = {deid::Category::name};
  run.options.configured_terms_only = true;
  const std::string message = mask_with({{"word/unread.xml", "", "", "", R"(<x a="黃小華">A123456789</x>)"}});
  EXPECT_EQ(message, "(no error)");
  EXPECT_EQ(outdir_entries().size(), 1u);
}

TEST_F(VerifyTest, EntriesThatLeaveTheFolderAreDropped) {
  // Two of the names escape the folder, and the third passes through .. but stays inside it. The
  // test requires only that no written name leaves the folder and that document.xml is written
  // exactly once.
  const std::string message =
      mask_with({{"../evil.xml", "", "", "", "<x/>"}, {"/abs.xml", "", "", "", "<x/>"}, {"word/a/../b.xml", "", "", "", "<x/>"}});
  ASSERT_EQ(message, "(no error)");
  ASSERT_EQ(outdir_entries().size(), 1u);
  std::vector<std::string> names;
  for (const auto& e : testpkg::read_zip(out / outdir_entries().front())) names.push_back(e.name);
  EXPECT_EQ(std::count(names.begin(), names.end(), "word/document.xml"), 1);
  for (const std::string& n : names) EXPECT_FALSE(deid::leaves_folder(n)) << n;
}

TEST(LeavesFolder, Names) {
  // Only a whole .. component counts, so ..a and a/..b stay inside. A leading slash or backslash,
  // a drive prefix such as C:, a backslash-separated .. and a path whose .. steps outnumber the
  // folders before them (a/../../x) all leave.
  const std::pair<std::string, bool> cases[] = {
      {"word/document.xml", false}, {"..a/b", false}, {"a/..b", false},  {"../x", true},
      {"a/../../x", true},          {"/x", true},     {"\\x", true},     {"C:x", true},
      {"a\\..\\x", true},           {"..", true},
  };
  for (const auto& [name, leaves] : cases) EXPECT_EQ(deid::leaves_folder(name), leaves) << name;
}

// verify_output on hand-made files: the reader of each format, then the search.
class VerifyOutputTest : public FormatsTest {
 protected:
  // The plan has two items, the name and the ID number, each with its own placeholder, so messages
  // can name either category.
  deid::Plan plan = deid::detail::plan_as_given({{U"陳美玲", U"［姓名］"}, {U"A123456789", U"［身分證］"}});
  // Only the PDF tests pass src; their messages compare the output's page count with it.
  std::string check(const fs::path& file, std::string_view extension, const fs::path& src = {}) {
    return message_of([&] { deid::verify_output(file, extension, src, deid::SurvivorSearch(plan, run)); });
  }
  // The objects are 1 the catalog, 2 the page tree, 3 the font, 4 the content stream shared by
  // every page, and 5 onwards the n pages. The references assume pdf_of numbers the objects from 1
  // in vector order. extra is spliced into every page dictionary.
  static std::string pdf_pages(int n, const std::string& content = "", const std::string& extra = "") {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    for (int i = 0; i < n; ++i) kids += std::to_string(5 + i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    for (int i = 0; i < n; ++i)
      objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                        "/Resources << /Font << /F1 3 0 R >> >> " + extra + " >>");
    return testfiles::pdf_of(objects);
  }
};

TEST_F(VerifyOutputTest, PdfMustOpenWithItsInputsPageCount) {
  spit(in / "in.pdf", pdf_pages(3));
  spit(out / "two.pdf", pdf_pages(2));
  spit(out / "three.pdf", pdf_pages(3));
  // Cut after 40 bytes, the file can no longer be reopened as a PDF.
  spit(out / "broken.pdf", pdf_pages(3).substr(0, 40));
  EXPECT_EQ(check(out / "three.pdf", ".pdf", in / "in.pdf"), "(no error)");
  EXPECT_NE(check(out / "two.pdf", ".pdf", in / "in.pdf").find("輸出的 PDF 有 2 頁，原檔有 3 頁"), std::string::npos);
  EXPECT_NE(check(out / "broken.pdf", ".pdf", in / "in.pdf").find("無法重新開啟"), std::string::npos);
}

TEST_F(VerifyOutputTest, PdfPagesObjectsAndStreamsAreRead) {
  spit(in / "in.pdf", pdf_pages(1));
  struct Case {
    std::string pdf, where;
  };
  // Text drawn on the page is reported by page number. A string in the page dictionary, plain or
  // as UTF-16BE hex after a FEFF mark, is reported as object 5, the page. A comment in the
  // content, which is never drawn, is reported as object 4, the stream.
  const Case cases[] = {
      {pdf_pages(1, "BT /F1 12 Tf 20 100 Td (A123456789) Tj ET"), "第 1 頁的文字"},
      {pdf_pages(1, "", "/PieceInfo << /Note (A123456789) >>"), "PDF 物件 5"},
      {pdf_pages(1, "", "/PieceInfo << /Note <FEFF9673 7F8E 73B2> >>"), "PDF 物件 5"},  // UTF-16 陳美玲
      {pdf_pages(1, "% A123456789 in a comment of the content"), "PDF 物件 4"},
  };
  for (const Case& c : cases) {
    spit(out / "o.pdf", c.pdf);
    const std::string message = check(out / "o.pdf", ".pdf", in / "in.pdf");
    EXPECT_NE(message.find(c.where), std::string::npos) << c.where << ": " << message;
  }
}

// Pictures (their metadata) and packages inside a package. The handlers strip what they
// know of; the check reads them whatever a handler did.
TEST_F(VerifyOutputTest, PicturesAndPackagesInsideAPackage) {
  // These are the bytes of an xlsx whose shared strings hold the name, stored as an entry of the
  // docx, so the check must open it as a package in its own right. The message joins both levels
  // with →.
  std::string nested;
  {
    const fs::path inner = tmp / "inner.xlsx";
    testpkg::write_zip(inner, {{"xl/sharedStrings.xml", "<sst><si><t>陳美玲</t></si></sst>"}});
    nested = slurp(inner);
  }
  struct Case {
    std::string name, data, where;
  };
  // zTXt holds a keyword, a separator, compression method 0, then zlib text; tEXt holds a keyword
  // and plain text. The JPEG COM and APP1 lengths count their own two bytes: 0x0B = 2 + 9 bytes of
  // 陳美玲 in UTF-8, and 0x0E = 2 + 6 bytes of Exif\0\0 + 6 bytes of UTF-16.
  const Case cases[] = {
      {"word/media/a.png", png_with("zTXt", std::string("Author\0\0", 8) + deflated("陳美玲")), "word/media/a.png的圖片中繼資料"},
      {"word/media/b.png", png_with("tEXt", std::string("Comment\0", 8) + "A123456789"), "word/media/b.png的圖片中繼資料"},
      {"word/media/c.jpg", std::string("\xFF\xD8\xFF\xFE\x00\x0B", 6) + "陳美玲" + "\xFF\xD9", "word/media/c.jpg的圖片中繼資料"},
      {"word/media/d.gif", gif_with_comment("陳美玲"), "word/media/d.gif的圖片中繼資料"},
      {"word/media/e.tif", tiff_with_artist("陳美玲"), "word/media/e.tif的圖片中繼資料"},
      {"word/media/f.jpg", std::string("\xFF\xD8\xFF\xE1\x00\x0E", 6) + std::string("Exif\0\0", 6) + utf16le(U"陳美玲") + "\xFF\xD9",
       "word/media/f.jpg的圖片中繼資料"},
      {"word/embeddings/inner.xlsx", nested, "word/embeddings/inner.xlsx → xl/sharedStrings.xml"},
  };
  for (const Case& c : cases) {
    testpkg::write_zip(out / "o.docx", {{c.name, c.data}});
    const std::string message = check(out / "o.docx", ".docx");
    EXPECT_NE(message.find(c.where), std::string::npos) << c.name << ": " << message;
  }
  // Pictures whose metadata holds no item must pass, so the check does not simply fail every
  // picture it reads.
  testpkg::write_zip(out / "clean.docx", {{"word/media/a.png", testpkg::tiny_png()}, {"word/media/d.gif", gif_with_comment("ok")}});
  EXPECT_EQ(check(out / "clean.docx", ".docx"), "(no error)");
}

TEST_F(VerifyOutputTest, OtherFormats) {
  spit(out / "a.txt", "個案［姓名］");
  // A full-width space inside the name still counts as the name.
  spit(out / "b.txt", "個案陳　美玲");
  // In iTXt the five zero bytes after Author are the keyword's end, the compression flag, the
  // method, an empty language tag and an empty translated keyword; the text follows them.
  spit(out / "c.png", png_with("iTXt", std::string("Author\0\0\0\0\0", 11) + "陳美玲"));
  spit(out / "d.png", "not a picture");
  // Bytes that begin like a zip but end at once cannot be reopened, just as a .png that holds no
  // picture cannot.
  spit(out / "e.docx", "PK\x03\x04 truncated");
  EXPECT_EQ(check(out / "a.txt", ".txt"), "(no error)");
  EXPECT_NE(check(out / "b.txt", ".txt").find("文字內容中仍有未遮蔽的姓名"), std::string::npos);
  EXPECT_NE(check(out / "c.png", ".png").find("圖片中繼資料"), std::string::npos);
  EXPECT_NE(check(out / "d.png", ".png").find("無法重新開啟"), std::string::npos);
  EXPECT_NE(check(out / "e.docx", ".docx").find("無法重新開啟"), std::string::npos);
}

}  // namespace
