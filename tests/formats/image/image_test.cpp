// The image handler and the recognition bridge: planted items under black boxes, the
// output's name and pixels, broken inputs, and child mode with stand-in tools (shell
// scripts at fixed paths, rewritten per test) and with the real sub-commands.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <cmath>

#include "../formats_fixture.h"
#include "base/error.h"
#include "base/temp_folder.h"
#include "core/plan.h"
#include "formats/format_table.h"
#include "formats/image.h"
#include "ocr/boxes.h"
#include "ocr/image.h"
#include "ocr/recognize.h"
#include "sample_page.h"
#include "test_images.h"
#include "tests/support/neighbours.h"

namespace {

using deid::Terms;
using deid::to_utf8;
using testimg::Box;

// The fixed paths of the stand-in tools, which OCR_BIN and REDACT_BIN name for the
// whole test process (they are computed once, like in the program).
const fs::path& tools_dir() {
  static const fs::path dir = [] {
    std::string t = (fs::temp_directory_path() / "deid-image-tools-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return fs::path(t);
  }();
  return dir;
}
fs::path ocr_tool_path() { return tools_dir() / "ocr"; }
fs::path redact_tool_path() { return tools_dir() / "redact"; }

class ToolPaths : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("DEID_OCR", ocr_tool_path().c_str(), 1);
    ::setenv("DEID_REDACT", redact_tool_path().c_str(), 1);
    (void)deid::recognition_commands();
    ::unsetenv("DEID_OCR");
    ::unsetenv("DEID_REDACT");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(tools_dir(), ec);
  }
};
const auto* const tool_paths = ::testing::AddGlobalTestEnvironment(new ToolPaths);

// Sets an environment variable for one scope (nullptr: unset) and puts the old value back.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

// A white RGB PNG of w x h pixels.
std::string white_png(int w, int h) {
  return testimg::render_page({}, 10, 0, w, h).png;
}

// The PNG colour type: 2 for 8-bit RGB without alpha.
int png_color_type(const std::string& png) { return png.size() > 25 ? static_cast<unsigned char>(png[25]) : -1; }

std::vector<fs::path> temp_terms_files() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(deid::process_temp_folder()))
    if (e.path().filename().string().rfind("deid-terms-", 0) == 0) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class ImageTest : public FormatsTest {
 protected:
  fs::path put(const std::string& name, const std::string& bytes) {
    const fs::path p = in / U8(name);
    spit(p, bytes);
    return p;
  }
  // Both tools in child mode for this test.
  std::optional<EnvVar> ocr_var_, redact_var_;
  void child_mode() {
    ocr_var_.emplace("DEID_OCR", ocr_tool_path().c_str());
    redact_var_.emplace("DEID_REDACT", redact_tool_path().c_str());
  }
  void TearDown() override {
    ocr_var_.reset();
    redact_var_.reset();
    std::error_code ec;
    fs::remove(ocr_tool_path(), ec);
    fs::remove(redact_tool_path(), ec);
    FormatsTest::TearDown();
  }
};

// ---------------------------------------------------------------- planted items

// Share of the item's inked pixels (in the input) that are black in the output.
double covered(const testimg::Rgb& before, const testimg::Rgb& after, const Box& ink) {
  long long inked = 0, black = 0;
  for (int y = ink.y0; y < ink.y1; ++y)
    for (int x = ink.x0; x < ink.x1; ++x) {
      if (before.at(x, y)[0] > 160) continue;  // background and faint anti-aliasing
      ++inked;
      black += after.black(x, y);
    }
  return inked == 0 ? 0 : static_cast<double>(black) / static_cast<double>(inked);
}

// Checks the masked page: each planted item's ink is under black (all but the slivers
// that the engine's approximate word boxes leave at an item's outer edge), the middle of
// each of its characters is black, and every pixel painted black lies on a text line.
void expect_masked(const testimg::Page& page, const std::string& output_png) {
  const testimg::Rgb before = testimg::decode_rgb(page.png), after = testimg::decode_rgb(output_png);
  ASSERT_EQ(after.width, before.width);
  ASSERT_EQ(after.height, before.height);
  for (const std::u32string& item : testimg::planted_items()) {
    const Box ink = page.ink_of(item);
    ASSERT_FALSE(ink.empty()) << to_utf8(item);
    EXPECT_GE(covered(before, after, ink), 0.95) << to_utf8(item);
    for (const auto& line : page.lines) {
      const std::size_t at = line.text.find(item);
      if (at == std::u32string::npos) continue;
      for (std::size_t k = at; k < at + item.size(); ++k) {
        const Box& c = line.ink[k];
        if (c.empty() || item[k - at] == U'-' || item[k - at] == U'.') continue;  // small marks
        EXPECT_TRUE(after.black((c.x0 + c.x1) / 2, (c.y0 + c.y1) / 2)) << to_utf8(item) << " character " << k - at;
      }
    }
  }
  for (int y = 0; y < after.height; ++y) {
    bool on_line = false;
    for (const auto& line : page.lines) on_line |= y >= line.band.y0 - 4 && y < line.band.y1 + 4;
    if (on_line) continue;
    for (int x = 0; x < after.width; ++x)
      if (after.black(x, y) && !before.black(x, y)) {
        ADD_FAILURE() << "black pixel off the text lines at " << x << "," << y;
        return;
      }
  }
}

