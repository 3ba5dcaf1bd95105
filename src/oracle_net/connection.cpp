// The connection handshake: CONNECT with its RESEND, REFUSE and REDIRECT
// answers, the out-of-band check, both negotiations and the O5LOGON login.
#include <algorithm>

#include "oracle_net/auth.h"
#include "oracle_net/messages.h"
#include "oracle_net/packet.h"
#include "oracle_net/stream.h"
#include "oracle_net/transport.h"

namespace oracle_net {

namespace {

// Opens the transport, wraps it in TLS when asked, and takes a new connection through its
// handshake until it is ready, all under one time limit. Each handshake step takes the connection
// lock itself, sends its request, reads the answer and records the result in the shared
// ConnectionInner. Later steps build on those records: the accepted version sets the packet format
// and whether the out-of-band check runs, and the capabilities shape the data types and login
// requests. The steps therefore have a fixed order, and the first error ends the open.
constexpr auto kData = static_cast<std::uint8_t>(PacketType::Data);

// A login reply may come in several DATA packets: reads on until
// `complete` finds the whole reply. Returns the first packet with the TTC
// bytes of the later ones appended; any other packet as it came.
asio::awaitable<Result<Bytes>> receive_reply(ConnectionInner& in, bool (*complete)(std::span<const std::uint8_t>)) {
    ORA_CO_TRY(first, co_await in.receive());
    // Callers must still test the packet type, since a MARKER or other packet is returned here as
    // a success.
    if (first.size() <= kHeaderLen || first[4] != kData) co_return first;
    std::vector<std::uint8_t> all(first.begin(), first.end());
    // Only the first packet's header is in the buffer, so skipping it once leaves the joined TTC
    // bytes. The whole reply is tested again after each packet added.
    while (!complete(std::span<const std::uint8_t>(all).subspan(kHeaderLen))) {
        // Nothing more in time: the parse says what is missing.
        ORA_CO_TRY(more, co_await in.receive_more(all));
        if (!more) break;
    }
    co_return Bytes(std::move(all));
}

asio::awaitable<Result<void>> send_connect_packet(Connection& conn) {
    ORA_CO_TRY(message, ConnectMessage::from_config(conn.config));
    ORA_CO_TRY(packets, message.build_with_continuation());
    // Held until the function returns, so the sends and their replies stay one exchange for other
    // code that takes this lock.
    auto permit = co_await conn.inner->lock.lock();
    auto& in = conn.inner->inner;
    int resends = 0;
    for (;;) {
        // Passed without a move, unlike the requests of the later steps, because a RESEND needs
        // the same packets again.
        ORA_CO_CHECK(co_await in.send(packets.first));
        if (packets.second) ORA_CO_CHECK(co_await in.send(*packets.second));
        for (;;) {
            ORA_CO_TRY(reply, co_await in.receive());
            // Also guards the read of the type byte at offset 4 just below.
            if (reply.size() < kHeaderLen) co_return std::unexpected(Error::PacketTooShort{kHeaderLen, reply.size()});
            std::uint8_t type = reply[4];
            if (type == static_cast<std::uint8_t>(PacketType::Resend)) {
                // Three RESENDs are honoured, so the request goes out at most four times; the
                // fourth RESEND is an error.
                if (++resends > 3)
                    co_return std::unexpected(Error::Protocol{"Server requested too many resends during connect"});
                // Leaves only the inner loop; the outer one then sends the packet and its
                // continuation, if there is one, again.
                break;
            }
            if (type == static_cast<std::uint8_t>(PacketType::Accept)) {
                ORA_CO_TRY(packet, Packet::from_bytes(reply));
                ORA_CO_TRY(accept, AcceptMessage::parse(packet));
                // Set before any later step, because their packets are built with this flag.
                // Version 315 turns it on, 314 does not.
                in.large_sdu = accept.version >= 315;
                // Capped before narrowing to 16 bits: 100000 becomes 65535, where a bare cast
                // would wrap it to 34464.
                in.sdu = static_cast<std::uint16_t>(std::min<std::uint32_t>(accept.sdu, 65535));
                in.server_info.protocol_version = accept.version;
                in.server_info.oob_breaks = accept.oob;
                in.state = ConnectionState::Connected;
                co_return Result<void>{};
            }
            if (type == static_cast<std::uint8_t>(PacketType::Refuse)) {
                if (reply.size() - kHeaderLen < 2)
                    co_return std::unexpected(Error::BufferUnderflow{2, reply.size() - kHeaderLen});
                co_return std::unexpected(Error::ConnectionRefused{std::nullopt, "Connection refused by server"});
            }
            if (type == static_cast<std::uint8_t>(PacketType::Redirect))
                co_return std::unexpected(Error::Redirected{"redirect not implemented"});
            co_return std::unexpected(
                Error::Protocol{"Unexpected packet type during connect: " + std::to_string(type)});
        }
    }
}

asio::awaitable<Result<void>> send_oob_check(Connection& conn) {
    auto permit = co_await conn.inner->lock.lock();
    auto& in = conn.inner->inner;
    // Both values come from the ACCEPT. If either rules the check out, nothing is sent and nothing
    // may be awaited, so the function returns before the exchange.
    if (in.server_info.protocol_version < 318 || !in.server_info.oob_breaks) co_return Result<void>{};
    // One bare byte, 0x21, with no packet header built around it; the reset marker after it is a
    // proper packet.
    auto bang = Bytes(std::vector<std::uint8_t>{0x21});
    ORA_CO_CHECK(co_await in.send(std::move(bang)));
    auto reset = marker_packet(kMarkerReset, in.large_sdu);
    ORA_CO_CHECK(co_await in.send(std::move(reset)));
    // The content is not looked at, but the packet must be taken off the stream, or
    // negotiate_protocol() would read it as its own answer.
    ORA_CO_CHECK(co_await in.receive());
    co_return Result<void>{};
}

asio::awaitable<Result<void>> negotiate_protocol(Connection& conn) {
    auto permit = co_await conn.inner->lock.lock();
    auto& in = conn.inner->inner;
    ORA_CO_TRY(request, ProtocolMessage::build_request(in.large_sdu));
    ORA_CO_CHECK(co_await in.send(std::move(request)));
    ORA_CO_TRY(reply, co_await receive_reply(in, &ProtocolMessage::reply_complete));
    // receive_reply() passes other packet types through, so the type is tested here; the size test
    // comes first to make index 4 valid.
    if (reply.size() <= 4 || reply[4] != kData) co_return std::unexpected(Error::Protocol{"Protocol negotiation failed"});
    ProtocolMessage m;
    // Must precede negotiate_data_types() and authenticate(): their requests are built from the
    // same in.capabilities that this parse is given.
    ORA_CO_CHECK(m.parse_response(reply.span().subspan(kHeaderLen), in.capabilities));
    in.server_info.banner = m.banner.value_or("");
    in.state = ConnectionState::ProtocolNegotiated;
    co_return Result<void>{};
}

asio::awaitable<Result<void>> negotiate_data_types(Connection& conn) {
    auto permit = co_await conn.inner->lock.lock();
    auto& in = conn.inner->inner;
    ORA_CO_TRY(request, DataTypesMessage::build_request(in.capabilities, in.large_sdu));
    ORA_CO_CHECK(co_await in.send(std::move(request)));
    ORA_CO_TRY(reply, co_await receive_reply(in, &DataTypesMessage::reply_complete));
    if (reply.size() <= 4 || reply[4] != kData) co_return std::unexpected(Error::Protocol{"Data types negotiation failed"});
    // The reply's body is not parsed here; a DATA packet is enough to move on.
    in.state = ConnectionState::DataTypesNegotiated;
    co_return Result<void>{};
}

asio::awaitable<Result<void>> authenticate(Connection& conn) {
    const auto& pw = conn.config.password;
    auto auth = AuthMessage::make(conn.config.username,
                                  std::span(reinterpret_cast<const std::uint8_t*>(pw.data()), pw.size()));
    {
        auto permit = co_await conn.inner->lock.lock();
        auto& in = conn.inner->inner;
        ORA_CO_TRY(one, auth.build_request(in.capabilities, in.large_sdu));
        ORA_CO_CHECK(co_await in.send(std::move(one)));
        ORA_CO_TRY(reply, co_await receive_reply(in, &AuthMessage::reply_complete));
        if (reply.size() <= kHeaderLen) co_return std::unexpected(Error::Protocol{"Empty auth response"});
        // Byte 10 is readable only from 11 bytes up. A 4 there is a rejection, caught before the
        // parse; in phase one it gives AuthenticationFailed, in phase two InvalidCredentials.
        if (reply.size() >= 11 && reply[10] == 4)
            co_return std::unexpected(Error::AuthenticationFailed{"Server rejected authentication phase one"});
        ORA_CO_CHECK(auth.parse_response(reply.span().subspan(kHeaderLen)));
        // The parse must have advanced auth to phase 1, since the second request is built from
        // this same object.
        if (auth.phase != 1) co_return std::unexpected(Error::AuthenticationFailed{"Authentication did not complete"});
    }
    {
        // The first permit ended with its block, so the lock is free to be taken again here.
        auto permit = co_await conn.inner->lock.lock();
        auto& in = conn.inner->inner;
        ORA_CO_TRY(two, auth.build_request(in.capabilities, in.large_sdu));
        ORA_CO_CHECK(co_await in.send(std::move(two)));
        ORA_CO_TRY(reply, co_await receive_reply(in, &AuthMessage::reply_complete));
        if (reply.size() <= kHeaderLen) co_return std::unexpected(Error::Protocol{"Empty auth phase two response"});
        // Reached because receive_reply() hands back a packet that is not DATA unchanged; tested
        // before the parse, which expects TTC bytes.
        if (reply[4] == static_cast<std::uint8_t>(PacketType::Marker))
            co_return std::unexpected(Error::AuthenticationFailed{"Server sent MARKER - authentication rejected"});
        if (reply.size() >= 11 && reply[10] == 4) co_return std::unexpected(Error::InvalidCredentials{});
        ORA_CO_CHECK(auth.parse_response(reply.span().subspan(kHeaderLen)));
        if (auth.phase != 2) co_return std::unexpected(Error::AuthenticationFailed{"Authentication did not complete"});
    }
    auto permit = co_await conn.inner->lock.lock();
    auto& in = conn.inner->inner;
    // Without a combo key from the login, the stored one is left as it was.
    if (auth.combo_key) in.capabilities.combo_key = auth.combo_key;
    // Set only after both phases have passed; on an earlier return the state stays at
    // DataTypesNegotiated.
    in.state = ConnectionState::Ready;
    in.sequence_number = 2;
    co_return Result<void>{};
}

asio::awaitable<Result<Connection>> connect_unbounded(Config config) {
    std::uint32_t id = next_connection_id();
    ORA_CO_TRY(stream, co_await open_tcp(config));
    if (config.use_tls) {
        // Expects open_tcp() to have produced a plain TCP socket. The socket is moved into the TLS
        // layer, and the stream that held it is then replaced.
        auto tcp = std::move(std::get<asio::ip::tcp::socket>(stream->socket));
        // With use_tls set but no settings stored, a default TlsConfig is used.
        ORA_CO_TRY(tls, co_await connect_tls(std::move(tcp), config.tls.value_or(TlsConfig{}), config.host));
        stream = std::move(tls);
    }
    auto inner = ConnectionInner::new_with_cache(config.statement_cache_size);
    inner.stream = std::move(stream);
    // config is moved only here, after its last reads for the TLS setup and the cache size.
    Connection conn(std::move(config), std::move(inner), id);
    ORA_CO_CHECK(co_await conn.perform_handshake());
    co_return std::move(conn);
}

}  // namespace

asio::awaitable<Result<void>> Connection::perform_handshake() {
    ORA_CO_CHECK(co_await send_connect_packet(*this));
    ORA_CO_CHECK(co_await send_oob_check(*this));
    ORA_CO_CHECK(co_await negotiate_protocol(*this));
    ORA_CO_CHECK(co_await negotiate_data_types(*this));
    ORA_CO_CHECK(co_await authenticate(*this));
    co_return Result<void>{};
}

asio::awaitable<Result<Connection>> Connection::connect_with_config(Config config) {
    // A silent listener must not hold the open forever: the whole of it
    // (lookup, TCP, negotiation, login) runs within the time limit.
    auto limit = config.connect_timeout;
    // limit is a copy taken beforehand, because config is moved into the coroutine and the timeout
    // error still needs the value.
    auto done = co_await rt::with_timeout(connect_unbounded(std::move(config)), limit);
    if (!done) co_return std::unexpected(Error::ConnectionTimeout{limit});
    // Holds either the ready connection or the handshake's own error; a timeout was dealt with
    // above.
    co_return std::move(*done);
}

}  // namespace oracle_net
