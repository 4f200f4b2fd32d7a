// Detection plus masking of generated case notes, as a text handler does it: plan for the
// whole text, then replace_text. Sizes 1 MB and 4 MB show whether the work stays near-linear.
#include <benchmark/benchmark.h>

#include "bench/casegen.h"
#include "core/plan.h"
#include "base/text.h"

static void BM_DetectAndMask(benchmark::State& state) {
  const std::u32string text = deid::from_utf8(deid::bench::case_notes(static_cast<std::size_t>(state.range(0)) << 20));
  deid::make_plan(U"個案王小明", {}, deid::Options{});  // loads the word segmenter outside the timed loop
  for (auto _ : state) {
    deid::Run run;
    const deid::Plan plan = deid::make_plan(text, {}, run.options);
    benchmark::DoNotOptimize(deid::replace_text(text, plan, run));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) << 20));
}
BENCHMARK(BM_DetectAndMask)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
