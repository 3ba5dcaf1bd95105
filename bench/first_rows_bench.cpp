// A console's first screen of a big table: `SELECT *` of 1M rows with the
// default fetch limit of 10,000, on the PostgreSQL and MariaDB peers,
// through the session layer as the console runs it. Counters: MB_received
// (what the server put on the wire per run, from the socket's own count)
// and rows (kept). Needs the test peers:
//   tests/peers/peer.sh start postgres build/peers
//   tests/peers/peer.sh start mariadb build/peers && build/bench/bench_first_rows
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "config.h"
#include "db/connect.h"
#include "db/run.h"
#include "db/session.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"
#include "support/tcp_bytes.h"

namespace {

constexpr std::size_t kLimit = 10'000;
const char* kQuery = "SELECT * FROM quilvane_first_rows";

struct Engine {
    const char* peer;
    config::Driver driver;
    const char* create;
};

const Engine kEngines[] = {
    {"postgres", config::Driver::Postgres,
     "create unlogged table if not exists quilvane_first_rows as select g as id, 'name_' || (g % 1000) as name, "
     "md5(g::text) as tag, timestamp '2020-01-01' + g * interval '1 second' as at "
     "from generate_series(1, 1000000) g"},
    {"mariadb", config::Driver::MariaDb,
     "CREATE TABLE IF NOT EXISTS quilvane_first_rows AS SELECT seq AS id, CONCAT('name_', seq % 1000) AS name, "
     "MD5(seq) AS tag, TIMESTAMP '2020-01-01 00:00:00' + INTERVAL seq SECOND AS at FROM seq_1_to_1000000"},
};

struct Open {
    db::SessionHandle session;
    int port = 0;
};

rt::Runtime& runtime() {
    static rt::Runtime r;
    return r;
}

Open& open(const Engine& e) {
    static std::map<std::string, Open> opened;
    auto& o = opened[e.peer];
    if (o.session) return o;
    auto peer = peers::get(e.peer);
    auto c = peers::record(peer, e.driver, std::string("bench-") + e.peer);
    auto s = rt::block_on(runtime(), db::connect(c, c.database));
    if (!s || !*s) {
        std::fprintf(stderr, "connect %s: %s\n", e.peer, s ? s->error().message.c_str() : s.error().c_str());
        std::abort();
    }
    o.session = std::make_shared<db::Session>(std::move(**s));
    o.port = peer.port();
    auto made = rt::block_on(runtime(), db::run_query(o.session, e.create, 1));
    if (!made || !*made) std::abort();
    return o;
}

void BM_FirstRows(benchmark::State& state) {
    const Engine& e = kEngines[state.range(0)];
    state.SetLabel(e.peer);
    auto& o = open(e);
    std::uint64_t received = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto before = peers::tcp_bytes_received(o.port);
        auto out = rt::block_on(runtime(), db::run_query(o.session, kQuery, kLimit));
        auto after = peers::tcp_bytes_received(o.port);
        if (!out || !*out || !(*out)->result) {
            state.SkipWithError("the query failed");
            return;
        }
        rows = (*out)->result->row_count();
        received += after.value_or(0) - before.value_or(0);
    }
    state.counters["MB_received"] =
        static_cast<double>(received) / static_cast<double>(state.iterations()) / (1024.0 * 1024.0);
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

// Wall time: the run is on the runtime's threads.
BENCHMARK(BM_FirstRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
