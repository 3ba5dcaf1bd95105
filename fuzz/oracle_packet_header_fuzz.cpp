// Fuzzes the packet-header parser in both length forms, the packet splitter
// of received bytes and the LOB terminal-message scan.
#include <cstdint>
#include <cstdlib>

#include "oracle_net/packet.h"

using namespace oracle_net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    // Both forms of the length field are tried on the same input, and each accepted header must
    // survive a write and a second read in the same form.
    for (bool large : {false, true}) {
        auto rb = ReadBuffer::from_slice(in);
        auto h = PacketHeader::read(rb, large);
        if (rb.position() > rb.len()) std::abort();
        if (!h) continue;
        // Both length forms occupy the same 8 bytes, so a parsed header must leave the reader at
        // exactly 8.
        if (rb.position() != 8) std::abort();
        WriteBuffer w;
        if (!h->write(w, large)) std::abort();
        auto back = ReadBuffer(std::move(w).freeze());
        auto again = PacketHeader::read(back, large);
        if (!again || again->length != h->length || again->packet_type != h->packet_type || again->flags != h->flags ||
            again->header_checksum != h->header_checksum)
            std::abort();
    }
    auto p = Packet::from_bytes(Bytes::copy(in));
    // An accepted packet accounts for the whole input: 8 header bytes and the rest as payload.
    if (p && p->payload.size() + 8 != size) std::abort();
    (void)scan_for_terminal_message(in);
    return 0;
}