Terms case_config() { return pairs({{U"王小明", U"［姓名］"}, {U"臺北市中正區重慶南路一段122號", U"［地址］"}}); }

TEST_F(ImageTest, EveryPlantedItemEndsUnderABlackBox) {
  const testimg::Page& page = testimg::sample_page();
  const fs::path src = put("個案紀錄.png", page.png);
  const fs::path output = deid::mask_image(src, "個案紀錄.png", case_config(), run);
  EXPECT_EQ(output, out / U8("個案紀錄.png"));
  const std::string png = slurp(output);
  EXPECT_EQ(png_color_type(png), 2);
  expect_masked(page, png);
  EXPECT_EQ(slurp(src), page.png) << "the input was changed";
}

// Ink of a planted item that is not black in the output: pixels darker than the paper
// inside the item's characters' ink boxes.
long long uncovered_ink(const testimg::Page& page, const testimg::Rgb& before, const testimg::Rgb& after,
                        const std::u32string& item) {
  long long left = 0;
  for (const auto& line : page.lines) {
    const std::size_t at = line.text.find(item);
    if (at == std::u32string::npos) continue;
    for (std::size_t k = at; k < at + item.size(); ++k) {
      const Box& c = line.ink[k];
      for (int y = c.y0; y < c.y1; ++y)
        for (int x = c.x0; x < c.x1; ++x) left += before.at(x, y)[0] < 255 && !after.black(x, y);
    }
  }
  return left;
}

// The engine's word boxes are approximate (a strip of the first character of a name or
// an ID used to stay readable): not one pixel of a planted item's ink may stay outside
// the black, at a small and at a large text size.
class WholeItems : public ImageTest, public ::testing::WithParamInterface<int> {};
TEST_P(WholeItems, NoPixelOfAPlantedItemsInkStaysVisible) {
  const testimg::Page page = testimg::render_page({U"個案姓名：王小明，身分證字號：A123456789",
                                                   U"手機：0912-345-678　Email：wang.xm@example.com",
                                                   U"地址：臺北市中正區重慶南路一段122號"},
                                                  GetParam());
  const fs::path src = put("page.png", page.png);
  const std::string png = slurp(deid::mask_image(src, "page.png", case_config(), run));
  const testimg::Rgb before = testimg::decode_rgb(page.png), after = testimg::decode_rgb(png);
  for (const std::u32string& item : testimg::planted_items())
    EXPECT_EQ(uncovered_ink(page, before, after, item), 0) << to_utf8(item) << " at " << GetParam() << " px per em";
}
INSTANTIATE_TEST_SUITE_P(Sizes, WholeItems, ::testing::Values(28, 44));

// A sample of the generated table of forms and neighbours as a picture: one case a line
// (the cases that fit on one line), each item that must be masked under black.
TEST_F(ImageTest, ASampleOfTheNeighbourTableIsBlackedOut) {
  std::vector<neighbours::Case> cases;
  for (const neighbours::Case& c : neighbours::sample(neighbours::cases(), 397))
    if (c.masked && c.text.find_first_of(U"\n\t") == std::u32string::npos) cases.push_back(c);
  std::vector<std::u32string> lines;
  for (const neighbours::Case& c : cases) lines.push_back(c.text);
  const testimg::Page page = testimg::render_page(lines, 32);
  const fs::path src = put("table.png", page.png);
  const std::string png = slurp(deid::mask_image(src, "table.png", {}, run));
  const testimg::Rgb before = testimg::decode_rgb(page.png), after = testimg::decode_rgb(png);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Box ink = page.ink_of(i, cases[i].form);
    ASSERT_FALSE(ink.empty()) << cases[i].what;
    EXPECT_GE(covered(before, after, ink), 0.95) << cases[i].what;
  }
  // Read back as a reader of the picture would: no piece of any item is left to read.
  const fs::path written = put("written.png", png);
  const std::u32string read = neighbours::significant(deid::recognize(written));
  for (const neighbours::Case& c : cases)
    EXPECT_EQ(neighbours::readable_pieces(c.form, read), 0u) << c.what << " in " << to_utf8(read);
}

