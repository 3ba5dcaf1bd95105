// Copying a 1,000,000-row table from PostgreSQL to SQLite and to DuckDB
// through the copy job (pages of 5000 by key ranges, one transaction per
// page), beside the shell pipe a user would reach for, in the same
// repetition:
//   SQLite: psql -c "\copy (SELECT ...) TO STDOUT csv" | sqlite3 FILE ".import --csv /dev/stdin t"
//   DuckDB: the same psql output read by read_csv in DuckDB's library (no
//           DuckDB command-line tool here): INSERT INTO t SELECT * FROM
//           read_csv('/dev/fd/N', ...) over the pipe from psql.
// Into DuckDB the copy also runs beside DuckDB's own loader: read_csv of the
// same rows from a CSV file written once before the repetitions, the pair
// taking turns at going first.
// All fill the same table (the copy's own CREATE statements), and after
// every repetition the two tables are compared cell by cell (EXCEPT both
// ways); sqlite3's .import writes an empty text where the source has NULL,
// so there that one difference is read back as NULL. Needs the postgres
// test peer:
//   tests/peers/peer.sh start postgres build/peers
//   build/bench/bench_copy
// Counters: rows_per_s of the copy, pipe_rows_per_s, x_pipe (the copy's rate
// over the pipe's), rows_read and rows_written; into DuckDB also
// read_csv_rows_per_s and x_read_csv (the copy's rate over read_csv's from
// the file), and x_read_csv_ceiling: read_csv's time over the time psql's
// COPY alone takes to read the same rows out of PostgreSQL into /dev/null,
// the most x_read_csv could be were reading free, and
// x_read_csv_paged_ceiling: read_csv's time over DuckDB's own time to take
// the same rows, already in memory, in pages of 5,000 committed one by one
// (the copy's transactions), the most x_read_csv could be were reading and
// handing over free; min, median and max over the repetitions. A repetition fails when rows read, rows written and the
// pipe's rows differ, or when the tables differ in any cell.
#include <benchmark/benchmark.h>
#include <duckdb.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "copy_table.h"
#include "db/catalog.h"
#include "db/pool.h"
#include "db/run.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"

