// Importing a 10-column CSV file of a million rows (QUILVANE_BENCH_ROWS sets
// another count) through the import (read,
// parse, check every row, INSERT batches, the job on a pooled session) into
// PostgreSQL, MariaDB, SQLite and DuckDB, beside each engine's own loader of
// the same file: COPY ... FROM, LOAD DATA LOCAL INFILE, read_csv. Needs the
// test peers:
//   tests/peers/peer.sh start postgres build/peers
//   tests/peers/peer.sh start mariadb build/peers
//   build/bench/bench_import
// SQLite's own loader is its shell's .import: one prepared INSERT with every
// field bound as text, in one transaction; the same is done here through
// the library. Counters: rows_per_s of the import, native_rows_per_s,
// times_native (the import's time over the native loader's), rows_read and
// rows_written, and the import's parts: read_s (open, parse, propose the
// table), check_s (the steps; the rows are checked as they load) and load_s
// (the job), each pair's also printed beside the loader's time.
// Each engine's figures are pairs of the two taking turns to go first:
// times_native_min, _median and _max over them. BM_ImportMemory gives the
// import's peak anonymous memory beside the file's size (anon_per_file)
// for files of 0.5M and 2M rows into SQLite, and of 1M and 4M rows into
// DuckDB beside read_csv's alone, each in a process of its own, with the
// most it held by the end of the read (its own, before the engine starts).
#include <benchmark/benchmark.h>
#include <mysql.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db/error.h"
#include "db/run.h"
#include "import.h"
#include "pairs.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"