// An item wrapped over two lines of a picture (a hard-wrapped note photographed): each
// line's piece is blacked out, so a reader of the picture reads no piece of it.
TEST_F(ImageTest, ASampleOfTheWrappedItemsIsBlackedOutOnBothLines) {
  const std::vector<neighbours::Case> cases = neighbours::sample(neighbours::wrapped_cases(), 29);
  std::vector<std::u32string> lines;
  for (const neighbours::Case& c : cases) {
    const std::size_t cut = c.text.find(U'\n');
    lines.push_back(c.text.substr(0, cut));
    lines.push_back(c.text.substr(cut + 1));
  }
  const testimg::Page page = testimg::render_page(lines, 32);
  const fs::path src = put("wrapped.png", page.png);
  const std::string png = slurp(deid::mask_image(src, "wrapped.png", {}, run));
  const fs::path written = put("written.png", png);
  const std::u32string read = neighbours::significant(deid::recognize(written));
  for (const neighbours::Case& c : cases)
    EXPECT_EQ(neighbours::readable_pieces(c.form, read), 0u) << c.what << " in " << to_utf8(read);
}

// A found item that recognition placed in no word box: the box child blacks out its lines
// and says so after its box lines; the picture is counted for the file's report. Box
// lines alone count nothing.
TEST_F(ImageTest, PicturesBlackedOutByWholeLinesAreCounted) {
  const testimg::Page& page = testimg::sample_page();
  const fs::path src = put("page.png", page.png);
  write_script(ocr_tool_path(), std::string("exec '") + DEID_OCR_TOOL + "' --ocr-plain \"$@\"");
  child_mode();
  for (const auto& [reply, counted] : {std::pair{std::string("printf '0\\t0.1\\t1\\t0.3\\n#whole-lines\\n'"), 1u},
                                       std::pair{std::string("printf '0\\t0.1\\t1\\t0.3\\n'"), 0u}}) {
    write_script(redact_tool_path(), reply);
    deid::Run one(run.options, out);
    const fs::path output = deid::mask_image(src, "page.png", case_config(), one);
    EXPECT_EQ(one.pictures_blacked_out.load(), counted) << reply;
    const testimg::Rgb after = testimg::decode_rgb(slurp(output));
    EXPECT_TRUE(after.black(after.width / 2, after.height / 5)) << "the box line is painted: " << reply;
    fs::remove(output);
  }
}

// The value after a form label is blacked out whatever recognition made of it, here a
// name written in letters that no detector takes for one; the next field stays.
TEST_F(ImageTest, TheValueAfterAFormLabelIsBlackedOut) {
  const testimg::Page page = testimg::render_page({U"個案姓名：ER　性別：女", U"今天與個案討論就業與家庭的狀況。"}, 40);
  const fs::path src = put("form.png", page.png);
  const std::string png = slurp(deid::mask_image(src, "form.png", {}, run));
  const testimg::Rgb before = testimg::decode_rgb(page.png), after = testimg::decode_rgb(png);
  EXPECT_EQ(uncovered_ink(page, before, after, U"ER"), 0);
  const Box field = page.ink_of(U"性別");
  EXPECT_FALSE(after.black((field.x0 + field.x1) / 2, (field.y0 + field.y1) / 2));
  run.options.categories.erase(deid::Category::name);
  const std::string kept = slurp(deid::mask_image(src, "form.png", {}, run));
  EXPECT_GT(uncovered_ink(page, before, testimg::decode_rgb(kept), U"ER"), 0) << "names are not masked in this run";
}

// A phone photo stored sideways, with the turn in its EXIF data: recognised and written
// upright, its items masked.
struct SidewaysCase {
  const char* what;
  bool jpeg;
  int orientation;
  int turn;  // pixRotate90 direction that gives the stored picture from the upright one
};
void PrintTo(const SidewaysCase& c, std::ostream* os) { *os << c.what; }
class Sideways : public ImageTest, public ::testing::WithParamInterface<SidewaysCase> {};
TEST_P(Sideways, IsReadAndWrittenUpright) {
  const SidewaysCase& c = GetParam();
  const testimg::Page& page = testimg::sample_page();
  deid::PixPtr upright(pixReadMem(reinterpret_cast<const l_uint8*>(page.png.data()), page.png.size()));
  deid::PixPtr stored(pixRotate90(upright.get(), c.turn));
  l_uint8* data = nullptr;
  size_t size = 0;
  ASSERT_EQ(pixWriteMem(&data, &size, stored.get(), c.jpeg ? IFF_JFIF_JPEG : IFF_PNG), 0);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  const std::string tiff = testimg::exif_orientation_data(c.orientation, c.jpeg);
  bytes = c.jpeg ? testimg::with_jpeg_exif(bytes, tiff) : testimg::with_png_exif(bytes, tiff);
  const fs::path src = put(c.jpeg ? "photo.jpg" : "photo.png", bytes);
  const std::string png = slurp(deid::mask_image(src, c.jpeg ? "photo.jpg" : "photo.png", case_config(), run));
  const testimg::Rgb after = testimg::decode_rgb(png);
  ASSERT_EQ(after.width, page.width);
  ASSERT_EQ(after.height, page.height);
  expect_masked(page, png);
  EXPECT_NE(to_utf8(deid::image_scan_text(src)).find("A123456789"), std::string::npos);
}
INSTANTIATE_TEST_SUITE_P(Cases, Sideways,
                         ::testing::Values(SidewaysCase{"JPEG, orientation 6", true, 6, -1},
                                           SidewaysCase{"PNG, orientation 8", false, 8, 1}));

