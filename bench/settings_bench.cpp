// Reading a settings file: one nested up to 400,000 levels deep, refused at
// the nesting limit in the same time at every depth (a read whose cost grew
// with the square of the depth would show at once), and one as deep as the
// limit allows but wide, read in time growing with its size.
#include <benchmark/benchmark.h>

#include <string>

#include "settings.h"

namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

void BM_DeeplyNested(benchmark::State& state) {
    const std::string text = "{\"ui_size\": 12,\n \"x\": " + nested(static_cast<std::size_t>(state.range(0))) + "}";
    for (auto _ : state) {
        auto r = settings::from_json(text);
        if (r) state.SkipWithError("a file nested too deep was read");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WideAtTheLimit(benchmark::State& state) {
    std::string text = "{";
    for (int i = 0; text.size() < static_cast<std::size_t>(state.range(0)); ++i)
        text += "\"k" + std::to_string(i) + "\": " + nested(60) + ",\n";
    text += "\"ui_size\": 12}";
    for (auto _ : state) {
        auto r = settings::from_json(text);
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_DeeplyNested)->RangeMultiplier(4)->Range(25000, 400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideAtTheLimit)->RangeMultiplier(4)->Range(5000, 80000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
