// Mock data speed: 1,000,000 rows of a 10-column table generated and built
// into INSERT statements a batch at a time (goal: 100,000 rows/s or more, in
// memory bounded by a batch), then 100,000 of them inserted in one
// transaction into SQLite and DuckDB files; then 250,000 and 1,000,000
// through the Generate Data window's own insert, each beside the engine's
// own one-transaction insert of rows of the same shape, with the peak
// memory each took: the window's peak above the engine's is ours, and must
// not grow with the row count.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "db/load_rows.h"
#include "db/pool.h"
#include "db/run.h"
#include "mock_data_plan.h"
#include "mock_data_plan_load.h"
#include "rt/asio.h"

using namespace mock_data;

namespace {

using Clock = std::chrono::steady_clock;

ColumnPlan col(std::string name, std::string type, Gen gen, std::string from = {}, std::string to = {}) {
    ColumnPlan c;
    c.name = std::move(name);
    c.type = std::move(type);
    c.class_ = class_of(c.type);
    c.max_len = max_len(c.type);
    c.gen = gen;
    c.from = std::move(from);
    c.to = std::move(to);
    return c;
}

Plan table(Dialect d, std::uint64_t rows) {
    Plan p;
    p.schema = "main";
    p.table = "people";
    p.dialect = d;
    p.seed = 12345;
    p.rows = rows;
    p.columns = {col("id", "integer", Gen::Sequence),
                 col("first_name", "varchar(40)", Gen::FirstName),
                 col("last_name", "varchar(40)", Gen::LastName),
                 col("email", "varchar(120)", Gen::Email),
                 col("age", "integer", Gen::Integer, "18", "90"),
                 col("balance", "numeric(10,2)", Gen::Decimal, "0", "10000"),
                 col("joined", "date", Gen::Date, "2020-01-01", "2024-12-31"),
                 col("active", "boolean", Gen::Boolean),
                 col("city", "varchar(60)", Gen::City),
                 col("note", "text", Gen::Words, "2", "6")};
    p.columns[0].unique = p.columns[3].unique = true;
    p.unique_sets = {{0}, {3}};
    return p;
}

double per_second(std::uint64_t rows, Clock::duration took) {
    return static_cast<double>(rows) / std::chrono::duration<double>(took).count();
}

void insert(rt::Runtime& runtime, db::Pool& pool, config::Driver driver, const std::filesystem::path& file) {
    std::filesystem::remove(file);
    config::ConnectionConfig c;
    c.id = file.stem().string();
    c.driver = driver;
    c.path = file.string();
    c.create_if_missing = true;
    const Dialect d = driver == config::Driver::Sqlite ? Dialect::Sqlite : Dialect::DuckDb;
    auto session = rt::block_on(runtime, pool.get(c, c.default_database(), "bench"));
    if (!session || !*session) {
        std::printf("%s: no session\n", file.c_str());
        return;
    }
    Plan p = table(d, 100000);
    if (d == Dialect::DuckDb) p.schema = "main";
    for (const char* name : {"people", "people_bulk"}) {
        auto made = rt::block_on(runtime, db::run_query(**session,
                                                        std::string("create table ") + name +
                                                            "(id integer primary key, first_name varchar(40), "
                                                            "last_name varchar(40), email varchar(120) unique, age "
                                                            "integer, balance numeric(10,2), joined date, active "
                                                            "boolean, city varchar(60), note text)",
                                                        1));
        if (!made || !*made) {
            std::printf("%s: create failed\n", file.c_str());
            return;
        }
    }
    auto statements = build(p, {});
    if (!statements) {
        std::printf("%s\n", statements.error().c_str());
        return;
    }
    const auto start = Clock::now();
    auto done = rt::block_on(runtime, db::run_in_transaction_progress(**session, *statements, nullptr));
    const auto took = Clock::now() - start;
    if (!done || !*done) {
        std::printf("%s: insert failed: %s\n", file.c_str(), done ? done->error().c_str() : done.error().c_str());
        return;
    }
    std::printf("insert 100,000 rows into %s: %.0f rows/s\n", d == Dialect::Sqlite ? "SQLite" : "DuckDB",
                per_second(100000, took));

    // The same rows through the engine's bulk path, as the mock data window sends them.
    p.table = "people_bulk";
    auto rows = generate(p, {}, p.rows);
    auto load = rows ? bulk_load(p, *rows) : std::nullopt;
    if (!load) {
        std::printf("%s: no bulk path\n", file.c_str());
        return;
    }
    const auto bulk_start = Clock::now();
    auto loaded = rt::block_on(runtime, db::load_rows(**session, {}, std::move(*load), nullptr));
    const auto bulk_took = Clock::now() - bulk_start;
    if (!loaded || !*loaded) {
        std::printf("%s: bulk insert failed: %s\n", file.c_str(), loaded ? loaded->error().c_str() : loaded.error().c_str());
        return;
    }
    std::printf("insert 100,000 rows into %s through its bulk path: %.0f rows/s (%.2fx the statements)\n",
                d == Dialect::Sqlite ? "SQLite" : "DuckDB", per_second(100000, bulk_took),
                std::chrono::duration<double>(took).count() / std::chrono::duration<double>(bulk_took).count());
}

// Peak resident memory of the process so far, in MB.
long peak_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// Peak resident memory since the last reset_peak, in MB (Linux keeps it as
// VmHWM); the whole run's peak where the system has no such reset.
bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}
long status_mb(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::stol(line.substr(field.size())) / 1024;
    return -1;
}
long peak_since_reset_mb() {
    const long hwm = status_mb("VmHWM:");
    return hwm < 0 ? peak_mb() : hwm;
}

