// A picture on a PDF page that also has text: a rendered case note (items at known glyph
// boxes) placed by LibreOffice beside a paragraph, masked with the real recognition, and
// read back with poppler: the page drawn by pdftoppm is black over each item, the
// picture's own pixels taken out by pdfimages are black there too, and the page keeps
// its text layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/text.h"
#include "core/scan.h"
#include "formats/output.h"
#include "formats/pdf.h"
#include "ocr/image.h"
#include "poppler.h"
#include "sample_page.h"

namespace {

namespace fs = std::filesystem;
using testimg::Box;

constexpr double PICTURE_X_CM = 2, PICTURE_Y_CM = 9, PICTURE_W_CM = 17, OVERLAY_Y_CM = 1.6;
const std::string PARAGRAPH = "本頁附上個案提供的證件影本與聯絡資料，請依規定妥善保存，不得外流。";
const std::vector<std::u32string> CHECKED = {U"王小明", U"A123456789", U"0912-345-678", U"wang.xm@example.com"};

class PagePicturesTest : public ::testing::Test {
 protected:
  static fs::path dir() {
    static const fs::path d = fs::temp_directory_path() / ("deid-page-pictures-" + std::to_string(getpid()));
    return d;
  }
  // The test documents, made once per process: the picture below a paragraph, and the
  // same picture under the paragraph's text (its first line runs across the picture's).
  static const fs::path& source() {
    static const fs::path pdf = [] {
      fs::create_directories(dir());
      const testimg::Page& page = testimg::sample_page();
      std::ofstream(dir() / "note.png", std::ios::binary) << page.png;
      const double h_cm = PICTURE_W_CM * page.height / page.width;
      std::ofstream(dir() / "card.fodt", std::ios::binary)
          << testpdf::fodt({testpdf::Page{{PARAGRAPH}, {testpdf::Picture{dir() / "note.png", PICTURE_X_CM, PICTURE_Y_CM,
                                                                          PICTURE_W_CM, h_cm}}}});
      std::ofstream(dir() / "overlay.fodt", std::ios::binary)
          << testpdf::fodt({testpdf::Page{{PARAGRAPH, PARAGRAPH}, {testpdf::Picture{dir() / "note.png", PICTURE_X_CM,
                                                                                    OVERLAY_Y_CM, PICTURE_W_CM, h_cm}}}},
                           20);
      testpdf::to_pdf({dir() / "card.fodt", dir() / "overlay.fodt"}, dir());
      return dir() / "card.pdf";
    }();
    return pdf;
  }
  static fs::path overlay() {
    source();
    return dir() / "overlay.pdf";
  }
  static void TearDownTestSuite() {
    if (::testing::UnitTest::GetInstance()->failed_test_count() > 0) return;  // kept for a look
    std::error_code ec;
    fs::remove_all(dir(), ec);
  }
  void SetUp() override {
    if (!testpdf::run("command -v soffice pdftotext pdftoppm pdfimages >/dev/null"))
      GTEST_SKIP() << "LibreOffice or poppler-utils missing";
    ASSERT_TRUE(fs::exists(source()));
    out_ = dir() / ("out-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(out_);
    run_.output_folder = out_;
  }
  fs::path out_;
  deid::Run run_;
};

// An item's ink box on the page, in points from the top-left corner.
struct Rect {
  double x0, y0, x1, y1;
};
Rect on_page(const testimg::Page& page, const Box& b, double top_cm = PICTURE_Y_CM) {
  const double pt_per_px = PICTURE_W_CM / 2.54 * 72 / page.width;
  const double x = PICTURE_X_CM / 2.54 * 72, y = top_cm / 2.54 * 72;
  return {x + b.x0 * pt_per_px, y + b.y0 * pt_per_px, x + b.x1 * pt_per_px, y + b.y1 * pt_per_px};
}

TEST_F(PagePicturesTest, TheItemsOfAPictureBesideTextAreBlackOnThePageAndInThePicture) {
  const testimg::Page& page = testimg::sample_page();
  // Before: the items are ink on white, not black boxes.
  const testpdf::Grey before = testpdf::render(source(), 1, 100);
  const Rect name = on_page(page, page.ink_of(U"王小明"));
  ASSERT_LT(before.dark_share(name.x0, name.y0, name.x1, name.y1, 100), 0.6);

  const fs::path out = deid::mask_pdf_with(source(), "card.pdf", {}, run_, deid::bridge_recognition(), 2);

  const testpdf::Grey after = testpdf::render(out, 1, 100);
  for (const std::u32string& item : CHECKED) {
    const Rect r = on_page(page, page.ink_of(item));
    EXPECT_GT(after.dark_share(r.x0, r.y0, r.x1, r.y1, 100), 0.85) << deid::to_utf8(item);
  }
  // The words of the picture that are no item stay readable.
  const Rect other = on_page(page, page.ink_of(U"今天與個案討論"));
  EXPECT_LT(after.dark_share(other.x0, other.y0, other.x1, other.y1, 100), 0.6);

  // The picture's pixels under the items are gone from the file, not only covered.
  ASSERT_TRUE(testpdf::run("pdfimages -png " + testpdf::q(out) + " " + testpdf::q(out_ / "img")));
  fs::path extracted;
  for (const auto& e : fs::directory_iterator(out_))
    if (e.path().filename().string().starts_with("img")) extracted = e.path();
  ASSERT_FALSE(extracted.empty()) << "no picture left on the page";
  std::ifstream f(extracted, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  const testimg::Rgb pixels = testimg::decode_rgb(deid::encode_png(deid::to_rgb(deid::decode_image(bytes).get()).get()));
  // They are cleared to one flat colour: the middle of each character holds no stroke.
  ASSERT_EQ(pixels.width, page.width);
  ASSERT_EQ(pixels.height, page.height);
  for (const std::u32string& item : CHECKED)
    for (const auto& line : page.lines) {
      const std::size_t at = line.text.find(item);
      if (at == std::u32string::npos) continue;
      for (std::size_t k = at; k < at + item.size(); ++k) {
        const Box& c = line.ink[k];
        if (c.x1 - c.x0 < 8 || c.y1 - c.y0 < 8) continue;  // blanks and small marks
        const int qx = (c.x1 - c.x0) / 4, qy = (c.y1 - c.y0) / 4;
        int lo = 255, hi = 0;
        for (int y = c.y0 + qy; y < c.y1 - qy; ++y)
          for (int x = c.x0 + qx; x < c.x1 - qx; ++x) {
            lo = std::min<int>(lo, pixels.at(x, y)[0]);
            hi = std::max<int>(hi, pixels.at(x, y)[0]);
          }
        EXPECT_LT(hi - lo, 40) << deid::to_utf8(item) << " character " << k - at << ": strokes left in the picture";
      }
    }

  // The page is still a text page.
  const auto text = testpdf::run("pdftotext " + testpdf::q(out) + " -");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("證件影本"), std::string::npos) << *text;
}

// Text drawn across the picture's hits goes with them; whether the page stays a text
// page or falls back to its render, every item is black on the page.
TEST_F(PagePicturesTest, TextOverThePicturesHitsLeavesTheItemsBlack) {
  const testimg::Page& page = testimg::sample_page();
  const fs::path out = deid::mask_pdf_with(overlay(), "overlay.pdf", {}, run_, deid::bridge_recognition(), 2);
  const testpdf::Grey after = testpdf::render(out, 1, 100);
  for (const std::u32string& item : CHECKED) {
    const Rect r = on_page(page, page.ink_of(item), OVERLAY_Y_CM);
    EXPECT_GT(after.dark_share(r.x0, r.y0, r.x1, r.y1, 100), 0.85) << deid::to_utf8(item);
  }
}

TEST_F(PagePicturesTest, TheScanReportsWhatThePictureHolds) {
  std::vector<std::string> terms;
  for (const deid::ScanItem& item : deid::scan_text(deid::pdf_scan_text(source()))) terms.push_back(deid::to_utf8(item.term));
  for (const char* want : {"王小明", "A123456789", "wang.xm@example.com"})
    EXPECT_NE(std::find(terms.begin(), terms.end(), want), terms.end()) << want;
}

}  // namespace
