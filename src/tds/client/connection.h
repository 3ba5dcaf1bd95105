// One TDS connection: packets out (whole messages cut to the packet size,
// the login written without leaving copies), and packet payloads in as one
// byte stream for the decoders. It runs inside the caller's task on the
// runtime's Asio sockets and starts no tasks or threads of its own.
//
// A message is built into a named variable before it is awaited (g++ 12
// destroys objects built inside a co_await expression twice):
//   codec::BatchRequest b{sql, ctx.transaction_desc};
//   auto sent = co_await conn.send(codec::PacketHeader::batch(id), std::move(b));
//   auto v = co_await conn.run(decode_something(conn.reader()));
#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "rt/asio.h"

#include <asio/ip/tcp.hpp>

#include "tds/byte_reader.h"
#include "tds/codec/packet.h"
#include "tds/codec/pre_login.h"
#include "tds/context.h"
#include "tds/error.h"
#include "tds/task.h"
#include "tds/wiped.h"

namespace tds::client {

inline constexpr const char* kCancelledWriteText =
    "connection was left in an inconsistent state by a cancelled write and can no longer be used; open a new "
    "connection";
inline constexpr const char* kOutOfSyncText =
    "connection was left out of sync with the server by a command timeout (the previous response is only partly "
    "read) and can no longer be used; open a new connection";

inline constexpr const char* kClosedText = "the server closed the connection; open a new connection";

class TlsStream;
class TlsPreloginWrapper;
struct Config;

// The byte stream under the packet codec: the TCP stream, or TLS over it.
class MaybeTlsStream {
public:
    explicit MaybeTlsStream(asio::ip::tcp::socket s);
    explicit MaybeTlsStream(std::unique_ptr<TlsStream> tls);
    MaybeTlsStream(MaybeTlsStream&&) noexcept;
    MaybeTlsStream& operator=(MaybeTlsStream&&) noexcept;
    ~MaybeTlsStream();

    // Bytes read, 0 at the end of the stream.
    asio::awaitable<std::expected<std::size_t, Error>> read_some(std::span<std::uint8_t> into);
    // All bytes or an error; a write that takes nothing is WriteZero.
    asio::awaitable<std::expected<void, Error>> write_all(std::span<const std::uint8_t> bytes);
    asio::awaitable<std::expected<void, Error>> flush();
    asio::ip::tcp::socket& tcp();
    TlsStream* tls() { return tls_.get(); }
    // Back to the plain socket; the TLS session is dropped.
    void drop_tls();
    // The TCP stream, taken out for a handshake.
    asio::ip::tcp::socket take_tcp();

private:
    asio::ip::tcp::socket tcp_;
    std::unique_ptr<TlsStream> tls_;
};

// Packets over the stream, with their own read and write buffers.
class Framed {
public:
    explicit Framed(MaybeTlsStream s) : stream_(std::move(s)) {}
    // The next packet (its payload valid until the next call), nullopt at a
    // clean end, or the codec's or the stream's error.
    asio::awaitable<std::expected<std::optional<codec::Packet>, Error>> next();
    // The next packet when the read buffer already holds all of it (or its
    // error); nullopt when a read is needed first.
    std::optional<std::expected<codec::Packet, Error>> next_buffered();
    asio::awaitable<std::expected<void, Error>> write(const codec::Packet& p);
    asio::awaitable<std::expected<void, Error>> flush();
    MaybeTlsStream& stream() { return stream_; }
    void set_stream(MaybeTlsStream s) { stream_ = std::move(s); }
    // Drops whatever the buffers hold.
    void reset_buffers();
    // A read found the stream ended or reset: nothing more will come, and
    // a read of it again may never complete.
    bool ended() const { return ended_; }

private:
    MaybeTlsStream stream_;
    codec::ReadBuffer rbuf_;
    std::vector<std::uint8_t> wbuf_;
    bool ended_ = false;
};

// Cuts the encoded login into packets of at most max_payload bytes, each an
// exact-size wiped buffer with the header's type and id, end-of-message
// only on the last.
std::expected<std::vector<WipedBytes>, Error> frame_sensitive_login(const codec::PacketHeader& header,
                                                                    std::span<const std::uint8_t> login,
                                                                    std::size_t max_payload);

// The level both sides agree on, or the refusal.
std::expected<EncryptionLevel, Error> negotiate_encryption(EncryptionLevel configured, EncryptionLevel server);

class Connection {
public:
    using Encoder = std::function<std::expected<void, Error>(std::vector<std::uint8_t>&)>;

