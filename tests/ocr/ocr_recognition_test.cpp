// Recognition with the real engine on a rendered page: the text and the boxes of the
// planted items, one recognition serving both, two recognitions at once, the English
// fallback, broken images and the two sub-commands.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "base/error.h"
#include "base/text.h"
#include "ocr/boxes.h"
#include "ocr/commands.h"
#include "ocr/image.h"
#include "ocr/recognize.h"
#include "sample_page.h"
#include "test_images.h"

namespace {

namespace fs = std::filesystem;
using deid::to_utf8;
using testimg::Box;

constexpr const char* SYSTEM_TESSDATA = "/usr/share/tesseract-ocr/5/tessdata";

class Recognition : public ::testing::Test {
 protected:
  fs::path dir, page_png;
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "deid-ocr-XXXXXX").string();
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    dir = t;
    page_png = write("page.png", testimg::sample_page().png);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
};

std::string without_blanks(const std::u32string& s) {
  std::u32string out;
  for (char32_t c : s)
    if (!deid::is_space(c)) out += c;
  return to_utf8(out);
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A box line as the pixels the image handler paints: grown by 2 pixels, whole pixels
// outwards, x1 and y1 excluded.
Box painted(const std::string& line, int W, int H) {
  std::istringstream in(line);
  double x0, y0, x1, y1;
  in >> x0 >> y0 >> x1 >> y1;
  return {static_cast<int>(std::floor(x0 * W - 2)), static_cast<int>(std::floor(y0 * H - 2)),
          static_cast<int>(std::ceil(x1 * W + 2)) + 1, static_cast<int>(std::ceil(y1 * H + 2)) + 1};
}

long long area(const Box& b) { return b.empty() ? 0 : static_cast<long long>(b.x1 - b.x0) * (b.y1 - b.y0); }
Box intersect(const Box& a, const Box& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

TEST_F(Recognition, ReadsEveryPlantedItem) {
  const std::string text = without_blanks(deid::recognize(page_png));
  for (const std::u32string& item : testimg::planted_items())
    EXPECT_NE(text.find(to_utf8(item)), std::string::npos) << to_utf8(item) << " not in:\n" << text;
}

// Word boxes of the LSTM engine are approximate, so a box covers an item's ink only
// nearly; the pixel check after painting is in the image handler's tests.
TEST_F(Recognition, FindsABoxOverEveryItemAndNoneOutsideTheTextLines) {
  const testimg::Page& page = testimg::sample_page();
  const std::vector<std::string> boxes = deid::find_boxes(page_png, testimg::planted_items());
  ASSERT_FALSE(boxes.empty());
  for (const std::u32string& item : testimg::planted_items()) {
    const Box ink = page.ink_of(item);
    long long best = 0;
    for (const std::string& b : boxes) best = std::max(best, area(intersect(painted(b, page.width, page.height), ink)));
    EXPECT_GE(static_cast<double>(best), 0.9 * static_cast<double>(area(ink))) << to_utf8(item);
  }
  for (const std::string& b : boxes) {
    const Box p = painted(b, page.width, page.height);
    const bool on_a_line = std::any_of(page.lines.begin(), page.lines.end(), [&](const testimg::RenderedLine& l) {
      return p.y0 >= l.band.y0 - 4 && p.y1 <= l.band.y1 + 4;
    });
    EXPECT_TRUE(on_a_line) << "box " << b << " leaves the text lines";
  }
}

TEST_F(Recognition, OneRecognitionGivesWhatTextAndBoxesGiveSeparately) {
  const deid::PixPtr pix = deid::read_image(page_png);
  const deid::PageReading reading(pix.get());
  EXPECT_EQ(to_utf8(reading.text()), to_utf8(deid::recognize(page_png)));
  EXPECT_EQ(sorted(reading.boxes(testimg::planted_items())), sorted(deid::find_boxes(page_png, testimg::planted_items())));
  EXPECT_FALSE(reading.text().empty());
}

TEST_F(Recognition, TwoThreadsAtOnceGiveWhatOneThreadGives) {
  const std::u32string text = deid::recognize(page_png);
  const std::vector<std::string> boxes = sorted(deid::find_boxes(page_png, testimg::planted_items()));
  std::u32string t1, t2;
  std::vector<std::string> b1, b2;
  std::thread a([&] { t1 = deid::recognize(page_png); b1 = sorted(deid::find_boxes(page_png, testimg::planted_items())); });
  std::thread b([&] { b2 = sorted(deid::find_boxes(page_png, testimg::planted_items())); t2 = deid::recognize(page_png); });
  a.join();
  b.join();
  EXPECT_EQ(to_utf8(t1), to_utf8(text));
  EXPECT_EQ(to_utf8(t2), to_utf8(text));
  EXPECT_EQ(b1, boxes);
  EXPECT_EQ(b2, boxes);
}

// OpenMP reads its thread limit once, when it is loaded: it must come in with the engine,
// after main set the limit, and then hold one thread per recognition.
TEST_F(Recognition, OpenMpComesWithTheEngineAndRunsOneThread) {
  EXPECT_STREQ(std::getenv("OMP_THREAD_LIMIT"), "1");
  (void)deid::recognize(page_png);
  void* gomp = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(gomp, nullptr) << "the engine runs without OpenMP";
  const auto thread_limit = reinterpret_cast<int (*)()>(::dlsym(gomp, "omp_get_thread_limit"));
  ASSERT_NE(thread_limit, nullptr);
  EXPECT_EQ(thread_limit(), 1);
  ::dlclose(gomp);
}

// With only English data the "chi_tra" pass fails and the fallback reads the
// Latin parts; with no data at all every pass fails, and that is an error naming the
// missing data, never an empty text.
// Without the Chinese data a picture is not read in English instead: a Chinese name
// read so would be left. Every way in fails, naming the data and its folder.
TEST_F(Recognition, MissingChineseDataIsAnErrorNotAnEnglishReading) {
  const char* old_data = std::getenv("DEID_TESSDATA");
  const std::string saved = old_data ? old_data : "";
  fs::create_directories(dir / "eng_only");
  fs::copy_file(fs::path(SYSTEM_TESSDATA) / "eng.traineddata", dir / "eng_only" / "eng.traineddata");
  fs::create_directories(dir / "empty");
  const deid::PixPtr pix = deid::read_image(page_png);
  for (const fs::path& data : {dir / "eng_only", dir / "empty"}) {
    ::setenv("DEID_TESSDATA", data.c_str(), 1);
    std::vector<std::string> failures;
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { deid::recognize(page_png); },
             [&] { deid::find_boxes(page_png, {U"wang.xm@example.com"}); },
             [&] { const deid::PageReading reading(pix.get()); }}) {
      try {
        call();
        failures.push_back("(no error)");
      } catch (const deid::Error& e) {
        failures.push_back(e.what());
      }
    }
    for (const std::string& f : failures) {
      EXPECT_NE(f.find("找不到文字辨識的語言資料（chi_tra"), std::string::npos) << f;
      EXPECT_NE(f.find(data.string()), std::string::npos) << f;
    }
  }
  old_data ? ::setenv("DEID_TESSDATA", saved.c_str(), 1) : ::unsetenv("DEID_TESSDATA");
}

