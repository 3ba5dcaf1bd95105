// Sorting a 1M-row result in the grid by a text column and by a numeric
// column, as a header click does: the row order is rebuilt and stably
// sorted by the cells' keys. Each must stay well under a second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "grid/state.h"

namespace {

constexpr std::size_t kRows = 1'000'000;

// id, a name-like text, a number with a fraction, some NULLs among them.
const db::ResultSet& big_result() {
    static const db::ResultSet result = [] {
        db::ResultSet r;
        r.columns = {"id", "name", "amount"};
        r.kinds = {db::ValueKind::Integer, db::ValueKind::Text, db::ValueKind::Float};
        r.rows = db::Rows(3);
        std::mt19937_64 rng(42);
        static const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
        for (std::size_t i = 0; i < kRows; ++i) {
            r.rows.begin_row();
            r.rows.add_cell(std::to_string(i));
            std::string name = std::string(words[rng() % 8]) + " " + std::to_string(rng() % 100000);
            if (rng() % 50 == 0) r.rows.add_null();
            else r.rows.add_cell(name);
            if (rng() % 50 == 0) r.rows.add_null();
            else r.rows.add_cell(std::to_string(static_cast<double>(rng() % 10'000'000) / 100.0 - 50'000.0));
        }
        return r;
    }();
    return result;
}

void sort_by(benchmark::State& state, std::size_t column) {
    const db::ResultSet& r = big_result();
    grid::GridState g;
    g.reset(&r);
    for (auto _ : state) {
        g.sort = grid::Sort{column, grid::SortDirection::Ascending};
        g.resort(r);
        benchmark::DoNotOptimize(g.row_order.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

void BM_SortText(benchmark::State& state) { sort_by(state, 1); }
void BM_SortNumber(benchmark::State& state) { sort_by(state, 2); }

BENCHMARK(BM_SortText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortNumber)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
