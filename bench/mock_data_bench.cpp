// Mock data speed: 1,000,000 rows of a 10-column table generated and built
// into INSERT statements a batch at a time (goal: 100,000 rows/s or more, in
// memory bounded by a batch), then 100,000 of them inserted in one
// transaction into SQLite and DuckDB files, and 1,000,000 through the
// Generate Data window's own insert with the peak memory it took.
#include <sys/resource.h>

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

// Rows through the window's insert (made a batch at a time and sent through
// the engine's bulk path in one transaction), with the peak memory it took
// beside the row count: run at two counts, what grows with the rows shows.
void window_insert(rt::Runtime& runtime, db::Pool& pool, config::Driver driver, const std::filesystem::path& file,
                   std::uint64_t n) {
    std::filesystem::remove(file);
    config::ConnectionConfig c;
    c.id = file.stem().string() + "_window";
    c.driver = driver;
    c.path = file.string();
    c.create_if_missing = true;
    const char* engine = driver == config::Driver::Sqlite ? "SQLite" : "DuckDB";
    auto session = rt::block_on(runtime, pool.get(c, c.default_database(), "bench"));
    if (!session || !*session) {
        std::printf("%s: no session\n", file.c_str());
        return;
    }
    Plan p = table(driver == config::Driver::Sqlite ? Dialect::Sqlite : Dialect::DuckDb, n);
    auto made = rt::block_on(runtime, db::run_query(**session,
                                                    "create table people(id integer primary key, first_name "
                                                    "varchar(40), last_name varchar(40), email varchar(120) unique, "
                                                    "age integer, balance numeric(10,2), joined date, active "
                                                    "boolean, city varchar(60), note text)",
                                                    1));
    if (!made || !*made) {
        std::printf("%s: create failed\n", file.c_str());
        return;
    }
    const bool reset = reset_peak();
    const long held = status_mb("VmRSS:");
    const auto start = Clock::now();
    auto done = rt::block_on(runtime, insert_rows(**session, p, std::make_shared<const Prepared>(), nullptr));
    const auto took = Clock::now() - start;
    if (!done || !*done) {
        std::printf("%s: window insert failed: %s\n", engine, done ? done->error().c_str() : done.error().c_str());
        return;
    }
    const long peak = peak_since_reset_mb();
    if (reset && held >= 0)
        std::printf("window insert of %llu rows into %s: %.0f rows/s, peak memory %ld MB (%ld MB above the %ld MB "
                    "held before it)\n",
                    static_cast<unsigned long long>(n), engine, per_second(n, took), peak, peak - held, held);
    else
        std::printf("window insert of %llu rows into %s: %.0f rows/s, peak memory %ld MB (the whole run's)\n",
                    static_cast<unsigned long long>(n), engine, per_second(n, took), peak);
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

int main() {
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

    rt::Runtime runtime;
    db::Pool pool;
    const auto dir = std::filesystem::temp_directory_path();
    insert(runtime, pool, config::Driver::Sqlite, dir / "quilvane_mock_bench.sqlite");
    insert(runtime, pool, config::Driver::DuckDb, dir / "quilvane_mock_bench.duckdb");
    pool.release("bench");
    for (std::uint64_t n : {250000u, 1000000u}) {
        const std::string tag = std::to_string(n);
        window_insert(runtime, pool, config::Driver::Sqlite, dir / ("quilvane_mock_bench_" + tag + ".sqlite"), n);
        window_insert(runtime, pool, config::Driver::DuckDb, dir / ("quilvane_mock_bench_" + tag + ".duckdb"), n);
    }
    pool.release("bench");
    std::filesystem::remove(dir / "quilvane_mock_bench.sqlite");
    std::filesystem::remove(dir / "quilvane_mock_bench.duckdb");
    return 0;
}
