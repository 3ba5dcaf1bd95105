// Exporting 1M rows x 10 columns of a DuckDB result to CSV and to xlsx, beside
// DuckDB's own COPY ... TO (through its C library) and psql's \copy of the
// same rows from the postgres peer, as CSV. Start the peer first:
//   tests/peers/peer.sh start postgres build/peers && build/bench/bench_export
// The writers stream into the file: rss_growth_MB is how far the process
// grew while writing, beside file_MB, the size of what was written.
#include <benchmark/benchmark.h>
#include <duckdb.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "db/duckdb.h"
#include "export.h"
#include "support/peers.h"

namespace {

constexpr std::size_t kRows = 1'000'000;

// The columns of the DuckDB benchmark: integers, text, dates, time stamps,
// decimals, doubles, booleans and NULLs.
const char* kDuckCreate =
    "create table bench as select i::integer as id, 'name_' || (i % 1000) as name, "
    "date '2020-01-01' + (i % 3650)::integer as day, timestamp '2020-01-01' + to_seconds(i) as at, "
    "((i % 100000) / 100.0)::decimal(10, 2) as price, i * 0.5 as half, i % 2 = 0 as even, "
    "(i * 7)::bigint as big, case when i % 3 = 0 then null else 'x' || (i % 7) end as maybe, "
    "(i % 128)::smallint as small from range(1000000) t(i)";
const char* kPgCreate =
    "drop table if exists export_bench; create table export_bench as select i as id, 'name_' || (i % 1000) as name, "
    "date '2020-01-01' + (i % 3650) as day, timestamp '2020-01-01' + i * interval '1 second' as at, "
    "((i % 100000) / 100.0)::numeric(10, 2) as price, i * 0.5 as half, i % 2 = 0 as even, "
    "(i * 7)::bigint as big, case when i % 3 = 0 then null else 'x' || (i % 7) end as maybe, "
    "(i % 128)::smallint as small from generate_series(0, 999999) i";

// The process's peak resident size since the last reset_peak (VmHWM).
double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
double rss_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The files written, removed at exit.
struct OutDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quilvane-export-bench-" + std::to_string(getpid()));
    OutDir() { std::filesystem::create_directories(path); }
    ~OutDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::filesystem::path& out_dir() {
    static OutDir d;
    return d.path;
}

struct Duck {
    duckdb_database db = nullptr;
    duckdb_connection conn = nullptr;
    export_data::Preview preview;
    Duck() {
        if (duckdb_open(nullptr, &db) == DuckDBError || duckdb_connect(db, &conn) == DuckDBError) std::abort();
        duckdb_result r;
        if (duckdb_query(conn, kDuckCreate, &r) == DuckDBError) std::abort();
        duckdb_destroy_result(&r);
        // The rows as the export window gets them from the grid.
        auto out = db::duckdb::run_statements_blocking(conn, db::duckdb::statements("select * from bench"), kRows);
        if (!out || !out->result) std::abort();
        const db::ResultSet& rs = *out->result;
        preview.columns = rs.columns;
        preview.kinds = rs.kinds;
        preview.rows.reserve(rs.row_count());
        for (std::size_t i = 0; i < rs.row_count(); ++i) {
            export_data::Row row;
            row.reserve(rs.columns.size());
            for (std::size_t c = 0; c < rs.columns.size(); ++c) {
                auto cell = rs.cell(i, c);
                row.push_back(cell ? export_data::Cell(std::string(*cell)) : std::nullopt);
            }
            preview.rows.push_back(std::move(row));
        }
    }
};

Duck& duck() {
    static Duck d;
    return d;
}

// Seconds per run of the two engines' own CSV writers, for the ratios.
double duck_copy_s = 0, psql_copy_s = 0;

double file_mb(const std::filesystem::path& p) { return static_cast<double>(std::filesystem::file_size(p)) / 1e6; }

void BM_DuckDbCopy(benchmark::State& state) {
    auto& d = duck();
    auto file = out_dir() / "duck.csv";
    std::string sql = "copy (select * from bench) to '" + file.string() + "' (header, delimiter ',')";
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        duckdb_result r;
        if (duckdb_query(d.conn, sql.c_str(), &r) == DuckDBError) state.SkipWithError(duckdb_result_error(&r));
        duckdb_destroy_result(&r);
    }
    duck_copy_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
    state.counters["csv_MB"] = file_mb(file);
}

void BM_PsqlCopy(benchmark::State& state) {
    auto pg = peers::get("postgres");
    setenv("PGPASSWORD", pg["password"].c_str(), 1);
    std::string conn = "host=" + pg["host"] + " port=" + pg["port"] + " user=" + pg["user"] + " dbname=" + pg["database"];
    std::string psql = "psql -X -q -v ON_ERROR_STOP=1 '" + conn + "' ";
    if (std::system((psql + "-c \"" + kPgCreate + "\"").c_str()) != 0) {
        state.SkipWithError("creating the table on the postgres peer failed");
        return;
    }
    auto file = out_dir() / "psql.csv";
    std::string copy = psql + "-c \"\\copy (select * from export_bench) to '" + file.string() + "' csv header\"";
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (std::system(copy.c_str()) != 0) state.SkipWithError("psql \\copy failed");
    psql_copy_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
    state.counters["csv_MB"] = file_mb(file);
}

void run_export(benchmark::State& state, settings::ExportExtractor kind, const char* file_name) {
    auto& d = duck();
    auto dialog = export_data::ExportDialog::make("bench", "bench", {}, kind, 0, out_dir());
    auto file = out_dir() / file_name;
    double before = rss_mb();
    reset_peak();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (auto r = dialog.write_file(d.preview, file); !r) state.SkipWithError(r.error().c_str());
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
    state.counters["file_MB"] = file_mb(file);
    state.counters["rows_rss_MB"] = before;
    state.counters["rss_growth_MB"] = peak_rss_mb() - before;
    if (duck_copy_s > 0) state.counters["x_duckdb_copy"] = s / duck_copy_s;
    if (psql_copy_s > 0) state.counters["x_psql_copy"] = s / psql_copy_s;
}

void BM_ExportCsv(benchmark::State& state) { run_export(state, settings::ExportExtractor::Csv, "out.csv"); }
void BM_ExportXlsx(benchmark::State& state) { run_export(state, settings::ExportExtractor::Excel, "out.xlsx"); }

// The rows are loaded once before the first timed run; the engines' own
// writers go first so that the export's ratios can be printed.
BENCHMARK(BM_DuckDbCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PsqlCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
