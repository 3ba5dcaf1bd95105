// Packet I/O. Packets arrive whole from their builders; send alone splits a
// DATA packet that is longer than the session data unit.
#include "oracle_net/transport.h"

#include <algorithm>
#include <array>

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/write.hpp>

#include "oracle_net/packet.h"
#include "oracle_net/stream.h"
#include "overloaded.h"

namespace oracle_net {

// ---- stream

asio::awaitable<std::error_code> OracleStream::read_exact(std::span<std::uint8_t> out) {
    std::error_code ec;
    auto buf = asio::buffer(out.data(), out.size());
    if (auto* tcp = std::get_if<asio::ip::tcp::socket>(&socket))
        co_await asio::async_read(*tcp, buf, asio::redirect_error(asio::use_awaitable, ec));
    else
        co_await asio::async_read(*std::get<Tls>(socket).stream, buf, asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
}

asio::awaitable<std::error_code> OracleStream::write_all(std::span<const std::uint8_t> in) {
    std::error_code ec;
    auto buf = asio::buffer(in.data(), in.size());
    std::size_t n = 0;
    if (auto* tcp = std::get_if<asio::ip::tcp::socket>(&socket))
        n = co_await asio::async_write(*tcp, buf, asio::redirect_error(asio::use_awaitable, ec));
    else
        n = co_await asio::async_write(*std::get<Tls>(socket).stream, buf, asio::redirect_error(asio::use_awaitable, ec));
    if (!ec && n == 0 && !in.empty()) ec = asio::error::broken_pipe;
    co_return ec;
}

// Both streams send as they write: TLS records leave with each write.
asio::awaitable<std::error_code> OracleStream::flush() { co_return std::error_code{}; }

// ---- connection state

ConnectionInner::ConnectionInner() = default;
ConnectionInner::~ConnectionInner() = default;
ConnectionInner::ConnectionInner(ConnectionInner&&) noexcept = default;
ConnectionInner& ConnectionInner::operator=(ConnectionInner&&) noexcept = default;

ConnectionInner ConnectionInner::new_with_cache(std::size_t statement_cache_size) {
    ConnectionInner c;
    c.statement_cache_size = statement_cache_size;
    if (statement_cache_size > 0) c.statement_cache.emplace(statement_cache_size);
    return c;
}

std::uint8_t ConnectionInner::next_sequence_number() {
    sequence_number = static_cast<std::uint8_t>(sequence_number + 1);
    if (sequence_number <= 1) sequence_number = 1;
    return sequence_number;
}

asio::awaitable<Result<void>> ConnectionInner::send(Bytes packet) {
    if (!stream) co_return std::unexpected(Error::ConnectionClosed{});
    std::size_t n = packet.size();
    if (n < 11 || n <= sdu || packet[4] != static_cast<std::uint8_t>(PacketType::Data)) {
        if (auto ec = co_await stream->write_all(packet.span())) co_return std::unexpected(Error::io(ec));
        if (auto ec = co_await stream->flush()) co_return std::unexpected(Error::io(ec));
        co_return Result<void>{};
    }
    // A server that accepted a unit with no room for data would make the
    // split below loop forever.
    if (sdu <= kDataOffset) co_return std::unexpected(Error::Protocol{"session data unit " + std::to_string(sdu) + " is too small"});
    std::uint16_t flags = static_cast<std::uint16_t>(packet[8] << 8 | packet[9]);
    auto ttc = packet.span().subspan(kDataOffset);
    std::size_t largest = sdu - kDataOffset;
    bool first = true;
    for (std::size_t at = 0; at < ttc.size(); at += largest) {
        auto piece = data_packet(ttc.subspan(at, std::min(largest, ttc.size() - at)), large_sdu, first ? flags : 0);
        first = false;
        if (auto ec = co_await stream->write_all(piece.span())) co_return std::unexpected(Error::io(ec));
    }
    if (auto ec = co_await stream->flush()) co_return std::unexpected(Error::io(ec));
    co_return Result<void>{};
}

asio::awaitable<Result<Bytes>> ConnectionInner::receive() {
    if (!stream) co_return std::unexpected(Error::ConnectionClosed{});
    std::vector<std::uint8_t> buf(kHeaderLen);
    if (auto ec = co_await stream->read_exact(buf)) co_return std::unexpected(Error::io(ec));
    std::uint32_t len = large_sdu ? (std::uint32_t{buf[0]} << 24 | std::uint32_t{buf[1]} << 16 |
                                     std::uint32_t{buf[2]} << 8 | buf[3])
                                  : (std::uint32_t{buf[0]} << 8 | buf[1]);
    if (len > kMaxPacketLength)
        co_return std::unexpected(
            Error::Protocol{"packet length " + std::to_string(len) + " is above the limit of " +
                            std::to_string(kMaxPacketLength) + " bytes"});
    // The buffer grows only as bytes arrive; a packet within the largest
    // SDU still takes one read.
    constexpr std::size_t kStep = 64 * 1024;
    std::size_t have = kHeaderLen;
    while (have < len) {
        std::size_t n = std::min<std::size_t>(len - have, kStep);
        buf.resize(have + n);
        if (auto ec = co_await stream->read_exact(std::span(buf).subspan(have, n)))
            co_return std::unexpected(Error::io(ec));
        have += n;
    }
    co_return Bytes(std::move(buf));
}

namespace {

// Whether a whole packet already waits in the plain socket's buffer: its
// read cannot hang, so it needs no time limit (arming one, and cancelling
// it, costs far more than the read of a packet of a long reply).
bool packet_waiting(const OracleStream& stream, bool large_sdu) {
    auto* tcp = std::get_if<asio::ip::tcp::socket>(&stream.socket);
    if (!tcp) return false;
    std::error_code ec;
    std::size_t n = tcp->available(ec);
    if (ec || n < kHeaderLen) return false;
    std::array<std::uint8_t, kHeaderLen> h{};
    auto& sock = const_cast<asio::ip::tcp::socket&>(*tcp);
    if (sock.receive(asio::buffer(h), asio::socket_base::message_peek, ec) != kHeaderLen || ec) return false;
    std::size_t len = large_sdu ? (std::size_t{h[0]} << 24 | std::size_t{h[1]} << 16 | std::size_t{h[2]} << 8 | h[3])
                                : (std::size_t{h[0]} << 8 | h[1]);
    return len >= kHeaderLen && n >= len;
}

}  // namespace

asio::awaitable<Result<bool>> ConnectionInner::receive_more(std::vector<std::uint8_t>& buffer) {
    if (stream && packet_waiting(*stream, large_sdu)) {
        ORA_CO_TRY(packet, co_await receive());
        co_return append_data(packet, buffer);
    }
    auto got = co_await rt::with_timeout(receive(), continuation_limit);
    if (!got) {
        closed->store(true, std::memory_order_relaxed);
        co_return false;
    }
    ORA_CO_TRY(packet, std::move(*got));
    co_return append_data(packet, buffer);
}

Result<bool> ConnectionInner::append_data(const Bytes& packet, std::vector<std::uint8_t>& buffer) {
    if (packet.size() < kDataOffset || packet[4] != static_cast<std::uint8_t>(PacketType::Data))
        return std::unexpected(
            Error::Protocol{"Unexpected packet type " + std::to_string(packet[4]) + " inside a response"});
    buffer.insert(buffer.end(), packet.begin() + kDataOffset, packet.end());
    return true;
}

asio::awaitable<Result<Bytes>> ConnectionInner::handle_marker_reset() {
    constexpr auto kMarker = static_cast<std::uint8_t>(PacketType::Marker);
    auto reset = marker_packet(kMarkerReset, large_sdu);
    ORA_CO_CHECK(co_await send(std::move(reset)));
    for (;;) {
        ORA_CO_TRY(p, co_await receive());
        if (p.size() < kHeaderLen) co_return std::unexpected(Error::Protocol{"Invalid packet received"});
        if (p[4] != kMarker) co_return p;
        if (p.size() > 10 && p[10] == kMarkerReset) break;
    }
    for (;;) {
        auto p = co_await receive();
        if (!p)
            co_return std::unexpected(Error::Connection{
                "Query failed - Oracle closed the connection without providing error details. This typically "
                "indicates insufficient privileges or the object doesn't exist."});
        if ((*p)[4] != kMarker) co_return std::move(*p);
    }
}

bool ConnectionInner::scan_for_terminal_message(std::span<const std::uint8_t> bytes) {
    return oracle_net::scan_for_terminal_message(bytes);
}

// ---- handle

std::uint32_t next_connection_id() {
    static std::atomic<std::uint32_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

Connection::Connection(Config c, ConnectionInner i, std::uint32_t conn_id)
    : config(std::move(c)), id(conn_id), closed_(i.closed) {
    inner = std::make_shared<SharedInner>(std::move(i));
}

Connection::~Connection() { mark_closed(); }

asio::awaitable<Result<void>> Connection::ensure_ready() {
    if (is_closed()) co_return std::unexpected(Error::ConnectionClosed{});
    auto permit = co_await inner->lock.lock();
    if (inner->inner.state != ConnectionState::Ready) co_return std::unexpected(Error::ConnectionNotReady{});
    co_return Result<void>{};
}

asio::awaitable<Result<void>> Connection::send_marker(ConnectionInner& in, std::uint8_t kind) {
    auto packet = marker_packet(kind, in.large_sdu);
    co_return co_await in.send(std::move(packet));
}

asio::awaitable<void> Connection::close() {
    if (!closed_ || closed_->exchange(true)) co_return;
    auto permit = co_await inner->lock.lock();
    auto& in = inner->inner;
    if (in.state == ConnectionState::Ready) {
        WriteBuffer ttc = WriteBuffer::with_capacity(16);
        (void)ttc.write_u8(3);  // function call
        (void)ttc.write_u8(9);  // logoff
        (void)ttc.write_u8(in.next_sequence_number());
        if (in.capabilities.field_version > 17) (void)ttc.write_ub8(0);
        // Whatever comes back, or fails, the session ends.
        auto logoff = data_packet(ttc.bytes(), in.large_sdu);
        if (co_await in.send(std::move(logoff))) (void)co_await in.receive();
    }
    in.state = ConnectionState::Closed;
    in.stream.reset();
}

asio::awaitable<Result<std::unique_ptr<OracleStream>>> open_tcp(const Config& config) {
    ORA_CO_CHECK(config.check());
    auto ex = co_await asio::this_coro::executor;
    asio::ip::tcp::resolver resolver(ex);
    std::error_code ec;
    auto found = co_await resolver.async_resolve(config.host, std::to_string(config.port),
                                                 asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(Error::io(ec));
    std::optional<Error> last;
    for (const auto& entry : found) {
        asio::ip::tcp::socket sock(ex);
        std::error_code cec;
        co_await sock.async_connect(entry.endpoint(), asio::redirect_error(asio::use_awaitable, cec));
        if (cec) {
            last = Error::io(cec);
            continue;
        }
        sock.set_option(asio::ip::tcp::no_delay(true), cec);
        if (cec) co_return std::unexpected(Error::io(cec));
        co_return std::make_unique<OracleStream>(std::move(sock));
    }
    if (last) co_return std::unexpected(std::move(*last));
    co_return std::unexpected(Error::Io{{}, "could not resolve to any address"});
}

}  // namespace oracle_net