    explicit Connection(asio::ip::tcp::socket socket, Context context = {});
    Connection(MaybeTlsStream stream, Context context);
    Connection(Connection&&) = default;
    Connection& operator=(Connection&&) = default;

    // Encodes a message (anything with encode(std::vector<uint8_t>&) &&) and
    // sends it in packets of the context's packet size.
    template <class M>
    asio::awaitable<std::expected<void, Error>> send(codec::PacketHeader header, M&& message) {
        auto m = std::make_shared<std::decay_t<M>>(std::forward<M>(message));
        return send_with(header, Encoder([m](std::vector<std::uint8_t>& out) { return std::move(*m).encode(out); }));
    }
    asio::awaitable<std::expected<void, Error>> send_with(codec::PacketHeader header, Encoder encode);
    // Sends the encoded login; wipes it and every packet cut from it.
    asio::awaitable<std::expected<void, Error>> send_sensitive_login(codec::PacketHeader header, WipedBytes login);
    // Writes and flushes one packet (Attention).
    asio::awaitable<std::expected<void, Error>> write_to_wire(codec::Packet packet);
    // After a login-only encryption: back to the plain stream, dropping
    // whatever the transport had buffered.
    static Connection post_login_encryption(Connection conn, EncryptionLevel level);

    // Logs in over a TCP stream already connected to the configured address:
    // PRELOGIN, the encryption the two sides agree on, LOGIN7 and its
    // answer, bounded by the configuration's handshake time-out.
    static asio::awaitable<std::expected<Connection, Error>> connect(Config config, asio::ip::tcp::socket tcp);
    static asio::awaitable<std::expected<Connection, Error>> establish(Config config, asio::ip::tcp::socket tcp);
    // The next packet of the framed transport (the login sequence reads the
    // PRELOGIN answer packet by packet).
    asio::awaitable<std::expected<std::optional<codec::Packet>, Error>> next_packet() { return framed_.next(); }
    // Runs the handshake inside PRELOGIN packets and puts the framed
    // transport over the TLS stream.
    asio::awaitable<std::expected<void, Error>> start_tls(const Config& config);
    bool encrypted() { return framed_.stream().tls() != nullptr; }
    MaybeTlsStream& transport() { return framed_.stream(); }

    // Reads and drops what is left of the previous response.
    asio::awaitable<std::expected<void, Error>> flush_stream();
    // Sends an Attention packet.
    asio::awaitable<std::expected<void, Error>> cancel_request();
    // Lets the next token stream read the following response.
    void clear_response_complete() { reader_.set_message_end(false); }

    // Runs a decoder over the incoming payloads.
    template <class T>
    asio::awaitable<T> run(Task<T> task) {
        struct Guard {
            ByteReader& r;
            ~Guard() { r.abandon(); }
        } guard{reader_};
        task.start();
        while (!task.done()) {
            while (!reader_.ready()) co_await fill();
            reader_.resume();
        }
        co_return task.take();
    }
    // Reads one packet into the payload buffer, or records why none came.
    asio::awaitable<void> fill();
    // The same for a packet already received, without waiting; false when
    // the socket must be read first.
    bool fill_buffered();

    ByteReader& reader() { return reader_; }
    Context& context() { return context_; }
    const Context& context() const { return context_; }
    bool response_complete() const { return reader_.message_end(); }
    bool write_in_progress() const { return write_in_progress_; }
    const std::shared_ptr<std::atomic<bool>>& out_of_sync() const { return out_of_sync_; }
    asio::ip::tcp::socket& socket() { return framed_.stream().tcp(); }

    // Why no request may be sent any more: the stream has ended, a request
    // left half written, or a response abandoned by the command time-out.
    std::expected<void, Error> refusal() const;

private:
    void take(const codec::Packet& p);

    Framed framed_;
    Context context_;
    ByteReader reader_;
    std::shared_ptr<std::atomic<bool>> out_of_sync_ = std::make_shared<std::atomic<bool>>(false);
    bool write_in_progress_ = false;
};

}  // namespace tds::client
