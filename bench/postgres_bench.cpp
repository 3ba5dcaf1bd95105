// Fetching 1M rows x 10 mixed columns from PostgreSQL into a ResultSet
// through the session's script runner, beside `psql -At -c` of the same
// query into /dev/null. Needs the test peer:
//   tests/peers/peer.sh start postgres build/peers && build/bench/bench_postgres
// The two run in alternating pairs (QUILVANE_BENCH_PAIRS, 5 by default);
// x_psql is our time over psql's, pair by pair. Counters: result_MB (the
// finished result's bytes), peak_MB (the growth of the process's peak
// resident memory during the first fetch) and their ratio.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config.h"
#include "db/postgres.h"
#include "pairs.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/ungated.h"

namespace {

constexpr std::size_t kRows = 1'000'000;
const char* kQuery = "select * from quilvane_bench";

// The ten columns: integers, text, dates, time stamps, numerics, doubles,
// booleans and NULLs.
const char* kCreate =
    "create unlogged table if not exists quilvane_bench as select g as id, 'name_' || (g % 1000) as name, "
    "date '2020-01-01' + (g % 3650) as day, timestamp '2020-01-01' + g * interval '1 second' as at, "
    "((g % 100000) / 100.0)::numeric(10, 2) as price, g * 0.5::float8 as half, g % 2 = 0 as even, "
    "(g * 7)::bigint as big, case when g % 3 = 0 then null else 'x' || (g % 7) end as maybe, "
    "(g % 128)::smallint as small from generate_series(1, 1000000) g";

double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct Fixture {
    rt::Runtime runtime;
    peers::Peer peer = peers::get("postgres");
    db::postgres::PgSession session;

    Fixture() {
        config::ConnectionConfig c;
        c.host = peer["host"];
        c.port = static_cast<std::uint16_t>(peer.port());
        c.user = peer["user"];
        c.password = peer["password"];
        c.ssl_mode = config::SslMode::Disable;
        auto s = rt::block_on(runtime, db::postgres::connect(c, peer["database"]));
        if (!s || !*s) {
            std::fprintf(stderr, "connect: %s\n", s ? s->error().message.c_str() : s.error().c_str());
            std::abort();
        }
        session = std::move(**s);
        auto made = rt::block_on(runtime, db::postgres::run_query(session, ungated(kCreate), 1));
        if (!made || !*made) std::abort();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// One fetch into a ResultSet; false when it failed.
bool fetch(Fixture& f, std::size_t& rows, std::size_t& bytes) {
    auto out = rt::block_on(f.runtime, db::postgres::run_query(f.session, ungated(kQuery), kRows));
    if (!out || !*out || !(*out)->result) return false;
    rows = (*out)->result->row_count();
    bytes = (*out)->result->rows.bytes_used();
    benchmark::DoNotOptimize((*out)->result->rows.arena().data());
    return true;
}

std::string psql_command(Fixture& f) {
    return "PGPASSWORD='" + f.peer["password"] + "' psql -X -At -h " + f.peer["host"] + " -p " + f.peer["port"] +
           " -U " + f.peer["user"] + " -d " + f.peer["database"] + " -c '" + kQuery + "' > /dev/null";
}

// The fetch and psql in alternating pairs; the peak is the first fetch's.
void BM_AgainstPsql(benchmark::State& state) {
    auto& f = fixture();
    const std::string cmd = psql_command(f);
    double before = peak_rss_mb(), peak = 0;
    std::size_t rows = 0, bytes = 0;
    bool failed = false;
    for (auto _ : state) {
        auto p = bench_pairs::run(
            bench_pairs::count(),
            [&] {
                return bench_pairs::seconds([&] {
                    if (!fetch(f, rows, bytes)) failed = true;
                    if (peak == 0) peak = peak_rss_mb() - before;
                });
            },
            [&] {
                return bench_pairs::seconds([&] {
                    if (std::system(cmd.c_str()) != 0) failed = true;
                });
            });
        if (failed) {
            state.SkipWithError("the fetch or psql failed");
            return;
        }
        bench_pairs::report(state, "fetch 1M x 10 beside psql -At", "x_psql", p);
    }
    const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["result_MB"] = mb;
    state.counters["peak_MB"] = peak;
    state.counters["peak_ratio"] = mb > 0 ? peak / mb : 0;
}

}  // namespace

// Wall time: the fetch runs on the runtime's threads, psql in a child.
BENCHMARK(BM_AgainstPsql)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
