// Pictures inside documents: seconds per picture for the recognition of a Word
// document's pictures (screenshots of filled-in forms, about 1000 x 300 pixels each) on
// one thread and on every core, and for masking the whole document.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "formats/embedded_pictures.h"
#include "formats/format_table.h"
#include "formats/package.h"
#include "ocr/setup.h"
#include "package.h"
#include "page_render.h"

namespace fs = std::filesystem;

namespace {

// The number of pictures in the document; the per-picture counters divide by this.
constexpr int PICTURES = 8;

// The pictures use these form texts in turn: picture i shows FORMS[i % 2], so each of the two
// forms appears four times among the eight.
const std::vector<std::vector<std::u32string>> FORMS = {
    {U"個案姓名：王小明　身分證字號：A123456789", U"手機：0912-345-678", U"地址：臺北市中正區重慶南路一段122號"},
    {U"申請人：陳美玲　電話：(02)2345-6789", U"Email：chen.ml@example.com", U"今天與個案討論就業與家庭的狀況。"},
};

// The test document, built once in a private temporary folder. It holds PICTURES PNG parts, each
// linked from the document's relationships.
struct Doc {
  fs::path dir, docx;
  Doc() {
    std::string t = (fs::temp_directory_path() / "deid-embedded-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX with a unique name. If it fails, no benchmark can run, so the
    // program stops.
    if (::mkdtemp(t.data()) == nullptr) std::abort();
    dir = t;
    docx = dir / "forms.docx";
    std::string body, rels;
    std::vector<std::pair<std::string, std::string>> parts;
    for (int i = 0; i < PICTURES; ++i) {
      const testimg::Page page = testimg::render_page(FORMS[i % FORMS.size()], 32);
      const std::string n = std::to_string(i + 1);
      parts.emplace_back("word/media/image" + n + ".png", page.png);
      rels += "<Relationship Id=\"rIdP" + n +
              "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/image" +
              n + ".png\"/>";
      // The body gives each attachment only a text paragraph; the pictures are reached through the
      // rIdP relationships.
      body += "<w:p><w:r><w:t>附件 " + n + "</w:t></w:r></w:p>";
    }
    const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    // The content types and package relationships are put ahead of the media parts. The png
    // default lets the pictures be recognised as images.
    parts.insert(parts.begin(),
                 {{"[Content_Types].xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
                   "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                   "ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/><Override "
                   "PartName=\"/word/document.xml\" "
                   "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
                  {"_rels/.rels",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                   "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                   "Target=\"word/document.xml\"/></Relationships>"},
                  {"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"" + w + "\"><w:body>" +
                                            body + "</w:body></w:document>"},
                  {"word/_rels/document.xml.rels",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                       rels + "</Relationships>"}});
    deid::bench::write_package(docx, parts);
    // mask_docx writes its output here.
    fs::create_directories(dir / "out");
  }
  ~Doc() {
    std::error_code ec;
    // The error-code overload keeps the destructor from throwing during static teardown.
    fs::remove_all(dir, ec);
  }
};

const Doc& doc() {
  // Being static, the document is built on first use and shared by both benchmarks.
  static const Doc d;
  return d;
}

// Recognition of every picture on `workers` threads (engines started once beforehand).
void BM_RecognisePictures(benchmark::State& state) {
  const unsigned workers = static_cast<unsigned>(state.range(0));
  const deid::Package package(doc().docx);
  { const deid::EmbeddedPictures warm(package, workers); }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Constructing EmbeddedPictures does the recognition, so only this line is timed, not the
    // package read above.
    const deid::EmbeddedPictures pictures(package, workers);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A picture left unread would make the time per picture look better than it is.
    if (pictures.stats().recognised != PICTURES) state.SkipWithError("not every picture was read");
  }
  // For example, 2 iterations taking 4 s in all give 4 / 2 / 8 = 0.25 s per picture.
  state.counters["s_per_picture"] = seconds / static_cast<double>(state.iterations()) / PICTURES;
}
// The benchmark runs on one worker and on picture_workers() workers. The run count is fixed at two
// because each iteration is slow.
BENCHMARK(BM_RecognisePictures)->Arg(1)->Arg(static_cast<int>(deid::picture_workers()))->Unit(benchmark::kMillisecond)
    ->Iterations(2)->UseRealTime();

// The whole handler on the document: its text, the pictures, the plan, the boxes, the
// pictures written back, the package saved.
void BM_MaskDocxWithPictures(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    // A fresh Run for each iteration is made outside the timed span, so no state carries over
    // between iterations.
    deid::Run run(deid::Options{}, doc().dir / "out");
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(deid::mask_docx(doc().docx, "forms.docx", {}, run));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["s_per_picture"] = seconds / static_cast<double>(state.iterations()) / PICTURES;
}
BENCHMARK(BM_MaskDocxWithPictures)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Called first, before the benchmark library reads its flags or any recognition engine starts.
  deid::limit_recognition_threads();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