// A white page: the engine reads it and finds no text; that is an answer, not a failure.
TEST_F(Recognition, APageWithoutTextIsTheEmptyTextNotAFailure) {
  const deid::PixPtr blank(pixCreate(400, 200, 8));
  pixSetAll(blank.get());
  EXPECT_EQ(to_utf8(deid::recognize(blank.get())), "");
  EXPECT_TRUE(deid::PageReading(blank.get()).boxes({U"王小明"}).empty());
}

// A picture that cannot be read is an error to recognition too, never "no text".
TEST_F(Recognition, ATruncatedPngIsRefusedByReadingAndRecognition) {
  const fs::path cut = write("cut.png", testimg::truncated(testimg::sample_page().png));
  EXPECT_THROW(deid::read_image(cut), deid::Error);
  EXPECT_THROW(deid::recognize(cut), deid::Error);
  EXPECT_THROW(deid::find_boxes(cut, testimg::planted_items()), deid::Error);
}

TEST_F(Recognition, NoTermsLeftMeansNoBoxes) {
  EXPECT_TRUE(deid::find_boxes(page_png, {}).empty());
  EXPECT_TRUE(deid::find_boxes(page_png, {U"", U""}).empty());
}

// ---------------------------------------------------------------- sub-commands

struct Output {
  int status;
  std::string out, err;
};

