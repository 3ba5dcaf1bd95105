// Reading a whole LOB through its locator in one call.
#include "oracle_net/packet.h"
#include "oracle_net/stream.h"
#include "oracle_net/transport.h"

namespace oracle_net {

namespace {

constexpr auto kData = static_cast<std::uint8_t>(PacketType::Data);
constexpr auto kMarker = static_cast<std::uint8_t>(PacketType::Marker);

// The reply's DATA packets as one packet, or the first packet of another
// type as it came.
asio::awaitable<Result<Bytes>> gather_lob_reply(ConnectionInner& in) {
    std::vector<std::uint8_t> gathered;
    bool first = true;
    for (;;) {
        ORA_CO_TRY(p, co_await in.receive());
        if (p[4] != kData) co_return p;
        if (p.size() == 8 || p.size() == 9) co_return std::unexpected(Error::Protocol{"DATA packet payload too small"});
        auto payload = p.span().subspan(kHeaderLen);
        gathered.insert(gathered.end(), payload.begin() + (first ? 0 : 2), payload.end());
        first = false;
        std::uint16_t flags = static_cast<std::uint16_t>(payload[0] << 8 | payload[1]);
        bool end = (flags & 0x0040) || (flags & 0x2000) || (p.size() == 11 && payload[2] == 29) ||
                   (gathered.size() > 2 &&
                    ConnectionInner::scan_for_terminal_message(std::span(gathered).subspan(2)));
        if (end) break;
    }
    std::vector<std::uint8_t> packet(kHeaderLen);
    std::uint32_t len = static_cast<std::uint32_t>(gathered.size() + kHeaderLen);
    if (in.large_sdu) {
        for (int i = 0; i < 4; ++i) packet[i] = static_cast<std::uint8_t>(len >> (24 - 8 * i));
    } else {
        packet[0] = static_cast<std::uint8_t>(len >> 8);
        packet[1] = static_cast<std::uint8_t>(len);
    }
    packet[4] = kData;
    packet.insert(packet.end(), gathered.begin(), gathered.end());
    co_return Bytes(std::move(packet));
}

}  // namespace

asio::awaitable<Result<LobData>> Connection::read_lob(LobLocator locator) {
    ORA_CO_CHECK(co_await ensure_ready());
    auto permit = co_await inner->lock.lock();
    auto& in = inner->inner;
    auto m = LobOpMessage::read(locator, in.next_sequence_number());
    ORA_CO_TRY(request, m.build_request(in.capabilities, in.large_sdu));
    ORA_CO_CHECK(co_await in.send(std::move(request)));
    ORA_CO_TRY(reply, co_await gather_lob_reply(in));
    if (reply.size() <= kHeaderLen) co_return std::unexpected(Error::Protocol{"Empty LOB read response"});
    if (reply[4] == kMarker) {
        ORA_CO_TRY(after, co_await in.handle_marker_reset());
        if (after.size() < kDataOffset)
            co_return std::unexpected(Error::BufferUnderflow{2, after.size() < kHeaderLen ? 0 : after.size() - kHeaderLen});
        ReadBuffer r(Bytes::borrow(after.span().subspan(kDataOffset)));
        co_return parse_lob_error(r);
    }
    co_return parse_lob_read_response(reply.span().subspan(kHeaderLen), locator);
}

asio::awaitable<Result<Bytes>> Connection::read_blob(LobLocator locator) {
    if (locator.oracle_type == OracleType::Clob)
        co_return std::unexpected(Error::Protocol{"Cannot read CLOB as bytes, use read_clob instead"});
    ORA_CO_TRY(data, co_await read_lob(std::move(locator)));
    if (auto* b = std::get_if<Bytes>(&data.v)) co_return std::move(*b);
    co_return std::unexpected(Error::Protocol{"Unexpected string from BLOB read"});
}

asio::awaitable<Result<std::string>> Connection::read_clob(LobLocator locator) {
    if (locator.oracle_type == OracleType::Blob || locator.oracle_type == OracleType::Bfile)
        co_return std::unexpected(Error::Protocol{"Cannot read BLOB/BFILE as string, use read_blob instead"});
    ORA_CO_TRY(data, co_await read_lob(std::move(locator)));
    if (auto* s = std::get_if<std::string>(&data.v)) co_return std::move(*s);
    co_return std::unexpected(Error::Protocol{"Unexpected bytes from CLOB read"});
}

}  // namespace oracle_net