constexpr const char* kPeople =
    "create table people(id integer primary key, first_name varchar(40), last_name varchar(40), email "
    "varchar(120) unique, age integer, balance numeric(10,2), joined date, active boolean, city varchar(60), "
    "note text)";

// The rows the window would make, as tab-separated text, for the engine's
// own load of the very same rows (written a batch at a time).
bool write_rows(const std::filesystem::path& path, std::uint64_t n) {
    const Plan p = table(Dialect::DuckDb, n);
    const Prepared none;
    auto generator = Generator::start(p, none, n);
    if (!generator) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    while (!generator->done()) {
        auto rows = generator->next(kBatchRows);
        if (!rows) return false;
        for (const auto& row : *rows) {
            for (std::size_t i = 0; i < row.size(); ++i) out << (i ? "\t" : "") << row[i].display();
            out << '\n';
        }
    }
    return static_cast<bool>(out.flush());
}

// The engine's own one-transaction load of the rows in `rows`: SQLite a
// prepared INSERT run for each line between BEGIN and COMMIT, DuckDB one
// COPY. What the engine's transaction and indexes take for those rows,
// with nothing of ours.
bool sqlite_load(const std::filesystem::path& db_file, const std::filesystem::path& rows, std::uint64_t n) {
    sqlite3* db = nullptr;
    if (sqlite3_open(db_file.c_str(), &db) != SQLITE_OK) return false;
    sqlite3_stmt* insert = nullptr;
    bool ok = sqlite3_prepare_v2(db, "insert into people values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert,
                                 nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
    std::ifstream in(rows, std::ios::binary);
    std::string line;
    std::uint64_t done = 0;
    while (ok && std::getline(in, line)) {
        std::size_t from = 0;
        for (int i = 1; i <= 10; ++i) {
            std::size_t tab = std::min(line.find('\t', from), line.size());
            std::string_view cell(line.data() + from, tab - from);
            // Booleans as the window's insert binds them.
            if (i == 8) sqlite3_bind_int(insert, i, cell == "true");
            else sqlite3_bind_text(insert, i, cell.data(), static_cast<int>(cell.size()), SQLITE_TRANSIENT);
            from = tab + 1;
        }
        ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        ++done;
    }
    ok = ok && done == n && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) std::fprintf(stderr, "SQLite load failed: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return ok;
}

struct Measured {
    double rows_per_s = 0;
    long above_mb = -1;  // peak above what the process held before
};

// One insert of n rows into a new file, in this process, which does
// nothing else: through the window's insert (made a batch at a time and
// sent through the engine's bulk path in one transaction), or the engine's
// own load of the same rows from `rows`.
std::optional<Measured> measure(config::Driver driver, std::optional<std::filesystem::path> rows, std::uint64_t n) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("quilvane_mock_memory_" + std::to_string(::getpid()) +
                       (driver == config::Driver::Sqlite ? ".sqlite" : ".duckdb"));
    std::filesystem::remove(file);
    rt::Runtime runtime;
    db::Pool pool;
    config::ConnectionConfig c;
    c.id = "memory";
    c.driver = driver;
    c.path = file.string();
    c.create_if_missing = true;
    std::optional<Measured> out;
    auto session = rt::block_on(runtime, pool.get(c, c.default_database(), "bench"));
    if (session && *session) {
        auto made = rt::block_on(runtime, db::run_query(**session, kPeople, 1));
        if (made && *made) {
            Plan p = table(driver == config::Driver::Sqlite ? Dialect::Sqlite : Dialect::DuckDb, n);
            if (driver == config::Driver::Sqlite && rows) pool.release("bench");
            const bool reset = reset_peak();
            const long held = status_mb("VmRSS:");
            const auto start = Clock::now();
            bool ok = false;
            if (!rows) {
                auto done = rt::block_on(runtime, insert_rows(**session, p, std::make_shared<const Prepared>(), nullptr));
                ok = done && *done;
                if (!ok) std::fprintf(stderr, "window insert failed: %s\n", done ? done->error().c_str() : done.error().c_str());
            } else if (driver == config::Driver::Sqlite) {
                ok = sqlite_load(file, *rows, n);
            } else {
                auto done = rt::block_on(runtime, db::run_query(**session,
                                                                "COPY people FROM '" + rows->string() +
                                                                    "' (DELIMITER '\t', HEADER false)",
                                                                1));
                ok = done && *done;
                if (!ok)
                    std::fprintf(stderr, "DuckDB COPY failed: %s\n",
                                 done ? done->error().message.c_str() : done.error().c_str());
            }
            const auto took = Clock::now() - start;
            if (ok) out = Measured{per_second(n, took), reset && held >= 0 ? peak_since_reset_mb() - held : -1};
        } else {
            std::fprintf(stderr, "%s: create failed\n", file.c_str());
        }
    } else {
        std::fprintf(stderr, "%s: no session: %s\n", file.c_str(),
                     session ? session->error().message.c_str() : session.error().c_str());
    }
    pool.release("bench");
    std::filesystem::remove(file);
    return out;
}

