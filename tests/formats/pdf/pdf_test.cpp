// The PDF handler on documents made by LibreOffice (whose text objects each open with
// their own "Td", the layout that made MuPDF 1.21's redaction move text), with outputs
// read back by poppler. Most tests hand image pages to a recording stand-in for
// recognition; the tests of scanned pages use the real recognition bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

#include "base/error.h"
#include "base/folders.h"
#include "core/options.h"
#include "base/text.h"
#include "formats/format_table.h"
#include "formats/mupdf.h"
#include "formats/output.h"
#include "formats/pdf.h"
#include "formats/pdf_pages.h"
#include "poppler.h"
#include "tests/support/neighbours.h"
#include "tests/support/pdf.h"

namespace {

namespace fs = std::filesystem;
using testpdf::Page;
using testpdf::Picture;

// ---------------------------------------------------------------- test documents

const std::string NAME = "王小明";
const std::vector<std::string> PAGE1_TARGETS{"王小明", "A123456789", "0912-345-678", "(02)2345-6789",
                                             "wang.xm@example.com"};
const std::string TWENTY = "一二三四五六七八九十一二三四五六七八九十";     // 20 code points
const std::string TWENTY_ONE = "一二三四五六七八九 十一二三四五六七八九十";  // 21 with the inner blank
const std::string PLAIN = "今天天氣晴朗，適合到公園散步，也可以去圖書館看書，傍晚再回家吃飯。";

struct Docs {
  fs::path dir, notes, tight_above, tight_around, boundary, plain, pictures, scanned, encrypted, transparent;
  std::vector<testpdf::Word> scan_words;  // words of the scanned page as they were drawn
};

void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// A picture with transparency as PNG: a black disc on a transparent ground (LibreOffice
// exports it as an image with a soft mask).
void write_disc_png(const fs::path& png, int size) {
  fz_context* c = deid::mu::ctx();
  deid::mu::Pixmap pix = deid::mu::make<deid::mu::Pixmap>(
      c, "disc", [&] { return fz_new_pixmap(c, fz_device_rgb(c), size, size, nullptr, 1); });
  unsigned char* px = fz_pixmap_samples(c, pix.get());
  const int stride = fz_pixmap_stride(c, pix.get());
  const double r = size / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const bool in = (x + 0.5 - r) * (x + 0.5 - r) + (y + 0.5 - r) * (y + 0.5 - r) <= r * r;
      unsigned char* p = px + y * stride + 4 * x;
      p[0] = p[1] = p[2] = 0;
      p[3] = in ? 255 : 0;
    }
  const std::string path = png.string();
  deid::mu::guard(c, "disc", [&] { fz_save_pixmap_as_png(c, pix.get(), path.c_str()); });
}

// The test documents, made once into DEID_PDF_TEST_DOCS and shared by every test process
// (each is a separate process under CTest): built in a private folder, then renamed.
fs::path outputs_dir() { return fs::temp_directory_path() / ("deid-pdf-test-" + std::to_string(getpid())); }

void build_docs(const fs::path& dir) {
  Docs d;
  d.dir = dir;
  fs::create_directories(d.dir);
  const auto fodt = [&](const std::string& name, const std::vector<Page>& pages, double pt = 11, int line_height = 0) {
    write(d.dir / (name + ".fodt"), testpdf::fodt(pages, pt, line_height));
    return d.dir / (name + ".fodt");
  };
  // A case note: the ID and the phone number stand between other text on one line
  // (separate text objects), the e-mail address stands alone between blanks.
  const fs::path notes = fodt("notes", {
      Page{{"個案紀錄",
            "案主王小明於民國一一二年三月來訪，身分證A123456789，手機0912-345-678。",
            "聯絡電話(02)2345-6789，電子郵件 wang.xm@example.com 請於上班時間聯絡。",
            "住址：台北市中正區重慶南路一段122號。",
            "案主表示近況穩定，下次訪視日期另行通知，社工將持續追蹤。"}},
      Page{{"第二次訪視：小明的母親陪同前來，案主情緒平穩，社工持續追蹤就學狀況與家庭支持系統。"}},
  });
  // Lines set closer than the CJK font's own spacing (90%): the rectangle the search gives
  // for the name, as tall as the font's bounding box, takes in the middle of the characters
  // on the line above, and on the line below when there is one.
  const std::string above = "審查意見：資料核對完成", name_line = "案主王小明表示近況穩定", below = "社工持續追蹤就學狀況";
  const fs::path tight_above = fodt("tight_above", {Page{{above, name_line}}}, 11, 90);
  const fs::path tight_around = fodt("tight_around", {Page{{above, name_line, below}}}, 11, 90);
  const fs::path boundary = fodt("boundary", {Page{{TWENTY}}, Page{{TWENTY_ONE}}, Page{}, Page{{PLAIN}}});
  const fs::path plain = fodt("plain", {Page{{PLAIN}}, Page{}});
  const fs::path scan_src = fodt("scan_src", {Page{{"王小明 家訪紀錄", "", "今日訪視順利完成", "", "下次再約時間"}}}, 28);
  testpdf::to_pdf({notes, tight_above, tight_around, boundary, plain, scan_src}, d.dir);
  fs::create_directories(d.dir / "enc");
  write(d.dir / "enc" / "encrypted.fodt", testpdf::fodt({Page{{PLAIN}}}));
  testpdf::to_pdf({d.dir / "enc" / "encrypted.fodt"}, d.dir,
                  R"(pdf:writer_pdf_Export:{"EncryptFile":{"type":"boolean","value":"true"},)"
                  R"("DocumentOpenPassword":{"type":"string","value":"secret"}})");

  // A "scan": the page above drawn at 200 dpi and placed over a whole page.
  EXPECT_TRUE(testpdf::run("pdftoppm -r 200 -png -singlefile " + testpdf::q(d.dir / "scan_src.pdf") + " " +
                           testpdf::q(d.dir / "scan")));
  const fs::path png = d.dir / "scan.png";
  const std::string long_text = "這一頁有很長的文字層，但頁面上的圖片蓋住了大半的版面，因此要當作影像頁處理。";
  const fs::path pictures = fodt("pictures", {
      Page{{long_text}, {Picture{png, 2, 2, 17, 25}}},                                   // 0.69 of the page
      Page{{long_text}, {Picture{png, 0, 1, 21, 11.8}, Picture{png, 0, 15, 21, 11.8}}},  // 0.40 each
  });
  const fs::path scanned = fodt("scanned", {
      Page{{"案主王小明於今日來訪，談及學校適應與家庭狀況，情緒尚稱穩定。"}},
      Page{{"第二頁紀錄：家訪安排於下週三下午，由社工陪同前往訪視。"}},
      Page{{""}, {Picture{png, 0, 0, 21, 29.7}}},
  });
  // The name on a text page with a transparent picture beside it, which no redaction area
  // touches (the picture's frame is placed from the page's top-left corner).
  write_disc_png(d.dir / "disc.png", 120);
  const fs::path transparent = fodt("transparent", {
      Page{{"個案：王小明，今日來訪", "談及學校適應與家庭狀況", "情緒尚稱穩定，下次再約"},
           {Picture{d.dir / "disc.png", 8, 1.8, 2.5, 2.5}}},
  });
  testpdf::to_pdf({pictures, scanned, transparent}, d.dir);
  write(d.dir / "ready", "");
}

Docs make_docs() {
  const fs::path shared = DEID_PDF_TEST_DOCS;
  if (!fs::exists(shared / "ready")) {
    const fs::path mine = outputs_dir() / "docs";
    build_docs(mine);
    std::error_code ec;
    fs::create_directories(shared.parent_path(), ec);
    fs::rename(mine, shared, ec);  // another process may have been first: then use its documents
  }
  Docs d;
  d.dir = shared;
  d.notes = d.dir / "notes.pdf";
  d.tight_above = d.dir / "tight_above.pdf";
  d.tight_around = d.dir / "tight_around.pdf";
  d.boundary = d.dir / "boundary.pdf";
  d.plain = d.dir / "plain.pdf";
  d.pictures = d.dir / "pictures.pdf";
  d.scanned = d.dir / "scanned.pdf";
  d.encrypted = d.dir / "enc" / "encrypted.pdf";
  d.transparent = d.dir / "transparent.pdf";
  d.scan_words = testpdf::words(d.dir / "scan_src.pdf").at(0).words;
  return d;
}

