// Fuzzes the value decoders with a fuzzed type: the input starts with a
// TYPE_INFO, then values of that type, delivered in packets whose size the
// first byte picks.
#include <cstdint>
#include <cstdlib>

#include "tds/byte_reader.h"
#include "tds/codec/column_data.h"
#include "tds/codec/token/col_metadata.h"

using namespace tds;

namespace {

Task<std::expected<int, Error>> decode(ByteReader& r) {
    TDS_TRY(ty, codec::decode_type_info(r));
    for (int i = 0; i < 64; ++i) {
        TDS_TRY(v, codec::ColumnData::decode(r, *ty));
        (void)v->debug();
    }
    co_return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t step = data[0] % 16 + 1;
    ++data, --size;
    ByteReader r;
    std::size_t at = 0;
    (void)drive(decode(r), r, [&](ByteReader& rr) {
        if (at == size) return false;
        std::size_t n = std::min(step, size - at);
        rr.append({data + at, n});
        at += n;
        return true;
    });
    return 0;
}
