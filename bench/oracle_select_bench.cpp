// Queries through OraSession::select from the SQL-answering fake server:
// 100k and 1M rows x 10 columns (NUMBER and VARCHAR2, some NULLs), paged
// by 500 and cut into 8 KiB packets. Reports rows/s; the two sizes must
// show about the same rate (no reply re-parsed from its start per packet,
// no result copied per page). The fake makes each page's bytes once, in a
// run before the measured ones, and then only sends them: what is measured
// is our side (packets, reply reading, cells).
#include <benchmark/benchmark.h>

#include <limits>
#include <memory>
#include <string>

#include "db/oracle.h"
#include "db/oracle_testing.h"
#include "support/oracle_ttc.h"

namespace fake = oracle_sql_fake;
namespace ttc = oracle_fake::ttc;
using db::oracle::OraSession;

namespace {

fake::Rows table(std::size_t n) {
    fake::Rows r;
    for (int i = 0; i < 10; ++i)
        r.columns.push_back({"C" + std::to_string(i), std::uint8_t(i % 2 ? 1 : 2), i % 2 ? 40u : 22u});
    r.generated = n;
    r.keep_pages = true;
    // NUMBER images made once: the fake must not be what is measured.
    auto numbers = std::make_shared<std::vector<fake::Raw>>();
    for (int i = 0; i < 1000; ++i) numbers->push_back({ttc::number(std::to_string(i * 37) + ".25")});
    r.generate = [numbers](std::size_t i) {
        fake::Row row;
        row.reserve(10);
        for (int c = 0; c < 10; ++c) {
            if (c % 2 == 0)
                row.emplace_back((*numbers)[(i + std::size_t(c)) % 1000]);
            else if (c == 9 && i % 3 == 0)
                row.emplace_back(nullptr);
            else
                row.emplace_back(std::string("value ") + char('a' + c) + std::to_string(i % 100000));
        }
        return row;
    };
    return r;
}

struct Bench {
    rt::Runtime rt;
    fake::Server db;
    std::shared_ptr<OraSession> session;

    Bench() {
        db.on("SELECT * FROM t100k", table(100000));
        db.on("SELECT * FROM t1m", table(1000000));
        auto s = rt::block_on(rt, oracle_testing::session(db.port()));
        if (!s) throw std::runtime_error(s.error());
        session = std::move(*s);
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

asio::awaitable<std::size_t> select_all(OraSession& s, std::string sql) {
    auto r = co_await s.select(std::move(sql), std::numeric_limits<std::size_t>::max());
    if (!r) throw std::runtime_error(r.error().message);
    co_return r->rows.size();
}

void BM_Select(benchmark::State& state) {
    auto& b = bench();
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string sql = n == 100000 ? "SELECT * FROM t100k" : "SELECT * FROM t1m";
    std::size_t rows = 0;
    // The unmeasured run in which the fake makes its pages.
    if (auto warm = rt::block_on(b.rt, select_all(*b.session, sql)); !warm || *warm != n) {
        state.SkipWithError("warm-up select failed");
        return;
    }
    for (auto _ : state) {
        auto got = rt::block_on(b.rt, select_all(*b.session, sql));
        if (!got || *got != n) {
            state.SkipWithError(got ? "wrong row count" : got.error().c_str());
            return;
        }
        rows += *got;
    }
    state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Select)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