const Docs& docs() {
  static const Docs d = make_docs();
  return d;
}

// Removes the test documents and outputs when the tests are done.
class CleanUp : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(outputs_dir(), ec);
  }
};
const auto* const clean_up = ::testing::AddGlobalTestEnvironment(new CleanUp);

// Recognition that reads nothing and notes what it was asked, by render file name.
struct Recorder {
  std::mutex m;
  std::vector<std::string> ocr_calls;
  std::vector<std::pair<std::string, std::set<std::u32string>>> redact_calls;
  deid::PageRecognition recognition() {
    return {[this](const fs::path& png) {
              std::lock_guard l(m);
              ocr_calls.push_back(png.filename().string());
              return std::u32string();
            },
            [this](const fs::path& png, const std::set<std::u32string>& t, const deid::FormLabels&) {
              std::lock_guard l(m);
              redact_calls.emplace_back(png.filename().string(), t);
              return false;
            }};
  }
};

class PdfTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testpdf::run("command -v soffice pdftotext pdftoppm pdfimages pdfinfo >/dev/null").has_value()) docs();
  }
  void SetUp() override {
    if (!testpdf::run("command -v soffice pdftotext pdftoppm pdfimages pdfinfo >/dev/null"))
      GTEST_SKIP() << "LibreOffice or poppler-utils missing";
    out_ = outputs_dir() / ("out-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(out_);
    fs::create_directories(out_);
    run.output_folder = out_;
  }

  static deid::Terms name_config() { return {{deid::from_utf8(NAME), U"［姓名］"}}; }
  fs::path out_;
  deid::Run run;
};

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string without(std::string s, const std::vector<std::string>& parts) {
  for (const std::string& p : parts)
    for (std::size_t at; (at = s.find(p)) != std::string::npos;) s.erase(at, p.size());
  return s;
}

// Every word of `in` is in `out` at the same place, with the target text taken out: a
// word without targets keeps its box; the pieces of a word with targets, read left to
// right along the same line inside the word's box, give the word without its targets.
void expect_unmasked_text_in_place(const fs::path& in, const fs::path& out, const std::vector<std::string>& targets) {
  const auto before = testpdf::words(in), after = testpdf::words(out);
  ASSERT_EQ(before.size(), after.size());
  constexpr double EPS = 0.05;
  for (std::size_t p = 0; p < before.size(); ++p) {
    for (const testpdf::Word& w : before[p].words) {
      std::vector<testpdf::Word> pieces;
      for (const testpdf::Word& o : after[p].words)
        if (std::abs(o.y0 - w.y0) < EPS && o.x0 > w.x0 - EPS && o.x1 < w.x1 + EPS) pieces.push_back(o);
      std::sort(pieces.begin(), pieces.end(), [](auto& a, auto& b) { return a.x0 < b.x0; });
      std::string joined;
      for (const auto& o : pieces) joined += o.text;
      const std::string expected = without(w.text, targets);
      EXPECT_EQ(joined, expected) << "page " << p + 1 << ": the word " << w.text << " at (" << w.x0 << ", " << w.y0 << ")";
      if (expected == w.text && pieces.size() == 1) {
        EXPECT_NEAR(pieces[0].x0, w.x0, EPS) << w.text;
      }
    }
    // Nothing turned up elsewhere (text that moved lands outside every word's box).
    std::size_t placed = 0;
    for (const testpdf::Word& o : after[p].words)
      placed += std::any_of(before[p].words.begin(), before[p].words.end(), [&](const testpdf::Word& w) {
        return std::abs(o.y0 - w.y0) < EPS && o.x0 > w.x0 - EPS && o.x1 < w.x1 + EPS;
      });
    EXPECT_EQ(placed, after[p].words.size()) << "page " << p + 1 << " holds text that moved";
  }
}

// ---------------------------------------------------------------- text pages

TEST_F(PdfTest, TextPagesLoseEveryTargetAndKeepAllOtherTextInPlace) {
  Recorder rec;
  const fs::path out = deid::mask_pdf_with(docs().notes, "notes.pdf", name_config(), run, rec.recognition(), 2);
  EXPECT_EQ(out, out_ / "notes.pdf");
  ASSERT_EQ(testpdf::page_count(out), 2);
  const std::string all = testpdf::text(out);
  for (const std::string& t : PAGE1_TARGETS) EXPECT_FALSE(contains(all, t)) << t;
  // The given name, found through the full name on page 1, is redacted on page 2.
  EXPECT_FALSE(contains(testpdf::text(out, 2), "小明"));
  EXPECT_TRUE(contains(testpdf::text(out, 2), "的母親陪同前來"));
  expect_unmasked_text_in_place(docs().notes, out, {"王小明", "小明", "A123456789", "0912-345-678", "(02)2345-6789",
                                                    "wang.xm@example.com",
                                                    // the address, found by detection, in poppler's words
                                                    "台北市中正區重慶南路一段", "122", "號"});
  EXPECT_TRUE(testpdf::image_pages(out).empty()) << "text pages stay text pages";
  EXPECT_TRUE(rec.ocr_calls.empty());
}

TEST_F(PdfTest, RedactionAreasArePaintedBlack) {
  Recorder rec;
  const fs::path out = deid::mask_pdf_with(docs().notes, "notes.pdf", name_config(), run, rec.recognition(), 1);
  const auto in_words = testpdf::words(docs().notes).at(0).words;
  const auto mail = std::find_if(in_words.begin(), in_words.end(), [](auto& w) { return w.text == "wang.xm@example.com"; });
  ASSERT_NE(mail, in_words.end());
  const testpdf::Grey before = testpdf::render(docs().notes, 1, 72), after = testpdf::render(out, 1, 72);
  // Glyphs leave most of a word's box white; a redaction area fills it.
  EXPECT_LT(before.dark_share(mail->x0, mail->y0, mail->x1, mail->y1, 72), 0.5);
  EXPECT_GT(after.dark_share(mail->x0 + 1, mail->y0 + 1, mail->x1 - 1, mail->y1 - 1, 72), 0.75);
}

// MuPDF's pixel redaction keeps an image that no redaction area touches, but loses a
// reference to it; the sanitizer build's tests run with a suppression for that leak
// (formats/mupdf_lsan.supp), which this document exercises.
TEST_F(PdfTest, PictureWithTransparencyBesideANameKeepsItsPixelsAndSoftMask) {
  Recorder rec;
  const fs::path in = docs().transparent;
  const fs::path out = deid::mask_pdf_with(in, "transparent.pdf", name_config(), run, rec.recognition(), 1);
  ASSERT_EQ(testpdf::page_count(out), 1);
  EXPECT_FALSE(contains(testpdf::text(out), NAME));
  expect_unmasked_text_in_place(in, out, {NAME, "小明"});
  // The picture and its soft mask, as in the input; a page written as its render would
  // hold one picture without a mask.
  ASSERT_EQ(testpdf::image_pages(in), (std::vector<int>{1, 1}));
  EXPECT_EQ(testpdf::image_pages(out), testpdf::image_pages(in));
  // The disc is as dark as before and the transparent corners of its square stay white
  // (8 cm from the left, 1.8 cm from the top, 2.5 cm square).
  const double cm = 72 / 2.54, x0 = 8 * cm, y0 = 1.8 * cm, x1 = x0 + 2.5 * cm, y1 = y0 + 2.5 * cm;
  const testpdf::Grey before = testpdf::render(in, 1, 144), after = testpdf::render(out, 1, 144);
  const double disc = before.dark_share(x0, y0, x1, y1, 144);
  EXPECT_NEAR(disc, 0.785, 0.05) << "pi/4 of the square";
  EXPECT_NEAR(after.dark_share(x0, y0, x1, y1, 144), disc, 0.01);
  const double corner = 0.3 * cm;  // a square off the disc
  const std::pair<double, double> corners[] = {{x0, y0}, {x1 - corner, y0}, {x0, y1 - corner}, {x1 - corner, y1 - corner}};
  for (const auto& [cx, cy] : corners)
    EXPECT_EQ(after.dark_share(cx, cy, cx + corner, cy + corner, 144), 0) << "the corner at " << cx << ", " << cy;
  // The page stays a text page: its render is never read (the picture on it is).
  EXPECT_EQ(std::count(rec.ocr_calls.begin(), rec.ocr_calls.end(), "p0.png"), 0) << "the page stays a text page";
}

