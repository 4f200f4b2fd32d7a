// Masking a presentation against masking the same text as a plain-text file. The deck has
// 200 slides of generated case notes: a title and a body of bullet paragraphs on each,
// every paragraph with a bold first run and a plain run, and a small table on every tenth
// slide. BM_PptxZipOnly opens the deck, parses every slide and writes every one back
// without masking: the cost of the package alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "bench/casegen.h"
#include "bench/package.h"
#include "base/folders.h"
#include "core/plan.h"
#include "formats/format_table.h"
#include "formats/output.h"
#include "formats/package.h"
#include "formats/pptx.h"

namespace fs = std::filesystem;

namespace {

// Every slide part from 1 to SLIDES is written, even one with no lines. BM_PptxZipOnly relies on
// this when it reads each of them by number.
constexpr int SLIDES = 200;
// These are the namespace declarations placed on every slide root and on the presentation root.
// The a:, r: and p: prefixes used in all the generated markup depend on them.
constexpr const char* NS = R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
                           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
                           R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";

// Builds one bulleted paragraph whose line is split across two runs: the first piece is bold and
// the rest is plain. Each piece passes through xml_escape separately.
std::string paragraph(const std::string& line) {
  // The cut is counted in bytes: six bytes are two three-byte UTF-8 characters. A line of six
  // bytes or fewer goes wholly into the bold run and leaves the plain run empty.
  const std::size_t cut = std::min<std::size_t>(line.size(), 6);  // two CJK characters in bold
  return R"(<a:p><a:pPr marL="285750" indent="-285750"><a:buChar char="•"/></a:pPr>)"
         R"(<a:r><a:rPr lang="zh-TW" sz="1600" b="1"/><a:t>)" + deid::bench::xml_escape(line.substr(0, cut)) +
         R"(</a:t></a:r><a:r><a:rPr lang="zh-TW" sz="1600"/><a:t>)" + deid::bench::xml_escape(line.substr(cut)) + "</a:t></a:r></a:p>";
}

// Builds a text shape with the given cNvPr id and the placeholder markup ph inside nvPr.
// write_deck passes 2 for the title and 3 for the body, apart from the group's id 1 and the
// table's id 9.
std::string shape(int id, const std::string& ph, const std::string& paragraphs) {
  return R"(<p:sp><p:nvSpPr><p:cNvPr id=")" + std::to_string(id) + R"(" name="s"/><p:cNvSpPr/><p:nvPr>)" + ph +
         R"(</p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>)" + paragraphs + "</p:txBody></p:sp>";
}

// Builds a two-column table frame with the fixed id 9 and fixed geometry, and fills it row by row
// from cells.
std::string table(const std::vector<std::string>& cells) {
  std::string out = R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="9" name="t"/><p:cNvGraphicFramePr/><p:nvPr/>)"
                    R"(</p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext cx="8000000" cy="800000"/></p:xfrm>)"
                    R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl>)"
                    R"(<a:tblGrid><a:gridCol w="4000000"/><a:gridCol w="4000000"/></a:tblGrid>)";
  // Cells are taken in pairs, one row per pair: four cells give two rows, and an odd last cell has
  // no partner and is left out.
  for (std::size_t i = 0; i + 1 < cells.size(); i += 2)
    out += "<a:tr h=\"400000\"><a:tc><a:txBody><a:bodyPr/>" + paragraph(cells[i]) +
           "</a:txBody><a:tcPr/></a:tc><a:tc><a:txBody><a:bodyPr/>" + paragraph(cells[i + 1]) +
           "</a:txBody><a:tcPr/></a:tc></a:tr>";
  return out + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// The deck and, as plain text, exactly the lines it holds.
