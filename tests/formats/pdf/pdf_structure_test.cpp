// The PDF handler on page structures that office tools and stamping tools write: pages
// whose content is an array of streams, stamped headers, footers and Bates numbers as
// marked content (artifacts, layers, forms), and pages that repeat (one page object named
// several times, or several pages sharing their content). Each document is written here
// object by object; outputs are read back with poppler.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/error.h"
#include "base/text.h"
#include "formats/pdf.h"
#include "poppler.h"
#include "tests/support/pdf.h"

namespace {

namespace fs = std::filesystem;

const std::string NAME = "Chen Meiling";
const std::string ID = "A123456789";
const std::string VISIBLE = "This page holds a visit note of more than twenty letters.";

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string compact(const std::string& s) {
  std::string out;
  for (char ch : s)
    if (!std::isspace(static_cast<unsigned char>(ch))) out += ch;
  return out;
}

void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// The page body: a visible line, and the name and the ID on a line of their own at
// (72, 700), 12 points, Helvetica.
const std::string BODY = "BT /F1 12 Tf 72 750 Td (" + VISIBLE + ") Tj ET\nBT /F1 12 Tf 72 700 Td (Client " + NAME +
                         " ID " + ID + " visited today.) Tj ET\n";

// A stamped header with the name, and a Bates number, as marked artifacts.
const std::string STAMP =
    "/Artifact << /Type /Pagination /Subtype /Header >> BDC BT /F1 9 Tf 72 780 Td (Case file of " + NAME +
    ") Tj ET EMC\n/Artifact << /Type /Pagination /Subtype /Footer >> BDC BT /F1 8 Tf 480 30 Td (BATES-000123) Tj ET EMC";

// A document of these objects: 1 the catalog (with `catalog` added), 2 the page tree
// with `kids` (its /Count the number of references in it), 3 a page with `contents` and
// `resources` added to its resources (Helvetica as /F1), 4 the body stream; the `extra`
// objects are numbered from 5.
std::string document(const std::string& kids, const std::string& contents, const std::vector<std::string>& extra,
                     const std::string& resources = "", const std::string& catalog = "") {
  int count = 0;
  for (std::size_t at = 0; (at = kids.find(" R", at)) != std::string::npos; at += 2) ++count;
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 << /Type /Font /Subtype "
      "/Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> " +
          resources + " >> /Contents " + contents + " >>",
      testpdf::pdf_stream(BODY),
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return testfiles::pdf_of(objects);
}

// Object 3 again, as a page object of its own (the copy a tool makes of a repeated page).
std::string page_copy(const std::string& contents, const std::string& resources = "") {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 << /Type /Font /Subtype "
         "/Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> " +
         resources + " >> /Contents " + contents + " >>";
}

// What poppler says about a PDF: its page count, and any complaint about its structure.
struct PopplerView {
  int pages = -1;
  std::string complaints;
};
PopplerView poppler_view(const fs::path& pdf) {
  PopplerView v;
  v.pages = testpdf::page_count(pdf);
  const std::optional<std::string> all = testpdf::run("pdfinfo " + testpdf::q(pdf) + " 2>&1 >/dev/null");
  v.complaints = all.value_or("pdfinfo failed");
  return v;
}

struct Recorder {
  std::mutex m;
  std::vector<std::string> ocr_calls;
  deid::PageRecognition recognition() {
    return {[this](const fs::path& png) {
              std::lock_guard l(m);
              ocr_calls.push_back(png.filename().string());
              return std::u32string();
            },
            [](const fs::path&, const std::set<std::u32string>&, const deid::FormLabels&) { return false; }};
  }
};

class PdfStructureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testpdf::run("command -v pdftotext pdftoppm pdfimages pdfinfo >/dev/null"))
      GTEST_SKIP() << "poppler-utils missing";
    dir_ = fs::temp_directory_path() / ("deid-pdf-structure-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "in");
    fs::create_directories(dir_ / "out");
    run.output_folder = dir_ / "out";
    run.options.mask_file_names = false;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path input(const std::string& name, const std::string& pdf) {
    const fs::path p = dir_ / "in" / name;
    write(p, pdf);
    return p;
  }
  static deid::Terms terms() { return {{deid::from_utf8(NAME), U"［姓名］"}}; }

  fs::path dir_;
  deid::Run run;
};

