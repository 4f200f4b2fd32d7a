// Pictures inside Word documents, presentations and workbooks: a rendered case note
// (names, ID, phone and e-mail at known glyph boxes) is put into each kind of document,
// the document is masked, and the picture is taken out of the output and its pixels
// checked under the glyph boxes. Also: the picture's text joins the plan and the scan,
// JPEG pictures stay JPEG at their size, small pictures are not read, and a drawing that
// cannot be read fails the file.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <functional>

#include "base/error.h"
#include "core/scan.h"
#include "formats/embedded_pictures.h"
#include "formats/format_table.h"
#include "formats/image.h"
#include "formats/office.h"
#include "formats/package.h"
#include "formats_fixture.h"
#include "libreoffice.h"
#include "ocr/image.h"
#include "ooxml_builder.h"
#include "pptx/pptx_builder.h"
#include "sample_page.h"
#include "xlsx/xlsx_book.h"

namespace {

using testimg::Box;

constexpr std::string_view REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string IMAGE_REL = std::string(REL_NS) + "/image";

// ------------------------------------------------------------------ building documents

testpkg::Entry* find_entry(std::vector<testpkg::Entry>& entries, std::string_view name) {
  for (auto& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

void insert_before(std::string& s, std::string_view closing, const std::string& what) {
  const std::size_t at = s.rfind(closing);
  ASSERT_NE(at, std::string::npos) << closing;
  s.insert(at, what);
}

// Adds a relationship to the relationships part `rels` (made when missing).
void add_rel(std::vector<testpkg::Entry>& entries, const std::string& rels, const std::string& id,
             const std::string& type, const std::string& target) {
  const std::string rel = "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
  if (testpkg::Entry* e = find_entry(entries, rels)) {
    insert_before(e->data, "</Relationships>", rel);
    return;
  }
  entries.push_back({rels, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships xmlns=\"" +
                               std::string("http://schemas.openxmlformats.org/package/2006/relationships") + "\">" +
                               rel + "</Relationships>"});
}

// Adds the picture part and its extension's content type.
void add_picture_part(std::vector<testpkg::Entry>& entries, const std::string& part, const std::string& bytes,
                      const std::string& ext, const std::string& type) {
  entries.push_back({part, bytes, false});
  testpkg::Entry* types = find_entry(entries, "[Content_Types].xml");
  ASSERT_NE(types, nullptr);
  if (types->data.find("Extension=\"" + ext + "\"") == std::string::npos)
    insert_before(types->data, "</Types>", "<Default Extension=\"" + ext + "\" ContentType=\"" + type + "\"/>");
}

// A document of the given kind showing the picture `bytes` (stored as `file`, e.g.
// "image1.png") under a paragraph or cell of `text`. Returns the picture's part name.
using Builder = std::function<std::string(const fs::path&, const std::string& text, const std::string& bytes,
                                          const std::string& file)>;

std::string content_type_of(const std::string& file) {
  return file.ends_with(".png")    ? "image/png"
         : file.ends_with(".jpeg") ? "image/jpeg"
         : file.ends_with(".gif")  ? "image/gif"
                                   : "image/x-emf";
}
std::string ext_of(const std::string& file) { return file.substr(file.rfind('.') + 1); }

std::string build_docx(const fs::path& path, const std::string& text, const std::string& bytes, const std::string& file) {
  const std::string part = "word/media/" + file;
  auto entries = testpkg::docx_entries(
      testpkg::document_xml("<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p><w:p><w:r>" + testpkg::inline_picture("rIdP") +
                            "</w:r></w:p>"),
      {});
  add_rel(entries, "word/_rels/document.xml.rels", "rIdP", IMAGE_REL, "media/" + file);
  add_picture_part(entries, part, bytes, ext_of(file), content_type_of(file));
  testpkg::write_zip(path, entries);
  return part;
}

std::string build_pptx(const fs::path& path, const std::string& text, const std::string& bytes, const std::string& file) {
  const std::string part = "ppt/media/" + file;
  const std::string pic =
      "<p:pic><p:nvPicPr><p:cNvPr id=\"20\" name=\"photo\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip "
      "r:embed=\"rIdP\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"300000\" "
      "y=\"1500000\"/><a:ext cx=\"8000000\" cy=\"2000000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
      "</p:spPr></p:pic>";
  testpptx::Deck deck;
  deck.slides.push_back(testpptx::slide(testpptx::text_box(testpptx::paras({text})) + pic));
  auto entries = testpptx::pptx_entries(deck);
  add_rel(entries, "ppt/slides/_rels/slide1.xml.rels", "rIdP", IMAGE_REL, "../media/" + file);
  add_picture_part(entries, part, bytes, ext_of(file), content_type_of(file));
  testpkg::write_zip(path, entries);
  return part;
}

std::string build_xlsx(const fs::path& path, const std::string& text, const std::string& bytes, const std::string& file) {
  const std::string part = "xl/media/" + file;
  testxl::Book book({testxl::Sheet("紀錄", testxl::row(1, {testxl::inline_str("A1", text)}))});
  auto entries = testxl::xlsx_entries(book);
  testpkg::Entry* sheet = find_entry(entries, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet, nullptr);
  if (sheet == nullptr) return part;
  insert_before(sheet->data, "</worksheet>", "<drawing r:id=\"rIdD\"/>");
  add_rel(entries, "xl/worksheets/_rels/sheet1.xml.rels", "rIdD", std::string(REL_NS) + "/drawing",
          "../drawings/drawing1.xml");
  entries.push_back(
      {"xl/drawings/drawing1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><xdr:wsDr "
       "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" +
           std::string(REL_NS) +
           "\"><xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row>"
           "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"8000000\" cy=\"2000000\"/><xdr:pic><xdr:nvPicPr>"
           "<xdr:cNvPr id=\"2\" name=\"photo\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"rIdP\"/>"
           "<a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst=\"rect\"><a:avLst/>"
           "</a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>"});
  testpkg::Entry* types = find_entry(entries, "[Content_Types].xml");
  insert_before(types->data, "</Types>",
                "<Override PartName=\"/xl/drawings/drawing1.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>");
  add_rel(entries, "xl/drawings/_rels/drawing1.xml.rels", "rIdP", IMAGE_REL, "../media/" + file);
  add_picture_part(entries, part, bytes, ext_of(file), content_type_of(file));
  testpkg::write_zip(path, entries);
  return part;
}

struct Kind {
  const char* ext;
  Builder build;
  deid::MaskHandler mask;
};
void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.ext; }
const Kind KINDS[] = {{".docx", build_docx, deid::mask_docx},
                      {".pptx", build_pptx, deid::mask_pptx},
                      {".xlsx", build_xlsx, deid::mask_xlsx}};

// ------------------------------------------------------------------ checking pixels

// The items of the sample page that default options find without any term: the name
// after its form label, the ID, the phone number and the e-mail address.
const std::vector<std::u32string> CHECKED = {U"王小明", U"A123456789", U"0912-345-678", U"wang.xm@example.com"};

// Checks that the middle of every character of each item is dark (at most `dark`, so a
// re-encoded JPEG passes) and that at least 90 % of its ink is (the engine's word boxes
// are approximate and may leave a sliver at an item's outer edge).
void expect_items_dark(const testimg::Page& page, const testimg::Rgb& after, const std::vector<std::u32string>& items,
                       int dark) {
  const testimg::Rgb before = testimg::decode_rgb(page.png);
  ASSERT_EQ(after.width, before.width);
  ASSERT_EQ(after.height, before.height);
  const auto is_dark = [&](int x, int y) {
    const unsigned char* p = after.at(x, y);
    return p[0] <= dark && p[1] <= dark && p[2] <= dark;
  };
  for (const std::u32string& item : items) {
    const Box ink = page.ink_of(item);
    ASSERT_FALSE(ink.empty()) << deid::to_utf8(item);
    long long inked = 0, covered = 0;
    for (int y = ink.y0; y < ink.y1; ++y)
      for (int x = ink.x0; x < ink.x1; ++x) {
        if (before.at(x, y)[0] > 160) continue;
        ++inked;
        covered += is_dark(x, y);
      }
    EXPECT_GE(static_cast<double>(covered), 0.9 * static_cast<double>(inked)) << deid::to_utf8(item);
    for (const auto& line : page.lines) {
      const std::size_t at = line.text.find(item);
      if (at == std::u32string::npos) continue;
      for (std::size_t k = at; k < at + item.size(); ++k) {
        const Box& c = line.ink[k];
        if (c.empty() || item[k - at] == U'-' || item[k - at] == U'.') continue;
        EXPECT_TRUE(is_dark((c.x0 + c.x1) / 2, (c.y0 + c.y1) / 2)) << deid::to_utf8(item) << " character " << k - at;
      }
    }
  }
}

// The pixels of a picture in any format Leptonica reads, as RGB.
testimg::Rgb rgb_of(const std::string& bytes) {
  const deid::PixPtr rgb = deid::to_rgb(deid::decode_image(bytes).get());
  return testimg::decode_rgb(deid::encode_png(rgb.get()));
}

class EmbeddedPicturesTest : public FormatsTest {};

// Child mode: DEID_OCR and DEID_REDACT name scripts that start the real sub-commands of
// ocr_tool. The commands are fixed on first use, so they are set once for the process
// and switched on per test by setting the variables again.
const fs::path& tools_dir() {
  static const fs::path dir = [] {
    std::string t = (fs::temp_directory_path() / "deid-embedded-tools-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return fs::path(t);
  }();
  return dir;
}
class ChildTools : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const auto& [name, arg] : {std::pair{"ocr", "--ocr-plain"}, std::pair{"redact", "--redact-ocr"}}) {
      const fs::path script = tools_dir() / name;
      std::ofstream(script) << "#!/bin/sh\nexec '" << DEID_OCR_TOOL << "' " << arg << " \"$@\"\n";
      ::chmod(script.c_str(), 0755);
    }
    ::setenv("DEID_OCR", (tools_dir() / "ocr").c_str(), 1);
    ::setenv("DEID_REDACT", (tools_dir() / "redact").c_str(), 1);
    (void)deid::recognition_commands();
    ::unsetenv("DEID_OCR");
    ::unsetenv("DEID_REDACT");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(tools_dir(), ec);
  }
};
const auto* const child_tools = ::testing::AddGlobalTestEnvironment(new ChildTools);