namespace {

constexpr std::uint64_t kRows = 1'000'000;

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Source {
    rt::Runtime runtime;
    db::Pool pool;
    peers::Peer peer = peers::get("postgres");
    config::ConnectionConfig conf = peers::record(peer, config::Driver::Postgres, "bench-pg");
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
        // psql finds the password here; it never shows on a command line.
        setenv("PGPASSWORD", peer["password"].c_str(), 1);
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

    // psql writing the source's rows as CSV to its standard output.
    std::string psql_copy(const std::string& select) const {
        return "psql -X -q -v ON_ERROR_STOP=1 -h " + shell_quote(peer["host"]) + " -p " + shell_quote(peer["port"]) +
               " -U " + shell_quote(peer["user"]) + " -d " + shell_quote(peer["database"]) + " -c " +
               shell_quote("\\copy (" + select + ") TO STDOUT WITH (FORMAT csv)");
    }
};

Source& source() {
    static Source s;
    return s;
}

config::ConnectionConfig file_target(config::Driver driver, const std::string& name) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("quilvane_copy_bench_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + ".wal");
    config::ConnectionConfig target;
    target.id = "bench-" + name;
    target.driver = driver;
    target.path = file.string();
    target.create_if_missing = true;
    return target;
}

void remove_file(const config::ConnectionConfig& c) {
    std::filesystem::remove(c.path);
    std::filesystem::remove(c.path + ".wal");
}

// The pipe into SQLite: the command-line tools end to end.
void pipe_to_sqlite(Source& src, const copy_table::CopyPlan& plan, const config::ConnectionConfig& target) {
    // .import writes what it reads as text; the copy writes a boolean as 1 or 0.
    const std::string select = "SELECT id, name, price, born, stamp, flag::int, note FROM " + plan.source_schema + ".t";
    const std::string cmd = src.psql_copy(select) + " | sqlite3 " + shell_quote(target.path) +
                            " \".import --csv /dev/stdin t\"";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("the pipe into sqlite3 failed");
}

// The pipe into DuckDB: psql's output read by read_csv in this process.
void pipe_to_duckdb(Source& src, const copy_table::CopyPlan& plan, const config::ConnectionConfig& target) {
    std::string columns;
    for (const auto& c : plan.columns)
        columns += (columns.empty() ? "" : ", ") + Dialect(Dialect::DuckDb).string_literal(c.target_name) + ": " +
                   Dialect(Dialect::DuckDb).string_literal(c.target_type);
    duckdb_database db = nullptr;
    duckdb_connection conn = nullptr;
    if (duckdb_open(target.path.c_str(), &db) == DuckDBError || duckdb_connect(db, &conn) == DuckDBError)
        throw std::runtime_error("DuckDB can't open " + target.path);
    FILE* pipe = popen(src.psql_copy("SELECT id, name, price, born, stamp, flag, note FROM " + plan.source_schema +
                                     ".t")
                           .c_str(),
                       "r");
    if (!pipe) throw std::runtime_error("psql can't be started");
    const std::string sql = "INSERT INTO t SELECT * FROM read_csv('/dev/fd/" + std::to_string(fileno(pipe)) +
                            "', header = false, auto_detect = false, columns = {" + columns + "})";
    duckdb_result r{};
    const bool failed = duckdb_query(conn, sql.c_str(), &r) == DuckDBError;
    const std::string error = failed ? duckdb_result_error(&r) : "";
    duckdb_destroy_result(&r);
    const int status = pclose(pipe);
    duckdb_disconnect(&conn);
    duckdb_close(&db);
    if (failed) throw std::runtime_error("read_csv: " + error);
    if (status != 0) throw std::runtime_error("psql failed");
}

std::string csv_file_path() {
    return (std::filesystem::temp_directory_path() / ("quilvane_copy_bench_" + std::to_string(getpid()) + ".csv"))
        .string();
}

// The source's rows as one CSV file, written by psql once for every
// repetition: what DuckDB's own loader reads.
const std::string& csv_file(Source& src, const copy_table::CopyPlan& plan) {
    static const std::string file = [&] {
        const std::string path = csv_file_path();
        const std::string cmd =
            src.psql_copy("SELECT id, name, price, born, stamp, flag, note FROM " + plan.source_schema + ".t") + " > " +
            shell_quote(path);
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("psql can't write " + path);
        std::atexit([] { std::filesystem::remove(csv_file_path()); });
        return path;
    }();
    return file;
}

// The source read alone, as fast as PostgreSQL hands the rows out: psql's
// COPY into /dev/null.
double source_read_alone(Source& src, const copy_table::CopyPlan& plan) {
    const std::string cmd =
        src.psql_copy("SELECT id, name, price, born, stamp, flag, note FROM " + plan.source_schema + ".t") +
        " > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("psql can't read the source");
    return seconds_since(start);
}

// A fresh DuckDB database holding the table the copy's CREATE statements
// make, opened through DuckDB's library.
struct FreshDuck {
    duckdb_database db = nullptr;
    duckdb_connection conn = nullptr;