namespace {

// The rows of the files imported: QUILVANE_BENCH_ROWS, else a million
// (the sizes measured are 250000, 1000000 and 4000000).
std::size_t bench_rows() {
    const char* n = std::getenv("QUILVANE_BENCH_ROWS");
    const long v = n ? std::atol(n) : 0;
    return v > 0 ? static_cast<std::size_t>(v) : 1'000'000;
}
const std::size_t kRows = bench_rows();
const std::string kColumns = "id;name;day;stamp;price;half;even;big;maybe;small";

// What the text columns hold: plain values only, or 2 % of the records
// with quoted values too (separators and doubled quotes in a name, a
// quoted number), with or without a line break inside the quotes.
enum class Quoting { None, OneLine, MultiLine };

// Readable by the database servers' own users, for COPY.
struct CsvFile {
    std::filesystem::path path;
    explicit CsvFile(std::size_t rows, std::string_view name = "", Quoting quoting = Quoting::None) {
        path = std::filesystem::temp_directory_path() /
               ("quilvane_import_bench_" + std::to_string(getpid()) + std::string(name) + ".csv");
        std::ofstream out(path, std::ios::binary);
        out << kColumns << "\n";
        char line[256];
        const std::int64_t start = mock_data::days_from_civil(2020, 1, 1);
        for (std::size_t i = 1; i <= rows; ++i) {
            const std::string day = mock_data::format_date(start + static_cast<std::int64_t>(i % 3650));
            const std::string maybe = i % 3 == 0 ? "" : "x" + std::to_string(i % 7);
            std::string name = "name_" + std::to_string(i % 1000);
            char price[32];
            std::snprintf(price, sizeof price, "%.2f", static_cast<double>(i % 100000) / 100.0);
            std::string priced = price;
            if (quoting != Quoting::None && i % 100 == 0)
                name = "\"" + name + (quoting == Quoting::MultiLine ? ";\nsaid \"\"hi\"\"\"" : "; said \"\"hi\"\"\"");
            if (quoting != Quoting::None && i % 100 == 50) priced = "\"" + priced + "\"";
            int n = std::snprintf(line, sizeof line, "%zu;%s;%s;%s %02zu:%02zu:%02zu;%s;%.1f;%s;%zu;%s;%zu\n", i,
                                  name.c_str(), day.c_str(), day.c_str(), i % 24, i % 60, (i / 60) % 60,
                                  priced.c_str(), static_cast<double>(i) * 0.5, i % 2 == 0 ? "true" : "false", i * 7,
                                  maybe.c_str(), i % 128);
            out.write(line, n);
        }
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    }
    ~CsvFile() { std::filesystem::remove(path); }
};

// The file the running case imports: the plain one unless a case set another.
const std::filesystem::path* g_file = nullptr;

const std::filesystem::path& csv() {
    if (g_file) return *g_file;
    static CsvFile f(kRows);
    return f.path;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct Target {
    config::ConnectionConfig conf;
    std::string database, schema;
    Dialect dialect;
};

struct Bench {
    rt::Runtime runtime;
    db::Pool pool;

    db::SessionHandle session(const Target& t) {
        auto s = rt::block_on(runtime, pool.get(t.conf, t.database, "bench"));
        if (!s || !*s) throw std::runtime_error(s ? s->error().message : s.error());
        return **s;
    }
    void run(const Target& t, const std::string& sql) {
        auto r = rt::block_on(runtime, db::run_query(session(t), sql, 1));
        if (!r || !*r) throw std::runtime_error(sql + ": " + (r ? r->error().message : r.error()));
    }
    std::uint64_t count(const Target& t, std::string_view table) {
        auto r = rt::block_on(runtime, db::run_query(session(t), "SELECT count(*) FROM " + t.dialect.qualified(t.schema, table), 1));
        if (!r || !*r || !(*r)->result) throw std::runtime_error("count failed");
        return std::stoull(std::string((*r)->result->cell(0, 0).value_or("0")));
    }

    // The seconds of the import's parts.
    struct Parts {
        double read = 0, check = 0;
        std::function<void()> read_done;  // called once the file is read, before the steps
    };
    // The whole import as the window and job do it; gives rows read, and
    // in *job (when given) the time of the job alone, in *parts the others.
    std::size_t run_import(const Target& t, double* job = nullptr, Parts* parts = nullptr,
                           const std::filesystem::path& path = csv()) {
        auto start = std::chrono::steady_clock::now();
        auto file = import::open_file(path);
        if (!file) throw std::runtime_error(file.error());
        import::ImportDialog dlg{.connection_id = t.conf.id, .database = t.database, .schema = t.schema, .dialect = t.dialect};
        dlg.use_file(std::move(*file), nullptr);
        std::get<import::Target::New>(dlg.plan->target.v).table = "import_bench";
        if (parts) parts->read = seconds_since(start);
        if (parts && parts->read_done) parts->read_done();
        start = std::chrono::steady_clock::now();
        auto steps = dlg.steps();
        if (!steps) throw std::runtime_error(steps.error());
        if (parts) parts->check = seconds_since(start);
        auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
        start = std::chrono::steady_clock::now();
        auto r = rt::block_on(runtime, import::run(t.conf, t.database, pool, std::move(*steps), progress));
        if (job) *job = seconds_since(start);
        if (!r) throw std::runtime_error(r.error());
        if (!*r) throw std::runtime_error(std::visit([](const auto& f) { return f.message; }, r->error()));
        return dlg.file->rows.size();
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

Target postgres() {
    Target t{peers::record(peers::get("postgres"), config::Driver::Postgres, "bench-pg"), "", "import_bench",
             Dialect::Postgres};
    t.database = t.conf.database;
    return t;
}

Target mariadb() {
    Target t{peers::record(peers::get("mariadb"), config::Driver::MariaDb, "bench-my"), "", "quilvane_import_bench",
             Dialect::MySql};
    t.database = t.conf.database;
    bench().run(t, "CREATE DATABASE IF NOT EXISTS " + t.schema);
    t.database = t.schema;
    return t;
}

Target embedded(config::Driver driver, const std::filesystem::path& folder) {
    const bool lite = driver == config::Driver::Sqlite;
    Target t;
    t.conf.id = lite ? "bench-sqlite" : "bench-duckdb";
    t.conf.driver = driver;
    t.conf.path = (folder / (lite ? "bench.sqlite" : "bench.duckdb")).string();
    t.conf.create_if_missing = true;
    t.database = t.conf.default_database();
    t.schema = "main";
    t.dialect = lite ? Dialect::Sqlite : Dialect::DuckDb;
    return t;
}

// The counters of one timed run beside the native loader's time.
void report(benchmark::State& state, double took, std::size_t read, std::uint64_t written,
            std::optional<double> native_took) {
    state.counters["rows_per_s"] = static_cast<double>(written) / took;
    state.counters["rows_read"] = static_cast<double>(read);
    state.counters["rows_written"] = static_cast<double>(written);
    if (read != written) state.SkipWithError("rows read and rows written differ");
    if (native_took) {
        state.counters["native_rows_per_s"] = static_cast<double>(kRows) / *native_took;
        state.counters["times_native"] = took / *native_took;
    }
}

// The ratios of the pairs (the import and the native loader timed one after
// the other, the first of each pair taking turns, as many as
// QUILVANE_BENCH_PAIRS says, 5 by default) as their min, median and max, in
// the counters and printed.
void report_ratios(benchmark::State& state, const Target& t, const std::vector<double>& ratios) {
    if (ratios.empty()) return;
    const bench_pairs::Spread r = bench_pairs::spread(ratios);
    state.counters["times_native_min"] = r.min;
    state.counters["times_native_median"] = r.median;
    state.counters["times_native_max"] = r.max;
    std::printf("%s: times_native over %zu pairs min %.3f median %.3f max %.3f\n", t.conf.id.c_str(), ratios.size(),
                r.min, r.median, r.max);
    std::fflush(stdout);
}

// Times the import and, when given, the native loader (which fills the
// table "native") in alternating pairs, and reports both. With job_only
// the import's time is its job's alone, over steps already made.
template <class Native>
void measure(benchmark::State& state, const Target& t, Native native, bool job_only = false) {
    Bench& b = bench();
    csv();
    for (auto _ : state) {
        std::vector<double> ratios;
        for (std::size_t pair = 0; pair < bench_pairs::count(); ++pair) {
            std::optional<double> native_took;
            if (pair % 2) native_took = native(t);
            b.run(t, "DROP TABLE IF EXISTS " + t.dialect.qualified(t.schema, "import_bench"));
            auto start = std::chrono::steady_clock::now();
            double load = 0;
            Bench::Parts parts;
            const std::size_t read = b.run_import(t, &load, &parts);
            const double took = job_only ? load : seconds_since(start);
            state.counters["read_s"] = parts.read;
            state.counters["check_s"] = parts.check;
            state.counters["load_s"] = load;
            // The native loader's table is shaped like the import's.
            if (pair % 2 == 0) native_took = native(t);
            report(state, took, read, b.count(t, "import_bench"), native_took);
            if (native_took) ratios.push_back(took / *native_took);
            // Where the time goes, pair by pair, beside the loader's.
            std::printf("%s %zu rows pair %zu: import %.3f s (read %.3f, check %.3f, load %.3f), loader %.3f s, "
                        "ratio %.3f\n",
                        t.conf.id.c_str(), read, pair + 1, took, parts.read, parts.check, load,
                        native_took.value_or(0), native_took ? took / *native_took : 0);
            std::fflush(stdout);
        }
        report_ratios(state, t, ratios);
    }
}

void BM_Postgres(benchmark::State& state) {
    Target t = postgres();
    bench().run(t, "CREATE SCHEMA IF NOT EXISTS " + t.schema);
    measure(state, t, [](const Target& t) -> std::optional<double> {
        const std::string native = t.dialect.qualified(t.schema, "native");
        bench().run(t, "DROP TABLE IF EXISTS " + native);
        bench().run(t, "CREATE TABLE " + native + " (LIKE " + t.dialect.qualified(t.schema, "import_bench") + ")");
        auto start = std::chrono::steady_clock::now();
        bench().run(t, "COPY " + native + " FROM " + db::quote_literal(csv().string()) +
                           " (FORMAT csv, HEADER true, DELIMITER ';')");
        return seconds_since(start);
    });
}

// LOAD DATA LOCAL INFILE of the file into "native", shaped like import_bench.
std::optional<double> load_data_local(const Target& t) {
    bench().run(t, "DROP TABLE IF EXISTS native");
    bench().run(t, "CREATE TABLE native LIKE import_bench");
    // The session layer never enables LOCAL INFILE: a bare client does.
    MYSQL* m = mysql_init(nullptr);
    unsigned int local = 1;
    mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &local);
    if (!mysql_real_connect(m, t.conf.host.c_str(), t.conf.user.c_str(), t.conf.password.c_str(),
                            t.database.c_str(), t.conf.port, nullptr, 0))
        throw std::runtime_error(mysql_error(m));
    const std::string load = "LOAD DATA LOCAL INFILE '" + csv().string() +
                             "' INTO TABLE native FIELDS TERMINATED BY ';' IGNORE 1 LINES "
                             "(id, name, day, stamp, price, half, @even, big, maybe, small) SET even = (@even = 'true')";
    auto start = std::chrono::steady_clock::now();
    const bool failed = mysql_real_query(m, load.data(), load.size()) != 0;
    const double took = seconds_since(start);
    const std::string error = failed ? mysql_error(m) : "";
    mysql_close(m);
    if (failed) throw std::runtime_error(error);
    return took;
}

void BM_MariaDb(benchmark::State& state) {
    Target t = mariadb();
    measure(state, t, load_data_local);
}

// The import's rows written alone (the job over steps already made) beside
// the same native loader: the part the bulk path owns.
void BM_MariaDbWrite(benchmark::State& state) {
    Target t = mariadb();
    measure(state, t, load_data_local, true);
}

void BM_Sqlite(benchmark::State& state) {
    peers::TempDir tmp;
    measure(state, embedded(config::Driver::Sqlite, tmp.path()), [](const Target& t) -> std::optional<double> {
        bench().run(t, "DROP TABLE IF EXISTS native");
        bench().run(t, "CREATE TABLE native AS SELECT * FROM import_bench WHERE 0");
        bench().pool.release("bench");
        bench().pool.release("edit");
        auto start = std::chrono::steady_clock::now();
        sqlite3* db = nullptr;
        auto fail = [&](const std::string& what) {
            std::string e = what + ": " + sqlite3_errmsg(db);
            sqlite3_close(db);
            throw std::runtime_error(e);
        };
        if (sqlite3_open(t.conf.path.c_str(), &db) != SQLITE_OK) fail("open");
        std::ifstream in(csv(), std::ios::binary);
        std::string line;
        std::getline(in, line);  // the header
        sqlite3_stmt* st = nullptr;
        if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) fail("begin");
        if (sqlite3_prepare_v2(db, "INSERT INTO native VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &st, nullptr) !=
            SQLITE_OK)
            fail("prepare");
        while (std::getline(in, line)) {
            std::size_t from = 0;
            for (int i = 1; i <= 10; ++i) {
                const std::size_t end = std::min(line.find(';', from), line.size());
                sqlite3_bind_text(st, i, line.data() + from, static_cast<int>(end - from), SQLITE_STATIC);
                from = end + 1;
            }
            if (sqlite3_step(st) != SQLITE_DONE) fail("insert");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("commit");
        sqlite3_close(db);
        return seconds_since(start);
    });
    bench().pool.release("bench");
    bench().pool.release("edit");
}

void BM_DuckDb(benchmark::State& state) {
    peers::TempDir tmp;
    measure(state, embedded(config::Driver::DuckDb, tmp.path()), [](const Target& t) -> std::optional<double> {
        bench().run(t, "DROP TABLE IF EXISTS native");
        auto start = std::chrono::steady_clock::now();
        bench().run(t, "CREATE TABLE native AS SELECT * FROM read_csv(" + db::quote_literal(csv().string()) +
                           ", delim = ';', header = true)");
        return seconds_since(start);
    });
    bench().pool.release("bench");
    bench().pool.release("edit");
}

// DuckDB beside read_csv on files with quoted values: with line breaks
// inside the quotes, and without.
void duckdb_quoted(benchmark::State& state, Quoting quoting) {
    const CsvFile file(kRows, quoting == Quoting::MultiLine ? "_multi" : "_quoted", quoting);
    g_file = &file.path;
    BM_DuckDb(state);
    g_file = nullptr;
}
void BM_DuckDbQuotedMultiLine(benchmark::State& state) { duckdb_quoted(state, Quoting::MultiLine); }
void BM_DuckDbQuotedOneLine(benchmark::State& state) { duckdb_quoted(state, Quoting::OneLine); }

// The process's anonymous memory now (heap and the like, not the pages
// of mapped files), from /proc/self/status.
std::uint64_t anon_bytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("RssAnon:")) return std::stoull(line.substr(8)) * 1024;
    return 0;
}

// The most anonymous memory the whole import of a file of state.range(0)
// rows takes above what the process held before, beside the file's size,
// watched on a thread of its own every millisecond: into SQLite
// (state.range(1) 0), or into DuckDB (1), where the engine's own reader
// loads the file and its memory is the process's too; there state.range(2)
// 1 measures read_csv alone loading the same file, so that the import's own
// share is the difference. Each case is measured in a fresh process of its
// own (this program run again for that case alone): heap that earlier cases
// freed would otherwise be reused and hide the import's growth.
void measure_import_memory(benchmark::State& state) {
    const CsvFile file(static_cast<std::size_t>(state.range(0)), "_mem");
    const double file_bytes = static_cast<double>(std::filesystem::file_size(file.path));
    peers::TempDir tmp;
    const bool duck = state.range(1) == 1, native = state.range(2) == 1;
    const Target t = embedded(duck ? config::Driver::DuckDb : config::Driver::Sqlite, tmp.path());
    Bench& b = bench();
    for (auto _ : state) {
        b.run(t, "DROP TABLE IF EXISTS import_bench");
        b.run(t, "DROP TABLE IF EXISTS native");
        const std::uint64_t before = anon_bytes();
        std::atomic<bool> done{false};
        std::atomic<std::uint64_t> peak{before};
        std::jthread watch([&] {
            while (!done.load()) {
                peak.store(std::max(peak.load(), anon_bytes()));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::size_t read = static_cast<std::size_t>(state.range(0));
        // The most the import held by the end of the read, before the
        // engine does anything: its own, which it keeps while the engine loads.
        std::uint64_t read_peak = before;
        Bench::Parts parts{.read_done = [&] { read_peak = std::max(peak.load(), anon_bytes()); }};
        if (native)
            b.run(t, "CREATE TABLE native AS SELECT * FROM read_csv(" + db::quote_literal(file.path.string()) +
                         ", delim = ';', header = true)");
        else read = b.run_import(t, nullptr, &parts, file.path);
        done.store(true);
        watch.join();
        const double grew = static_cast<double>(peak.load() - before);
        const double read_grew = static_cast<double>(read_peak - before);
        state.counters["read_peak_anon_bytes"] = read_grew;
        state.counters["rows_read"] = static_cast<double>(read);
        state.counters["file_bytes"] = file_bytes;
        state.counters["peak_anon_bytes"] = grew;
        state.counters["anon_per_file"] = grew / file_bytes;
        std::printf("memory-case %.0f %.0f %.0f %.0f\n", static_cast<double>(read), file_bytes, grew, read_grew);
        std::fflush(stdout);
    }
    b.pool.release("bench");
    b.pool.release("edit");
}

constexpr const char* kOwnProcess = "QUILVANE_BENCH_OWN_PROCESS";

void BM_ImportMemory(benchmark::State& state) {
    if (std::getenv(kOwnProcess)) {
        measure_import_memory(state);
        return;
    }
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        state.SkipWithError("can't find this program to run the case on its own");
        return;
    }
    const std::string arg =
        std::to_string(state.range(0)) + "/" + std::to_string(state.range(1)) + "/" + std::to_string(state.range(2));
    const std::string cmd = std::string(kOwnProcess) + "=1 '" + self.string() +
                            "' --benchmark_filter='^BM_ImportMemory/" + arg + "/' 2>&1";
    for (auto _ : state) {
        FILE* child = popen(cmd.c_str(), "r");
        if (!child) {
            state.SkipWithError("can't start the case's own process");
            return;
        }
        double read = -1, file_bytes = 0, grew = 0, read_grew = 0;
        char line[4096];
        while (std::fgets(line, sizeof line, child))
            if (std::sscanf(line, "memory-case %lf %lf %lf %lf", &read, &file_bytes, &grew, &read_grew) == 4) break;
        while (std::fgets(line, sizeof line, child)) {
        }
        if (pclose(child) != 0 || read < 0 || file_bytes <= 0) {
            state.SkipWithError("the case's own process failed");
            return;
        }
        state.counters["rows_read"] = read;
        state.counters["file_bytes"] = file_bytes;
        state.counters["peak_anon_bytes"] = grew;
        state.counters["anon_per_file"] = grew / file_bytes;
        state.counters["read_peak_anon_bytes"] = read_grew;
        std::printf("BM_ImportMemory/%s (%s, a process of its own): file %.1f MB, peak anonymous %.1f MB, %.3f of the "
                    "file; by the end of the read %.1f MB, %.3f of the file\n",
                    arg.c_str(), state.range(1) == 0 ? "SQLite import" : state.range(2) ? "DuckDB read_csv alone" : "DuckDB import",
                    file_bytes / 1e6, grew / 1e6, grew / file_bytes, read_grew / 1e6, read_grew / file_bytes);
        std::fflush(stdout);
    }
}

}  // namespace

BENCHMARK(BM_Postgres)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MariaDb)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MariaDbWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DuckDb)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DuckDbQuotedMultiLine)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DuckDbQuotedOneLine)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ImportMemory)
    ->Args({500'000, 0, 0})
    ->Args({2'000'000, 0, 0})
    ->Args({1'000'000, 1, 0})
    ->Args({1'000'000, 1, 1})
    ->Args({4'000'000, 1, 0})
    ->Args({4'000'000, 1, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