TEST_F(PdfTest, NameOnTightlySetLinesLeavesTheLinesBesideItAsTheyWere) {
  struct Case {
    fs::path doc;
    bool text_page;
  };
  const std::vector<Case> cases{
      // A band of the name's rectangle below the line above touches no other character:
      // the name alone is cut out of the text.
      {docs().tight_above, true},
      // The boxes of the lines above and below overlap across the whole name: nothing can
      // be cut out without taking their characters, so the page is written as its render.
      {docs().tight_around, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc.filename().string());
    Recorder rec;
    const fs::path out = deid::mask_pdf_with(c.doc, c.doc.filename().string(), name_config(), run, rec.recognition(), 1);
    EXPECT_FALSE(contains(testpdf::text(out), "小明"));
    if (c.text_page) {
      EXPECT_TRUE(testpdf::image_pages(out).empty()) << "the page stays a text page";
      expect_unmasked_text_in_place(c.doc, out, {NAME, "小明"});
    } else {
      EXPECT_EQ(testpdf::image_pages(out), std::vector<int>{1});
    }

    // The black box covers the name and nothing of the lines beside it: over the name's
    // columns they are as dark as in the input.
    const auto words = testpdf::words(c.doc).at(0).words;
    ASSERT_GE(words.size(), 2u);
    const testpdf::Word& line = words[1];
    const double em = (line.x1 - line.x0) / 11;  // eleven full-width characters, the name from the third
    const double x0 = line.x0 + 2 * em, x1 = line.x0 + 5 * em;
    const testpdf::Grey before = testpdf::render(c.doc, 1, 144), after = testpdf::render(out, 1, 144);
    const testpdf::Grey colour = testpdf::render(out, 1, 144, false);
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i == 1) continue;
      const testpdf::Word& w = words[i];
      const double ink = before.dark_share(x0, w.y0, x1, w.y1, 144);
      EXPECT_GT(ink, 0.05) << w.text;
      EXPECT_NEAR(after.dark_share(x0, w.y0, x1, w.y1, 144), ink, 0.03) << w.text;
    }
    // Black in every channel (not blue), also on a page written as its render.
    EXPECT_GT(colour.dark_share(x0 + 1, line.y0 + 3, x1 - 1, line.y1 - 4, 144), 0.9) << "the name is blacked out";
  }
}

TEST_F(PdfTest, AbsoluteTextStartsRewriteOnlyTheOpeningPositionOfTextObjects) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases{
      {"BT\n56.8 773.589 Td /F1 10 Tf<0102>Tj\nET", "BT\n1 0 0 1 56.8 773.589 Tm /F1 10 Tf<0102>Tj\nET"},
      {"BT /F1 10 Tf 10 20 Td (a) Tj 0 -12 Td (b) Tj ET", "BT /F1 10 Tf 1 0 0 1 10 20 Tm (a) Tj 0 -12 Td (b) Tj ET"},
      {"BT 10 -20 TD (a) Tj ET", "BT 20 TL 1 0 0 1 10 -20 Tm (a) Tj ET"},
      {"BT 1 0 0 1 5 5 Tm 3 4 Td (x) Tj ET", "BT 1 0 0 1 5 5 Tm 3 4 Td (x) Tj ET"},
      {"BT (BT 1 2 Td) Tj 3 4 Td ET", "BT (BT 1 2 Td) Tj 1 0 0 1 3 4 Tm ET"},  // Tj keeps the line matrix
      {"BT [(a\\) 1 2 Td)] TJ ET 7 8 Td", "BT [(a\\) 1 2 Td)] TJ ET 7 8 Td"},  // outside BT: left alone
      {"BI /W 1 /H 1 ID \nBT 1 2 Td\n EI BT 1 2 Td ET", "BI /W 1 /H 1 ID \nBT 1 2 Td\n EI BT 1 0 0 1 1 2 Tm ET"},
      {"% BT 1 2 Td\nBT <</A [1 2]>> BDC 1 2 Td EMC ET", "% BT 1 2 Td\nBT <</A [1 2]>> BDC 1 0 0 1 1 2 Tm EMC ET"},
      {"BT (unclosed 1 2 Td ET", "BT (unclosed 1 2 Td ET"},  // unreadable: unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(deid::pdf::absolute_text_starts(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------- text beside and beyond the glyphs

// A one-page PDF written here (600 x 800 points): Helvetica as /F1; as /F2 with a
// character map that reads the codes 1 to 7 as 王 ⼩ (a Kangxi radical) 明 小 港 醫 院; and as /F3
// with the code 1 drawing the "fi" ligature glyph. A visible line of more than twenty
// letters, then `content`. `catalog`, `page` and `resources` add entries to those
// dictionaries; the `extra` objects are numbered from 9.
const std::string VISIBLE = "This page holds a visit note of more than twenty letters.";

std::string one_page_pdf(const std::string& content, const std::string& catalog = "", const std::string& page = "",
                         const std::string& resources = "", const std::vector<std::string>& extra = {}) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) "
      "/Supplement 0 >> def /CMapName /Test def /CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange\n"
      "7 beginbfchar <01> <738B> <02> <2F29> <03> <660E> <04> <5C0F> <05> <6E2F> <06> <91AB> <07> <9662> endbfchar "
      "endcmap CMapName currentdict /CMap "
      "defineresource pop end end";
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] " + page +
          " /Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 8 0 R >> " + resources + " >> /Contents 4 0 R >>",
      testpdf::pdf_stream("BT /F1 12 Tf 72 750 Td (" + VISIBLE + ") Tj ET\n" + content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 7 0 R >>",
      testpdf::pdf_stream(cmap),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding "
      "/WinAnsiEncoding /Differences [1 /fi] >> >>",
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return testfiles::pdf_of(objects);
}

