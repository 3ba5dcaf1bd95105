// Decoding 10M mixed column values from memory in 4096-byte packets;
// reports MB/s of value bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tds/byte_reader.h"
#include "tds/codec/column_data.h"

using namespace tds;
using namespace tds::codec;

namespace {

struct Column {
    TypeInfo ty;
    std::vector<std::uint8_t> bytes;
};

const std::vector<Column>& columns() {
    static const std::vector<Column> cols = {
        {ti::FixedLen{FixedLenType::Int4}, {1, 2, 3, 4}},
        {ti::VarLenSized{{VarLenType::Intn, 8, {}}}, {8, 1, 2, 3, 4, 5, 6, 7, 8}},
        {ti::VarLenSized{{VarLenType::NVarchar, 100, Collation{0x0409, 0}}},
         {20, 0, 'h', 0, 'e', 0, 'l', 0, 'l', 0, 'o', 0, ' ', 0, 'w', 0, 'o', 0, 'r', 0, 'l', 0}},
        {ti::VarLenSizedPrecision{VarLenType::Decimaln, 17, 18, 2}, {9, 1, 1, 2, 3, 4, 5, 6, 7, 0}},
        {ti::VarLenSized{{VarLenType::Datetime2, 7, {}}}, {8, 1, 2, 3, 4, 5, 1, 2, 3}},
        {ti::VarLenSized{{VarLenType::Floatn, 8, {}}}, {8, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {ti::VarLenSized{{VarLenType::Bitn, 1, {}}}, {1, 1}},
        {ti::VarLenSized{{VarLenType::BigVarBin, 50, {}}}, {4, 0, 9, 8, 7, 6}},
        {ti::VarLenSized{{VarLenType::Intn, 4, {}}}, {0}},
        {ti::VarLenSized{{VarLenType::BigVarChar, 50, Collation{0x0409, 0}}}, {5, 0, 'a', 'b', 'c', 'd', 0xE9}},
    };
    return cols;
}

Task<std::expected<std::size_t, Error>> decode_all(ByteReader& r, std::size_t n) {
    const auto& cols = columns();
    std::size_t nulls = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& ty = cols[i % cols.size()].ty;
        // As the row decoder does: from the buffer when the value is there.
        if (auto fast = column_data::try_buffered(r, ty)) {
            if (!*fast) co_return std::unexpected(fast->error());
            nulls += (*fast)->is_null();
            continue;
        }
        TDS_TRY(v, ColumnData::decode(r, ty));
        nulls += v->is_null();
    }
    co_return nulls;
}

void BM_DecodeMixedValues(benchmark::State& state) {
    const std::size_t n = 10'000'000;
    std::vector<std::uint8_t> stream;
    const auto& cols = columns();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& b = cols[i % cols.size()].bytes;
        stream.insert(stream.end(), b.begin(), b.end());
    }
    for (auto _ : state) {
        ByteReader r;
        std::size_t at = 0;
        auto got = drive(decode_all(r, n), r, [&](ByteReader& rr) {
            if (at == stream.size()) return false;
            std::size_t k = std::min<std::size_t>(4088, stream.size() - at);
            rr.append(std::span(stream.data() + at, k));
            at += k;
            return true;
        });
        if (!got) state.SkipWithError(got.error().to_string().c_str());
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_DecodeMixedValues)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
