// Laying out and routing a schema's diagram, as the window does when a load
// arrives: 1,000 tables with about 1,400 foreign keys (goal: 50 ms), 500
// with about 700, a 120-table schema routed on one grid of the whole
// diagram, and a 250-table one past the grid's cap. lines counts the
// diagram's relations, searched_routes those the search routed rather than
// the fallback.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "er.h"

namespace {

float measure(std::string_view s) { return 7.0f * static_cast<float>(s.size()); }

// Tables in modules of about a dozen: most keys point into the table's own
// module, a few into an earlier one; a tenth of the tables link nothing.
er::Diagram schema(std::size_t tables, std::size_t keys) {
    std::mt19937 rng(7);
    er::Diagram d;
    for (std::size_t i = 0; i < tables; ++i) {
        er::Table t{.schema = "public", .name = "table_" + std::to_string(i)};
        t.columns.push_back({"id", "bigint", true, false});
        for (std::size_t c = 0, n = 2 + rng() % 8; c < n; ++c)
            t.columns.push_back({"column_" + std::to_string(c), c % 3 ? "text" : "integer", false, false});
        d.tables.push_back(std::move(t));
    }
    while (d.relations.size() < keys) {
        const std::size_t from = rng() % tables;
        if (from % 10 == 9 || from < 2) continue;
        const std::size_t module = from / 12 * 12;
        std::size_t to = rng() % 5 ? module + rng() % (from - module + 1) : rng() % from;
        if (to % 10 == 9) continue;
        const std::string column = "column_" + std::to_string(rng() % 2);
        d.tables[from].columns[1 + rng() % 2].fk = true;
        d.relations.push_back({"fk_" + std::to_string(d.relations.size()), {column}, {"id"}, from, to});
    }
    return d;
}

void layout(benchmark::State& state) {
    const er::Diagram base = schema(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    std::size_t searched = 0;
    for (auto _ : state) {
        er::Diagram d = base;
        d.layout(er::Detail::AllColumns, measure);
        searched = 0;
        for (std::size_t r = 0; r < d.relations.size(); ++r) searched += d.routes[r] != d.simple_route(r);
        benchmark::DoNotOptimize(d.routes.data());
    }
    state.counters["lines"] = static_cast<double>(base.relations.size());
    state.counters["searched_routes"] = static_cast<double>(searched);
}
BENCHMARK(layout)->Args({1000, 1400})->Args({500, 700})->Args({120, 170})->Args({250, 350})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