// `s` without white space: how a check reads text that poppler may split into words.
std::string compact(const std::string& s) {
  std::string out;
  for (char ch : s)
    if (!std::isspace(static_cast<unsigned char>(ch))) out += ch;
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST_F(PdfTest, HiddenLayerStaysHiddenAndItsTextIsMasked) {
  const fs::path in = out_ / "in" / "layer.pdf";
  fs::create_directories(in.parent_path());
  write(in, one_page_pdf("/OC /L1 BDC BT /F1 12 Tf 72 700 Td (hidden-note ID A123456789) Tj ET EMC",
                         "/OCProperties << /OCGs [9 0 R] /D << /OFF [9 0 R] /Order [9 0 R] >> >>", "",
                         "/Properties << /L1 9 0 R >>",
                         {"<< /Type /OCG /Name <FEFF738B5C0F660E76847B468A18> >>"}));  // 「王小明的筆記」
  ASSERT_FALSE(contains(testpdf::text(in), "hidden-note")) << "poppler shows no hidden layer";
  Recorder rec;
  const fs::path out = deid::mask_pdf_with(in, "layer.pdf", {}, run, rec.recognition(), 1);
  const std::string shown = testpdf::text(out);
  EXPECT_FALSE(contains(shown, "hidden-note")) << "the layer stays hidden";
  EXPECT_TRUE(contains(shown, VISIBLE));
  EXPECT_TRUE(testpdf::image_pages(out).empty()) << "the page stays a text page";
  // The same output with the layer switched on ("/OFF" becomes "/ON ", offsets unchanged):
  // the layer's text is there, its ID is not.
  std::string bytes = read_file(out);
  const std::size_t off = bytes.find("/OFF");
  ASSERT_NE(off, std::string::npos) << "the layer settings are in the output";
  bytes.replace(off, 4, "/ON ");
  const fs::path on = out_ / "layer-on.pdf";
  write(on, bytes);
  const std::string all = testpdf::text(on);
  EXPECT_TRUE(contains(all, "hidden-note"));
  EXPECT_FALSE(contains(all, "A123456789"));
  // The layer's name, a string of the layer settings, is masked like text: the name is
  // gone in every spelling a writer may give a UTF-16 string.
  std::string hex;
  for (unsigned char ch : bytes) hex += static_cast<char>(std::tolower(ch));
  EXPECT_FALSE(contains(hex, "738b5c0f660e")) << "as hex";
  EXPECT_FALSE(contains(bytes, "\x73\x8b\x5c\x0f\x66\x0e")) << "as bytes";
}

TEST_F(PdfTest, ActualTextHoldingAHitIsRemovedAndOtherActualTextKept) {
  // 「個案姓名：王小明　身分證：A123456789」 in UTF-16, printed by poppler instead of the
  // glyphs "Name and ID" it spans; then a span whose ActualText holds no hit.
  const std::string spans =
      "/Span << /ActualText <FEFF500B684859D3540DFF1A738B5C0F660E30008EAB52068B49FF1A00410031003200"
      "33003400350036003700380039> >> BDC BT /F1 12 Tf 72 700 Td (Name and ID) Tj ET EMC\n"
      "/Span << /ActualText (Kept words) >> BDC BT /F1 12 Tf 72 650 Td (Other) Tj ET EMC";
  struct Case {
    std::string name, content, resources;
    std::vector<std::string> extra;
  };
  const std::vector<Case> cases{
      {"page", spans, "", {}},
      {"form", "/Fm1 Do", "/XObject << /Fm1 9 0 R >>",
       {testpdf::pdf_stream(spans, "/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources << /Font << /F1 5 0 R >> >>")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = out_ / "in" / (c.name + ".pdf");
    fs::create_directories(in.parent_path());
    write(in, one_page_pdf(c.content, "", "", c.resources, c.extra));
    ASSERT_TRUE(contains(testpdf::text(in), "王小明"));
    Recorder rec;
    const fs::path out = deid::mask_pdf_with(in, c.name + ".pdf", name_config(), run, rec.recognition(), 1);
    const std::string all = testpdf::text(out);
    EXPECT_FALSE(contains(all, "王小明")) << all;
    EXPECT_FALSE(contains(all, "A123456789")) << "found by its pattern in the ActualText: " << all;
    EXPECT_TRUE(contains(all, "Kept words")) << all;
    EXPECT_TRUE(contains(all, VISIBLE));
    EXPECT_TRUE(testpdf::image_pages(out).empty()) << "the page stays a text page";
  }
}

TEST_F(PdfTest, TextTheSearchDoesNotSeeAsWrittenIsFound) {
  // One text object per character: an ID in ten form boxes, or drawn from right to left.
  const auto boxes = [](double step, bool backwards) {
    std::string out = "BT /F1 14 Tf 72 650 Td (ID:) Tj ET\n";
    const std::string id = "A123456789";
    for (int k = 0; k < 10; ++k) {
      const int i = backwards ? 9 - k : k;
      out += "BT /F1 14 Tf " + std::to_string(120 + step * i) + " 650 Td (" + id.substr(i, 1) + ") Tj ET\n";
    }
    return out;
  };
  struct Case {
    std::string name, content;
    std::vector<std::string> gone;
    std::string kept;
  };
  const std::vector<Case> cases{
      {"wrapped", "BT /F2 14 Tf 72 700 Td (Visit by xxxxxx \\001\\004) Tj 0 -16 Td (\\003 came today) Tj ET",
       {"王小明"}, "cametoday"},
      // A configured term that detection does not find by itself, spelled with a radical.
      {"kangxi", "BT /F2 14 Tf 72 700 Td (Case: \\001\\002\\003 at \\002\\005\\006\\007 here) Tj ET",
       {"王⼩明", "⼩港醫院"}, "Case:"},
      {"spaced", boxes(22, false), {"A123456789", "123456789"}, "ID:"},
      {"backwards", boxes(9, true), {"A123456789", "123456789", "987654321"}, "ID:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = out_ / "in" / (c.name + ".pdf");
    fs::create_directories(in.parent_path());
    write(in, one_page_pdf(c.content));
    const std::string before = compact(testpdf::text(in));
    ASSERT_TRUE(contains(before, c.gone.front())) << before;
    Recorder rec;
    deid::Terms terms = name_config();
    terms.push_back({U"小港醫院", U"OOO"});
    const fs::path out = deid::mask_pdf_with(in, c.name + ".pdf", terms, run, rec.recognition(), 1);
    const std::string after = compact(testpdf::text(out));
    for (const std::string& g : c.gone) EXPECT_FALSE(contains(after, g)) << after;
    EXPECT_TRUE(contains(after, c.kept)) << after;
    EXPECT_TRUE(contains(after, compact(VISIBLE))) << after;
    EXPECT_TRUE(testpdf::image_pages(out).empty()) << "the page stays a text page";
  }
}

// A font without a character map: its glyphs cannot be searched, so the page is
// recognised and written as its blacked-out render.
TEST_F(PdfTest, PageWhoseGlyphsMapToNoCharacterIsHandledAsAPicture) {
  const fs::path in = out_ / "in" / "unmapped.pdf";
  fs::create_directories(in.parent_path());
  write(in, testfiles::pdf_of({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      testpdf::pdf_stream("BT /F1 14 Tf 72 700 Td <" + std::string(100, '3') + "> Tj ET"),
      "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Identity) /Supplement 0 >> /FontDescriptor 7 0 R >>",
      "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 "
      "/Descent -200 /CapHeight 700 /StemV 80 >>",
  }));
  Recorder rec;
  const fs::path out = deid::mask_pdf_with(in, "unmapped.pdf", name_config(), run, rec.recognition(), 1);
  EXPECT_EQ(rec.ocr_calls, std::vector<std::string>{"p0.png"});
  EXPECT_EQ(testpdf::image_pages(out), std::vector<int>{1});
  EXPECT_EQ(compact(testpdf::text(out)), "");
}

TEST_F(PdfTest, TextOutsideTheCropBoxIsMasked) {
  const fs::path in = out_ / "in" / "crop.pdf";
  fs::create_directories(in.parent_path());
  write(in, one_page_pdf("BT /F1 12 Tf 400 700 Td (ID A123456789) Tj ET", "", "/CropBox [0 0 380 800]"));
  ASSERT_TRUE(contains(testpdf::text(in), "A123456789")) << "poppler reads beyond the crop box";
  Recorder rec;
  const fs::path out = deid::mask_pdf_with(in, "crop.pdf", {}, run, rec.recognition(), 1);
  const std::string all = testpdf::text(out);
  EXPECT_FALSE(contains(all, "A123456789")) << all;
  EXPECT_TRUE(contains(all, VISIBLE));
  EXPECT_TRUE(testpdf::image_pages(out).empty()) << "the page stays a text page";
}

// Layouts of typeset manuals: an e-mail address between parentheses that the kerning of
// a TJ array pulls into it (their boxes overlap the address's first and last letter),
// and a word set with the "fi" ligature glyph. Both pages stay text pages.
TEST_F(PdfTest, TypesetTextWithKerningAndLigaturesStaysText) {
  struct Case {
    std::string name, content, gone, kept;
  };
  const std::vector<Case> cases{
      {"kerning", "BT /F1 12 Tf 72 700 Td [(Nikos M. \\() 90 (help-lib) 20 (tasn1@gnu.org) 90 (\\))] TJ ET",
       "help-libtasn1@gnu.org", "NikosM.()"},
      {"ligature", "BT /F3 12 Tf 72 700 Td [(The de) 10 (\\001nitions of Chen) -250 (Meiling are) 15 (\\001ne.)] TJ ET",
       "ChenMeiling", "Thedefinitionsofarefine."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = out_ / "in" / (c.name + ".pdf");
    fs::create_directories(in.parent_path());
    write(in, one_page_pdf(c.content));
    Recorder rec;
    deid::Terms terms{{U"Chen Meiling", U"［姓名］"}};
    const fs::path out = deid::mask_pdf_with(in, c.name + ".pdf", terms, run, rec.recognition(), 1);
    const std::string after = compact(testpdf::text(out));
    EXPECT_FALSE(contains(after, c.gone)) << after;
    EXPECT_TRUE(contains(after, c.kept)) << after;
    EXPECT_TRUE(testpdf::image_pages(out).empty()) << "the page stays a text page";
    EXPECT_TRUE(rec.ocr_calls.empty());
  }
}

// The search on glyphs laid out by hand: which glyphs each place found covers.
TEST(PdfSearchTest, FindsTargetsAcrossLineEndsLigaturesAndDrawingOrderButNotAcrossColumnsOrWords) {
  using deid::pdf::detail::SearchGlyph;
  // Glyphs of size 10, each 10 wide, from x on the baseline y.
  const auto line = [](std::u32string_view text, float x, float y, std::vector<SearchGlyph>& out) {
    for (char32_t ch : text) {
      if (ch != U' ') out.push_back({ch, fz_make_point(x, y), fz_make_rect(x, y - 8, x + 10, y + 2), 10, true});
      x += 10;
    }
  };
  struct Case {
    std::string name;
    std::vector<SearchGlyph> glyphs;
    std::u32string target;
    std::vector<std::vector<std::size_t>> places;
  };
  std::vector<Case> cases;
  {
    Case c{"wrapped", {}, U"王小明", {{2, 3, 4}}};
    line(U"案主王小", 0, 100, c.glyphs);
    line(U"明來訪", 0, 115, c.glyphs);
    cases.push_back(c);
  }
  {
    // Two columns, read one after the other: the next column on the same baseline does not
    // continue the line.
    Case c{"columns", {}, U"王小明", {}};
    line(U"案主王小", 0, 100, c.glyphs);
    line(U"其他", 0, 115, c.glyphs);
    line(U"明來訪", 200, 100, c.glyphs);
    cases.push_back(c);
  }
  {
    Case c{"ligature and case", {}, U"Definitions", {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}};
    line(U"de\uFB01nitions", 0, 100, c.glyphs);
    cases.push_back(c);
  }
  {
    Case c{"drawn backwards", {}, U"A12", {{0, 1, 2}}};
    line(U"2", 20, 100, c.glyphs);
    line(U"1", 10, 100, c.glyphs);
    line(U"A", 0, 100, c.glyphs);
    cases.push_back(c);
  }
  {
    Case c{"across words", {}, U"the", {}};  // a word's end and the next word's start
    line(U"with element", 0, 100, c.glyphs);
    cases.push_back(c);
  }
  {
    Case c{"blank in the target", {}, U"Chen Meiling", {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
    line(U"Chen Meiling", 0, 100, c.glyphs);
    cases.push_back(c);
  }
  {
    Case c{"letter-spaced", {}, U"A123", {{0, 1, 2, 3}}};
    line(U"A 1 2 3", 0, 100, c.glyphs);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    EXPECT_EQ(deid::pdf::detail::find_targets(c.glyphs, {c.target}), c.places) << c.name;
  }
}

TEST(PdfContentTest, InlineMarkedPropertiesAreFoundWhateverTheyHold) {
  struct Case {
    std::string content;
    std::optional<std::vector<std::string>> lists;
  };
  const std::vector<Case> cases{
      {"/Span <</ActualText (a >> b)>> BDC (x) Tj EMC", std::vector<std::string>{"<</ActualText (a >> b)>>"}},
      {"/P <</MCID 0>> BDC /Span <</ActualText <FEFF0041> /K [1 <</A 2>>]>> BDC EMC EMC",
       std::vector<std::string>{"<</MCID 0>>", "<</ActualText <FEFF0041> /K [1 <</A 2>>]>>"}},
      {"/OC /L1 BDC EMC /Tag <</A 1>> DP BI /W 1 ID \n<<>> BDC\n EI", std::vector<std::string>{}},
      {"/Span <</ActualText (a>> BDC", std::nullopt},  // unreadable
  };
  for (const Case& c : cases) {
    const auto ranges = deid::pdf::inline_marked_properties(c.content);
    ASSERT_EQ(ranges.has_value(), c.lists.has_value()) << c.content;
    if (!ranges) continue;
    std::vector<std::string> lists;
    for (const auto& [b, e] : *ranges) lists.push_back(c.content.substr(b, e - b));
    EXPECT_EQ(lists, *c.lists) << c.content;
  }
}

// ---------------------------------------------------------------- page kinds

TEST_F(PdfTest, PageKindsFollowTheTwentyCodePointRuleAndKeepPageOrder) {
  Recorder rec;
  const fs::path out = deid::mask_pdf_with(docs().boundary, "boundary.pdf", {}, run, rec.recognition(), 2);
  ASSERT_EQ(testpdf::page_count(out), 4);
  // Pages 1 (20 code points) and 3 (blank) are pictures; 2 (21 with a blank) and 4 stay text.
  EXPECT_EQ(testpdf::image_pages(out), (std::vector<int>{1, 3}));
  EXPECT_EQ(testpdf::text(out, 1).find_first_not_of(" \n\f"), std::string::npos);
  EXPECT_TRUE(contains(testpdf::text(out, 2), "一二三四五六七八九 十一二三四五六七八九十"));
  EXPECT_TRUE(contains(testpdf::text(out, 4), PLAIN.substr(0, 12)));
  std::vector<std::string> ocr = rec.ocr_calls;
  std::sort(ocr.begin(), ocr.end());
  EXPECT_EQ(ocr, (std::vector<std::string>{"p0.png", "p2.png"}));
  // A page built from a render has the size of the page it came from.
  const auto in = testpdf::words(docs().boundary), got = testpdf::words(out);
  for (std::size_t p = 0; p < in.size(); ++p) {
    EXPECT_NEAR(got[p].width, in[p].width, 0.5) << p;
    EXPECT_NEAR(got[p].height, in[p].height, 0.5) << p;
  }
  // The blank page comes back blank.
  const testpdf::Grey blank = testpdf::render(out, 3, 36);
  EXPECT_EQ(blank.dark_share(0, 0, in[2].width, in[2].height, 36), 0);
}

// A scanned page is blacked out like a picture file: the box search gets the form labels
// and the ID numbers read with a look-alike that the page's recognised text holds (the
// document's plan also finds 王小明 on page 1, so every case searches).
TEST_F(PdfTest, ScannedPageGetsTheFormLabelsAndIdShapesOfItsRecognisedText) {
  struct Case {
    std::u32string recognised;
    bool name_label, ids;
  };
  for (const Case& c : {Case{U"個案姓名：ER　性別：女", true, false}, Case{U"家屬身分證字號AI23456789，可用電話聯絡", false, true},
                        Case{U"今日訪視順利完成", false, false}}) {
    std::mutex m;
    std::vector<deid::FormLabels> asked;
    const deid::PageRecognition recognition{
        [&](const fs::path&) { return c.recognised; },
        [&](const fs::path&, const std::set<std::u32string>&, const deid::FormLabels& labels) {
          std::lock_guard l(m);
          asked.push_back(labels);
          return false;
        }};
    deid::mask_pdf_with(docs().scanned, "scanned.pdf", {}, run, recognition, 2);
    const std::string what = deid::to_utf8(c.recognised);
    ASSERT_EQ(asked.size(), 1u) << what;
    const auto& labels = asked[0].labels;
    EXPECT_EQ(std::find(labels.begin(), labels.end(), U"姓名") != labels.end(), c.name_label) << what;
    EXPECT_EQ(asked[0].ids, c.ids) << what;
  }
}

TEST_F(PdfTest, OnlyAPictureOverMoreThan055OfThePageMakesAnImagePage) {
  Recorder rec;
  const fs::path out = deid::mask_pdf_with(docs().pictures, "pictures.pdf", {}, run, rec.recognition(), 1);
  ASSERT_EQ(testpdf::page_count(out), 2);
  // Page 1 becomes one picture (its text layer is not used); page 2 with two pictures of
  // 0.40 each keeps its text and both pictures.
  EXPECT_EQ(testpdf::image_pages(out), (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(testpdf::text(out, 1).find_first_not_of(" \n\f"), std::string::npos);
  EXPECT_TRUE(contains(testpdf::text(out, 2), "這一頁有很長的文字層"));
  // Page 1's render is read; so are the two pictures of page 2, as pictures of a text page.
  EXPECT_EQ(rec.ocr_calls, (std::vector<std::string>{"p0.png", "picture-0.png", "picture-1.png"}));
}

TEST_F(PdfTest, DocumentWithoutTargetsGoesThroughUnchanged) {
  run.options.configured_terms_only = true;
  Recorder rec;
  const fs::path out = deid::mask_pdf_with(docs().plain, "plain.pdf", {}, run, rec.recognition(), 2);
  ASSERT_EQ(testpdf::page_count(out), 2);
  expect_unmasked_text_in_place(docs().plain, out, {});
  EXPECT_TRUE(rec.redact_calls.empty()) << "no target: the box finder is not run";
  EXPECT_EQ(testpdf::image_pages(out), std::vector<int>{2});
}

// ---------------------------------------------------------------- names and files

TEST_F(PdfTest, OutputNameIsMaskedAndKeepsTheExtensionCase) {
  struct Case {
    std::string input, output;
  };
  for (const Case& c : {Case{"report.PDF", "report.PDF"}, Case{"王小明報告.PDF", "OOO報告.PDF"},
                        Case{"王小明-紀錄.pdf", "OOO-紀錄.pdf"}}) {
    const fs::path src = out_ / "in" / c.input;
    fs::create_directories(src.parent_path());
    fs::copy_file(docs().plain, src, fs::copy_options::overwrite_existing);
    Recorder rec;
    const fs::path out = deid::mask_pdf_with(src, c.input, name_config(), run, rec.recognition(), 1);
    EXPECT_EQ(out, out_ / c.output);
    EXPECT_EQ(testpdf::page_count(out), 2) << c.input;
  }
}

TEST_F(PdfTest, BadInputFailsWithAClearMessageAndLeavesNoOutput) {
  const fs::path dir = outputs_dir() / "bad";
  fs::create_directories(dir);
  write(dir / "not.pdf", "這不是 PDF，只是一段文字。\n");
  std::ifstream f(docs().notes, std::ios::binary);
  std::string head(300, '\0');
  f.read(head.data(), 300);
  write(dir / "truncated.pdf", head);
  struct Case {
    fs::path src;
    std::string message;
  };
  for (const Case& c : {Case{dir / "not.pdf", "PDF"}, Case{dir / "truncated.pdf", "PDF"},
                        Case{docs().encrypted, "密碼"}, Case{dir / "missing.pdf", "找不到"}}) {
    try {
      deid::mask_pdf(c.src, c.src.filename().string(), {}, run);
      ADD_FAILURE() << c.src << " was accepted";
    } catch (const deid::Error& e) {
      EXPECT_TRUE(contains(e.what(), c.message)) << c.src << ": " << e.what();
    }
    EXPECT_THROW(deid::pdf_scan_text(c.src), deid::Error) << c.src;
    EXPECT_TRUE(fs::is_empty(out_)) << c.src;
  }
}

TEST_F(PdfTest, ScanTextJoinsThePagesWithoutALeadingLineEnd) {
  const std::u32string text = deid::pdf_scan_text(docs().notes);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.front(), U'\n');
  const std::string u8 = deid::to_utf8(text);
  EXPECT_LT(u8.find("A123456789"), u8.find("第二次訪視"));
}

// A justified CJK line spreads its characters apart; the scan reads the name as written.
TEST_F(PdfTest, ScanTextReadsSpreadCjkCharactersAsOneWord) {
  const fs::path in = out_ / "in" / "spread.pdf";
  fs::create_directories(in.parent_path());
  write(in, one_page_pdf("BT /F2 14 Tf 72 700 Td [(\\001) -600 (\\004) -600 (\\003)] TJ ET"));
  ASSERT_TRUE(contains(testpdf::text(in), "王 小 明")) << "drawn apart";
  EXPECT_TRUE(contains(deid::to_utf8(deid::pdf_scan_text(in)), "王小明"));
}

// ---------------------------------------------------------------- threads

TEST_F(PdfTest, DocumentsMaskedAndScannedOnSeveralThreadsAtOnce) {
  std::vector<fs::path> outs(4);
  std::vector<std::string> errors(5);
  std::u32string scanned;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      try {
        Recorder rec;
        const fs::path& src = t % 2 ? docs().boundary : docs().notes;
        outs[t] = deid::mask_pdf_with(src, "t" + std::to_string(t) + ".pdf", name_config(), run, rec.recognition(), 2);
      } catch (const std::exception& e) {
        errors[t] = e.what();
      }
    });
  threads.emplace_back([&] {
    try {
      scanned = deid::pdf_scan_text(docs().notes);
    } catch (const std::exception& e) {
      errors[4] = e.what();
    }
  });
  for (auto& th : threads) th.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  for (int t = 0; t < 4; t += 2) {
    const std::string all = testpdf::text(outs[t]);
    for (const std::string& target : PAGE1_TARGETS) EXPECT_FALSE(contains(all, target)) << target;
    EXPECT_TRUE(contains(all, "個案紀錄"));
  }
  for (int t = 1; t < 4; t += 2) EXPECT_EQ(testpdf::image_pages(outs[t]), (std::vector<int>{1, 3}));
  EXPECT_TRUE(contains(deid::to_utf8(scanned), NAME));
}

// ---------------------------------------------------------------- scanned pages (real recognition)

class ScannedPdfTest : public PdfTest {
 protected:
  // Where a word of the scanned page stood; fails when it is not on the page.
  static testpdf::Word scan_word(const std::string& text) {
    for (const auto& w : docs().scan_words)
      if (contains(w.text, text)) return w;
    ADD_FAILURE() << text << " is not on the scanned page";
    return {};
  }
};

TEST_F(ScannedPdfTest, NameFoundOnPageOneIsBlackedOutOnTheScannedPage) {
  const fs::path out = deid::mask_pdf(docs().scanned, "scanned.pdf", name_config(), run);
  ASSERT_EQ(testpdf::page_count(out), 3);
  EXPECT_EQ(testpdf::image_pages(out), std::vector<int>{3}) << "the scanned page comes back as one picture";
  EXPECT_FALSE(contains(testpdf::text(out, 1), NAME));
  EXPECT_TRUE(contains(testpdf::text(out, 2), "家訪安排於下週三下午"));
  const testpdf::Grey page3 = testpdf::render(out, 3, 72);
  const testpdf::Word name = scan_word(NAME), other = scan_word("今日訪視順利完成");
  EXPECT_GT(page3.dark_share(name.x0 + 2, name.y0 + 2, name.x1 - 2, name.y1 - 2, 72), 0.7);
  EXPECT_LT(page3.dark_share(other.x0, other.y0, other.x1, other.y1, 72), 0.6);
}

// A number cut by the page break whose rest is all the last page holds: that page has too
// little text to be a text page, so the rest is found in its recognised text and both
// pieces go, the one at the foot of page 1 and the one on the picture of page 2.
TEST_F(ScannedPdfTest, ANumberWhoseRestFillsAShortLastPageIsRedactedOnBothPages) {
  const fs::path src = out_ / "short_last.fodt";
  write(src, testpdf::fodt({Page{{"個案的戶籍資料經承辦人核對無誤，今日完成家訪並確認聯絡方式。",
                                  "個案的戶籍資料經承辦人核對無誤，案母電話05-69"}},
                            Page{{"4-6618，謝謝。"}}}));
  testpdf::to_pdf({src}, out_);
  const fs::path out = deid::mask_pdf(out_ / "short_last.pdf", "short_last.pdf", {}, run);
  ASSERT_EQ(testpdf::page_count(out), 2);
  EXPECT_EQ(testpdf::image_pages(out), std::vector<int>{2});
  const std::string one = testpdf::text(out, 1);
  EXPECT_FALSE(contains(one, "05-69")) << one;
  EXPECT_TRUE(contains(one, "今日完成家訪並確認聯絡方式")) << one;
  // The line is one word to poppler: six half-width characters, then four full-width ones.
  const std::vector<testpdf::Word> words = testpdf::words(out_ / "short_last.pdf").at(1).words;
  ASSERT_EQ(words.size(), 1u);
  const testpdf::Word& line = words[0];
  const double em = (line.x1 - line.x0) / 7;
  const testpdf::Grey two = testpdf::render(out, 2, 72);
  EXPECT_GT(two.dark_share(line.x0 + 1, line.y0 + 2, line.x0 + 3 * em - 1, line.y1 - 2, 72), 0.7) << "4-6618";
  EXPECT_LT(two.dark_share(line.x0 + 4 * em + 1, line.y0, line.x1, line.y1, 72), 0.3) << "謝謝";
}

TEST_F(ScannedPdfTest, ParallelImagePagesGiveTheSameOutputAsOnePageAfterAnother) {
  run.options.mask_file_names = false;
  const fs::path serial = deid::mask_pdf_with(docs().scanned, "serial.pdf", name_config(), run, deid::bridge_recognition(), 1);
  const fs::path parallel = deid::mask_pdf_with(docs().scanned, "parallel.pdf", name_config(), run, deid::bridge_recognition(), 2);
  ASSERT_EQ(testpdf::page_count(serial), testpdf::page_count(parallel));
  EXPECT_EQ(testpdf::text(serial), testpdf::text(parallel));
  for (int p = 1; p <= testpdf::page_count(serial); ++p) {
    const testpdf::Grey a = testpdf::render(serial, p, 50), b = testpdf::render(parallel, p, 50);
    EXPECT_TRUE(a.px == b.px) << "page " << p;
  }
}

// A scanned page that cannot be recognised fails the document and its scan: its
// picture would otherwise go out unmasked in a file reported as done.
TEST_F(ScannedPdfTest, NoLanguageDataFailsTheDocumentAndNamesThePage) {
  const fs::path empty = out_.parent_path() / "empty-tessdata";
  fs::create_directories(empty);
  const char* old = std::getenv("DEID_TESSDATA");
  const std::string saved = old ? old : "";
  ::setenv("DEID_TESSDATA", empty.c_str(), 1);
  std::vector<std::string> failures;
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { deid::mask_pdf(docs().scanned, "scanned.pdf", name_config(), run); },
           [&] { deid::mask_pdf_with(docs().scanned, "scanned.pdf", name_config(), run, deid::bridge_recognition(), 2); },
           [&] { deid::pdf_scan_text(docs().scanned); }}) {
    try {
      call();
      failures.push_back("(no error)");
    } catch (const deid::Error& e) {
      failures.push_back(e.what());
    }
  }
  old ? ::setenv("DEID_TESSDATA", saved.c_str(), 1) : ::unsetenv("DEID_TESSDATA");
  for (const std::string& f : failures) {
    EXPECT_TRUE(contains(f, "PDF 第 3 頁：")) << f;
    EXPECT_TRUE(contains(f, "找不到文字辨識的語言資料")) << f;
  }
  EXPECT_TRUE(fs::is_empty(out_));
}

}  // namespace

// Two phone numbers with only a tab stop's sliver between them (0.13 em, no blank drawn):
// the reader sees two numbers, and both go; a longer code drawn the same way stays whole.
TEST_F(PdfTest, NumbersApartByATabStopOnlyAreTwoNumbers) {
  const fs::path in = out_ / "tab.pdf";
  write(in, testfiles::pdf_of({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 5 0 R >> >> "
                               "/Contents 4 0 R >>",
                               testpdf::pdf_stream("BT /F1 12 Tf 72 700 Td [(Phones: 0912-345-678) -130 (0923456789 today)] TJ ET\n"
                                                   "BT /F1 12 Tf 72 650 Td (Order PC235516721 shipped) Tj ET\n"),
                               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  Recorder rec;
  const fs::path out = deid::mask_pdf_with(in, "tab.pdf", {}, run, rec.recognition(), 1);
  const std::string text = testpdf::text(out);
  for (const char* gone : {"0912", "345-678", "0923456789"}) EXPECT_FALSE(contains(text, gone)) << text;
  for (const char* kept : {"Phones:", "today", "PC235516721 shipped"}) EXPECT_TRUE(contains(text, kept)) << text;
}

// A roster typeset as a Word table: in the PDF its cells stand apart on the page, with no
// tab between them. A header cell still introduces its column: a phone number without its
// leading zero, a chart number, a birthday and a name no other rule knows are masked under
// 手機, 病歷號, 生日 and 姓名, while the notes column and the text around the table stay.
// Above it a case number whose digits are set in a Latin font: the extraction puts a blank
// where they meet the CJK characters, and the number is still read whole.
TEST_F(PdfTest, ARosterTablesHeaderIntroducesItsColumn) {
  const std::vector<std::vector<std::string>> rows = {
      {"姓名", "手機", "病歷號", "生日", "備註"},
      {"王小明", "912345678", "12345678", "1980/3/5", "無"},
      {"李大同", "", "23456789", "1991/12/01", ""},
      {"陳美玲", "987654321", "34567890", "1975/01/20", "需要接送"},
      {"Chen Mei-Ling", "0912 345 678", "4455667", "民國64年1月20日", "訂單 998877"},
  };
  std::string table = R"(<table:table table:name="T"><table:table-column table:number-columns-repeated="5"/>)";
  for (const auto& row : rows) {
    table += "<table:table-row>";
    for (const std::string& cell : row)
      table += R"(<table:table-cell office:value-type="string"><text:p>)" + cell + "</text:p></table:table-cell>";
    table += "</table:table-row>";
  }
  table += "</table:table>";
  const fs::path src = out_ / "roster.fodt";
  write(src, R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="Noto Sans CJK TC" svg:font-family="'Noto Sans CJK TC'"/></office:font-face-decls>
<office:styles><style:default-style style:family="paragraph"><style:text-properties style:font-name="Noto Sans CJK TC" style:font-name-asian="Noto Sans CJK TC" fo:font-size="11pt" style:font-size-asian="11pt"/></style:default-style></office:styles>
<office:automatic-styles><style:style style:name="L" style:family="paragraph"><style:text-properties style:font-name="Liberation Serif" style:font-name-asian="Noto Sans CJK TC"/></style:style></office:automatic-styles>
<office:body><office:text><text:p>課後照顧班學生名單 2024 年度</text:p><text:p text:style-name="L">個案編號：105年度家護字第869號</text:p>)" +
                 table + "<text:p>以上名單請勿外流，謝謝。</text:p></office:text></office:body></office:document>\n");
  testpdf::to_pdf({src}, out_);
  Recorder rec;
  const fs::path out = deid::mask_pdf_with(out_ / "roster.pdf", "roster.pdf", {}, run, rec.recognition(), 1);
  EXPECT_TRUE(testpdf::image_pages(out).empty());
  const std::string text = testpdf::text(out);
  for (const char* gone : {"912345678", "12345678", "1980/3/5", "23456789", "1991/12/01", "李大同", "Chen",
                                  "4455667", "64", "869"})
    EXPECT_FALSE(contains(text, gone)) << gone << " in " << text;
  for (const char* kept : {"姓名", "病歷號", "備註", "需要接送", "998877", "名單請勿外流", "2024"})
    EXPECT_TRUE(contains(text, kept)) << kept << " in " << text;
}

// ---------------------------------------------------------------- forms and neighbours

// A sample of the generated table of forms and neighbours, typeset by LibreOffice: each
// case a paragraph after its marker, a line end in a case a new paragraph (a new line of
// the page), so the wrapped cases stand split over two lines. The output is read by poppler.
TEST_F(PdfTest, ASampleOfTheNeighbourTableIsMaskedOnThePage) {
  std::vector<neighbours::Case> cases = neighbours::sample(neighbours::cases(), 29);
  for (const neighbours::Case& c : neighbours::sample(neighbours::wrapped_cases(), 2))
    if (c.category != U"Email") cases.push_back(c);
  std::vector<std::string> paragraphs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::u32string text = neighbours::marker(i) + cases[i].text;
    for (std::size_t at; (at = text.find(U'\n')) != std::u32string::npos;) {
      std::u32string line = text.substr(0, at);
      if (!line.empty() && line.back() == U'\r') line.pop_back();
      paragraphs.push_back(deid::to_utf8(line));
      text.erase(0, at + 1);
    }
    paragraphs.push_back(deid::to_utf8(text));
  }
  const fs::path dir = out_ / "in";
  fs::create_directories(dir);
  write(dir / "table.fodt", testpdf::fodt({Page{paragraphs}}));
  testpdf::to_pdf({dir / "table.fodt"}, dir);
  Recorder rec;
  const fs::path out = deid::mask_pdf_with(dir / "table.pdf", "table.pdf", {}, run, rec.recognition(), 2);
  const std::u32string text = deid::from_utf8(compact(testpdf::text(out)));
  const std::vector<std::string> wrong = neighbours::batch_failures(cases, text);
  EXPECT_TRUE(wrong.empty()) << neighbours::report(wrong, cases.size());
  EXPECT_TRUE(testpdf::image_pages(out).empty()) << "the pages stay text pages";
}

// Items wrapped over two lines of a page: at a hyphen, a bracket, a blank, between two
// digits, inside one column of two and inside one cell of a ruled table whose next cell
// holds other text on the same lines. Every part of every item goes; the words beside them stay.
TEST_F(PdfTest, ItemsWrappedOverTwoLinesAreRedactedOnBoth) {
  const auto line = [](double x, double y, const std::string& s) {
    return "BT /F1 12 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + s + ") Tj ET\n";
  };
  struct Case {
    std::string name, content;
    std::vector<std::string> gone;  // pieces of the items, as poppler reads them
    std::vector<std::string> kept;  // words beside them, compact
  };
  const std::string cell_rules = "0.5 w 66 560 m 546 560 l S 66 500 m 546 500 l S 66 500 m 66 560 l S 186 500 m 186 560 l S "
                                 "546 500 m 546 560 l S\n";
  const std::vector<Case> cases{
      {"hyphen", line(72, 700, "Call the office on (02)2345-") + line(72, 686, "6789 before noon."), {"2345", "6789"}, {"noon"}},
      {"bracket", line(72, 700, "Call the office on (02)") + line(72, 686, "2345-6789 before noon."), {"(02)", "2345"}, {"noon"}},
      {"blank", line(72, 700, "Her mobile is 0912 345") + line(72, 686, "678 after six."), {"0912", "345", "678"}, {"six"}},
      {"digits", line(72, 700, "The ID on the form is A12345") + line(72, 686, "6789 as checked."), {"A12345", "6789"},
       {"checked"}},
      {"mobile digits", line(72, 700, "Mobile +886-936-") + line(72, 686, "760-354 at night."), {"936", "760", "354"},
       {"night"}},
      {"column",
       line(72, 700, "Left column: mobile 0912-") + line(320, 700, "Right column holds 5566 notes") +
           line(72, 686, "345-678 for the mother.") + line(320, 686, "and 1234 further words here"),
       {"0912", "345-678"},
       {"mother", "5566", "1234"}},
      {"table cell",
       cell_rules + line(72, 540, "Phone") + line(192, 540, "(037)458-") + line(300, 540, "Visit 2024-03-05 at ten") +
           line(192, 526, "694 evenings") + line(300, 526, "Room 12 in the east wing"),
       {"(037)458", "694"},
       {"evenings", "2024-03-05", "Room12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = out_ / "in" / (c.name + ".pdf");
    fs::create_directories(in.parent_path());
    write(in, one_page_pdf(c.content));
    const std::string before = testpdf::text(in);
    for (const std::string& g : c.gone) ASSERT_TRUE(contains(before, g)) << before;
    Recorder rec;
    const fs::path out = deid::mask_pdf_with(in, c.name + ".pdf", {}, run, rec.recognition(), 1);
    const std::string after = testpdf::text(out);
    for (const std::string& g : c.gone) EXPECT_FALSE(contains(after, g)) << after;
    EXPECT_TRUE(contains(compact(after), compact(VISIBLE))) << after;
    for (const std::string& kept : c.kept) EXPECT_TRUE(contains(compact(after), kept)) << kept << " in " << after;
  }
}

// An item that the page break cuts in two: the end of the last line of one page and the
// start of the first line of the next. A part of one digit takes a few characters before
// it along, and is not searched for alone over the whole page.
TEST_F(PdfTest, AnItemCutByThePageBreakIsRedactedOnBothPages) {
  const auto page = [](const std::string& first, const std::string& last) {
    return testpdf::pdf_stream("BT /F1 12 Tf 72 750 Td (" + first + ") Tj ET\nBT /F1 12 Tf 72 60 Td (" + last + ") Tj ET\n");
  };
  struct Case {
    std::string name, end_of_one, start_of_two;
    std::vector<std::string> gone;
  };
  const std::vector<Case> cases{
      {"hyphen", "Her mobile, on 0912-", "345-678 for the mother.", {"0912", "345-678"}},
      {"one digit", "Her mobile, on 0", "912-345-678 for the mother.", {"912-345-678"}},
      {"between groups", "Her phone, on 05-69", "4-6618 for the mother.", {"05-69", "4-6618"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = out_ / "in" / (c.name + ".pdf");
    fs::create_directories(in.parent_path());
    write(in, testfiles::pdf_of({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 7 0 R >> >> "
                                 "/Contents 4 0 R >>",
                                 page("Page one of the visit note, with 2024 figures.", c.end_of_one),
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 7 0 R >> >> "
                                 "/Contents 6 0 R >>",
                                 page(c.start_of_two, "Page two of the visit note, room 0 of 3."),
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
    ASSERT_EQ(testpdf::page_count(in), 2);
    Recorder rec;
    const fs::path out = deid::mask_pdf_with(in, c.name + ".pdf", {}, run, rec.recognition(), 1);
    const std::string one = testpdf::text(out, 1), two = testpdf::text(out, 2);
    for (const std::string& g : c.gone) EXPECT_FALSE(contains(one + two, g)) << one << two;
    EXPECT_FALSE(contains(compact(one), "on0")) << one;
    EXPECT_TRUE(contains(one, "2024 figures")) << one;
    EXPECT_TRUE(contains(two, "the mother")) << two;
    EXPECT_TRUE(contains(two, "room 0 of 3")) << "the one digit is not masked all over the page: " << two;
    EXPECT_TRUE(testpdf::image_pages(out).empty());
  }
}
