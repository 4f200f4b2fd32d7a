// Masking a workbook of N text cells (25k, 50k, 100k): a case register whose rows hold a
// name, an ID number, a phone, an address and a line of case notes, all as shared strings
// the way spreadsheet programs write them. The target is 100k cells in 3 s, and a cost
// that grows linearly with the cells (the complexity fit below).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <vector>

#include "bench/casegen.h"
#include "bench/package.h"
#include "base/folders.h"
#include "core/plan.h"
#include "formats/format_table.h"

namespace fs = std::filesystem;

namespace {

// This is the number of columns per row: the header array, the five cell calls in each row and the
// letters A to E from column all follow it.
constexpr int COLS = 5;

// Yields a single letter, so only columns 0 to 25 can be named; here c runs from 0 to 4, giving A
// to E.
std::string column(int c) { return std::string(1, static_cast<char>('A' + c)); }

// A workbook of `cells` text cells: a header row, then rows of five columns.
void write_register(const fs::path& path, int cells) {
  // Asks for about 40 bytes of notes per cell. Only the notes column draws on these lines, cycling
  // through them as rows are added.
  std::istringstream notes(deid::bench::case_notes(static_cast<std::size_t>(cells) * 40));
  std::vector<std::string> lines;
  for (std::string line; std::getline(notes, line);)
    if (!line.empty()) lines.push_back(line);
  // A fixed seed makes every run build the same workbook. The draws also come in a fixed order,
  // because the row code and digits share rng.
  std::mt19937 rng(7);
  const char* surnames[] = {"王", "李", "張", "陳", "林", "黃", "吳", "劉"};
  const char* given[] = {"小明", "美玲", "志強", "淑芬", "建宏", "雅婷", "俊傑", "怡君"};
  const auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
  };
  std::ostringstream sst, sheet;
  int strings = 0;
  // Each call appends one shared string and one cell that points to it by index, so string n and
  // the cell holding value n always match. Repeated texts are not merged.
  const auto cell = [&](int r, int c, const std::string& text) {
    sst << "<si><t>" << deid::bench::xml_escape(text) << "</t></si>";
    sheet << "<c r=\"" << column(c) << r << "\" t=\"s\"><v>" << strings++ << "</v></c>";
  };
  sheet << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        << R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  sheet << "<row r=\"1\">";
  const char* header[] = {"個案姓名", "身分證字號", "聯絡電話", "戶籍地址", "紀錄"};
  for (int c = 0; c < COLS; ++c) cell(1, c, header[c]);
  sheet << "</row>";
  std::size_t line = 0;
  // The count is tested once per row, so rows are always complete. The header counts five, so
  // 25000 cells give rows 2 to 5000, which is 4999 data rows.
  for (int r = 2; strings < cells; ++r) {
    sheet << "<row r=\"" << r << "\">";
    cell(r, 0, std::string(surnames[rng() % 8]) + given[rng() % 8]);
    // A letter, then 1 or 2, then eight digits: ten characters in the shape of an ID number.
    cell(r, 1, std::string(1, static_cast<char>('A' + rng() % 26)) + (rng() % 2 ? "1" : "2") + digits(8));
    cell(r, 2, "09" + digits(2) + "-" + digits(3) + "-" + digits(3));
    cell(r, 3, "臺北市大安區和平東路二段" + std::to_string(rng() % 300 + 1) + "號");
    // Notes lines start over from the first one once all of them have been used.
    cell(r, 4, lines[line++ % lines.size()]);
    sheet << "</row>";
  }
  sheet << "</sheetData></worksheet>";
  const std::string sheet_xml = sheet.str();
  // count and uniqueCount are both the string total, which is correct because every cell added its
  // own string.
  const std::string sst_xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                              R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count=")" +
                              std::to_string(strings) + "\" uniqueCount=\"" + std::to_string(strings) + "\">" +
                              sst.str() + "</sst>";
  // These parts are static: built on the first call and shared by the three workbooks, since none
  // of them depends on cells.
  static const std::string types =
      R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
      R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
      R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>)";
  static const std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
  static const std::string workbook =
      R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="名冊" sheetId="1" r:id="rId1"/></sheets></workbook>)";
  static const std::string wb_rels =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
  deid::bench::write_package(path, {{"[Content_Types].xml", types},
                                    {"_rels/.rels", rels},
                                    {"xl/workbook.xml", workbook},
                                    {"xl/_rels/workbook.xml.rels", wb_rels},
                                    {"xl/worksheets/sheet1.xml", sheet_xml},
                                    {"xl/sharedStrings.xml", sst_xml}});
}

struct Files {
  fs::path dir;
  Files() {
    dir = fs::temp_directory_path() / "deid-xlsx-bench";
    fs::create_directories(dir / "out");
    // One workbook is written per size, named to match the path that BM_XlsxMask builds from its
    // argument.
    for (int n : {25000, 50000, 100000}) write_register(dir / ("register-" + std::to_string(n) + ".xlsx"), n);
    deid::make_plan(U"個案王小明", {}, deid::Options{});  // loads the word segmenter outside the timed loops
  }
  ~Files() { fs::remove_all(dir); }
};

const Files& files() {
  static const Files f;
  return f;
}

void BM_XlsxMask(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  const fs::path src = files().dir / ("register-" + std::to_string(cells) + ".xlsx");
  // One Run is made before the loop and shared by every iteration of a size.
  deid::Run run(deid::Options{}, files().dir / "out");
  for (auto _ : state) {
    const fs::path out = deid::mask_xlsx(src, "register.xlsx", {}, run);
    // Deleting the output is kept out of the measured time.
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
  }
  // With Complexity(oN) below, the library fits the times of the three sizes against N = cells and
  // reports how close the cost is to linear.
  state.SetComplexityN(cells);
  // kIsIterationInvariantRate multiplies the value by the iteration count and divides by the
  // elapsed time, which gives cells masked per second.
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_XlsxMask)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
