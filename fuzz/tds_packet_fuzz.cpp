// Fuzzes the packet codec: the input arrives in pieces whose sizes the
// first byte picks; every packet cut out must lie inside what arrived, and
// has_packet must say whether decoding needs more bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tds/codec/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t step = data[0] % 64 + 1;
    ++data, --size;
    tds::codec::ReadBuffer buf;
    std::size_t fed = 0, taken = 0;
    for (;;) {
        bool has = buf.has_packet();
        auto p = tds::codec::PacketCodec::decode(buf);
        if (has != (!p || *p)) std::abort();
        if (!p) return 0;
        if (*p) {
            const auto& pk = **p;
            if (pk.header.length < 8 || pk.payload.size() != pk.header.length - 8u) std::abort();
            taken += pk.header.length;
            if (taken > fed) std::abort();
            continue;
        }
        if (fed == size) break;
        std::size_t n = std::min(step, size - fed);
        buf.reserve(n);
        std::memcpy(buf.space().data(), data + fed, n);
        buf.commit(n);
        fed += n;
    }
    (void)tds::codec::PacketCodec::decode_eof(buf);
    return 0;
}
