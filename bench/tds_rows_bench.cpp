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

using namespace tds;

namespace {

void put(std::vector<std::uint8_t>& b, std::initializer_list<int> bytes) {
    for (int x : bytes) b.push_back(static_cast<std::uint8_t>(x));
}

void column(std::vector<std::uint8_t>& b, std::initializer_list<int> type_info, char name) {
    put(b, {0, 0, 0, 0, 0x01, 0x00});
    put(b, type_info);
    put(b, {1, name, 0});
}

const std::vector<std::uint8_t>& response() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b;
        put(b, {0x81, 10, 0});
        column(b, {0x26, 4}, 'a');                            // int
        column(b, {0x26, 8}, 'b');                            // bigint
        column(b, {0xE7, 200, 0, 0x09, 0x04, 0, 0, 0}, 'c');  // nvarchar(100)
        column(b, {0x6A, 9, 18, 2}, 'd');                     // decimal(18,2)
        column(b, {0x2A, 7}, 'e');                            // datetime2(7)
        column(b, {0x6D, 8}, 'f');                            // float
        column(b, {0x68, 1}, 'g');                            // bit
        column(b, {0xA5, 50, 0}, 'h');                        // varbinary(50)
        column(b, {0xE7, 40, 0, 0x09, 0x04, 0, 0, 0}, 'i');   // nvarchar(20), NULL
        column(b, {0x26, 4}, 'j');                            // int, NULL
        for (int row = 0; row < 1'000'000; ++row) {
            put(b, {0xD2, 0x00, 0x03});  // columns 9 and 10 NULL
            put(b, {4, row & 0xFF, row >> 8 & 0xFF, row >> 16 & 0xFF, 0});
            put(b, {8, 1, 2, 3, 4, 5, 6, 7, 0});
            put(b, {20, 0});
            for (char c : std::string("row value!")) put(b, {c, 0});
            put(b, {9, 1, 0x39, 0x30, 0, 0, 0, 0, 0, 0});
            put(b, {8, 1, 2, 3, 4, 5, 0xA0, 0x86, 0x0B});
            put(b, {8, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
            put(b, {1, 1});
            put(b, {8, 0, 1, 2, 3, 4, 5, 6, 7, 8});
        }
        put(b, {0xFD, 0x10, 0, 0xC1, 0, 0x40, 0x42, 0x0F, 0, 0, 0, 0, 0});
        return b;
    }();
    return bytes;
}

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
    const auto& bytes = response();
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
