// Masking PDFs: a 20-page text PDF (every page redacted in place), and a 4-page scanned
// PDF with 1 worker against pdf_workers(). Documents are made by LibreOffice once, in a
// temporary folder. Run:
//   DEID_TESSDATA=/usr/share/tesseract-ocr/5/tessdata OMP_THREAD_LIMIT=1 build/bench/pdf/bench_pdf
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "base/folders.h"
#include "core/plan.h"
#include "formats/format_table.h"
#include "formats/output.h"
#include "formats/pdf.h"

namespace {

namespace fs = std::filesystem;

// The process id in the folder name keeps concurrent runs apart. Every input, the LibreOffice
// profile and every output live under it.
const fs::path DIR = fs::temp_directory_path() / ("deid-pdf-bench-" + std::to_string(getpid()));

// Standard base64: each 3 bytes become 4 characters, and a tail of 1 or 2 bytes is padded with two
// or one '='. A 5-byte input gives 8 characters, the last of them '='.
std::string base64(const std::string& b) {
  static const char* T = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string o;
  std::size_t i = 0;
  for (; i + 2 < b.size(); i += 3) {
    unsigned v = (unsigned char)b[i] << 16 | (unsigned char)b[i + 1] << 8 | (unsigned char)b[i + 2];
    o += {T[v >> 18], T[v >> 12 & 63], T[v >> 6 & 63], T[v & 63]};
  }
  if (i + 1 == b.size()) {
    unsigned v = (unsigned char)b[i] << 16;
    o += {T[v >> 18], T[v >> 12 & 63], '=', '='};
  } else if (i + 2 == b.size()) {
    unsigned v = (unsigned char)b[i] << 16 | (unsigned char)b[i + 1] << 8;
    o += {T[v >> 18], T[v >> 12 & 63], T[v >> 6 & 63], '='};
  }
  return o;
}

// A flat ODF text document: each page a list of paragraphs, or one whole-page picture.
std::string fodt(int pages, const std::string& png_b64) {
  std::ostringstream o;
  o << R"(<?xml version="1.0" encoding="UTF-8"?><office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text"><office:automatic-styles><style:style style:name="B" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style><style:style style:name="fr" style:family="graphic"><style:graphic-properties style:wrap="run-through" style:run-through="foreground" style:vertical-pos="from-top" style:vertical-rel="page" style:horizontal-pos="from-left" style:horizontal-rel="page"/></style:style></office:automatic-styles><office:body><office:text>)";
  // Each page after the first starts with a paragraph in style B, whose break-before forces a new
  // page. With a picture, the page is one A4 frame placed from the page's top-left corner.
  for (int p = 0; p < pages; ++p) {
    const char* br = p ? " text:style-name=\"B\"" : "";
    if (!png_b64.empty()) {
      o << "<text:p" << br << "><draw:frame draw:style-name=\"fr\" text:anchor-type=\"paragraph\" svg:x=\"0cm\" svg:y=\"0cm\" "
        << "svg:width=\"21cm\" svg:height=\"29.7cm\"><draw:image><office:binary-data>" << png_b64
        << "</office:binary-data></draw:image></draw:frame></text:p>";
      continue;
    }
    // Each text page gets thirty numbered lines, all carrying the same personal data, so 20 pages
    // hold 600 lines.
    for (int k = 0; k < 30; ++k)
      o << "<text:p" << (k == 0 ? br : "") << ">第" << p + 1 << "頁第" << k + 1
        << "行：案主王小明今日來訪，身分證A123456789，手機0912-345-678，信箱wang@example.com，社工持續追蹤。</text:p>";
  }
  o << "</office:text></office:body></office:document>";
  return o.str();
}

void convert(const fs::path& doc) {
  // LibreOffice uses its own profile under DIR, and the PDF takes the document's stem, so
  // text.fodt becomes DIR/text.pdf. Any failure aborts, since no benchmark can run without its
  // input.
  const std::string cmd = "soffice -env:UserInstallation=file://" + (DIR / "lo").string() +
                          " --headless --convert-to pdf --outdir '" + DIR.string() + "' '" + doc.string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) std::abort();
}

struct Docs {
  fs::path text, scanned;
  Docs() {
    fs::create_directories(DIR / "out");
    std::ofstream(DIR / "text.fodt") << fodt(20, "");
    convert(DIR / "text.fodt");
    // Page 1 of the text PDF, rendered at 200 dpi to DIR/page.png, becomes the picture on every
    // scanned page, so the scanned PDF carries only an image. text.pdf must therefore exist first.
    std::system(("pdftoppm -r 200 -png -singlefile -f 1 -l 1 '" + (DIR / "text.pdf").string() + "' '" + (DIR / "page").string() + "'").c_str());
    std::ifstream f(DIR / "page.png", std::ios::binary);
    const std::string png{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::ofstream(DIR / "scanned.fodt") << fodt(4, base64(png));
    convert(DIR / "scanned.fodt");
    text = DIR / "text.pdf";
    scanned = DIR / "scanned.pdf";
  }
  // Runs at static destruction and removes DIR with every document and output.
  ~Docs() { fs::remove_all(DIR); }
};

// Built when the first benchmark asks, and only once for the whole run.
const Docs& docs() {
  static Docs d;
  return d;
}

void BM_TextPdf20Pages(benchmark::State& state) {
  const fs::path src = docs().text;
  for (auto _ : state) {
    deid::Run run(deid::Options{}, DIR / "out");
    const fs::path out = deid::mask_pdf(src, "text.pdf", {}, run);
    // Each output is removed, so every iteration writes into the same emptied folder.
    fs::remove(out);
  }
}
BENCHMARK(BM_TextPdf20Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScannedPdf4Pages(benchmark::State& state) {
  const fs::path src = docs().scanned;
  // Arg 0 selects pdf_workers(), and any other value selects one worker.
  const unsigned workers = state.range(0) == 0 ? deid::pdf_workers() : 1;
  for (auto _ : state) {
    deid::Run run(deid::Options{}, DIR / "out");
    const fs::path out = deid::mask_pdf_with(src, "scanned.pdf", {}, run, deid::bridge_recognition(), workers);
    fs::remove(out);
  }
  state.SetLabel(std::to_string(workers) + " worker(s)");
}
// Real time is reported, since with several workers the work runs on other threads.
BENCHMARK(BM_ScannedPdf4Pages)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
