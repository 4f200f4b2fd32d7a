// do_image on a 200-dpi A4 page of Chinese case notes against its budget: at most 1.5 x
// one single-threaded run of the tesseract program over the page (`tesseract page.png -
// -l chi_tra`), because the handler recognises the page once and takes both the text and
// the word boxes from it. Beside it, one recognition on a started engine and the
// tesseract program single-threaded like the program and with OpenMP's default.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/folders.h"
#include "base/process.h"
#include "formats/format_table.h"
#include "formats/output.h"
#include "ocr/image.h"
#include "ocr/recognize.h"
#include "ocr/setup.h"
#include "page_render.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::u32string> SENTENCES = {
    U"個案王小明，身分證字號A123456789，手機0912-345-678。",
    U"今天與個案討論就業與家庭的狀況，個案表示近來睡眠品質不佳。",
    U"聯絡地址為臺北市中正區重慶南路一段122號，Email：wang.xm@example.com。",
    U"社工建議個案每週回診一次，並與學校導師陳美玲老師保持聯繫。",
    U"個案母親表示家中經濟壓力大，希望申請急難救助與課後照顧服務。",
};

// An A4 page at 200 dpi (1654 x 2339 pixels) filled with 12-point lines.
struct Bench {
  fs::path dir, page;
  Bench() {
    std::string t = (fs::temp_directory_path() / "deid-image-bench-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) std::abort();
    dir = t;
    std::vector<std::u32string> lines;
    std::u32string text;
    for (int i = 0; i < 30; ++i) text += SENTENCES[i % SENTENCES.size()];
    const std::size_t per_line = 44;
    for (std::size_t at = 0; at < text.size() && lines.size() < 40; at += per_line) lines.push_back(text.substr(at, per_line));
    const testimg::Page p = testimg::render_page(lines, 33, 80, 1654, 2339, 1.6);
    page = dir / "page.png";
    std::ofstream(page, std::ios::binary) << p.png;
    fs::create_directories(dir / "out");
  }
  ~Bench() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const Bench& bench() {
  static const Bench b;
  return b;
}

const deid::Terms CONFIG = {{U"王小明", U"［姓名］"}, {U"陳美玲", U"［姓名］"}};

// The pass on this thread's started engine, with the word data: the one recognition
// every page needs.
void BM_OneRecognition(benchmark::State& state) {
  const deid::PixPtr pix = deid::read_image(bench().page);
  const deid::PassRunner run = deid::tesseract_runner(pix.get(), true);
  run(deid::PASS_MAIN);  // starts the engine
  for (auto _ : state) benchmark::DoNotOptimize(run(deid::PASS_MAIN));
}
BENCHMARK(BM_OneRecognition)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The whole handler: read, RGB copy, recognition, plan, boxes, painting, PNG, output.
void BM_DoImage(benchmark::State& state) {
  {
    deid::Run run(deid::Options{}, bench().dir / "out");
    deid::mask_image(bench().page, "page.png", CONFIG, run);  // starts the engine, as the first file of a run does
  }
  for (auto _ : state) {
    deid::Run run(deid::Options{}, bench().dir / "out");
    benchmark::DoNotOptimize(deid::mask_image(bench().page, "page.png", CONFIG, run));
  }
}
BENCHMARK(BM_DoImage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The handler's work besides recognition: decoding, the RGB copy and the PNG output.
void BM_ImageInAndOut(benchmark::State& state) {
  for (auto _ : state) {
    const deid::PixPtr rgb = deid::to_rgb(deid::read_image(bench().page).get());
    benchmark::DoNotOptimize(deid::encode_png(rgb.get()));
  }
}
BENCHMARK(BM_ImageInAndOut)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first image of a thread: the handler plus starting the engine.
void BM_DoImageOnAFreshThread(benchmark::State& state) {
  for (auto _ : state) {
    std::thread t([] {
      deid::Run run(deid::Options{}, bench().dir / "out");
      deid::mask_image(bench().page, "page.png", CONFIG, run);
    });
    t.join();
  }
}
BENCHMARK(BM_DoImageOnAFreshThread)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void tesseract_program(benchmark::State& state, bool single_thread) {
  deid::Environment env = deid::clean_env();
  if (single_thread)
    env["OMP_THREAD_LIMIT"] = "1";
  else
    env.erase("OMP_THREAD_LIMIT");
  const std::string page = bench().page.string();
  const auto children_cpu = [] {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  const double cpu_before = children_cpu();
  for (auto _ : state) {
    const deid::ChildResult r = deid::run_child({"tesseract", page, "-", "-l", "chi_tra"}, env, std::chrono::minutes(10));
    if (r.exit_code != 0) state.SkipWithError("tesseract failed");
  }
  // The programs' own processor time, which the CPU column (this process's) leaves out.
  state.counters["child_cpu_ms"] =
      benchmark::Counter((children_cpu() - cpu_before) * 1000 / static_cast<double>(state.iterations()));
}
void BM_TesseractProgram(benchmark::State& state) { tesseract_program(state, true); }
BENCHMARK(BM_TesseractProgram)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
void BM_TesseractProgramDefaultThreads(benchmark::State& state) { tesseract_program(state, false); }
BENCHMARK(BM_TesseractProgramDefaultThreads)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  deid::limit_recognition_threads();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