// Every case: each output page opens in poppler, in the number of the input, keeps its
// text and loses the name and the ID; the name's place is painted black on every page.
TEST_F(PdfStructureTest, ContentArraysMarkedContentAndRepeatedPagesComeOutWhole) {
  const std::string stamp_stream = testpdf::pdf_stream(STAMP);
  const std::string layer_props =
      "/OCProperties << /OCGs [6 0 R] /D << /ON [6 0 R] /Order [6 0 R] >> >>";
  const std::string layered = testpdf::pdf_stream(
      "/OC /Stamp BDC BT /F1 9 Tf 72 780 Td (Reviewed for " + NAME + ") Tj ET EMC\n"
      "/Artifact BDC BT /F1 8 Tf 480 30 Td (BATES-000123) Tj ET EMC");
  const std::string form_user = testpdf::pdf_stream("/Artifact BDC q /Fm1 Do Q EMC");
  const std::string form = testpdf::pdf_stream(
      STAMP, "/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources << /Font << /F1 << /Type /Font /Subtype "
             "/Type1 /BaseFont /Helvetica >> >> >>");
  // A page repeated: the same page object named again (three times: named more often than
  // the file has objects, poppler reads not even the input), or twenty page objects of
  // their own that share their content (as tools copy a page).
  std::string twenty_kids = "3 0 R", three_same = "3 0 R 3 0 R 3 0 R";
  std::vector<std::string> copies;
  for (int k = 0; k < 19; ++k) {
    twenty_kids += " " + std::to_string(5 + k) + " 0 R";
    copies.push_back(page_copy("4 0 R"));
  }
  struct Case {
    std::string name, pdf;
    int pages;
  };
  const std::vector<Case> cases{
      {"artifact stamps in a second stream", document("3 0 R", "[4 0 R 5 0 R]", {stamp_stream}), 1},
      {"contents array held by reference", document("3 0 R", "6 0 R", {stamp_stream, "[4 0 R 5 0 R]"}), 1},
      {"stamp on a layer", document("3 0 R", "[4 0 R 5 0 R]", {layered, "<< /Type /OCG /Name (Stamp) >>"},
                                    "/Properties << /Stamp 6 0 R >>", layer_props),
       1},
      {"stamp in a form", document("3 0 R", "[4 0 R 5 0 R]", {form_user, form}, "/XObject << /Fm1 6 0 R >>"), 1},
      {"stamp first, body second", document("3 0 R", "[5 0 R 4 0 R]", {stamp_stream}), 1},
      {"one page object named three times", document(three_same, "[4 0 R 5 0 R]", {stamp_stream}), 3},
      {"one page object with one stream named twice", document("3 0 R 3 0 R", "4 0 R", {}), 2},
      {"twenty pages sharing their content stream", document(twenty_kids, "4 0 R", copies), 20},
      {"pages sharing their content stream",
       document("3 0 R 5 0 R 6 0 R", "4 0 R", {page_copy("4 0 R"), page_copy("4 0 R")}), 3},
      {"pages sharing a contents array",
       document("3 0 R 6 0 R 7 0 R", "[4 0 R 5 0 R]", {stamp_stream, page_copy("[4 0 R 5 0 R]"), page_copy("8 0 R"),
                                                         "[4 0 R 5 0 R]"}),
       3},
      {"pages sharing one contents array object",
       document("3 0 R 7 0 R", "6 0 R", {stamp_stream, "[4 0 R 5 0 R]", page_copy("6 0 R")}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = input("in.pdf", c.pdf);
    ASSERT_EQ(poppler_view(in).pages, c.pages);
    ASSERT_TRUE(contains(compact(testpdf::text(in)), compact(NAME)));
    Recorder rec;
    fs::remove_all(run.output_folder);
    fs::create_directories(run.output_folder);
    const fs::path out = deid::mask_pdf_with(in, "out.pdf", terms(), run, rec.recognition(), 1);
    const PopplerView view = poppler_view(out);
    EXPECT_EQ(view.pages, c.pages);
    EXPECT_EQ(view.complaints, "");
    const std::string all = compact(testpdf::text(out));
    EXPECT_FALSE(contains(all, compact(NAME))) << all;
    EXPECT_FALSE(contains(all, ID)) << all;
    EXPECT_TRUE(testpdf::image_pages(out).empty()) << "every page stays a text page";
    EXPECT_TRUE(rec.ocr_calls.empty());
    for (int p = 1; p <= c.pages; ++p) {
      const std::string page = compact(testpdf::text(out, p));
      EXPECT_TRUE(contains(page, compact(VISIBLE))) << "page " << p << ": " << page;
      EXPECT_TRUE(contains(page, "visitedtoday.")) << "page " << p << ": " << page;
      // The name on the body line: 12-point Helvetica from x = 72 + width of "Client ".
      const testpdf::Grey grey = testpdf::render(out, p, 72);
      EXPECT_GT(grey.dark_share(110, 91, 170, 99, 72), 0.8) << "page " << p << ": the name is painted black";
    }
  }
}

// A blank page named twice: both pages are pictures of it, and the output has both.
TEST_F(PdfStructureTest, RepeatedPagesWrittenAsPicturesStayApartPages) {
  const std::string blank = testfiles::pdf_of({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
  });
  const fs::path in = input("blank.pdf", blank);
  Recorder rec;
  const fs::path out = deid::mask_pdf_with(in, "blank.pdf", terms(), run, rec.recognition(), 1);
  const PopplerView view = poppler_view(out);
  EXPECT_EQ(view.pages, 3);
  EXPECT_EQ(view.complaints, "");
  EXPECT_EQ(testpdf::image_pages(out), (std::vector<int>{1, 2, 3}));
}

// A damaged file (a second document written into the first one's stream, with a broken
// cross-reference section, as a failed upload or a careless concatenation leaves it):
// MuPDF repairs it and, looking up the page's font, takes its allocation lock twice on
// one thread. The run used to wait for itself for ever; the test's time limit catches that.
// The file is masked or refused with a message, and a written output reads in poppler.
TEST_F(PdfStructureTest, ADamagedFileThatMuPdfRepairsEndsWithAnAnswer) {
  const fs::path in = dir_ / "in" / "damaged.pdf";
  fs::copy_file(fs::path(DEID_PDF_FIXTURES) / "two_documents_run_together.pdf", in);
  Recorder rec;
  try {
    const fs::path out = deid::mask_pdf_with(in, "damaged.pdf", terms(), run, rec.recognition(), 1);
    const PopplerView view = poppler_view(out);
    EXPECT_GT(view.pages, 0);
    EXPECT_FALSE(contains(compact(testpdf::text(out)), compact(NAME)));
  } catch (const deid::Error& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

}  // namespace
