// The socket under a connection. Included only where code does socket I/O:
// it pulls in Asio.
#pragma once
#include <cstdint>
#include <span>
#include <system_error>
#include <variant>

#include "rt/asio.h"

#include <asio/ip/tcp.hpp>

namespace oracle_net {

struct OracleStream {
    std::variant<asio::ip::tcp::socket> socket;

    explicit OracleStream(asio::ip::tcp::socket s) : socket(std::move(s)) {}

    asio::awaitable<std::error_code> read_exact(std::span<std::uint8_t> out);
    asio::awaitable<std::error_code> write_all(std::span<const std::uint8_t> in);
    asio::awaitable<std::error_code> flush();
};

}  // namespace oracle_net