void write_deck(const fs::path& pptx, const fs::path& txt, const std::string& notes) {
  // Empty lines are dropped before either file is written, so the text file and the deck hold the
  // same lines in the same order.
  std::vector<std::string> lines;
  std::istringstream in(notes);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  std::ofstream text(txt, std::ios::binary);
  for (const std::string& line : lines) text << line << '\n';

  std::vector<std::pair<std::string, std::string>> parts;
  std::string types = R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                      R"(<Default Extension="xml" ContentType="application/xml"/>)"
                      R"(<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>)";
  std::string rels = R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  std::string list;
  // Ceiling division puts every line on some slide. 1000 lines give 5 per slide; 1001 give 6, so
  // slide 167 gets only 5 and slides 168 to 200 get empty ranges.
  const std::size_t per_slide = (lines.size() + SLIDES - 1) / SLIDES;
  for (int s = 0; s < SLIDES; ++s) {
    const std::string n = std::to_string(s + 1);
    // Both bounds are clamped to lines.size(), so a slide past the end gets from == to, an empty
    // range, rather than reading past the vector.
    const std::size_t from = std::min(lines.size(), s * per_slide), to = std::min(lines.size(), from + per_slide);
    std::vector<std::string> mine(lines.begin() + static_cast<long>(from), lines.begin() + static_cast<long>(to));
    std::string shapes;
    // The first line of a slide is its title. An empty slide gets no title shape but still gets an
    // empty body shape below.
    if (!mine.empty()) shapes += shape(2, R"(<p:ph type="title"/>)", paragraph(mine.front()));
    std::size_t body_end = mine.size();
    std::string tbl;
    // Only slides 10, 20, … (s = 9, 19, …) can get a table. Requiring five lines keeps the title
    // line out of the four lines moved into the table.
    if (s % 10 == 9 && mine.size() >= 5) {  // the last four lines go into a table
      body_end -= 4;
      tbl = table({mine.end() - 4, mine.end()});
    }
    std::string body;
    // The body starts at 1 to skip the title and stops at body_end, before any lines moved to the
    // table.
    for (std::size_t i = 1; i < body_end; ++i) body += paragraph(mine[i]);
    shapes += shape(3, R"(<p:ph idx="1"/>)", body) + tbl;
    parts.push_back({"ppt/slides/slide" + n + ".xml",
                     std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sld )") + NS +
                         R"(><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>)" +
                         shapes + "</p:spTree></p:cSld></p:sld>"});
    // For each slide, three entries must agree on n: the content-type override for the part, the
    // relationship rId n that targets it, and the sldId that names rId n.
    types += R"(<Override PartName="/ppt/slides/slide)" + n +
             R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>)";
    rels += R"(<Relationship Id="rId)" + n +
            R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide)" + n +
            R"(.xml"/>)";
    // Slide ids start at 256, the lowest value PresentationML allows for a slide id.
    list += R"(<p:sldId id=")" + std::to_string(256 + s) + R"(" r:id="rId)" + n + R"("/>)";
  }
  parts.push_back({"[Content_Types].xml", types + "</Types>"});
  parts.push_back({"_rels/.rels",
                   R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                   R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="ppt/presentation.xml"/></Relationships>)"});
  parts.push_back({"ppt/_rels/presentation.xml.rels", rels + "</Relationships>"});
  parts.push_back({"ppt/presentation.xml", std::string(R"(<?xml version="1.0" encoding="UTF-8"?><p:presentation )") + NS +
                                               "><p:sldIdLst>" + list +
                                               R"(</p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/></p:presentation>)"});
  deid::bench::write_package(pptx, parts);
}

// Built once, on the first call to files(), which each benchmark makes before its timed loop, so
// writing the deck and loading the segmenter are never timed. The destructor deletes the whole
// folder at program exit.
struct Files {
  fs::path dir, txt, pptx;
  Files() {
    dir = fs::temp_directory_path() / "deid-pptx-bench";
    fs::create_directories(dir / "out");
    txt = dir / "notes.txt";
    pptx = dir / "notes.pptx";
    write_deck(pptx, txt, deid::bench::case_notes(300 * 1024));  // ~1.5 KB of notes per slide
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
  for (auto _ : state) {
    // A new Run is made inside the loop, so its construction is timed as part of each iteration.
    deid::Run run(deid::Options{}, f.dir / "out");  // the same output name each time
    benchmark::DoNotOptimize(deid::mask_text_file(f.txt, "notes.txt", {}, run));
  }
}
// Each benchmark runs for at least three seconds and reports milliseconds per iteration.
BENCHMARK(BM_Txt)->Unit(benchmark::kMillisecond)->MinTime(3);

static void BM_Pptx(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    deid::Run run(deid::Options{}, f.dir / "out");
    benchmark::DoNotOptimize(deid::mask_pptx(f.pptx, "notes.pptx", {}, run));
  }
}
BENCHMARK(BM_Pptx)->Unit(benchmark::kMillisecond)->MinTime(3);

static void BM_PptxScanText(benchmark::State& state) {
  const Files& f = files();
  // Reads the deck's text without masking or writing anything, which separates the cost of
  // extraction from the full run in BM_Pptx.
  for (auto _ : state) benchmark::DoNotOptimize(deid::read_pptx_text(f.pptx));
}
BENCHMARK(BM_PptxScanText)->Unit(benchmark::kMillisecond)->MinTime(3);

static void BM_PptxZipOnly(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    // The package is reopened on each iteration, so opening it is timed together with parsing and
    // saving.
    deid::Package p(f.pptx);
    for (int s = 1; s <= SLIDES; ++s) {
      const std::string part = "ppt/slides/slide" + std::to_string(s) + ".xml";
      // Each slide is parsed and put back unchanged. The result of read_xml is dereferenced
      // without a check, so every slide part must exist.
      p.replace_xml(part, *p.read_xml(part));
    }
    // The package is saved under its own name, outside the out folder that the masking benchmarks
    // write to.
    p.save(f.dir / "zip-only.pptx");
  }
}
BENCHMARK(BM_PptxZipOnly)->Unit(benchmark::kMillisecond)->MinTime(3);

BENCHMARK_MAIN();
