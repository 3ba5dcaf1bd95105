// TNS packets: the 8-byte header in its normal and large-SDU forms, and the
// small packets the client builds itself.
#pragma once
#include <cstdint>
#include <span>

#include "oracle_net/buffer.h"
#include "oracle_net/constants.h"

namespace oracle_net {

inline constexpr std::size_t kHeaderLen = 8;
// Where the TTC message starts in a DATA packet (after the data flags).
inline constexpr std::size_t kDataOffset = 10;

struct PacketHeader {
    // The whole packet, header included.
    std::uint32_t length = 0;
    std::uint16_t packet_checksum = 0;
    std::uint16_t header_checksum = 0;
    std::uint8_t flags = 0;
    PacketType packet_type = PacketType::Data;

    // Large form: a 4-byte length and no packet checksum.
    static Result<PacketHeader> read(ReadBuffer& buf, bool large_sdu);
    Result<void> write(WriteBuffer& buf, bool large_sdu) const;
};

struct Packet {
    PacketHeader header;
    Bytes payload;

    // Normal header form; the payload shares the bytes.
    static Result<Packet> from_bytes(const Bytes& bytes);
};

// A whole DATA packet: header, data flags, then `ttc`.
Bytes data_packet(std::span<const std::uint8_t> ttc, bool large_sdu, std::uint16_t data_flags = 0);
// Writes the header of a packet built after 8 reserved bytes, now that its
// length is known, and hands the packet over.
Bytes finish_packet(WriteBuffer&& w, PacketType type, bool large_sdu);
// Whether LOB response bytes already end with their closing message.
bool scan_for_terminal_message(std::span<const std::uint8_t> bytes);
// The 11-byte MARKER packet of `kind`.
Bytes marker_packet(std::uint8_t kind, bool large_sdu);

}  // namespace oracle_net
