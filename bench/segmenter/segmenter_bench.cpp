// Google Benchmark of the segmenter: tagging 1 MB of generated case notes (the golden
// fixture's sentences, repeated) with the loaded model, and loading the packed model.
// Figures only; no target is checked here.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/segmenter.h"
#include "core/segmenter/jieba.h"
#include "tests/core/segmenter/utf8.h"

namespace {

// About 1 MB of UTF-8: the fixture's sentences, one a line, repeated.
std::u32string one_megabyte() {
  std::ifstream in(DEID_SEGMENTER_FIXTURES "/golden.tsv", std::ios::binary);
  std::string lines, line;
  while (std::getline(in, line)) lines += line.substr(0, line.find('\t')) + "\n";
  if (lines.empty()) std::abort();
  std::string text;
  while (text.size() < (1u << 20)) text += lines;
  text.resize(1u << 20);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
  return deid::test::u32(text);
}

void BM_Segment1MB(benchmark::State& state) {
  static const std::u32string text = one_megabyte();
  const std::size_t bytes = deid::test::u8(text).size();
  if (deid::segment(U"中").empty()) state.SkipWithError("no segmenter data");
  std::size_t words = 0;
  for (auto _ : state) {
    auto w = deid::segment(text);
    words = w.size();
    benchmark::DoNotOptimize(w.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_Segment1MB)->Unit(benchmark::kMillisecond);

void BM_LoadPackedModel(benchmark::State& state) {
  for (auto _ : state) {
    auto m = deid::jieba::load_dir(DEID_JIEBA_PACKED_DIR);
    benchmark::DoNotOptimize(m.get());
  }
}
BENCHMARK(BM_LoadPackedModel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("DEID_JIEBA_DIR", DEID_JIEBA_PACKED_DIR, 0);  // this build's packed model, unless told otherwise
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
