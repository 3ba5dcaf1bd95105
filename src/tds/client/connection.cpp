// Connection message I/O. The write-in-progress flag is what makes
// cancelling safe: a send dropped half way leaves the connection marked, so
// it is never reused with half a message on the wire.
#include "tds/client/connection.h"

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>

#include "tds/client/tls.h"
#include "tds/log.h"

namespace tds::client {

namespace {

// Sends whole messages as packets and turns incoming packets into one payload stream. Ordinary
// messages pass from send_with through the write buffer of Framed to the stream, while the login
// is cut and written to the stream directly. Incoming bytes collect in rbuf_, Framed::next decodes
// them, and fill hands each payload to reader_, whose message-end flag tells when a response is
// complete. Sending a message starts with refusal and keeps write_in_progress_ raised until the
// final flush succeeds, so an early exit makes later requests fail.
void log_send(std::size_t len) {
    if (log::enabled(log::Level::Trace))
        log::write(log::Level::Trace, "Sending a packet (" + std::to_string(len) + " bytes)");
}

}  // namespace

MaybeTlsStream::MaybeTlsStream(asio::ip::tcp::socket s) : tcp_(std::move(s)) {}
// tcp_ is declared before tls_, so the executor is read while tls still owns its object, and only
// then is the pointer moved. Until drop_tls runs, tcp_ is an unopened placeholder.
MaybeTlsStream::MaybeTlsStream(std::unique_ptr<TlsStream> tls)
    : tcp_(tls->wrapper().inner().get_executor()), tls_(std::move(tls)) {}
MaybeTlsStream::MaybeTlsStream(MaybeTlsStream&&) noexcept = default;
MaybeTlsStream& MaybeTlsStream::operator=(MaybeTlsStream&&) noexcept = default;
MaybeTlsStream::~MaybeTlsStream() = default;

asio::ip::tcp::socket& MaybeTlsStream::tcp() { return tls_ ? tls_->wrapper().inner() : tcp_; }

void MaybeTlsStream::drop_tls() {
    if (!tls_) return;
    // The session owns the live socket, so it must be moved out before tls_ is reset.
    tcp_ = std::move(tls_->wrapper().inner());
    tls_.reset();
}

asio::ip::tcp::socket MaybeTlsStream::take_tcp() {
    drop_tls();
    return std::move(tcp_);
}

asio::awaitable<std::expected<std::size_t, Error>> MaybeTlsStream::read_some(std::span<std::uint8_t> into) {
    if (tls_) co_return co_await tls_->read_some(into);
    co_return co_await tcp_read_some(tcp_, into);
}

asio::awaitable<std::expected<void, Error>> MaybeTlsStream::write_all(std::span<const std::uint8_t> bytes) {
    if (tls_) co_return co_await tls_->write_all(bytes);
    co_return co_await tcp_write_all(tcp_, bytes);
}

// TLS records are handed to the socket as they are made; nothing is held.
asio::awaitable<std::expected<void, Error>> MaybeTlsStream::flush() { co_return std::expected<void, Error>{}; }

asio::awaitable<std::expected<std::optional<codec::Packet>, Error>> Framed::next() {
    for (;;) {
        // Decoding comes before reading because one read may bring several packets; waiting on the
        // socket with a whole packet already buffered could block for nothing. An empty optional
        // means that more bytes are needed.
        auto p = codec::PacketCodec::decode(rbuf_);
        if (!p || *p) co_return p;
        auto n = co_await stream_.read_some(rbuf_.space());
        if (!n) {
            // A read given up by its caller (a cancel, the command time-out)
            // leaves the stream as it was; any other failure ends it.
            co_await asio::this_coro::throw_if_cancelled(false);
            // With throwing turned off, a cancelled read still reports its error as a value. Only
            // a failure without a cancellation marks the stream as ended.
            ended_ = (co_await asio::this_coro::cancellation_state).cancelled() == asio::cancellation_type::none;
            co_return std::unexpected(n.error());
        }
        if (*n == 0) {
            ended_ = true;
            co_return codec::PacketCodec::decode_eof(rbuf_);
        }
        rbuf_.commit(*n);
    }
}

std::optional<std::expected<codec::Packet, Error>> Framed::next_buffered() {
    // This check must come first: the double dereference below relies on decode giving a packet or
    // an error, not the empty optional that asks for more bytes.
    if (!rbuf_.has_packet()) return std::nullopt;
    auto p = codec::PacketCodec::decode(rbuf_);
    if (!p) return std::unexpected(std::move(p.error()));
    return std::move(**p);
}

asio::awaitable<std::expected<void, Error>> Framed::write(const codec::Packet& p) {
    // A failed flush leaves its bytes in wbuf_, so they are dropped here before the next packet is
    // encoded.
    wbuf_.clear();
    codec::PacketCodec::encode(p, wbuf_);
    co_return co_await flush();
}

asio::awaitable<std::expected<void, Error>> Framed::flush() {
    // Senders flush once more after their last packet; wbuf_ is empty by then, so nothing goes out
    // twice.
    if (!wbuf_.empty()) {
        auto w = co_await stream_.write_all(wbuf_);
        if (!w) co_return w;
        wbuf_.clear();
    }
    co_return co_await stream_.flush();
}

void Framed::reset_buffers() {
    rbuf_.clear();
    wbuf_.clear();
}

std::expected<std::vector<WipedBytes>, Error> frame_sensitive_login(const codec::PacketHeader& header,
                                                                    std::span<const std::uint8_t> login,
                                                                    std::size_t max_payload) {
    std::vector<WipedBytes> packets;
    if (login.empty()) return packets;
    // Zero would break the division below and keep the loop from advancing. The upper bound limits
    // what the 16-bit length cast has to hold.
    if (max_payload == 0 || max_payload > codec::kMaxPayload)
        return std::unexpected(Error::protocol("invalid packet size"));
    // Rounds up: 10000 bytes with a max_payload of 4088 give 14087 / 4088 = 3 packets, carrying
    // 4088, 4088 and 1824 bytes.
    packets.reserve((login.size() + max_payload - 1) / max_payload);
    for (std::size_t at = 0; at < login.size(); at += max_payload) {
        std::size_t n = std::min(max_payload, login.size() - at);
        WipedBytes p(codec::kHeaderLen + n);
        codec::PacketHeader h = header;
        h.status = at + n == login.size() ? codec::PacketStatus::EndOfMessage : codec::PacketStatus::NormalMessage;
        h.length = static_cast<std::uint16_t>(codec::kHeaderLen + n);
        h.encode(std::span<std::uint8_t, codec::kHeaderLen>(p.data(), codec::kHeaderLen));
        std::memcpy(p.data() + codec::kHeaderLen, login.data() + at, n);
        packets.push_back(std::move(p));
    }
    return packets;
}

Connection::Connection(asio::ip::tcp::socket socket, Context context)
    : framed_(MaybeTlsStream(std::move(socket))), context_(std::move(context)) {}

Connection::Connection(MaybeTlsStream stream, Context context)
    : framed_(std::move(stream)), context_(std::move(context)) {}

std::expected<void, Error> Connection::refusal() const {
    if (framed_.ended()) return std::unexpected(Error::io(IoKind::UnexpectedEof, kClosedText));
    if (write_in_progress_) return std::unexpected(Error::protocol(kCancelledWriteText));
    // The flag is shared by pointer through out_of_sync(), so a holder outside this object can set
    // it, hence the atomic load.
    if (out_of_sync_->load(std::memory_order_acquire)) return std::unexpected(Error::protocol(kOutOfSyncText));
    return {};
}

asio::awaitable<std::expected<void, Error>> Connection::send_with(codec::PacketHeader header, Encoder encode) {
    if (auto r = refusal(); !r) co_return r;
    reader_.set_message_end(false);
    const std::size_t max = context_.packet_size - codec::kHeaderLen;
    std::vector<std::uint8_t> payload;
    // Encoding runs before the flag is raised, because a failed encode has put nothing on the wire
    // and must not count as a half-written message.
    if (auto e = encode(payload); !e) co_return e;
    write_in_progress_ = true;
    std::span<const std::uint8_t> rest(payload);
    // If max is 4088, a payload of 5000 bytes leaves as 4088 marked NormalMessage and 912 marked
    // EndOfMessage. An empty payload sends no packet.
    while (!rest.empty()) {
        std::size_t n = std::min(max, rest.size());
        codec::Packet p{header, rest.first(n)};
        rest = rest.subspan(n);
        p.header.status = rest.empty() ? codec::PacketStatus::EndOfMessage : codec::PacketStatus::NormalMessage;
        log_send(n + codec::kHeaderLen);
        auto w = co_await write_to_wire(p);
        if (!w) co_return w;
    }
    auto f = co_await framed_.flush();
    if (!f) co_return f;
    write_in_progress_ = false;
    co_return std::expected<void, Error>{};
}

asio::awaitable<std::expected<void, Error>> Connection::send_sensitive_login(codec::PacketHeader header,
                                                                             WipedBytes login) {
    if (auto r = refusal(); !r) {
        login.release();
        co_return r;
    }
    reader_.set_message_end(false);
    auto packets = frame_sensitive_login(header, login.span(), context_.packet_size - codec::kHeaderLen);
    if (!packets) {
        login.release();
        co_return std::unexpected(packets.error());
    }
    // The packets hold their own copies now, so the source is wiped before the first wait on the
    // network.
    login.wipe();
    write_in_progress_ = true;
    // Straight to the socket: the framed write buffer is reused and never
    // wiped, so login bytes must not pass through it.
    for (auto& p : *packets) {
        log_send(p.size());
        auto w = co_await framed_.stream().write_all(p.span());
        if (!w) co_return w;  // the rest are wiped as the list goes
        p.release();
    }
    auto f = co_await framed_.stream().flush();
    if (!f) co_return f;
    write_in_progress_ = false;
    co_return std::expected<void, Error>{};
}

// Neither checks refusal nor touches write_in_progress_; send_with and cancel_request do both
// around it.
asio::awaitable<std::expected<void, Error>> Connection::write_to_wire(codec::Packet packet) {
    reader_.set_message_end(false);
    co_return co_await framed_.write(packet);
}

Connection Connection::post_login_encryption(Connection conn, EncryptionLevel level) {
    // Off is the level at which TLS covers the login alone. Any other level returns the connection
    // unchanged.
    if (level != EncryptionLevel::Off) return conn;
    log::write(log::Level::Warn, "Turning TLS off after a login. All traffic from here on is not encrypted.");
    conn.framed_.reset_buffers();
    conn.framed_.stream().drop_tls();
    return conn;
}

asio::awaitable<std::expected<void, Error>> Connection::flush_stream() {
    reader_.clear_payload();
    while (!reader_.message_end()) {
        auto p = co_await framed_.next();
        if (!p) {
            // No write is under way, but a response broken off here leaves the position in the
            // stream unknown. Raising the flag makes refusal turn down the next request.
            write_in_progress_ = true;
            co_return std::unexpected(p.error());
        }
        // The rest of the response can't come: the connection has ended.
        if (!*p) co_return std::unexpected(Error::io(IoKind::UnexpectedEof, kClosedText));
        log::write(log::Level::Warn, "Flushing unhandled packet from the wire. Please consume your streams!");
        reader_.set_message_end((*p)->header.status == codec::PacketStatus::EndOfMessage);
    }
    co_return std::expected<void, Error>{};
}

asio::awaitable<std::expected<void, Error>> Connection::cancel_request() {
    if (auto r = refusal(); !r) co_return r;
    auto header = codec::PacketHeader::attention(context_.next_packet_id());
    // An Attention is one packet without payload. write_to_wire clears the message-end flag, so
    // flush_stream will read on until another end-of-message packet arrives.
    write_in_progress_ = true;
    codec::Packet p{header, {}};
    auto w = co_await write_to_wire(p);
    if (!w) co_return w;
    auto f = co_await framed_.flush();
    if (!f) co_return f;
    write_in_progress_ = false;
    co_return std::expected<void, Error>{};
}

// Returns no error itself: a failure is recorded in reader_, and run resumes the decoder to meet
// it there.
asio::awaitable<void> Connection::fill() {
    auto p = co_await framed_.next();
    if (!p) {
        // The stream's own failure is already an I/O error; a codec's is
        // carried as one.
        if (p.error().get<err::Io>()) reader_.fail(std::move(p.error()));
        else reader_.fail(Error::io(IoKind::BrokenPipe, p.error().to_string()));
        co_return;
    }
    // A decoder is waiting for bytes, so even a clean end of the stream counts as a failure.
    if (!*p) {
        reader_.fail(Error::io(IoKind::UnexpectedEof, "No more packets in the wire"));
        co_return;
    }
    take(**p);
}

// True also covers a bad packet, whose error is then in reader_; false only means that the socket
// has to be read.
bool Connection::fill_buffered() {
    auto p = framed_.next_buffered();
    if (!p) return false;
    if (!*p)
        reader_.fail(Error::io(IoKind::BrokenPipe, p->error().to_string()));
    else
        take(**p);
    return true;
}

void Connection::take(const codec::Packet& p) {
    // The flag follows the latest packet, and any status other than EndOfMessage counts as more to
    // come.
    reader_.set_message_end(p.header.status == codec::PacketStatus::EndOfMessage);
    reader_.append(p.payload);
}

}  // namespace tds::client