// The sub-commands of the real tool, started as children, give the same output pixels
// as recognition in this process.
TEST_F(ImageTest, ChildModeWithTheRealToolGivesTheSameImage) {
  const testimg::Page& page = testimg::sample_page();
  const fs::path src = put("page.png", page.png);
  const std::string in_process = slurp(deid::mask_image(src, "page.png", case_config(), run));
  write_script(ocr_tool_path(), std::string("exec '") + DEID_OCR_TOOL + "' --ocr-plain \"$@\"");
  write_script(redact_tool_path(), std::string("exec '") + DEID_OCR_TOOL + "' --redact-ocr \"$@\"");
  child_mode();
  const std::string child = slurp(deid::mask_image(src, "page.png", case_config(), run));
  EXPECT_TRUE(testimg::decode_rgb(child).data == testimg::decode_rgb(in_process).data);
  expect_masked(page, child);
  // The sub-command ends its text with one line end.
  EXPECT_EQ(to_utf8(deid::image_scan_text(src)), to_utf8(deid::recognize(src)) + "\n");
}

TEST_F(ImageTest, ScanTextIsTheRecognisedText) {
  const fs::path src = put("page.png", testimg::sample_page().png);
  const std::string text = to_utf8(deid::image_scan_text(src));
  EXPECT_NE(text.find("A123456789"), std::string::npos) << text;
  EXPECT_NE(text.find("wang.xm@example.com"), std::string::npos) << text;
}

// ---------------------------------------------------------------- output

struct NameCase {
  const char* input;
  std::vector<std::pair<std::u32string, std::u32string>> config;
  bool mask_names;
  const char* output;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.input; }


