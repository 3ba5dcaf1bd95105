// A data compare of two 1,000,000-row PostgreSQL tables with 1 % of rows
// different (changed, missing on one side or the other), beside one
// FULL OUTER JOIN ... IS DISTINCT FROM query that finds the same rows on the
// server. Needs the test peer:
//   tests/peers/peer.sh start postgres build/peers && build/bench/bench_compare
// They run in alternating pairs (QUILVANE_BENCH_PAIRS, 5 by default).
// Counters: rows/s (rows read on both sides per second at the median),
// ratio_min/median/max (the compare's time over the query's, pair by pair).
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
#include "pairs.h"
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

// The compare and the join in alternating pairs; ratio is the compare's
// time over the join's, pair by pair.
void BM_AgainstJoin(benchmark::State& state) {
    auto& f = fixture();
    std::uint64_t rows = 0, diffs = 0;
    std::size_t found = 0;
    bool failed = false;
    for (auto _ : state) {
        auto p = bench_pairs::run(
            bench_pairs::count(),
            [&] {
                return bench_pairs::seconds([&] {
                    auto job = std::make_shared<data_compare::Job>();
                    auto r = rt::block_on(f.runtime, data_compare::run(f.pool, f.conf, f.conf.database, f.conf,
                                                                      f.conf.database, f.plan, job));
                    if (!r || !*r) {
                        failed = true;
                        return;
                    }
                    const auto& o = ***r;
                    diffs = o.changed + o.only_left + o.only_right;
                    rows = job->rows_read[0] + job->rows_read[1];
                });
            },
            [&] {
                return bench_pairs::seconds([&] {
                    auto r = rt::block_on(f.runtime, db::run_query(f.session, kJoin, kRows));
                    if (!r || !*r || !(*r)->result) {
                        failed = true;
                        return;
                    }
                    found = (*r)->result->row_count();
                });
            });
        if (failed) {
            state.SkipWithError("the comparison or the query failed");
            return;
        }
        bench_pairs::report(state, "data compare beside a full outer join", "ratio", p);
        const double m = bench_pairs::spread(p.ours).median;
        state.counters["rows/s"] = m > 0 ? static_cast<double>(rows) / m : 0;
    }
    state.counters["differences"] = static_cast<double>(diffs);
    state.counters["join_differences"] = static_cast<double>(found);
}

}  // namespace

// Wall time: both run on the runtime's threads and the server.
BENCHMARK(BM_AgainstJoin)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