    FreshDuck(Source& src, const copy_table::CopyPlan& plan, const config::ConnectionConfig& target) {
        auto steps = plan.steps();
        if (!steps) throw std::runtime_error(steps.error());
        for (const auto& sql : steps->create) src.one(src.session(target, target.default_database()), sql);
        src.pool.release("bench");
        if (duckdb_open(target.path.c_str(), &db) == DuckDBError || duckdb_connect(db, &conn) == DuckDBError)
            throw std::runtime_error("DuckDB can't open " + target.path);
    }
    ~FreshDuck() {
        duckdb_disconnect(&conn);
        duckdb_close(&db);
    }
    void run(const std::string& sql) {
        duckdb_result r{};
        const bool failed = duckdb_query(conn, sql.c_str(), &r) == DuckDBError;
        const std::string error = failed ? duckdb_result_error(&r) : "";
        duckdb_destroy_result(&r);
        if (failed) throw std::runtime_error(sql + ": " + error);
    }
};

// read_csv of the file with the copy's column names and types.
std::string read_csv_of(const copy_table::CopyPlan& plan, const std::string& file) {
    std::string columns;
    for (const auto& c : plan.columns)
        columns += (columns.empty() ? "" : ", ") + Dialect(Dialect::DuckDb).string_literal(c.target_name) + ": " +
                   Dialect(Dialect::DuckDb).string_literal(c.target_type);
    return "read_csv(" + Dialect(Dialect::DuckDb).string_literal(file) +
           ", header = false, auto_detect = false, columns = {" + columns + "})";
}

// DuckDB's own loader: INSERT ... SELECT FROM read_csv of the file, one
// statement, in a fresh database the copy's CREATE statements made.
double read_csv_into(Source& src, const copy_table::CopyPlan& plan, const config::ConnectionConfig& target,
                     const std::string& file) {
    FreshDuck duck(src, plan, target);
    const auto start = std::chrono::steady_clock::now();
    duck.run("INSERT INTO t SELECT * FROM " + read_csv_of(plan, file));
    return seconds_since(start);
}

// DuckDB alone taking the rows a page at a time: the CSV file read once
// into memory (not timed), then each page of 5,000 by key range inserted and
// committed on its own, into a fresh table the copy's statements made.
double paged_in_duckdb(Source& src, const copy_table::CopyPlan& plan, const config::ConnectionConfig& target,
                       const std::string& file) {
    FreshDuck duck(src, plan, target);
    duck.run("ATTACH ':memory:' AS m");
    duck.run("CREATE TABLE m.rows AS SELECT * FROM " + read_csv_of(plan, file));
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t from = 0; from < kRows; from += 5000) {
        duck.run("BEGIN");
        duck.run("INSERT INTO t SELECT * FROM m.rows WHERE id > " + std::to_string(from) + " AND id <= " +
                 std::to_string(from + 5000));
        duck.run("COMMIT");
    }
    return seconds_since(start);
}

// Rows of the copy and of the pipe's table that the other lacks (the copy's
// file with the pipe's attached), and the pipe's row count.
std::pair<std::uint64_t, std::uint64_t> differences(Source& src, const config::ConnectionConfig& copy,
                                                    const config::ConnectionConfig& pipe, bool empty_is_null) {
    auto s = src.session(copy, copy.default_database());
    const std::string quoted = Dialect(Dialect::Sqlite).string_literal(pipe.path);
    src.one(s, copy.driver == config::Driver::Sqlite ? "ATTACH DATABASE " + quoted + " AS p"
                                                     : "ATTACH " + quoted + " AS p (READ_ONLY)");
    const std::string theirs = empty_is_null ? "SELECT id, name, price, born, stamp, flag, NULLIF(note, '') FROM p.t"
                                             : "SELECT * FROM p.t";
    const std::uint64_t differ =
        std::stoull(src.one(s, "SELECT count(*) FROM (SELECT * FROM main.t EXCEPT " + theirs + ")")) +
        std::stoull(src.one(s, "SELECT count(*) FROM (" + theirs + " EXCEPT SELECT * FROM main.t)"));
    const std::uint64_t rows = std::stoull(src.one(s, "SELECT count(*) FROM p.t"));
    src.one(s, copy.driver == config::Driver::Sqlite ? "DETACH DATABASE p" : "DETACH p");
    src.pool.release("bench");
    return {differ, rows};
}