class OutputName : public ImageTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(OutputName, IsAPngWithTheMaskedStem) {
  const NameCase& c = GetParam();
  run.options.mask_file_names = c.mask_names;
  const fs::path src = put(c.input, white_png(60, 40));
  Terms config;
  for (const auto& [t, r] : c.config) config.push_back({t, r});
  EXPECT_EQ(deid::mask_image(src, c.input, config, run), out / U8(c.output));
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputName,
                         ::testing::Values(NameCase{"photo.JPG", {}, true, "photo.png"},
                                           NameCase{"王小明照片.jpeg", {{U"王小明", U"［姓名］"}}, true, "OOO照片.png"},
                                           NameCase{"王小明照片.jpeg", {{U"王小明", U"［姓名］"}}, false, "王小明照片.png"},
                                           NameCase{"scan.v2.PNG", {}, true, "scan.v2.png"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ImageTest, TransparencyIsDroppedNotBlended) {
  // A 2 x 1 RGBA image: a fully transparent red pixel and an opaque blue one.
  deid::PixPtr rgba(pixCreate(2, 1, 32));
  pixSetSpp(rgba.get(), 4);
  pixSetPixel(rgba.get(), 0, 0, 0xFF000000u);  // red, alpha 0
  pixSetPixel(rgba.get(), 1, 0, 0x0000FFFFu);  // blue, alpha 255
  const std::string png = deid::encode_png(rgba.get());
  ASSERT_EQ(png_color_type(png), 6);  // RGBA
  const fs::path output = deid::mask_image(put("alpha.png", png), "alpha.png", {}, run);
  const std::string result = slurp(output);
  EXPECT_EQ(png_color_type(result), 2);
  const testimg::Rgb rgb = testimg::decode_rgb(result);
  ASSERT_EQ(rgb.width, 2);
  EXPECT_EQ(std::vector<int>(rgb.at(0, 0), rgb.at(0, 0) + 3), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(std::vector<int>(rgb.at(1, 0), rgb.at(1, 0) + 3), (std::vector<int>{0, 0, 255}));
}

// ---------------------------------------------------------------- broken inputs

struct BrokenCase {
  const char* what;
  std::string bytes;
  const char* message_part;
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.what; }


class BrokenInput : public ImageTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenInput, FailsTheFileWithAClearMessageAndWritesNothing) {
  const BrokenCase& c = GetParam();
  const fs::path src = put("bad.png", c.bytes);
  try {
    deid::mask_image(src, "bad.png", case_config(), run);
    ADD_FAILURE() << c.what << ": no error";
  } catch (const deid::Error& e) {
    EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.what << ": " << e.what();
  }
  EXPECT_TRUE(outdir_entries().empty()) << c.what;
  EXPECT_THROW(deid::image_scan_text(src), deid::Error) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenInput,
    ::testing::Values(BrokenCase{"text", "王小明 0912-345-678\n", "圖片"},
                      BrokenCase{"truncated PNG", testimg::truncated(testimg::sample_page().png), "損壞"},
                      BrokenCase{"zero-size image", testimg::png_header_only(0, 0), "為 0"},
                      BrokenCase{"absurd pixel count", testimg::png_header_only(60000, 60000), "太大"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ImageTest, AMissingInputFailsTheFile) {
  EXPECT_THROW(deid::mask_image(in / "missing.png", "missing.png", {}, run), deid::Error);
  EXPECT_TRUE(outdir_entries().empty());
}

// ---------------------------------------------------------------- painting

struct PaintCase {
  const char* what;
  std::vector<deid::BoxRect> rects;
  Box black;  // the only black pixels (x1, y1 excluded); empty: none
};
void PrintTo(const PaintCase& c, std::ostream* os) { *os << c.what; }


class PaintBoxes : public ::testing::TestWithParam<PaintCase> {};

TEST_P(PaintBoxes, GrowsEachRectangleByTwoPixelsAndClipsIt) {
  const PaintCase& c = GetParam();
  deid::PixPtr pix = deid::to_rgb(deid::decode_image(white_png(100, 50)).get());
  deid::paint_boxes(pix.get(), c.rects);
  const testimg::Rgb rgb = testimg::decode_rgb(deid::encode_png(pix.get()));
  for (int y = 0; y < rgb.height; ++y)
    for (int x = 0; x < rgb.width; ++x) {
      const bool inside = x >= c.black.x0 && x < c.black.x1 && y >= c.black.y0 && y < c.black.y1;
      ASSERT_EQ(rgb.black(x, y), inside) << c.what << " at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaintBoxes,
    ::testing::Values(PaintCase{"inside", {{0.1, 0.2, 0.2, 0.4}}, {8, 8, 23, 23}},
                      PaintCase{"fractional corners go outwards", {{0.109, 0.209, 0.191, 0.391}}, {8, 8, 23, 23}},
                      PaintCase{"touching the edges: clipped", {{0.9, 0.0, 1.0, 0.1}}, {88, 0, 100, 8}},
                      PaintCase{"the whole image", {{0, 0, 1, 1}}, {0, 0, 100, 50}},
                      PaintCase{"corners given the wrong way round", {{0.2, 0.4, 0.1, 0.2}}, {8, 8, 23, 23}},
                      PaintCase{"entirely outside", {{1.5, 1.5, 2, 2}}, {}},
                      PaintCase{"not a number: nothing", {{NAN, 0, 1, 1}}, {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ParseBoxLines, ReadsLinesWithThreeTabsOnly) {
  const std::vector<std::u32string_view> lines = {U"0.1\t0.2\t0.3\t0.4", U" 0.5 \t0.5\t 1 \t1e0", U"", U"0.1\t0.2\t0.3",
                                                  U"0.1\t0.2\t0.3\t0.4\t0.5", U"text without tabs"};
  const std::vector<deid::BoxRect> rects = deid::parse_box_lines(lines);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(std::vector<double>({rects[0].x0, rects[0].y0, rects[0].x1, rects[0].y1}), (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
  EXPECT_EQ(std::vector<double>({rects[1].x0, rects[1].y0, rects[1].x1, rects[1].y1}), (std::vector<double>{0.5, 0.5, 1, 1}));
  for (std::u32string_view bad : {U"0.1\tx\t0.3\t0.4", U"0.1\t\t0.3\t0.4", U"0,1\t0.2\t0.3\t0.4"})
    EXPECT_THROW(deid::parse_box_lines({bad}), deid::Error) << to_utf8(bad);
}

// ---------------------------------------------------------------- bridge settings

TEST(RecognitionCommands, NameTheToolsOrTheProgramItself) {
  const fs::path exe = "/opt/deid/bin/deid", bundle = "/opt/deid/bin";
  const auto unpackaged = deid::recognition_commands_for("", "", false, exe, bundle);
  EXPECT_EQ(unpackaged.ocr_bin, bundle / "ocr_plain");
  EXPECT_EQ(unpackaged.redact_bin, bundle / "redact_ocr");
  EXPECT_EQ(unpackaged.ocr_cmd, std::vector<std::string>{"/opt/deid/bin/ocr_plain"});
  EXPECT_EQ(unpackaged.redact_cmd, std::vector<std::string>{"/opt/deid/bin/redact_ocr"});
  const auto packaged = deid::recognition_commands_for("", "/tools/redact", true, exe, bundle);
  EXPECT_EQ(packaged.ocr_cmd, (std::vector<std::string>{"/opt/deid/bin/deid", "--ocr-plain"}));
  EXPECT_EQ(packaged.redact_cmd, std::vector<std::string>{"/tools/redact"});
  EXPECT_EQ(packaged.redact_bin, fs::path("/tools/redact"));
}

TEST(Mode, AnEmptyVariableCountsAsUnset) {
  {
    EnvVar v("DEID_OCR", "");
    EXPECT_TRUE(deid::runs_in_process("DEID_OCR"));
  }
  {
    EnvVar v("DEID_OCR", "/somewhere/ocr_plain");
    EXPECT_FALSE(deid::runs_in_process("DEID_OCR"));
    EXPECT_TRUE(deid::runs_in_process("DEID_REDACT"));
  }
}

TEST(WriteTerms, TargetsPassThroughTheBoxTermsFileReader) {
  const deid::TempFolder folder("deid-test");
  const fs::path file = folder.path() / "terms.txt";
  deid::write_box_terms(file, {U"王小明", U"#備註", U"甲=乙", U" 陳美玲 ", U"第一行\n第二行\r第三行"});
  EXPECT_THROW(deid::write_box_terms(file, {U"x"}), deid::Error) << "an existing file is never written over";
  std::vector<std::string> terms;
  for (const auto& t : deid::load_box_terms(file)) terms.push_back(to_utf8(t));
  // The set's order: " 陳美玲 " sorts first, then "#備註", "王...", "甲=乙", "第一行..."
  EXPECT_EQ(terms, (std::vector<std::string>{"陳美玲", "王小明", "甲", "第一行", "第二行", "第三行"}));
}

// Form labels travel to the box child in the terms file, as lines the terms reader skips.
TEST(WriteTerms, FormLabelsPassThroughAndAreNoTerms) {
  const deid::TempFolder folder("deid-test");
  const fs::path file = folder.path() / "terms.txt";
  deid::write_box_terms(file, {U"王小明"}, {{U"姓名", U"身分證字號"}, {U"性別"}, true});
  EXPECT_EQ(deid::load_box_terms(file), (std::vector<std::u32string>{U"王小明"}));
  const deid::FormLabels labels = deid::parse_form_labels(slurp(file));
  EXPECT_EQ(labels.labels, (std::vector<std::u32string>{U"姓名", U"身分證字號"}));
  EXPECT_EQ(labels.stops, (std::vector<std::u32string>{U"性別"}));
  EXPECT_TRUE(labels.ids);
  const fs::path plain = folder.path() / "plain.txt";
  deid::write_box_terms(plain, {U"王小明"}, {{U"姓名"}, {}});
  EXPECT_FALSE(deid::parse_form_labels(slurp(plain)).ids);
}

// What a picture's recognised text asks the box search for besides the plan's targets.
TEST(FormLabelsOfText, LabelsFollowedByAColonAndIdsReadWithALookAlike) {
  struct Case {
    std::u32string text;
    bool id_category;
    std::vector<std::u32string> labels;
    bool ids;
  };
  for (const Case& c : {Case{U"個案姓名：ER　性別：女", true, {U"個案姓名", U"姓名"}, false},
                        Case{U"姓名　關係　電話", true, {}, false},  // a table heading
                        Case{U"家屬林家豪身分證字號\nA1234S6789，可用電話聯絡", true, {}, true},
                        Case{U"家屬林家豪身分證字號A1234S6789", false, {}, false},
                        Case{U"訂單編號A123456788已寄出", true, {}, false}}) {
    deid::Options options;
    if (!c.id_category) options.categories.erase(deid::Category::national_id);
    const deid::FormLabels got = deid::form_labels(c.text, options);
    EXPECT_EQ(got.labels, c.labels) << to_utf8(c.text);
    EXPECT_EQ(got.ids, c.ids) << to_utf8(c.text);
  }
}

TEST(ChildOutput, IsDecodedWithReplacementsAndLineEndsAsLf) {
  EXPECT_EQ(to_utf8(deid::decode_child_output("王\xff小\xe6\x98明\r\n陳\r美玲\n")), "王\uFFFD小\uFFFD明\n陳\n美玲\n");
}

// ---------------------------------------------------------------- child mode

TEST_F(ImageTest, OcrChildOutputIsTheTextWithACleanEnvironment) {
  write_script(ocr_tool_path(), "printf '%s\\r\\n' \"$LD_LIBRARY_PATH\"; printf 'img=%s\\n' \"$1\"");
  child_mode();
  EnvVar lib("LD_LIBRARY_PATH", "/package/lib"), orig("LD_LIBRARY_PATH_ORIG", "/usr/local/lib");
  EXPECT_EQ(to_utf8(deid::recognize_image_file("/tmp/x/im.png")), "/usr/local/lib\nimg=/tmp/x/im.png\n");
}

// Without its text the plan misses what only detection finds (ID numbers, phones): the
// file fails even though the configured terms could still be searched.
TEST_F(ImageTest, AMissingOcrToolFailsTheFile) {
  const fs::path ran = tmp / "ran";
  write_script(redact_tool_path(), "touch '" + ran.string() + "'");
  child_mode();  // nothing at OCR_BIN
  try {
    deid::mask_image(put("page.png", white_png(80, 40)), "page.png", pairs({{U"王小明", U"［姓名］"}}), run);
    ADD_FAILURE() << "no error";
  } catch (const deid::Error& e) {
    EXPECT_NE(std::string(e.what()).find("無法啟動文字辨識程式"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(ocr_tool_path().string()), std::string::npos) << e.what();
  }
  EXPECT_TRUE(outdir_entries().empty());
  EXPECT_FALSE(fs::exists(ran));
}

TEST_F(ImageTest, WithNothingToLookForTheBoxFinderDoesNotRun) {
  const fs::path ran = tmp / "ran";
  write_script(ocr_tool_path(), "printf '今天天氣很好\\n'");
  write_script(redact_tool_path(), "touch '" + ran.string() + "'");
  child_mode();
  const std::string png = white_png(80, 40);
  const fs::path output = deid::mask_image(put("blank.png", png), "blank.png", {}, run);
  EXPECT_FALSE(fs::exists(ran));
  EXPECT_TRUE(testimg::decode_rgb(slurp(output)).data == testimg::decode_rgb(png).data);
}

TEST_F(ImageTest, AMissingRedactToolFailsTheFile) {
  child_mode();  // nothing at either path
  const std::vector<fs::path> before = temp_terms_files();
  try {
    deid::mask_image(put("page.png", white_png(80, 40)), "page.png", pairs({{U"王小明", U"［姓名］"}}), run);
    ADD_FAILURE() << "no error";
  } catch (const deid::Error& e) {
    EXPECT_NE(std::string(e.what()).find("無法啟動文字辨識程式"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(outdir_entries().empty());
  EXPECT_EQ(temp_terms_files(), before) << "a box terms file was left behind";
}

// Rectangles from box lines with LF or CR LF ends are the same; other lines are ignored.
TEST_F(ImageTest, BoxLinesWithCrLfGiveTheSameRectangles) {
  const std::string lines = "0.1000\t0.2000\t0.2000\t0.4000{E}{E}0.5\t0.5\t0.6{E}0.5\t0.5\t0.6\t0.6\t0.7{E}"
                            "0.8000\t0.0000\t1.0000\t0.1000{E}";
  const auto with_ends = [&](const std::string& end) {
    std::string s = lines;
    for (std::size_t at; (at = s.find("{E}")) != std::string::npos;) s.replace(at, 3, end);
    return s;
  };
  std::vector<std::string> results;
  for (const std::string end : {"\\n", "\\r\\n"}) {
    const fs::path png = put("im" + std::to_string(results.size()) + ".png", white_png(100, 50));
    write_script(redact_tool_path(), "printf '" + with_ends(end) + "'");
    child_mode();
    EXPECT_TRUE(deid::redact_image_file(png, {U"王小明"}));
    results.push_back(slurp(png));
  }
  EXPECT_EQ(results[0], results[1]);
  const testimg::Rgb rgb = testimg::decode_rgb(results[0]);
  EXPECT_TRUE(rgb.black(15, 15));
  EXPECT_TRUE(rgb.black(99, 0));
  EXPECT_FALSE(rgb.black(55, 27)) << "a line with two or four tabs was drawn";
}

TEST_F(ImageTest, OnlyIgnoredLinesLeaveTheFileUntouched) {
  write_script(redact_tool_path(), "printf '\\n0.1\\t0.1\\t0.2\\n0.1\\t0.1\\t0.2\\t0.2\\t0.3\\n'");
  child_mode();
  const std::string png = white_png(100, 50);
  const fs::path file = put("im.png", png);
  EXPECT_FALSE(deid::redact_image_file(file, {U"王小明"}));
  EXPECT_EQ(slurp(file), png);
}

TEST_F(ImageTest, ABoxLineWithAFieldThatIsNoNumberFailsTheFile) {
  write_script(redact_tool_path(), "printf '0.1\\tzero\\t0.2\\t0.2\\n'");
  write_script(ocr_tool_path(), "printf '王小明\\n'");
  child_mode();
  EXPECT_THROW(deid::mask_image(put("page.png", white_png(80, 40)), "page.png", {}, run), deid::Error);
  EXPECT_TRUE(outdir_entries().empty());
}

TEST_F(ImageTest, ARedactChildPastItsTimeIsKilledAndFailsTheFile) {
  const fs::path seen = tmp / "terms-path";
  write_script(redact_tool_path(), "printf '%s' \"$2\" > '" + seen.string() + "'; sleep 30");
  child_mode();
  const fs::path file = put("im.png", white_png(100, 50));
  const auto start = std::chrono::steady_clock::now();
  try {
    deid::redact_image_file(file, {U"王小明"}, std::chrono::seconds(1));
    ADD_FAILURE() << "no error";
  } catch (const deid::Error& e) {
    EXPECT_NE(std::string(e.what()).find("秒"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  const std::string terms_path = slurp(seen);
  ASSERT_FALSE(terms_path.empty());
  EXPECT_FALSE(fs::exists(terms_path)) << "the box terms file was left behind";
}

// A child that did not end well fails the file, whatever it printed before: its output
// may be a part of the text or of the boxes.
struct ChildFailure {
  const char* what;
  std::string script;        // the body of the failing child
  const char* message_part;  // in the file's failure
};
void PrintTo(const ChildFailure& c, std::ostream* os) { *os << c.what; }

using FailingChild = ImageTest;
class FailingChildren : public FailingChild, public ::testing::WithParamInterface<ChildFailure> {
 protected:
  // The message `call` fails with; "(no error)" when it passes.
  static std::string failure_of(const std::function<void()>& call) {
    try {
      call();
    } catch (const deid::Error& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_P(FailingChildren, AnOcrChildIsAnErrorNeverItsText) {
  write_script(ocr_tool_path(), GetParam().script);
  child_mode();
  const fs::path png = put("im.png", white_png(100, 50));
  const std::string failure = failure_of([&] { deid::recognize_image_file(png, std::chrono::seconds(1)); });
  EXPECT_NE(failure.find(GetParam().message_part), std::string::npos) << failure;
}

TEST_P(FailingChildren, ARedactChildIsAnErrorAndNoBoxIsDrawn) {
  write_script(redact_tool_path(), GetParam().script);
  child_mode();
  const std::string white = white_png(100, 50);
  const fs::path png = put("im.png", white);
  const std::string failure = failure_of([&] { deid::redact_image_file(png, {U"王小明"}, std::chrono::seconds(1)); });
  EXPECT_NE(failure.find(GetParam().message_part), std::string::npos) << failure;
  EXPECT_EQ(slurp(png), white);
}

// Through the handler, the failing child leaves no output.
TEST_F(FailingChild, ACrashingOcrChildLeavesNoOutput) {
  write_script(ocr_tool_path(), "printf '王小明\\n'; kill -SEGV $$");
  write_script(redact_tool_path(), "printf '0.1\\t0.1\\t0.5\\t0.5\\n'");
  child_mode();
  EXPECT_THROW(deid::mask_image(put("page.png", white_png(80, 40)), "page.png", {}, run), deid::Error);
  EXPECT_THROW(deid::image_scan_text(in / "page.png"), deid::Error);
  EXPECT_TRUE(outdir_entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingChildren,
    ::testing::Values(
        ChildFailure{"past its time", "printf '0.1\\t0.1\\t0.5\\t0.5\\n王小明\\n'; sleep 30", "超過 1 秒仍未完成"},
        ChildFailure{"killed by a signal", "printf '0.1\\t0.1\\t0.5\\t0.5\\n'; kill -SEGV $$", "異常結束"},
        ChildFailure{"a failure status and its reason",
                     "printf '0.1\\t0.1\\t0.5\\t0.5\\n' ; echo '找不到文字辨識的語言資料' >&2; exit 1",
                     "結束代碼 1）：找不到文字辨識的語言資料"},
        ChildFailure{"a failure status without a reason", "exit 7", "結束代碼 7）"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// In this process: no language data fails the file and its scan.
TEST_F(ImageTest, NoLanguageDataFailsTheFileAndItsScanInProcess) {
  fs::create_directories(tmp / "empty-tessdata");
  EnvVar data("DEID_TESSDATA", (tmp / "empty-tessdata").c_str());
  const fs::path src = put("page.png", testimg::sample_page().png);
  for (const auto& call : std::vector<std::function<void()>>{[&] { deid::mask_image(src, "page.png", {}, run); },
                                                            [&] { deid::image_scan_text(src); }}) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const deid::Error& e) {
      EXPECT_NE(std::string(e.what()).find("找不到文字辨識的語言資料"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(outdir_entries().empty());
}

}  // namespace
