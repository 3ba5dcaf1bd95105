// TNS packet headers and the packets built here.
#include "oracle_net/packet.h"

#include <algorithm>

namespace oracle_net {

// Takes 8 bytes in either form: a 4-byte length, or a 2-byte length and 2 skipped bytes, then
// type, flags and header checksum. The skipped bytes are the packet checksum, so packet_checksum
// stays 0 after a read. An unknown type byte fails with InvalidPacketType.
Result<PacketHeader> PacketHeader::read(ReadBuffer& buf, bool large_sdu) {
    PacketHeader h;
    if (large_sdu) {
        ORA_TRY(len, buf.read_u32_be());
        h.length = len;
    } else {
        ORA_TRY(len, buf.read_u16_be());
        ORA_CHECK(buf.skip(2));
        h.length = len;
    }
    ORA_TRY(type, buf.read_u8());
    auto t = packet_type_from(type);
    if (!t) return std::unexpected(Error::InvalidPacketType{type});
    h.packet_type = *t;
    ORA_TRY(flags, buf.read_u8());
    h.flags = flags;
    ORA_TRY(sum, buf.read_u16_be());
    h.header_checksum = sum;
    return h;
}

Result<void> PacketHeader::write(WriteBuffer& buf, bool large_sdu) const {
    if (large_sdu) {
        ORA_CHECK(buf.write_u32_be(length));
    } else {
        // The normal form has 16 bits for the length, so a packet above 65535 bytes needs the
        // large form.
        ORA_CHECK(buf.write_u16_be(static_cast<std::uint16_t>(length)));
        ORA_CHECK(buf.write_u16_be(packet_checksum));
    }
    ORA_CHECK(buf.write_u8(static_cast<std::uint8_t>(packet_type)));
    ORA_CHECK(buf.write_u8(flags));
    return buf.write_u16_be(header_checksum);
}

Result<Packet> Packet::from_bytes(const Bytes& bytes) {
    if (bytes.size() < kHeaderLen) return std::unexpected(Error::PacketTooShort{kHeaderLen, bytes.size()});
    ReadBuffer rb(bytes.slice(0, kHeaderLen));
    ORA_TRY(h, PacketHeader::read(rb, false));
    return Packet{h, bytes.slice(kHeaderLen, bytes.size())};
}

// The caller must have left the first 8 bytes of `w` free: the header is built in a buffer of its
// own and copied over them. w.len() already counts those bytes, so the length covers the whole
// packet.
Bytes finish_packet(WriteBuffer&& w, PacketType type, bool large_sdu) {
    auto head = WriteBuffer::with_capacity(kHeaderLen);
    PacketHeader h;
    h.length = static_cast<std::uint32_t>(w.len());
    h.packet_type = type;
    (void)h.write(head, large_sdu);
    std::copy(head.bytes().begin(), head.bytes().end(), w.bytes().begin());
    return std::move(w).freeze();
}

Bytes data_packet(std::span<const std::uint8_t> ttc, bool large_sdu, std::uint16_t data_flags) {
    auto w = WriteBuffer::with_capacity(kDataOffset + ttc.size());
    PacketHeader h;
    // The length counts 8 header bytes and 2 flag bytes, so a 20-byte message gives 30.
    h.length = static_cast<std::uint32_t>(kDataOffset + ttc.size());
    h.packet_type = PacketType::Data;
    // Writers without a size limit never fail.
    (void)h.write(w, large_sdu);
    (void)w.write_u16_be(data_flags);
    (void)w.write_bytes(ttc);
    return std::move(w).freeze();
}

Bytes marker_packet(std::uint8_t kind, bool large_sdu) {
    auto w = WriteBuffer::with_capacity(16);
    PacketHeader h;
    // The 8 header bytes and the three written below; `kind` lands at offset 10, where break_reply
    // looks for it.
    h.length = 11;
    h.packet_type = PacketType::Marker;
    (void)h.write(w, large_sdu);
    (void)w.write_u8(1);
    (void)w.write_u8(0);
    (void)w.write_u8(kind);
    return std::move(w).freeze();
}

bool scan_for_terminal_message(std::span<const std::uint8_t> bytes) {
    ReadBuffer rb(Bytes::borrow(bytes));
    while (rb.remaining() > 0) {
        std::uint8_t b = *rb.read_u8();
        switch (b) {
            // Message 14 is skipped whole by its chunk lengths, so bytes inside it are not
            // mistaken for message types.
            case 14:
                if (!rb.skip_raw_bytes_chunked()) return false;
                break;
            case 4:
            case 9:
            case 29: return true;
            case 8: {
                auto rest = bytes.subspan(rb.position());
                // The rest is not walked message by message after type 8: a later byte of 4 or 29
                // is taken as the closing message.
                return std::any_of(rest.begin(), rest.end(), [](std::uint8_t x) { return x == 4 || x == 29; });
            }
            default: return false;
        }
    }
    return false;
}

}  // namespace oracle_net
