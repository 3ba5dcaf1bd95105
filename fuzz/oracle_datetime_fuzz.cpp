// Fuzzes the DATE, TIMESTAMP and binary float decoders.
#include <cstdint>
#include <cstdlib>

#include "oracle_net/types/date.h"

using namespace oracle_net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    if (auto d = decode_oracle_date(in)) {
        if (encode_oracle_date(*d).size() != 7) std::abort();
    }
    if (auto t = decode_oracle_timestamp(in)) {
        if (t->microsecond > 4294967) std::abort();
    }
    (void)decode_binary_float(in);
    (void)decode_binary_double(in);
    return 0;
}
