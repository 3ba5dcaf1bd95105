// Packet header encoding; the only fixed big-endian structure besides
// PRELOGIN.
#include "tds/codec/header.h"

#include "tds/fatal.h"

namespace tds::codec {

// Builds the 8-byte header in front of a packet's payload and converts it to and from bytes. The
// factories fix type and status for one kind of message and take the packet id from the caller.
// batch, login, attention and pre_login leave length at 0, because Packet::encode fills it in once
// the payload is appended. decode checks the type and status bytes against known values before
// casting them, so a decoded header holds named enumerators.
const char* to_string(PacketType t) {
    switch (t) {
    case PacketType::SQLBatch: return "SQLBatch";
    case PacketType::PreTDSv7Login: return "PreTDSv7Login";
    case PacketType::Rpc: return "Rpc";
    case PacketType::TabularResult: return "TabularResult";
    case PacketType::AttentionSignal: return "AttentionSignal";
    case PacketType::BulkLoad: return "BulkLoad";
    case PacketType::Fat: return "Fat";
    case PacketType::TransactionManagerReq: return "TransactionManagerReq";
    case PacketType::TDSv7Login: return "TDSv7Login";
    case PacketType::Sspi: return "Sspi";
    case PacketType::PreLogin: return "PreLogin";
    }
    return "?";
}

namespace {

// Mirrors the PacketType enumerators, with gaps at 5, 9 to 13 and 15. A new enumerator must be
// added here too, or decode refuses its packets.
bool known_type(std::uint8_t b) {
    switch (b) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 14: case 16: case 17: case 18: return true;
    default: return false;
    }
}

// Compares whole values, not single bits: 0x09, which joins EndOfMessage and ResetConnection, is
// refused.
bool known_status(std::uint8_t b) { return b == 0x00 || b == 0x01 || b == 0x03 || b == 0x08 || b == 0x10; }

}  // namespace

PacketHeader PacketHeader::make(std::size_t length, std::uint8_t id) {
    // Tested before the cast, which would turn 65536 into 0.
    if (length > 65535) fatal("packet length exceeds 65535");
    return {PacketType::TDSv7Login, PacketStatus::ResetConnection, static_cast<std::uint16_t>(length), 0, id, 0};
}

PacketHeader PacketHeader::batch(std::uint8_t id) {
    return {PacketType::SQLBatch, PacketStatus::NormalMessage, 0, 0, id, 0};
}
PacketHeader PacketHeader::login(std::uint8_t id) {
    return {PacketType::TDSv7Login, PacketStatus::EndOfMessage, 0, 0, id, 0};
}
PacketHeader PacketHeader::attention(std::uint8_t id) {
    return {PacketType::AttentionSignal, PacketStatus::EndOfMessage, 0, 0, id, 0};
}
PacketHeader PacketHeader::pre_login(std::uint8_t id) {
    return {PacketType::PreLogin, PacketStatus::EndOfMessage, 0, 0, id, 0};
}

void PacketHeader::encode(std::span<std::uint8_t, kHeaderLen> d) const {
    d[0] = static_cast<std::uint8_t>(ty);
    d[1] = static_cast<std::uint8_t>(status);
    // High byte first: a length of 4096 is 0x1000 and goes out as 10 00.
    d[2] = static_cast<std::uint8_t>(length >> 8);
    d[3] = static_cast<std::uint8_t>(length);
    d[4] = static_cast<std::uint8_t>(spid >> 8);
    d[5] = static_cast<std::uint8_t>(spid);
    d[6] = id;
    d[7] = window;
}

void PacketHeader::encode(std::vector<std::uint8_t>& dst) const {
    // Kept as an index, because resize may move the storage; the pointer is formed afterwards.
    std::size_t at = dst.size();
    dst.resize(at + kHeaderLen);
    encode(std::span<std::uint8_t, kHeaderLen>(dst.data() + at, kHeaderLen));
}

std::expected<PacketHeader, Error> PacketHeader::decode(std::span<const std::uint8_t> s) {
    if (!known_type(s[0])) return std::unexpected(Error::protocol("header: invalid packet type: " + std::to_string(s[0])));
    if (!known_status(s[1])) return std::unexpected(Error::protocol("header: invalid packet status"));
    PacketHeader h;
    h.ty = static_cast<PacketType>(s[0]);
    h.status = static_cast<PacketStatus>(s[1]);
    // Inverse of encode: bytes 02 08 give 520.
    h.length = static_cast<std::uint16_t>(s[2] << 8 | s[3]);
    h.spid = static_cast<std::uint16_t>(s[4] << 8 | s[5]);
    h.id = s[6];
    h.window = s[7];
    return h;
}

}  // namespace tds::codec
