// Fuzzes sql_variant envelopes, fed one byte per packet.
#include <cstdint>

#include "tds/byte_reader.h"
#include "tds/codec/column_data.h"

using namespace tds;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader r;
    std::size_t at = 0;
    // The callback supplies the bytes: one per call, so a multi-byte value is split across
    // appends, and false once the input is used up.
    auto v = drive(codec::column_data::sql_variant(r), r, [&](ByteReader& rr) {
        if (at == size) return false;
        rr.append({data + at++, 1});
        return true;
    });
    if (v) (void)v->debug();
    return 0;
}