// ------------------------------------------------------------------ tests

class InEveryKind : public EmbeddedPicturesTest, public ::testing::WithParamInterface<Kind> {};

// The name stands only in the picture, after its form label: it is found there, blacked
// out there, and masked in the document's text as well.
TEST_P(InEveryKind, ThePicturesItemsEndUnderBlack) {
  const Kind& kind = GetParam();
  const testimg::Page& page = testimg::sample_page();
  const fs::path src = in / (std::string("紀錄") + kind.ext);
  const std::string part = kind.build(src, "訪視紀錄：王小明今天到會談室。", page.png, "image1.png");
  const fs::path output = kind.mask(src, S(src.filename()), {}, run);

  const std::string picture = testpkg::read_part(output, part);
  ASSERT_EQ(picture.substr(0, 4), "\x89PNG");
  expect_items_dark(page, testimg::decode_rgb(picture), CHECKED, 0);
  // The document's own text lost the name that only the picture labelled.
  std::string all;
  for (const auto& e : testpkg::read_zip(output))
    if (e.name.ends_with(".xml")) all += e.data;
  EXPECT_EQ(count(all, "王小明"), 0u);
  EXPECT_NE(all.find("訪視紀錄"), std::string::npos);

  fs::create_directories(tmp / "lo");
  if (const auto resaved = testlo::resaved({output}, tmp / "lo", kind.ext)) {
    ASSERT_EQ(resaved->size(), 1u);
    EXPECT_FALSE(resaved->front().empty()) << "LibreOffice cannot open the masked copy";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, InEveryKind, ::testing::ValuesIn(KINDS),
                         [](const auto& info) { return std::string(info.param.ext + 1); });

// A name of the document's text is blacked out in a picture where nothing labels it.
TEST_F(EmbeddedPicturesTest, TheDocumentsNamesAreFoundInThePicture) {
  const testimg::Page page = testimg::render_page({U"家訪時陳美玲說明近況", U"下次訪視日期待定"}, 40);
  const fs::path src = in / "訪視.docx";
  const std::string part = build_docx(src, "個案姓名：陳美玲", page.png, "image1.png");
  const fs::path output = deid::mask_docx(src, "訪視.docx", {}, run);
  expect_items_dark(page, testimg::decode_rgb(testpkg::read_part(output, part)), {U"陳美玲"}, 0);
  // Only the hit is black: the line's other words stay readable.
  const testimg::Rgb after = testimg::decode_rgb(testpkg::read_part(output, part));
  const Box other = page.ink_of(U"日期");
  ASSERT_FALSE(other.empty());
  EXPECT_FALSE(after.black((other.x0 + other.x1) / 2, (other.y0 + other.y1) / 2));
}

// Recognition children give the same masked picture as recognition in this process.
TEST_F(EmbeddedPicturesTest, ChildModeGivesTheSamePicture) {
  const testimg::Page& page = testimg::sample_page();
  const fs::path src = in / "child.docx";
  const std::string part = build_docx(src, "附件", page.png, "image1.png");
  const std::string in_process = testpkg::read_part(deid::mask_docx(src, "child.docx", {}, run), part);
  ::setenv("DEID_OCR", (tools_dir() / "ocr").c_str(), 1);
  ::setenv("DEID_REDACT", (tools_dir() / "redact").c_str(), 1);
  deid::Run child_run;
  child_run.output_folder = tmp / "child-out";
  fs::create_directories(child_run.output_folder);
  std::string child;
  try {
    child = testpkg::read_part(deid::mask_docx(src, "child.docx", {}, child_run), part);
  } catch (...) {
    ::unsetenv("DEID_OCR");
    ::unsetenv("DEID_REDACT");
    throw;
  }
  ::unsetenv("DEID_OCR");
  ::unsetenv("DEID_REDACT");
  EXPECT_TRUE(testimg::decode_rgb(child).data == testimg::decode_rgb(in_process).data);
  expect_items_dark(page, testimg::decode_rgb(child), CHECKED, 0);
}

// A screenshot stored as black ink on a transparent ground whose samples are black too:
// it is read as a reader sees it (over white), and the written picture keeps its
// transparency with the hits opaque black.
TEST_F(EmbeddedPicturesTest, ATransparentPictureIsReadOverWhiteAndKeepsItsAlpha) {
  const testimg::Page& page = testimg::sample_page();
  const testimg::Rgb grey = testimg::decode_rgb(page.png);
  deid::PixPtr rgba(pixCreate(page.width, page.height, 32));
  pixSetSpp(rgba.get(), 4);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      l_uint32 v = 0;
      composeRGBAPixel(0, 0, 0, 255 - grey.at(x, y)[0], &v);
      pixSetPixel(rgba.get(), x, y, v);
    }
  const fs::path src = in / "clear.docx";
  const std::string part = build_docx(src, "附件", deid::encode_png(rgba.get()), "image1.png");
  const fs::path output = deid::mask_docx(src, "clear.docx", {}, run);

  const deid::PixPtr after = deid::decode_image(testpkg::read_part(output, part));
  ASSERT_EQ(pixGetSpp(after.get()), 4);
  const auto rgba_at = [&](int x, int y) {
    l_int32 r, g, b, a;
    l_uint32 v = 0;
    pixGetPixel(after.get(), x, y, &v);
    extractRGBAValues(v, &r, &g, &b, &a);
    return std::array<int, 4>{r, g, b, a};
  };
  EXPECT_EQ(rgba_at(2, 2)[3], 0) << "the ground stays transparent";
  for (const std::u32string& item : CHECKED)
    for (const auto& line : page.lines) {
      const std::size_t at = line.text.find(item);
      if (at == std::u32string::npos) continue;
      for (std::size_t k = at; k < at + item.size(); ++k) {
        const Box& c = line.ink[k];
        if (c.empty() || item[k - at] == U'-' || item[k - at] == U'.') continue;
        EXPECT_EQ(rgba_at((c.x0 + c.x1) / 2, (c.y0 + c.y1) / 2), (std::array<int, 4>{0, 0, 0, 255}))
            << deid::to_utf8(item) << " character " << k - at;
      }
    }
}

