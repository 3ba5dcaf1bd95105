// Fetching the canned 1M rows x 10 columns from the fake SQL Server through
// the session into a ResultSet: the socket, the token stream, every value's
// text and the result's rows. Linked with the decode-only benchmark so the
// two rows/s figures print side by side. The session runs on the
// benchmark's own thread (the fake serves from its own), so the CPU column
// and rows/s are the session's work alone; Time also holds the waits for
// the fake.
#include <benchmark/benchmark.h>

#include "rt/asio.h"

#include <asio/io_context.hpp>

#include "config.h"
#include "db/mssql.h"
#include "support/fake_tds.h"
#include "support/records.h"
#include "tds/tls_pki.h"
#include "tds/wire.h"
#include "tds_canned_rows.h"
#include "support/ungated.h"

namespace {

void BM_FetchIntoResultSet(benchmark::State& state) {
    // The login alone under TLS, the rows in clear.
    fake_tds::Options o;
    o.encryption = fake_tds::Enc::Off;
    o.cert_path = tds_test::pki().at("srv.pem");
    o.key_path = tds_test::pki().at("srv.key");
    o.on_batch = [](const std::string& sql) {
        return sql == "SELECT rows" ? bench::canned_rows() : fake_tds::batch_reply(sql);
    };
    fake_tds::Server server(o);
    auto c = fake_tds::record(server.port());
    asio::io_context io;
    auto session = tds_test::run_on(io, db::mssql::connect(c, ""));
    if (!session) {
        state.SkipWithError(session.error().message.c_str());
        return;
    }
    // One untimed fetch first: the decode-only loop touches no new memory,
    // and the kernel's first touch of the result's pages is not the fetch.
    if (!tds_test::run_on(io, db::mssql::run_query(*session, ungated("SELECT rows"), bench::kCannedRows))) {
        state.SkipWithError("warm-up fetch failed");
        return;
    }
    for (auto _ : state) {
        auto out = tds_test::run_on(io, db::mssql::run_query(*session, ungated("SELECT rows"), bench::kCannedRows));
        if (!out || !out->result || out->result->row_count() != bench::kCannedRows)
            state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * bench::kCannedRows);
}
BENCHMARK(BM_FetchIntoResultSet)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
