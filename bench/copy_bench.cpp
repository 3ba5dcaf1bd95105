// Copying a 1,000,000-row table from PostgreSQL to SQLite and to DuckDB
// through the copy job (pages of 5000 by key ranges, INSERT batches of 100,
// one transaction per page). Needs the postgres test peer:
//   tests/peers/peer.sh start postgres build/peers
//   build/bench/bench_copy
// Counters: rows_per_s, rows_read (the source's count) and rows_written
// (the copy's count); the run fails when they differ.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "copy_table.h"
#include "db/catalog.h"
#include "db/pool.h"
#include "db/run.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"

namespace {

constexpr std::uint64_t kRows = 1'000'000;

struct Source {
    rt::Runtime runtime;
    db::Pool pool;
    config::ConnectionConfig conf = peers::record(peers::get("postgres"), config::Driver::Postgres, "bench-pg");
    std::string schema = "copy_bench_" + std::to_string(getpid());

    template <class T>
    T block(asio::awaitable<T> t) {
        auto r = rt::block_on(runtime, std::move(t));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    db::SessionHandle session(const config::ConnectionConfig& c, const std::string& database) {
        auto s = block(pool.get(c, database, "bench"));
        if (!s) throw std::runtime_error(s.error().message);
        return *s;
    }
    std::string one(const db::SessionHandle& s, const std::string& sql) {
        auto r = block(db::run_query(s, sql, 10));
        if (!r) throw std::runtime_error(sql + ": " + r.error().message);
        if (!r->result || r->result->row_count() == 0) return {};
        return std::string(r->result->cell(0, 0).value_or(""));
    }

    Source() {
        auto s = session(conf, conf.database);
        one(s, "CREATE SCHEMA " + schema);
        one(s, "CREATE TABLE " + schema + ".t (id bigint PRIMARY KEY, name text, price numeric(12,2), born date, "
                "stamp timestamp, flag boolean, note text)");
        one(s, "INSERT INTO " + schema + ".t SELECT i, 'name_' || (i % 1000), (i % 100000) / 100.0, "
                "DATE '2020-01-01' + (i % 3650), TIMESTAMP '2020-01-01' + i * INTERVAL '1 second', i % 2 = 0, "
                "CASE WHEN i % 3 = 0 THEN NULL ELSE 'x' || (i % 7) END FROM generate_series(1, " +
                std::to_string(kRows) + ") i");
    }
    ~Source() {
        try {
            one(session(conf, conf.database), "DROP SCHEMA " + schema + " CASCADE");
        } catch (...) {
        }
        pool.release("bench");
        pool.release("copy");
    }

    copy_table::CopyPlan plan(Dialect target) {
        auto s = session(conf, conf.database);
        auto groups = block(db::list_objects(s, schema, false));
        if (!groups) throw std::runtime_error(groups.error());
        for (const auto& g : *groups)
            for (const auto& o : g.objects)
                if (o.name == "t") {
                    auto d = block(db::relation_details(s, schema, o));
                    if (!d) throw std::runtime_error(d.error());
                    auto p = copy_table::CopyPlan::make(Dialect::Postgres, schema, "t", "", *d);
                    p.target_dialect = target;
                    p.target_schema = "main";
                    p.target_table = "t";
                    p.same_place = false;
                    p.copy_foreign_keys = false;
                    p.copy_checks = false;
                    p.columns = p.translated_columns();
                    return p;
                }
        throw std::runtime_error("no table t");
    }
};

Source& source() {
    static Source s;
    return s;
}

void copy_to(benchmark::State& state, config::Driver driver) {
    Source& src = source();
    const Dialect dialect = driver == config::Driver::Sqlite ? Dialect::Sqlite : Dialect::DuckDb;
    for (auto _ : state) {
        const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                           ("quilvane_copy_bench_" + std::to_string(getpid()) + ".db");
        std::filesystem::remove(file);
        config::ConnectionConfig target;
        target.id = "bench-file";
        target.driver = driver;
        target.path = file.string();
        target.create_if_missing = true;
        auto progress = std::make_shared<copy_table::Progress>();
        const auto start = std::chrono::steady_clock::now();
        auto r = src.block(copy_table::run_pooled(src.pool, src.conf, src.conf.database, target,
                                                  target.default_database(), src.plan(dialect), progress, false));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r) {
            state.SkipWithError(copy_table::message(r.error()).c_str());
            break;
        }
        const std::string written = src.one(src.session(target, target.default_database()), "SELECT count(*) FROM t");
        src.pool.release("bench");
        src.pool.release("copy");
        std::filesystem::remove(file);
        state.counters["rows_per_s"] = static_cast<double>(*r) / took;
        state.counters["rows_read"] = static_cast<double>(*r);
        state.counters["rows_written"] = std::stod(written);
        if (*r != kRows || written != std::to_string(kRows)) state.SkipWithError("rows read and rows written differ");
    }
}

void BM_CopyToSqlite(benchmark::State& state) { copy_to(state, config::Driver::Sqlite); }
void BM_CopyToDuckDb(benchmark::State& state) { copy_to(state, config::Driver::DuckDb); }

BENCHMARK(BM_CopyToSqlite)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_CopyToDuckDb)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
