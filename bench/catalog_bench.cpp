// Listing the objects of a PostgreSQL schema with 20,000 tables and loading
// the completion catalog of its database, through the catalog operations.
// Each should stay under 2 s. Needs the test peer:
//   tests/peers/peer.sh start postgres build/peers && build/bench/bench_catalog
// The schema is made once (about a minute) and kept for later runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config.h"
#include "db/catalog.h"
#include "db/connect.h"
#include "db/run.h"
#include "rt/asio.h"
#include "support/peers.h"

namespace {

constexpr int kTables = 20'000;
const char* kSchema = "catalog_bench";

// Three columns each, a primary key and a comment on every tenth table;
// made in batches, since one transaction can't lock 20,000 new tables.
std::vector<std::string> create_scripts() {
    std::vector<std::string> out{"drop schema if exists catalog_bench cascade; create schema catalog_bench"};
    for (int first = 1; first <= kTables; first += 1000)
        out.push_back("do $$ begin\n"
                      "  for i in " + std::to_string(first) + ".." + std::to_string(first + 999) + " loop\n"
                      "    execute format('create table catalog_bench.t%s (id int primary key, name text, at timestamptz)', i);\n"
                      "    if i % 10 = 0 then\n"
                      "      execute format('comment on table catalog_bench.t%s is %L', i, 'table ' || i);\n"
                      "    end if;\n"
                      "  end loop;\n"
                      "end $$");
    return out;
}

struct Fixture {
    rt::Runtime runtime;
    peers::Peer peer = peers::get("postgres");
    db::SessionHandle session;

    Fixture() {
        config::ConnectionConfig c;
        c.id = "bench";
        c.driver = config::Driver::Postgres;
        c.host = peer["host"];
        c.port = static_cast<std::uint16_t>(peer.port());
        c.user = peer["user"];
        c.password = peer["password"];
        c.ssl_mode = config::SslMode::Disable;
        auto s = rt::block_on(runtime, db::connect(c, peer["database"]));
        if (!s || !*s) {
            std::fprintf(stderr, "connect: %s\n", s ? s->error().message.c_str() : s.error().c_str());
            std::abort();
        }
        session = std::make_shared<db::Session>(std::move(**s));
        auto listed = rt::block_on(runtime, db::list_objects(session, kSchema, false));
        if (listed && *listed && (**listed)[0].objects.size() == kTables) return;
        for (const auto& sql : create_scripts()) {
            auto made = rt::block_on(runtime, db::run_query(session, sql, 1));
            if (!made || !*made) {
                std::fprintf(stderr, "setup: %s\n", made ? made->error().message.c_str() : made.error().c_str());
                std::abort();
            }
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ListObjects(benchmark::State& state) {
    auto& f = fixture();
    std::size_t count = 0;
    for (auto _ : state) {
        auto r = rt::block_on(f.runtime, db::list_objects(f.session, kSchema, false));
        if (!r || !*r) {
            state.SkipWithError("listing failed");
            return;
        }
        count = (**r)[0].objects.size();
    }
    state.counters["tables"] = static_cast<double>(count);
}
BENCHMARK(BM_ListObjects)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadCatalog(benchmark::State& state) {
    auto& f = fixture();
    std::size_t count = 0;
    for (auto _ : state) {
        auto r = rt::block_on(f.runtime, db::load_catalog(f.session, false));
        if (!r || !*r) {
            state.SkipWithError("loading failed");
            return;
        }
        count = (*r)->tables.size();
    }
    state.counters["tables"] = static_cast<double>(count);
}
BENCHMARK(BM_LoadCatalog)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
