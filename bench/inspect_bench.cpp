// The analysis of a 5,000-line script over a catalog of 20,000 tables of
// 20 columns, as the console runs it after an edit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "inspect/inspect.h"
#include "big_catalog.h"

namespace {

const complete::Catalog& big() {
    // Built on the first call and then shared, so later calls cost only the return of a reference.
    static const complete::Catalog cat =
        big_catalog([](int t, int k) { return "col_" + std::to_string(k); });
    return cat;
}

// Five-line statements of every kind, with a misspelt column now and then.
std::string script() {
    std::string s;
    // Every statement below ends five lines, so the loop stops after 1,000 of them, with i running
    // from 0 to 999.
    for (int i = 0; s.size() < 1 || std::count(s.begin(), s.end(), '\n') < 5000; ++i) {
        // The remainder keeps table numbers within 0 to 19999: i = 600 gives 22200 and 54600, so
        // table_2200 and table_14600. Only i = 0 names the same table twice.
        std::string a = "table_" + std::to_string((i * 37) % 20000), b = "table_" + std::to_string((i * 91) % 20000);
        switch (i % 4) {
            case 0:
                // This case needs i divisible by 4 and col_55 needs i divisible by 10, so i = 0,
                // 20, 40 and so on get the unknown column: 50 statements in all.
                s += "select x.col_1, y.col_2, count(*) as n\n  from " + a + " x\n  join " + b +
                     " y on x.col_3 = y.col_3\n where x.col_4 > 10 and y.col_" + (i % 10 ? "5" : "55") +
                     " is not null\n group by x.col_1, y.col_2;\n";
                break;
            case 1:
                s += "with c as (select col_1, col_2 from " + a + ")\nselect *\n  from c\n where col_1 in (select col_9 from " +
                     b + ")\n order by col_2;\n";
                break;
            case 2:
                s += "update " + a + "\n   set col_1 = col_2 + 1,\n       col_3 = (select max(col_4) from " + b +
                     ")\n where col_5 = 7\nreturning col_6;\n";
                break;
            default:
                s += "insert into " + a + " (col_1, col_2)\nselect col_1, col_2\n  from " + b +
                     "\n where col_7 < 3\non conflict (col_1) do update set col_2 = excluded.col_2;\n";
        }
    }
    return s;
}

void BM_AnalyzeScript(benchmark::State& state) {
    // Catalog and script are made before the loop, which keeps their cost out of the measured
    // time.
    const auto& cat = big();
    const std::string text = script();
    for (auto _ : state) {
        auto a = inspect::analyze(text, cat);
        // Keeps the compiler from dropping an analysis whose result is otherwise unused.
        benchmark::DoNotOptimize(a);
    }
    state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

BENCHMARK(BM_AnalyzeScript)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