// The measurement in a process of its own, so that what earlier runs left
// in the heap (freed, but still resident) neither hides nor adds to it.
std::optional<Measured> measure_apart(config::Driver driver, const std::optional<std::filesystem::path>& rows,
                                      std::uint64_t n) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string cmd = "'" + self + "' --memory " + (driver == config::Driver::Sqlite ? "sqlite " : "duckdb ") +
                      std::to_string(n) + (rows ? " '" + rows->string() + "'" : std::string());
    FILE* child = ::popen(cmd.c_str(), "r");
    if (!child) return std::nullopt;
    Measured m;
    const int read = std::fscanf(child, "%lf %ld", &m.rows_per_s, &m.above_mb);
    if (::pclose(child) != 0 || read != 2) return std::nullopt;
    return m;
}

// For each engine and count: the engine's own load of the rows the window
// makes and the window's insert of them, each in a fresh process, and what
// the window's peak owes to us (its peak above the engine's own), which
// must not grow with the rows.
void memory_beside_the_engine() {
    const auto rows = std::filesystem::temp_directory_path() / ("quilvane_mock_rows_" + std::to_string(::getpid()));
    for (config::Driver driver : {config::Driver::Sqlite, config::Driver::DuckDb}) {
        const char* engine = driver == config::Driver::Sqlite ? "SQLite" : "DuckDB";
        const char* own_way = driver == config::Driver::Sqlite ? "prepared INSERT loop" : "COPY";
        std::vector<std::pair<std::uint64_t, long>> ours;
        for (std::uint64_t n : {250000u, 1000000u}) {
            std::optional<Measured> own, window;
            if (write_rows(rows, n)) own = measure_apart(driver, rows, n);
            std::filesystem::remove(rows);
            window = measure_apart(driver, std::nullopt, n);
            if (!own || !window) {
                std::printf("%s, %s rows: a measurement failed\n", engine, group_digits(n).c_str());
                continue;
            }
            std::printf("%s rows into %s in one transaction: the engine's own %s peaks %ld MB above its start "
                        "(%.0f rows/s); the window's insert %ld MB (%.0f rows/s): %+ld MB beside the engine's own\n",
                        group_digits(n).c_str(), engine, own_way, own->above_mb, own->rows_per_s, window->above_mb,
                        window->rows_per_s, window->above_mb - own->above_mb);
            ours.emplace_back(n, window->above_mb - own->above_mb);
        }
        if (ours.size() == 2)
            std::printf("%s: the window's insert beside the engine's own at %s rows %+ld MB, at %s rows %+ld MB "
                        "(%+ld MB for 4x the rows)\n",
                        engine, group_digits(ours[0].first).c_str(), ours[0].second,
                        group_digits(ours[1].first).c_str(), ours[1].second, ours[1].second - ours[0].second);
    }
}

