// A data compare of two 1,000,000-row PostgreSQL tables with 1 % of rows
// different (changed, missing on one side or the other), beside one
// FULL OUTER JOIN ... IS DISTINCT FROM query that finds the same rows on the
// server. Needs the test peer:
//   tests/peers/peer.sh start postgres build/peers && build/bench/bench_compare
// Counters: rows/s (rows read on both sides per second), min/median/max
// seconds, ratio (the compare's median time over the query's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "data_compare.h"
#include "db/pool.h"
#include "db/run.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"

namespace {

constexpr std::uint64_t kRows = 1'000'000;

// b: every 300th row changed, every 300th (offset 100) missing, and as many
// rows beyond a's end added: 1 % in all.
const char* kCreate =
    "create unlogged table if not exists cmp_bench_a as select g as id, 'name_' || (g % 1000) as name, "
    "((g % 100000) / 100.0)::numeric(10, 2) as price, timestamp '2020-01-01' + g * interval '1 second' as at, "
    "g % 2 = 0 as even from generate_series(1, 1000000) g;"
    "create unlogged table if not exists cmp_bench_b as select id, case when id % 300 = 0 then name || '!' else "
    "name end as name, price, at, even from cmp_bench_a where id % 300 <> 100 union all select g, 'extra', 1.00, "
    "timestamp '2021-01-01', true from generate_series(1000001, 1003333) g;"
    "alter table cmp_bench_a drop constraint if exists cmp_bench_a_pk;"
    "alter table cmp_bench_a add constraint cmp_bench_a_pk primary key (id);"
    "alter table cmp_bench_b drop constraint if exists cmp_bench_b_pk;"
    "alter table cmp_bench_b add constraint cmp_bench_b_pk primary key (id);"
    "analyze cmp_bench_a; analyze cmp_bench_b";

const char* kJoin =
    "select a.*, b.* from cmp_bench_a a full outer join cmp_bench_b b on a.id = b.id where a.id is null or "
    "b.id is null or (a.name, a.price, a.at, a.even) is distinct from (b.name, b.price, b.at, b.even)";

struct Fixture {
    rt::Runtime runtime;
    db::Pool pool;
    config::ConnectionConfig conf = peers::record(peers::get("postgres"), config::Driver::Postgres, "bench");
    db::SessionHandle session;
    data_compare::Plan plan;

    Fixture() {
        auto s = rt::block_on(runtime, pool.get(conf, conf.database, "bench"));
        if (!s || !*s) {
            std::fprintf(stderr, "connect failed\n");
            std::abort();
        }
        session = **s;
        auto made = rt::block_on(runtime, db::run_query(session, kCreate, 1));
        if (!made || !*made) {
            std::fprintf(stderr, "set-up failed: %s\n", made ? made->error().message.c_str() : made.error().c_str());
            std::abort();
        }
        using data_compare::Column;
        plan.left = {"public", "cmp_bench_a", Dialect::Postgres};
        plan.right = {"public", "cmp_bench_b", Dialect::Postgres};
        plan.columns = {Column{"id", "id", "integer", "integer"}, Column{"name", "name", "text", "text"},
                        Column{"price", "price", "numeric(10,2)", "numeric(10,2)"},
                        Column{"at", "at", "timestamp", "timestamp"}, Column{"even", "even", "boolean", "boolean"}};
        plan.key = {0};
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::vector<double> g_compare_s, g_join_s;
std::uint64_t g_diffs = 0;

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v.empty() ? 0 : v[v.size() / 2];
}

void spread(benchmark::State& state, const std::vector<double>& times) {
    if (times.empty()) return;
    state.counters["min_s"] = std::ranges::min(times);
    state.counters["median_s"] = median(times);
    state.counters["max_s"] = std::ranges::max(times);
}

void BM_DataCompare(benchmark::State& state) {
    auto& f = fixture();
    std::uint64_t rows = 0;
    for (auto _ : state) {
        auto job = std::make_shared<data_compare::Job>();
        auto t0 = std::chrono::steady_clock::now();
        auto r = rt::block_on(f.runtime, data_compare::run(f.pool, f.conf, f.conf.database, f.conf, f.conf.database,
                                                          f.plan, job));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        g_compare_s.push_back(took);
        if (!r || !*r) {
            state.SkipWithError("the comparison failed");
            return;
        }
        const auto& o = ***r;
        g_diffs = o.changed + o.only_left + o.only_right;
        rows = job->rows_read[0] + job->rows_read[1];
    }
    const double m = median(g_compare_s);
    state.counters["rows/s"] = m > 0 ? static_cast<double>(rows) / m : 0;
    spread(state, g_compare_s);
    state.counters["differences"] = static_cast<double>(g_diffs);
}

void BM_FullOuterJoin(benchmark::State& state) {
    auto& f = fixture();
    std::size_t found = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = rt::block_on(f.runtime, db::run_query(f.session, kJoin, kRows));
        g_join_s.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!r || !*r || !(*r)->result) {
            state.SkipWithError("the query failed");
            return;
        }
        found = (*r)->result->row_count();
    }
    state.counters["differences"] = static_cast<double>(found);
    spread(state, g_join_s);
    const double j = median(g_join_s);
    state.counters["ratio"] = j > 0 ? median(g_compare_s) / j : 0;
}

}  // namespace

// Wall time: both run on the runtime's threads and the server. The join
// goes second so its ratio uses the compare's times.
BENCHMARK(BM_DataCompare)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FullOuterJoin)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
