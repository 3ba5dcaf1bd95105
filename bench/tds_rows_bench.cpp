// Decoding a canned response of 1M rows x 10 columns (int, bigint,
// nvarchar, decimal, datetime2, float, bit, varbinary, and NULLs through
// NBCROW) from 4096-byte packets in memory into rows; reports rows/s and
// MB/s of wire bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tds/byte_reader.h"
#include "tds/stream/query.h"
#include "tds/stream/token.h"
#include "tds_canned_rows.h"

using namespace tds;

namespace {

Task<std::expected<std::size_t, Error>> read_rows(stream::TokenReader& tokens) {
    stream::QueryAssembler rows;
    std::size_t n = 0;
    for (;;) {
        TDS_TRY(t, tokens.step());
        if (!*t) co_return n;
        if (auto item = rows.accept(std::move(**t))) {
            if (!*item) co_return std::unexpected(item->error());
            n += std::holds_alternative<Row>(**item);
        }
    }
}

void BM_DecodeRows(benchmark::State& state) {
    const auto& bytes = bench::canned_rows();
    for (auto _ : state) {
        ByteReader r;
        Context ctx;
        stream::TokenReader tokens(r, ctx);
        std::size_t at = 0;
        auto n = drive(read_rows(tokens), r, [&](ByteReader& rr) {
            if (at == bytes.size()) return false;
            std::size_t k = std::min<std::size_t>(4088, bytes.size() - at);
            rr.append(std::span(bytes.data() + at, k));
            at += k;
            rr.set_message_end(at == bytes.size());
            return true;
        });
        if (!n || *n != 1'000'000) state.SkipWithError("wrong row count");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1'000'000));
}
BENCHMARK(BM_DecodeRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
