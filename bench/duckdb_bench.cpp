// Fetching 1M rows x 10 mixed columns from DuckDB: into a ResultSet through
// the session's script runner, beside a bare C-API loop that formats the same
// values into one buffer (the floor).
#include <benchmark/benchmark.h>
#include <duckdb.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <algorithm>
#include <string>

#include "db/duckdb.h"
#include "db/duckdb_format.h"

// Bytes live through operator new, and the highest count since the last
// reset: the fetch's peak beside the size of the model it leaves.
namespace heap {
// Constant-initialised, so allocations made by other static constructors before main are already
// counted.
std::atomic<std::size_t> live{0}, peak{0};
// Starts from the bytes live now rather than zero, so peak minus a live count read just before
// gives the growth since then.
void reset_peak() { peak = live.load(); }
}  // namespace heap

// Counts the usable block size, which may exceed n, because operator delete can ask for that same
// number again and the two sides cancel out. Direct malloc calls are not counted.
void* operator new(std::size_t n) {
    // malloc(0) may return null, which the next line would take for a failure; new must return a
    // real pointer even for zero bytes.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    std::size_t now = heap::live += malloc_usable_size(p);
    // A failed exchange reloads seen, so a higher peak from another thread is never overwritten:
    // with now 500 and seen 400, if another thread stores 600 first, seen becomes 600 and the loop
    // ends.
    for (std::size_t seen = heap::peak; now > seen && !heap::peak.compare_exchange_weak(seen, now);) {
    }
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    if (!p) return;
    // The size has to be read before free, while the block still exists.
    heap::live -= malloc_usable_size(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
// The size passed in is ignored: it is the requested size, while live was raised by the usable
// one.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Must match the range in kCreate, since the floor reports its item count from this constant
// instead of counting rows.
constexpr std::size_t kRows = 1'000'000;

// The star keeps kCreate's column order, and the floor casts vectors by position, so a column
// changed there needs its cast changed too.
const char* kQuery = "select * from bench";

// The ten columns: integers, text, dates, time stamps, decimals, doubles,
// booleans and NULLs.
const char* kCreate =
    "create table bench as select i::integer as id, 'name_' || (i % 1000) as name, "
    "date '2020-01-01' + (i % 3650)::integer as day, timestamp '2020-01-01' + to_seconds(i) as at, "
    "((i % 100000) / 100.0)::decimal(10, 2) as price, i * 0.5 as half, i % 2 = 0 as even, "
    "(i * 7)::bigint as big, case when i % 3 = 0 then null else 'x' || (i % 7) end as maybe, "
    "(i % 128)::smallint as small from range(1000000) t(i)";

struct Db {
    duckdb_database db = nullptr;
    duckdb_connection conn = nullptr;
    Db() {
        // A null path opens an in-memory database. The connect is tried only once the open has
        // succeeded.
        if (duckdb_open(nullptr, &db) == DuckDBError || duckdb_connect(db, &conn) == DuckDBError) std::abort();
        duckdb_result r;
        if (duckdb_query(conn, kCreate, &r) == DuckDBError) {
            std::fprintf(stderr, "%s\n", duckdb_result_error(&r));
            std::abort();
        }
        duckdb_destroy_result(&r);
    }
    ~Db() {
        duckdb_disconnect(&conn);
        duckdb_close(&db);
    }
};

Db& db() {
    // Built on the first call. Both benchmarks call this before their timed loop, so creating the
    // table is not measured.
    static Db d;
    return d;
}

double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in KiB. It is a high-water mark for the whole process and never falls
    // between benchmarks.
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

template <class T>
void put(std::string& out, T v) {
    // Enough for the longest value used here: 20 characters for a 64-bit integer, 24 for a double
    // in shortest form, so the error code needs no check.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Up to 12 bytes sit inside the struct itself, so the view may point into s: it is taken by
// reference, and the view lasts only as long as the chunk.
std::string_view str(const duckdb_string_t& s) {
    std::uint32_t n = s.value.inlined.length;
    return n <= 12 ? std::string_view(s.value.inlined.inlined, n) : std::string_view(s.value.pointer.ptr, n);
}

// The floor: the same query streamed chunk by chunk, every value formatted
// by a loop that knows the schema, into one growing buffer.
void BM_CApiFloor(benchmark::State& state) {
    auto& d = db();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        duckdb_result r;
        duckdb_prepared_statement p;
        duckdb_prepare(d.conn, kQuery, &p);
        duckdb_execute_prepared_streaming(p, &r);
        while (duckdb_data_chunk c = duckdb_fetch_chunk(r)) {
            idx_t n = duckdb_data_chunk_get_size(c);
            duckdb_vector v[10];
            std::uint64_t* valid[10];
            for (int i = 0; i < 10; ++i) {
                v[i] = duckdb_data_chunk_get_vector(c, i);
                valid[i] = duckdb_vector_get_validity(v[i]);
            }
            auto* id = static_cast<std::int32_t*>(duckdb_vector_get_data(v[0]));
            auto* name = static_cast<duckdb_string_t*>(duckdb_vector_get_data(v[1]));
            auto* day = static_cast<std::int32_t*>(duckdb_vector_get_data(v[2]));
            auto* at = static_cast<std::int64_t*>(duckdb_vector_get_data(v[3]));
            // A decimal(10, 2) is held as a scaled 64-bit integer: row 1234 has price 12.34,
            // stored as 1234, hence the scale of 2 passed below.
            auto* price = static_cast<std::int64_t*>(duckdb_vector_get_data(v[4]));
            auto* half = static_cast<double*>(duckdb_vector_get_data(v[5]));
            auto* even = static_cast<bool*>(duckdb_vector_get_data(v[6]));
            auto* big = static_cast<std::int64_t*>(duckdb_vector_get_data(v[7]));
            auto* maybe = static_cast<duckdb_string_t*>(duckdb_vector_get_data(v[8]));
            auto* small = static_cast<std::int16_t*>(duckdb_vector_get_data(v[9]));
            for (idx_t row = 0; row < n; ++row) {
                put(out, id[row]);
                out.append(str(name[row]));
                db::duckdb::format::append_date(out, day[row]);
                db::duckdb::format::append_timestamp(out, at[row], false);
                db::duckdb::format::append_decimal(out, price[row], 2);
                put(out, half[row]);
                out.append(even[row] ? "true" : "false");
                put(out, big[row]);
                // DuckDB returns a null mask when a vector has no NULLs, so that is tested first.
                // Only this column can hold NULLs; they add no text.
                if (!valid[8] || duckdb_validity_row_is_valid(valid[8], row)) out.append(str(maybe[row]));
                put(out, small[row]);
            }
            // Freed only after the row loop, as the vectors and longer strings point into the
            // chunk.
            duckdb_destroy_data_chunk(&c);
        }
        duckdb_destroy_result(&r);
        duckdb_destroy_prepare(&p);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
    state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

void BM_ResultSet(benchmark::State& state) {
    auto& d = db();
    auto stmts = db::duckdb::statements(kQuery);
    std::size_t bytes = 0, rows = 0, peak = 0;
    for (auto _ : state) {
        // The previous iteration's result is already destroyed here, so it does not count towards
        // this baseline.
        std::size_t before = heap::live;
        heap::reset_peak();
        auto out = db::duckdb::run_statements_blocking(d.conn, stmts, kRows);
        if (!out) {
            state.SkipWithError(out.error().message.c_str());
            return;
        }
        // Keeps the worst iteration, not the last one.
        peak = std::max(peak, heap::peak - before);
        rows = out->result->row_count();
        bytes = out->result->rows.bytes_used();
        benchmark::DoNotOptimize(out->result->rows.arena().data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
    // The fetch's highest heap growth against the finished model's size.
    state.counters["result_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["fetch_peak_MB"] = static_cast<double>(peak) / 1e6;
    // With a 150 MB peak and a 100 MB result this is 1.5: the fetch briefly needed half as much
    // again as it left behind.
    state.counters["peak_per_result"] = static_cast<double>(peak) / static_cast<double>(bytes);
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

// Floor first, so that its peak memory is read before ours raises it.
BENCHMARK(BM_CApiFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResultSet)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
