// Reading 100,000 documents with find into a ResultSet through the MongoDB
// session's script runner. Needs the test peer:
//   tests/peers/peer.sh start mongo build/peers && build/bench/bench_mongo
// Counter: documents/s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config.h"
#include "db/mongo.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/ungated.h"

namespace {

// Times a find over the whole collection, from the script call to a filled result. A static
// fixture connects and, if need be, seeds the collection before the timed loop starts, so neither
// is measured. The collection is left in place afterwards, so a later run can reuse it.
constexpr std::size_t kDocs = 100'000;

// Members are destroyed in reverse order, so the session goes before the runtime that ran its
// calls.
struct Fixture {
    rt::Runtime runtime;
    peers::Peer peer = peers::get("mongo");
    db::mongo::MongoSession session;

    Fixture() {
        config::ConnectionConfig c;
        c.driver = config::Driver::MongoDb;
        c.host = peer["host"];
        c.port = static_cast<std::uint16_t>(peer.port());
        c.ssl_mode = config::SslMode::Disable;
        c.auth = config::AuthSource::NoPassword;
        auto s = rt::block_on(runtime, db::mongo::open(c, "quilvane_bench"));
        // The outer result belongs to the blocking call, the inner one to the open itself; both
        // must hold before the session is moved out.
        if (!s || !*s) {
            std::fprintf(stderr, "open: %s\n", s ? s->error().message.c_str() : s.error().c_str());
            std::abort();
        }
        session = std::move(**s);
        // An exact count, compared as cell text, skips the seeding. Any other count, or a failed
        // one, drops the collection and fills it again.
        auto count = rt::block_on(runtime, db::mongo::run_query(session, ungated("db.docs.countDocuments()"), 1));
        if (count && *count && (*count)->result && (*count)->result->cell(0, 0) == std::to_string(kDocs)) return;
        (void)rt::block_on(runtime, db::mongo::run_query(session, ungated("db.docs.drop()"), 1));
        // Ten inserts of 10,000 documents keep each script's size bounded. Document 1000 gets
        // name_0 and price 23.5, since 1000 % 977 is 23.
        for (std::size_t done = 0; done < kDocs; done += 10'000) {
            std::string docs;
            for (std::size_t i = done; i < done + 10'000; ++i)
                docs += (i == done ? "" : ",") + std::string("{n: ") + std::to_string(i) + ", name: \"name_" +
                        std::to_string(i % 1000) + "\", price: " + std::to_string(i % 977) + ".5, ok: true}";
            auto r = rt::block_on(runtime, db::mongo::run_query(session, ungated("db.docs.insertMany([" + docs + "])"), 1));
            if (!r || !*r) std::abort();
        }
    }
};

void BM_FindIntoResultSet(benchmark::State& state) {
    static Fixture f;
    for (auto _ : state) {
        auto r = rt::block_on(f.runtime, db::mongo::run_query(f.session, ungated("db.docs.find()"), kDocs));
        // A short read would be timed as if it were a full one, so it counts as a failure.
        if (!r || !*r || (*r)->result->row_count() != kDocs) {
            state.SkipWithError("find failed");
            return;
        }
    }
    state.counters["documents/s"] =
        benchmark::Counter(static_cast<double>(kDocs * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindIntoResultSet)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