template <typename F>
Output capture(F f) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = f();
  Output r{status, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
  return r;
}

TEST(SubCommands, WithoutTheirArgumentsPrintTheUsageAndFail) {
  const Output plain = capture([] { return deid::ocr_plain_command({"deid"}); });
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, "usage: ocr_plain <img>\n");
  const Output redact = capture([] { return deid::redact_ocr_command({"deid", "image.png"}); });
  EXPECT_EQ(redact.status, 1);
  EXPECT_EQ(redact.out, "");
  EXPECT_EQ(redact.err, "usage: redact_ocr <img> <terms>\n");
}

TEST_F(Recognition, SubCommandsOnAFileThatIsNoImagePrintNothingAndFail) {
  const fs::path text = write("notes.png", "王小明 A123456789\n");
  const fs::path terms = write("terms.txt", "王小明\n");
  const Output plain = capture([&] { return deid::ocr_plain_command({"deid", text.string()}); });
  const Output redact = capture([&] { return deid::redact_ocr_command({"deid", text.string(), terms.string()}); });
  EXPECT_EQ(std::tie(plain.status, plain.out), std::make_tuple(1, std::string()));
  EXPECT_EQ(std::tie(redact.status, redact.out), std::make_tuple(1, std::string()));
}

// The parent reads status 1 as a failure; output with status 0 would be taken for the
// picture's text or boxes.
TEST_F(Recognition, SubCommandsThatCannotRecogniseSayWhyAndFail) {
  const fs::path terms = write("terms.txt", "王小明\n");
  fs::create_directories(dir / "empty");
  const char* old_data = std::getenv("DEID_TESSDATA");
  const std::string saved = old_data ? old_data : "";
  ::setenv("DEID_TESSDATA", (dir / "empty").c_str(), 1);
  const Output plain = capture([&] { return deid::ocr_plain_command({"deid", page_png.string()}); });
  const Output redact = capture([&] { return deid::redact_ocr_command({"deid", page_png.string(), terms.string()}); });
  old_data ? ::setenv("DEID_TESSDATA", saved.c_str(), 1) : ::unsetenv("DEID_TESSDATA");
  const Output no_terms =
      capture([&] { return deid::redact_ocr_command({"deid", page_png.string(), (dir / "gone.txt").string()}); });
  for (const Output* o : {&plain, &redact}) {
    EXPECT_EQ(std::tie(o->status, o->out), std::make_tuple(1, std::string()));
    EXPECT_NE(o->err.find("找不到文字辨識的語言資料"), std::string::npos) << o->err;
  }
  EXPECT_EQ(std::tie(no_terms.status, no_terms.out), std::make_tuple(1, std::string()));
  EXPECT_NE(no_terms.err.find("找不到檔案"), std::string::npos) << no_terms.err;
}

TEST_F(Recognition, SubCommandsPrintTheTextAndTheBoxLines) {
  const fs::path terms = write("terms.txt", "# 個案\n王小明=甲\r\nA123456789\r\n\n");
  const Output plain = capture([&] { return deid::ocr_plain_command({"deid", page_png.string(), "ignored"}); });
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, to_utf8(deid::recognize(page_png)) + "\n");
  const Output redact = capture([&] { return deid::redact_ocr_command({"deid", page_png.string(), terms.string()}); });
  EXPECT_EQ(redact.status, 0);
  std::string expected;
  for (const std::string& line : deid::find_boxes(page_png, {U"王小明", U"A123456789"})) expected += line + "\n";
  EXPECT_EQ(redact.out, expected);
  // At least one line per term (the passes may place a term slightly differently).
  EXPECT_GE(std::count(redact.out.begin(), redact.out.end(), '\n'), 2) << redact.out;
}

}  // namespace