void copy_beside_pipe(benchmark::State& state, config::Driver driver) {
    Source& src = source();
    const Dialect dialect = driver == config::Driver::Sqlite ? Dialect::Sqlite : Dialect::DuckDb;
    static int repetition = 0;  // across repetitions: each runs the body once
    for (auto _ : state) {
        const config::ConnectionConfig target = file_target(driver, "copy");
        const config::ConnectionConfig peer = file_target(driver, "pipe");
        const copy_table::CopyPlan plan = src.plan(dialect);

        // Into DuckDB, its own loader of the same rows beside the copy, the
        // two taking turns at going first so neither always runs on a
        // machine the other has just warmed or loaded.
        const bool duck = driver == config::Driver::DuckDb;
        const config::ConnectionConfig loader = duck ? file_target(driver, "read_csv") : config::ConnectionConfig{};
        const bool loader_first = duck && repetition % 2 == 1;
        double loader_took = 0;
        if (loader_first) loader_took = read_csv_into(src, plan, loader, csv_file(src, plan));

        // The copy and the pipe take turns at going first too.
        auto steps = plan.steps();
        if (!steps) {
            state.SkipWithError(steps.error().c_str());
            break;
        }
        copy_table::CopyResult r = 0;
        double took = 0;
        auto copy = [&] {
            auto progress = std::make_shared<copy_table::Progress>();
            const auto start = std::chrono::steady_clock::now();
            r = src.block(copy_table::run_pooled(src.pool, src.conf, src.conf.database, target,
                                                 target.default_database(), plan, progress, false));
            took = seconds_since(start);
            src.pool.release("copy");
        };
        // The pipe fills the same table, made by the copy's statements.
        double pipe_took = 0;
        auto pipe = [&] {
            for (const auto& sql : steps->create) src.one(src.session(peer, peer.default_database()), sql);
            src.pool.release("bench");
            const auto start = std::chrono::steady_clock::now();
            if (driver == config::Driver::Sqlite) pipe_to_sqlite(src, plan, peer);
            else pipe_to_duckdb(src, plan, peer);
            pipe_took = seconds_since(start);
        };
        if (repetition % 2 == 0) {
            copy();
            pipe();
        } else {
            pipe();
            copy();
        }
        if (duck && !loader_first) loader_took = read_csv_into(src, plan, loader, csv_file(src, plan));
        const double read_alone = duck ? source_read_alone(src, plan) : 0;
        const config::ConnectionConfig paged = duck ? file_target(driver, "paged") : config::ConnectionConfig{};
        const double paged_took = duck ? paged_in_duckdb(src, plan, paged, csv_file(src, plan)) : 0;
        if (duck) remove_file(paged);
        ++repetition;
        if (!r) {
            state.SkipWithError(copy_table::message(r.error()).c_str());
            break;
        }
        const std::string written = src.one(src.session(target, target.default_database()), "SELECT count(*) FROM t");
        src.pool.release("bench");

        const auto [differ, pipe_rows] = differences(src, target, peer, driver == config::Driver::Sqlite);
        std::uint64_t loader_differ = 0, loader_rows = kRows;
        if (duck) std::tie(loader_differ, loader_rows) = differences(src, target, loader, false);
        remove_file(target);
        remove_file(peer);
        if (duck) remove_file(loader);
        if (duck) {
            state.counters["read_csv_rows_per_s"] = static_cast<double>(loader_rows) / loader_took;
            state.counters["x_read_csv"] =
                loader_took / took * static_cast<double>(*r) / static_cast<double>(loader_rows);
            state.counters["x_read_csv_ceiling"] = loader_took / read_alone;
            state.counters["x_read_csv_paged_ceiling"] = loader_took / paged_took;
        }
        state.counters["rows_per_s"] = static_cast<double>(*r) / took;
        state.counters["pipe_rows_per_s"] = static_cast<double>(pipe_rows) / pipe_took;
        state.counters["x_pipe"] = pipe_took / took * static_cast<double>(*r) / static_cast<double>(pipe_rows);
        state.counters["rows_read"] = static_cast<double>(*r);
        state.counters["rows_written"] = std::stod(written);
        if (*r != kRows || written != std::to_string(kRows) || pipe_rows != kRows || loader_rows != kRows)
            state.SkipWithError("rows read and rows written differ");
        else if (differ != 0)
            state.SkipWithError(("the copy and the pipe differ in " + std::to_string(differ) + " row(s)").c_str());
        else if (loader_differ != 0)
            state.SkipWithError(
                ("the copy and read_csv differ in " + std::to_string(loader_differ) + " row(s)").c_str());
    }
}

void BM_CopyToSqlite(benchmark::State& state) { copy_beside_pipe(state, config::Driver::Sqlite); }
void BM_CopyToDuckDb(benchmark::State& state) { copy_beside_pipe(state, config::Driver::DuckDb); }

double min_of(const std::vector<double>& v) { return *std::ranges::min_element(v); }
double max_of(const std::vector<double>& v) { return *std::ranges::max_element(v); }

// Five repetitions, each one copy beside one pipe; min, median and max.
void repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->Repetitions(5)
        ->ComputeStatistics("min", min_of)
        ->ComputeStatistics("max", max_of)
        ->DisplayAggregatesOnly();
}

BENCHMARK(BM_CopyToSqlite)->Apply(repeated);
BENCHMARK(BM_CopyToDuckDb)->Apply(repeated);

}  // namespace

BENCHMARK_MAIN();
