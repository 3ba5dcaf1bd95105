// Fetching 1M rows x 10 mixed columns from a SQLite file: into a ResultSet
// through the session's script runner, beside the sqlite3 command-line tool
// writing the same query as CSV to /dev/null, in alternating pairs
// (QUILVANE_BENCH_PAIRS, 5 by default). The result's heap is counted
// by replacing operator new, so its peak while fetching can be set beside
// its size once finished.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "db/sqlite.h"
#include "pairs.h"
#include "support/ungated.h"

namespace {

// Live and peak bytes handed out by operator new (a header keeps each size).
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_alloc(std::size_t n) {
    auto* p = static_cast<char*>(std::malloc(n + kHeader));
    if (!p) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(p) = n;
    std::size_t live = g_live.fetch_add(n) + n;
    std::size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return p + kHeader;
}

void counted_free(void* q) {
    if (!q) return;
    char* p = static_cast<char*>(q) - kHeader;
    g_live.fetch_sub(*reinterpret_cast<std::size_t*>(p));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

constexpr std::size_t kRows = 1'000'000;
const char* kQuery = "select * from bench";

// Integers, text, dates and time stamps as text, reals, a flag and NULLs.
const char* kCreate =
    "create table bench(id integer primary key, name text, day text, at text, price real, half real, even integer, "
    "big integer, maybe text, small integer);"
    "insert into bench with recursive r(i) as (select 0 union all select i + 1 from r where i < 999999) "
    "select i, 'name_' || (i % 1000), date('2020-01-01', '+' || (i % 3650) || ' days'), "
    "datetime('2020-01-01', '+' || i || ' seconds'), (i % 100000) / 100.0, i * 0.5, i % 2 = 0, i * 7, "
    "case when i % 3 = 0 then null else 'x' || (i % 7) end, i % 128 from r";

struct File {
    std::filesystem::path dir;
    std::string path;
    sqlite3* db = nullptr;
    File() {
        char tmpl[] = "/tmp/sqlite_bench_XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        path = (dir / "bench.db").string();
        auto s = db::sqlite::open_blocking(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, 5000, "");
        if (!s) {
            std::fprintf(stderr, "%s\n", s.error().c_str());
            std::abort();
        }
        session = std::move(*s);
        db = session.conn->handle;
        if (sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
            std::abort();
        }
    }
    ~File() {
        session = {};
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    db::sqlite::LiteSession session;
};

File& file() {
    static File f;
    return f;
}

double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The fetch and the command-line tool in alternating pairs. The heap
// figures are the first fetch's.
void BM_AgainstCli(benchmark::State& state) {
    auto& f = file();
    const std::string cmd = "sqlite3 -csv '" + f.path + "' '" + kQuery + "' > /dev/null";
    double final_mb = 0, peak_mb = 0;
    std::size_t rows = 0;
    std::string failed;
    const auto query = ungated(kQuery);
    for (auto _ : state) {
        bool first = true;
        auto p = bench_pairs::run(
            bench_pairs::count(),
            [&] {
                std::size_t before = g_live.load();
                g_peak.store(before);
                return bench_pairs::seconds([&] {
                    auto out = db::sqlite::run_script_blocking(f.db, query, kRows);
                    if (!out) {
                        failed = out.error().message;
                        return;
                    }
                    rows = out->result->row_count();
                    if (first) {
                        final_mb = static_cast<double>(g_live.load() - before) / 1e6;
                        peak_mb = static_cast<double>(g_peak.load() - before) / 1e6;
                        first = false;
                    }
                    benchmark::DoNotOptimize(out->result->rows.arena().data());
                });
            },
            [&] {
                return bench_pairs::seconds([&] {
                    if (std::system(cmd.c_str()) != 0) failed = "sqlite3 failed";
                });
            });
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        bench_pairs::report(state, "fetch 1M x 10 beside sqlite3 -csv", "x_sqlite3", p);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["final_MB"] = final_mb;
    state.counters["peak_MB"] = peak_mb;
    state.counters["peak_per_final"] = final_mb > 0 ? peak_mb / final_mb : 0;
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

BENCHMARK(BM_AgainstCli)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