// A JPEG stays a JPEG of the same size; its items are dark (re-encoding blurs the black).
TEST_F(EmbeddedPicturesTest, AJpegIsWrittenBackAsJpegOfTheSameSize) {
  const testimg::Page& page = testimg::sample_page();
  const deid::PixPtr pix = deid::decode_image(page.png);
  const std::string jpeg = deid::encode_picture(pix.get(), deid::PictureFormat::jpeg);
  const fs::path src = in / "photo.pptx";
  const std::string part = build_pptx(src, "相片", jpeg, "image1.jpeg");
  const fs::path output = deid::mask_pptx(src, "photo.pptx", {}, run);
  const std::string picture = testpkg::read_part(output, part);
  ASSERT_GE(picture.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(picture[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(picture[1]), 0xD8);
  expect_items_dark(page, rgb_of(picture), CHECKED, 60);
}

// The scan reports what the picture holds; the text alone holds nothing.
TEST_F(EmbeddedPicturesTest, TheScanReportsThePicturesItems) {
  const fs::path src = in / "scan.docx";
  build_docx(src, "今天的會談紀錄", testimg::sample_page().png, "image1.png");
  const std::vector<deid::ScanItem> items = deid::scan_text(deid::docx_scan_text(src));
  std::vector<std::string> terms;
  for (const auto& item : items) terms.push_back(deid::to_utf8(item.term));
  for (const char* want : {"王小明", "A123456789", "wang.xm@example.com"})
    EXPECT_NE(std::find(terms.begin(), terms.end(), want), terms.end()) << want;
}

// A picture without a hit, and one too small to hold legible text, keep their bytes; the
// small one is not even read.
TEST_F(EmbeddedPicturesTest, PicturesWithoutHitsAndTinyOnesKeepTheirBytes) {
  const testimg::Page page = testimg::render_page({U"今天天氣很好"}, 40);
  const fs::path src = in / "plain.docx";
  auto entries = testpkg::docx_entries(testpkg::document_xml("<w:p><w:r><w:t>王小明</w:t></w:r></w:p>"), {});
  add_picture_part(entries, "word/media/image1.png", page.png, "png", "image/png");
  // An 11-pixel-high strip cut from the page's first line: too small to be read.
  BOX* cut = boxCreate(0, page.lines[0].band.y0, 200, deid::MIN_PICTURE_SIDE - 1);
  deid::PixPtr strip(pixClipRectangle(deid::decode_image(page.png).get(), cut, nullptr));
  boxDestroy(&cut);
  ASSERT_TRUE(strip);
  add_picture_part(entries, "word/media/image2.png", deid::encode_png(strip.get()), "png", "image/png");
  testpkg::write_zip(src, entries);

  deid::Package package(src);
  const deid::EmbeddedPictures pictures(package, 2);
  EXPECT_EQ(pictures.stats().recognised, 1u);

  const fs::path output = deid::mask_docx(src, "plain.docx", {}, run);
  EXPECT_EQ(testpkg::read_part(output, "word/media/image1.png"), page.png);
  EXPECT_EQ(testpkg::read_part(output, "word/media/image2.png"), deid::encode_png(strip.get()));
  EXPECT_EQ(count(testpkg::read_part(output, "word/document.xml"), "王小明"), 0u);
}

// A 1 x 1 GIF of `frames` frames.
std::string gif(int frames) {
  std::string out("GIF89a\x01\x00\x01\x00\x80\x00\x00" "\x00\x00\x00\xff\xff\xff", 19);
  for (int i = 0; i < frames; ++i)
    out += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00" "\x02\x02\x44\x01\x00", 15);
  return out + "\x3b";
}

TEST(PictureFrames, AreCountedForAnimationsAndMultiPageFormats) {
  EXPECT_EQ(deid::picture_frames(gif(1), deid::PictureFormat::gif), 1);
  EXPECT_EQ(deid::picture_frames(gif(2), deid::PictureFormat::gif), 2);
  EXPECT_EQ(deid::picture_frames("GIF89a", deid::PictureFormat::gif), 0);
  EXPECT_EQ(deid::picture_frames(gif(2), deid::PictureFormat::png), 1);
}

// A picture whose text cannot all be read fails the file (nothing is written) instead of
// being passed on as masked; its scan still reports the rest.
TEST_F(EmbeddedPicturesTest, APictureThatCannotBeReadWhollyFailsTheFileButNotItsScan) {
  struct Case {
    std::string file, bytes;
  };
  const Case cases[] = {{"image1.emf", std::string("\x01\x00\x00\x00", 4) + std::string(100, '\0')},
                        {"image1.gif", gif(2)}};
  for (const Case& c : cases) {
    const fs::path src = in / ("drawing-" + c.file + ".docx");
    build_docx(src, "身分證字號：A123456789", c.bytes, c.file);
    try {
      deid::mask_docx(src, "drawing.docx", {}, run);
      ADD_FAILURE() << c.file << ": no error";
    } catch (const deid::Error& e) {
      EXPECT_NE(std::string(e.what()).find("word/media/" + c.file), std::string::npos) << e.what();
    }
    EXPECT_TRUE(outdir_entries().empty()) << c.file;
    EXPECT_NE(deid::to_utf8(deid::docx_scan_text(src)).find("A123456789"), std::string::npos) << c.file;
  }
}

TEST(ChangedStretches, AreTheOldTextOfEachEditCutAtLineEnds) {
  struct Case {
    std::u32string text, masked;
    std::vector<std::u32string> want;
  };
  const Case cases[] = {
      {U"姓名：王小明，電話", U"姓名：［姓名］，電話", {U"王小明"}},
      {U"王小明 A123456789", U"OOO ［身分證］", {U"王小明", U"A123456789"}},
      {U"甲王小\n明乙", U"甲OOO乙", {U"王小", U"明"}},
      {U"沒有變", U"沒有變", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(deid::detail::changed_stretches(c.text, c.masked), c.want) << deid::to_utf8(c.text);
}

}  // namespace