struct Pass {
    double generate_s = 0, build_s = 0;
    std::size_t statements = 0, bytes = 0;
};

// Rows made a batch at a time and built into statements, each batch dropped
// before the next, as the insert takes them.
std::optional<Pass> generate_and_build(const Plan& p, std::uint64_t n) {
    const Prepared prepared;
    auto generator = Generator::start(p, prepared, n);
    if (!generator) {
        std::printf("%s\n", generator.error().c_str());
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (std::size_t i : p.filled()) names.push_back(p.columns[i].name);
    const std::string table = p.dialect.qualified(p.schema, p.table);
    Pass pass;
    while (!generator->done()) {
        auto t0 = Clock::now();
        auto rows = generator->next(kBatchRows);
        auto t1 = Clock::now();
        if (!rows) {
            std::printf("%s\n", rows.error().c_str());
            return std::nullopt;
        }
        for (const auto& s : insert_batches(p.dialect, table, names, literal_rows(p, *rows))) {
            ++pass.statements;
            pass.bytes += s.size();
        }
        auto t2 = Clock::now();
        pass.generate_s += std::chrono::duration<double>(t1 - t0).count();
        pass.build_s += std::chrono::duration<double>(t2 - t1).count();
    }
    return pass;
}

}  // namespace

int main(int argc, char** argv) {
    // A measurement of its own: --memory ENGINE ROWS [FILE OF ROWS FOR THE ENGINE'S OWN LOAD].
    if ((argc == 4 || argc == 5) && std::string_view(argv[1]) == "--memory") {
        const auto driver = std::string_view(argv[2]) == "sqlite" ? config::Driver::Sqlite : config::Driver::DuckDb;
        std::optional<std::filesystem::path> rows;
        if (argc == 5) rows = argv[4];
        auto m = measure(driver, rows, std::stoull(argv[3]));
        if (!m) return 1;
        std::printf("%f %ld\n", m->rows_per_s, m->above_mb);
        return 0;
    }
    const std::uint64_t n = 1000000;
    Plan p = table(Dialect::Postgres, n);
    constexpr int kPasses = 5;
    std::vector<double> rates;
    std::optional<Pass> last;
    for (int i = 0; i < kPasses; ++i) {
        last = generate_and_build(p, n);
        if (!last) return 1;
        rates.push_back(static_cast<double>(n) / (last->generate_s + last->build_s));
    }
    std::ranges::sort(rates);
    std::printf("generate 1,000,000 rows x 10 columns: %.0f rows/s\n", static_cast<double>(n) / last->generate_s);
    std::printf("build %zu statements (%zu MB): %.0f rows/s\n", last->statements, last->bytes >> 20,
                static_cast<double>(n) / last->build_s);
    std::printf("generate and build, %d passes: min %.0f, median %.0f, max %.0f rows/s (goal 100,000)\n", kPasses,
                rates.front(), rates[rates.size() / 2], rates.back());
    std::printf("peak memory: %ld MB\n", peak_mb());

    {
        rt::Runtime runtime;
        db::Pool pool;
        const auto dir = std::filesystem::temp_directory_path();
        insert(runtime, pool, config::Driver::Sqlite, dir / "quilvane_mock_bench.sqlite");
        insert(runtime, pool, config::Driver::DuckDb, dir / "quilvane_mock_bench.duckdb");
        pool.release("bench");
        std::filesystem::remove(dir / "quilvane_mock_bench.sqlite");
        std::filesystem::remove(dir / "quilvane_mock_bench.duckdb");
    }
    memory_beside_the_engine();
    return 0;
}
