// Masking a Word document against masking the same text as a plain-text file. The docx
// holds ~300 pages of generated case notes, one paragraph per line, with names split
// over bold and plain runs. BM_DocxZipOnly reads and writes the package without masking:
// the budget for a docx is 1.5 x the text file plus that. BM_TxtCheck and BM_DocxCheck
// time the check every output passes before it is placed (formats/verify.h) on the
// outputs of BM_Txt and BM_Docx, whose times include it: its share is the ratio.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/casegen.h"
#include "bench/package.h"
#include "base/folders.h"
#include "core/plan.h"
#include "formats/docx.h"
#include "formats/format_table.h"
#include "formats/package.h"
#include "formats/verify.h"
#include "core/survivors.h"

namespace fs = std::filesystem;

namespace {

// A docx whose paragraphs are the lines of `text`; each paragraph has a bold first run
// holding its first three bytes' worth of characters and a plain run with the rest.
void write_docx(const fs::path& path, const std::string& text) {
  std::ostringstream body;
  body << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       << R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t cut = std::min<std::size_t>(line.size(), 6);  // two CJK characters
    body << "<w:p><w:pPr><w:spacing w:after=\"60\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">"
         << deid::bench::xml_escape(line.substr(0, cut)) << "</w:t></w:r><w:r><w:t xml:space=\"preserve\">" << deid::bench::xml_escape(line.substr(cut))
         << "</w:t></w:r></w:p>";
  }
  body << "<w:sectPr/></w:body></w:document>";
  static const std::string types =
      R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
  static const std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
  const std::string doc = body.str();
  deid::bench::write_package(path, {{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {"word/document.xml", doc}});
}

struct Files {
  fs::path dir, txt, docx;
  Files() {
    dir = fs::temp_directory_path() / "deid-formats-bench";
    fs::create_directories(dir / "out");
    const std::string notes = deid::bench::case_notes(900 * 1024);  // about 300 pages
    txt = dir / "notes.txt";
    docx = dir / "notes.docx";
    std::ofstream(txt, std::ios::binary) << notes;
    write_docx(docx, notes);
    deid::make_plan(U"個案王小明", {}, deid::Options{});  // loads the word segmenter outside the timed loops
  }
  ~Files() { fs::remove_all(dir); }
};

const Files& files() {
  static const Files f;
  return f;
}

}  // namespace

static void BM_Txt(benchmark::State& state) {
  const Files& f = files();
  deid::Run run(deid::Options{}, f.dir / "out");
  for (auto _ : state) benchmark::DoNotOptimize(deid::mask_text_file(f.txt, "notes.txt", {}, run));
}
BENCHMARK(BM_Txt)->Unit(benchmark::kMillisecond)->MinTime(3);

static void BM_Docx(benchmark::State& state) {
  const Files& f = files();
  deid::Run run(deid::Options{}, f.dir / "out");
  for (auto _ : state) benchmark::DoNotOptimize(deid::mask_docx(f.docx, "notes.docx", {}, run));
}
BENCHMARK(BM_Docx)->Unit(benchmark::kMillisecond)->MinTime(3);

static void BM_DocxZipOnly(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    deid::Package p(f.docx);
    const auto xml = p.read_xml("word/document.xml");
    p.replace_xml("word/document.xml", *xml);
    p.save(f.dir / "zip-only.docx");
  }
}
BENCHMARK(BM_DocxZipOnly)->Unit(benchmark::kMillisecond)->MinTime(3);

// The check of one output, with the search made from the document's plan and the items
// its masking found, as save_masked makes it.
static void check_output(benchmark::State& state, const fs::path& src, const std::string& name, std::u32string text,
                         deid::MaskHandler mask, const char* extension) {
  const Files& f = files();
  deid::Run run(deid::Options{}, f.dir / "out");
  const fs::path output = mask(src, name, {}, run);
  const deid::Plan plan = deid::make_plan(text, {}, run.options);
  (void)deid::Masker(plan, run).mask(std::move(text));
  for (auto _ : state) deid::verify_output(output, extension, src, deid::SurvivorSearch(plan, run));
}

static void BM_TxtCheck(benchmark::State& state) {
  const Files& f = files();
  check_output(state, f.txt, "notes.txt", deid::read_text_file(f.txt), &deid::mask_text_file, ".txt");
}
BENCHMARK(BM_TxtCheck)->Unit(benchmark::kMillisecond)->MinTime(3);

static void BM_DocxCheck(benchmark::State& state) {
  const Files& f = files();
  check_output(state, f.docx, "notes.docx", deid::docx_scan_text(f.docx), &deid::mask_docx, ".docx");
}
BENCHMARK(BM_DocxCheck)->Unit(benchmark::kMillisecond)->MinTime(3);

BENCHMARK_MAIN();
