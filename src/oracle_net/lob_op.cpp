// The LOB-operation message and its reply readers.
#include "oracle_net/lob_op.h"

#include "oracle_net/packet.h"
#include "oracle_net/reply.h"
#include "oracle_net/text.h"

namespace oracle_net {

namespace {

bool sets_null_lob(std::uint32_t op) { return op == 272 || op == 1024 || op == 2048 || op == 69632; }

Result<void> write_lob_op(WriteBuffer& w, const LobOpMessage& m, const Capabilities& caps) {
    const Bytes* loc = m.source_locator && !m.source_locator->locator.empty() ? &m.source_locator->locator : nullptr;
    ORA_CHECK(w.write_u8(3));
    ORA_CHECK(w.write_u8(96));
    ORA_CHECK(w.write_u8(m.sequence));
    if (caps.field_version >= 18) ORA_CHECK(w.write_ub8(0));
    ORA_CHECK(w.write_u8(loc ? 1 : 0));
    ORA_CHECK(w.write_ub4(loc ? static_cast<std::uint32_t>(loc->size()) : 0));
    ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_ub4(m.dest_length));
    ORA_CHECK(w.write_ub4(0));
    ORA_CHECK(w.write_ub4(0));
    ORA_CHECK(w.write_u8(m.operation == 272 ? 1 : 0));
    ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_u8(sets_null_lob(m.operation) ? 1 : 0));
    ORA_CHECK(w.write_ub4(m.operation));
    ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_ub8(m.source_offset));
    ORA_CHECK(w.write_ub8(m.dest_offset));
    ORA_CHECK(w.write_u8(m.send_amount ? 1 : 0));
    for (int i = 0; i < 3; ++i) ORA_CHECK(w.write_u16_be(0));
    if (loc) ORA_CHECK(w.write_bytes(loc->span()));
    if (m.operation == 272) ORA_CHECK(w.write_ub4(873));
    if (m.data) {
        ORA_CHECK(w.write_u8(14));
        ORA_CHECK(w.write_bytes_with_length(*m.data));
    }
    if (m.send_amount) ORA_CHECK(w.write_ub8(m.amount));
    return {};
}

}  // namespace

LobOpMessage LobOpMessage::read(const LobLocator& locator, std::uint8_t sequence) {
    LobOpMessage m;
    m.source_locator = locator;
    m.source_offset = 1;
    m.amount = locator.size;
    m.operation = kLobRead;
    m.send_amount = true;
    m.sequence = sequence;
    return m;
}

Result<Bytes> LobOpMessage::build_message_only(const Capabilities& caps) const {
    WriteBuffer w;
    ORA_CHECK(write_lob_op(w, *this, caps));
    return std::move(w).freeze();
}

Result<Bytes> LobOpMessage::build_request(const Capabilities& caps, bool large_sdu) const {
    WriteBuffer w;
    ORA_CHECK(w.write_zeros(kDataOffset));
    ORA_CHECK(write_lob_op(w, *this, caps));
    return finish_packet(std::move(w), PacketType::Data, large_sdu);
}

Result<LobData> parse_lob_read_response(std::span<const std::uint8_t> payload, const LobLocator& locator) {
    if (payload.size() < 2) return std::unexpected(Error::BufferUnderflow{2, payload.size()});
    ReadBuffer r(Bytes::borrow(payload));
    (void)r.skip(2);
    std::optional<std::vector<std::uint8_t>> data;
    while (r.remaining() > 0) {
        std::uint8_t type = *r.read_u8();
        if (type == kMsgError) {
            auto info = parse_error_info(r);
            if (!info) continue;  // an unreadable block is passed over
            auto& [number, message, cursor] = *info;
            if (number != 0) return std::unexpected(Error::OracleError{number, message.value_or("LOB error")});
        } else if (type == kMsgParameter) {
            ORA_CHECK(r.skip(locator.locator.size()));
            ORA_CHECK(r.read_ub8());
        } else if (type == kMsgLobData) {
            ORA_TRY(bytes, r.read_raw_bytes_chunked());
            data = std::move(bytes);
        } else if (type == kMsgEndOfResponse) {
            break;
        }
    }
    bool binary = locator.oracle_type == OracleType::Blob || locator.oracle_type == OracleType::Bfile;
    if (!data) return binary ? LobData{Bytes()} : LobData{std::string()};
    if (binary) return LobData{Bytes(std::move(*data))};
    // Bit 0x80 of locator byte 6: the content travels as UTF-16.
    if (locator.locator.size() > 6 && (locator.locator[6] & 0x80)) return LobData{text::utf16be(*data)};
    return LobData{utf8_lossy(*data)};
}

Result<LobData> parse_lob_error(ReadBuffer& r) {
    auto info = parse_error_info(r);
    if (!info) return std::unexpected(Error::Protocol{"LOB operation failed"});
    auto& [number, message, cursor] = *info;
    return std::unexpected(Error::OracleError{number, message.value_or("Unknown LOB error")});
}

}  // namespace oracle_net
