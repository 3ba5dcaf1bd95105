// One completion request over a large catalog: 20,000 tables of 20 columns.
#include <benchmark/benchmark.h>

#include <string>

#include "complete_context.h"
#include "big_catalog.h"

namespace {

// Every request shares one catalog, built on the first call. Column names repeat across tables:
// table_1 has col_7 to col_26, while table_19999 starts at col_493 and wraps past col_499 to
// col_0.
const complete::Catalog& big() {
    static const complete::Catalog cat =
        big_catalog([](int t, int k) { return "col_" + std::to_string((t * 7 + k) % 500); });
    return cat;
}

void request(benchmark::State& state, std::string text) {
    // Fetched before the loop so that building the catalog isn't timed.
    const auto& cat = big();
    for (auto _ : state) {
        // The cursor is at the end of the text.
        auto r = complete::sql_complete(text, text.size(), &cat, Dialect::Postgres, false);
        benchmark::DoNotOptimize(r);
    }
}

// 1,111 table names start with table_12: itself, 10 with one more digit, 100 with two and 1,000
// with three.
void BM_TableAfterFrom(benchmark::State& s) { request(s, "select * from table_12"); }
void BM_ColumnsOfAJoin(benchmark::State& s) { request(s, "select a.x from table_1 a join table_19999 b on b.co"); }
void BM_SearchPathColumns(benchmark::State& s) { request(s, "select * from x where co"); }
void BM_StatementStart(benchmark::State& s) { request(s, "ta"); }

}  // namespace

BENCHMARK(BM_TableAfterFrom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnsOfAJoin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPathColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatementStart)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
