// Exporting 1M rows x 10 columns of a DuckDB result to CSV and to xlsx, beside
// DuckDB's own COPY ... TO (through its C library) and psql's \copy of the
// same rows from the postgres peer, as CSV. Start the peer first:
//   tests/peers/peer.sh start postgres build/peers && build/bench/bench_export
// The writers stream into the file: rss_growth_MB is how far the process
// grew while writing, beside file_MB, the size of what was written.
#include <benchmark/benchmark.h>
#include <duckdb.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>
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

double file_mb(const std::filesystem::path& p) { return static_cast<double>(std::filesystem::file_size(p)) / 1e6; }

double seconds_of(const std::function<bool()>& run) {
    auto start = std::chrono::steady_clock::now();
    if (!run()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// min / median / max of the pairs' ratios, as counters.
void ratio_counters(benchmark::State& state, const char* name, std::vector<double> r) {
    if (r.empty()) return;
    std::sort(r.begin(), r.end());
    state.counters[std::string(name) + "_min"] = r.front();
    state.counters[std::string(name) + "_median"] = r[r.size() / 2];
    state.counters[std::string(name) + "_max"] = r.back();
    std::printf("%s: %.2f / %.2f / %.2f (min / median / max of %zu pairs)\n", name, r.front(), r[r.size() / 2],
                r.back(), r.size());
}

// The export to CSV and the two engines' own CSV writers in turn, one after
// the other in every iteration, so that a machine that slows down or speeds
// up weighs on all three alike; the ratios are taken pair by pair.
void BM_ExportCsvBesideEngines(benchmark::State& state) {
    auto& d = duck();
    auto dialog = export_data::ExportDialog::make("bench", "bench", {}, settings::ExportExtractor::Csv, 0, out_dir());
    const auto ours_file = out_dir() / "out.csv", duck_file = out_dir() / "duck.csv", psql_file = out_dir() / "psql.csv";
    const std::string duck_sql = "copy (select * from bench) to '" + duck_file.string() + "' (header, delimiter ',')";

    std::optional<peers::Peer> peer;
    try {
        peer = peers::get("postgres");
    } catch (const std::exception&) {
    }
    std::string psql_copy;
    if (peer) {
        const peers::Peer& pg = *peer;
        setenv("PGPASSWORD", pg["password"].c_str(), 1);
        std::string conn = "host=" + pg["host"] + " port=" + pg["port"] + " user=" + pg["user"] + " dbname=" + pg["database"];
        std::string psql = "psql -X -q -v ON_ERROR_STOP=1 '" + conn + "' ";
        if (std::system((psql + "-c \"" + kPgCreate + "\"").c_str()) == 0)
            psql_copy = psql + "-c \"\\copy (select * from export_bench) to '" + psql_file.string() + "' csv header\"";
    }
    if (psql_copy.empty()) std::printf("the postgres peer is not running: psql's \\copy is left out\n");

    std::vector<double> x_duck, x_psql;
    double before = rss_mb(), ours_total = 0;
    double growth = 0;
    for (auto _ : state) {
        reset_peak();
        const double ours = seconds_of([&] { return bool(dialog.write_file(d.preview, ours_file)); });
        growth = std::max(growth, peak_rss_mb() - before);
        const double duckdb = seconds_of([&] {
            duckdb_result r;
            const bool ok = duckdb_query(d.conn, duck_sql.c_str(), &r) != DuckDBError;
            duckdb_destroy_result(&r);
            return ok;
        });
        const double psql = psql_copy.empty() ? -1 : seconds_of([&] { return std::system(psql_copy.c_str()) == 0; });
        if (ours < 0 || duckdb < 0) {
            state.SkipWithError("a writer failed");
            return;
        }
        ours_total += ours;
        x_duck.push_back(ours / duckdb);
        if (psql > 0) x_psql.push_back(ours / psql);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
    state.counters["ours_s"] = ours_total / static_cast<double>(state.iterations());
    state.counters["file_MB"] = file_mb(ours_file);
    state.counters["rows_rss_MB"] = before;
    state.counters["rss_growth_MB"] = growth;
    ratio_counters(state, "x_duckdb_copy", x_duck);
    ratio_counters(state, "x_psql_copy", x_psql);
}

void BM_ExportXlsx(benchmark::State& state) {
    auto& d = duck();
    auto dialog = export_data::ExportDialog::make("bench", "bench", {}, settings::ExportExtractor::Excel, 0, out_dir());
    auto file = out_dir() / "out.xlsx";
    double before = rss_mb();
    reset_peak();
    for (auto _ : state)
        if (auto r = dialog.write_file(d.preview, file); !r) state.SkipWithError(r.error().c_str());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
    state.counters["file_MB"] = file_mb(file);
    state.counters["rss_growth_MB"] = peak_rss_mb() - before;
}

// The rows are loaded once before the first timed run.
BENCHMARK(BM_ExportCsvBesideEngines)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
