// The socket under a connection. Included only where code does socket I/O:
// it pulls in Asio.
#pragma once
#include <cstdint>
#include <span>
#include <system_error>
#include <variant>

#include "rt/asio.h"

#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>

#include "oracle_net/tls.h"

namespace oracle_net {

using TlsOracleStream = asio::ssl::stream<asio::ip::tcp::socket>;

struct OracleStream {
    // The TLS stream keeps its context alive.
    struct Tls {
        std::shared_ptr<asio::ssl::context> context;
        std::unique_ptr<TlsOracleStream> stream;
    };
    std::variant<asio::ip::tcp::socket, Tls> socket;

    explicit OracleStream(asio::ip::tcp::socket s) : socket(std::move(s)) {}
    explicit OracleStream(Tls t) : socket(std::move(t)) {}

    asio::awaitable<std::error_code> read_exact(std::span<std::uint8_t> out);
    asio::awaitable<std::error_code> write_all(std::span<const std::uint8_t> in);
    asio::awaitable<std::error_code> flush();
};

// The TLS handshake over a connected socket, verifying the chain and the
// server name (the override, else `host`).
asio::awaitable<Result<std::unique_ptr<OracleStream>>> connect_tls(asio::ip::tcp::socket tcp, const TlsConfig& config,
                                                                    const std::string& host);

}  // namespace oracle_net
