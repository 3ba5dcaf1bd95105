// Formats a 1 MB script (the seed statements repeated) and reports MB/s.
// bench/sql_format_compare.sh runs the npm sql-formatter on the same input.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sql_format.h"

namespace {

std::string one_megabyte() {
    auto seed_path = std::filesystem::path(QUILVANE_BENCH_DIR) / "sql-formatter" / "seed.sql";
    std::ifstream in(seed_path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string seed = ss.str();
    if (seed.empty()) return {};
    std::string text;
    while (text.size() < 1024 * 1024) text += seed;
    return text;
}

void format_script(benchmark::State& state) {
    static const std::string text = one_megabyte();
    if (text.empty()) {
        state.SkipWithError("seed.sql not found");
        return;
    }
    for (auto _ : state) {
        auto r = sql_format::format(text, Dialect::Postgres, {});
        if (!r) {
            state.SkipWithError("refused");
            return;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(format_script)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
