// TLS for SQL Server connections. With TDS 7.x the handshake records travel
// inside PRELOGIN packets and then flow directly on the socket; with strict
// encryption TLS starts first and everything runs inside it. OpenSSL works
// over memory buffers here, so the bytes it produces go wherever the
// wrapper decides.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rt/asio.h"

#include <asio/ip/tcp.hpp>

#include "tds/client/config.h"
#include "tds/error.h"

namespace tds::client {

// Placeholder server name sent when the host is no usable name and any
// certificate is accepted.
inline constexpr const char* kPlaceholderServerName = "tds.invalid";

// The byte stream under TLS: in wrapping mode it frames what it writes as
// PRELOGIN packets and unframes what it reads; in pass-through mode it is
// the TCP stream.
class TlsPreloginWrapper {
public:
    TlsPreloginWrapper(asio::ip::tcp::socket inner, bool wrapping);

    // Bytes read, 0 at the end of the stream.
    asio::awaitable<std::expected<std::size_t, Error>> read_some(std::span<std::uint8_t> into);
    // Wrapping: buffers; pass-through: writes everything.
    asio::awaitable<std::expected<void, Error>> write_all(std::span<const std::uint8_t> bytes);
    // Wrapping: sends what is buffered as one PRELOGIN packet.
    asio::awaitable<std::expected<void, Error>> flush();

    void set_wrapping(bool on) { wrapping_ = on; }
    bool wrapping() const { return wrapping_; }
    asio::ip::tcp::socket& inner() { return inner_; }

private:
    asio::ip::tcp::socket inner_;
    bool wrapping_;
    std::array<std::uint8_t, 8> header_{};
    std::size_t header_filled_ = 0;
    std::size_t payload_left_ = 0;
    std::vector<std::uint8_t> out_buf_ = std::vector<std::uint8_t>(8, 0);
    bool out_header_set_ = false;
};

// A TLS client session over a wrapper.
class TlsStream {
public:
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // Bytes read, 0 at the end of the stream.
    asio::awaitable<std::expected<std::size_t, Error>> read_some(std::span<std::uint8_t> into);
    asio::awaitable<std::expected<void, Error>> write_all(std::span<const std::uint8_t> bytes);

    TlsPreloginWrapper& wrapper() { return wrapper_; }
    // The protocol the server chose by ALPN, empty when none.
    std::string alpn() const;
    // "TLSv1.3", "TLSv1.2".
    std::string version() const;

    struct Ssl;

private:
    friend asio::awaitable<std::expected<std::unique_ptr<TlsStream>, Error>> create_tls_stream(const Config&,
                                                                                                 TlsPreloginWrapper);
    TlsStream(TlsPreloginWrapper w, std::unique_ptr<Ssl> ssl);
    asio::awaitable<std::expected<void, Error>> send_pending();

    TlsPreloginWrapper wrapper_;
    std::unique_ptr<Ssl> ssl_;
};

// Runs the client handshake over the wrapper.
asio::awaitable<std::expected<std::unique_ptr<TlsStream>, Error>> create_tls_stream(const Config& config,
                                                                                     TlsPreloginWrapper wrapper);

// Plain socket I/O with the client's error values (0 bytes read: the end).
asio::awaitable<std::expected<std::size_t, Error>> tcp_read_some(asio::ip::tcp::socket& s, std::span<std::uint8_t> into);
asio::awaitable<std::expected<void, Error>> tcp_write_all(asio::ip::tcp::socket& s, std::span<const std::uint8_t> bytes);
bool is_ip_address(const std::string& s);

// The name sent for SNI and checked against the certificate.
std::expected<std::string, Error> get_server_name(const Config& config);

// The advice added to a refused server certificate.
std::string rejected_certificate_text(const std::string& reason);

}  // namespace tds::client
