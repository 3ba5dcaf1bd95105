// A client connection over loopback and the fake server's end of its
// socket.
#pragma once
#include <optional>
#include <vector>

#include "rt/asio.h"

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "tds/client/connection.h"

namespace tds_test {

using Bytes = std::vector<std::uint8_t>;

inline std::vector<std::uint8_t> packet(std::uint8_t status, const std::vector<std::uint8_t>& payload,
                                        std::uint8_t type = 4) {
    std::vector<std::uint8_t> out;
    tds::codec::Packet{tds::codec::PacketHeader{static_cast<tds::codec::PacketType>(type),
                                                static_cast<tds::codec::PacketStatus>(status), 0, 0, 0, 0},
                       payload}
        .encode(out);
    return out;
}

// A response as packets: one packet, or one byte per packet.
inline std::vector<std::uint8_t> response(const std::vector<std::uint8_t>& payload, bool bytewise) {
    if (!bytewise || payload.empty()) return packet(1, payload);
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        auto p = packet(i + 1 == payload.size() ? 1 : 0, {payload[i]});
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Runs a task on the context until it is done; its result.
template <class T>
T run_on(asio::io_context& io, asio::awaitable<T> task) {
        std::optional<T> out;
        asio::co_spawn(io, std::move(task), [&out](std::exception_ptr e, T v) {
            if (e) std::rethrow_exception(e);
            out.emplace(std::move(v));
        });
        io.restart();
        io.run();
        return std::move(*out);
}

// A client connection and the server's end of its socket.
struct Wire {
    asio::io_context io;
    asio::ip::tcp::socket server{io};
    std::optional<tds::client::Connection> conn;

    Wire() {
        asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        asio::ip::tcp::socket c(io);
        c.connect(a.local_endpoint());
        a.accept(server);
        conn.emplace(std::move(c));
    }

    template <class T>
    T run(asio::awaitable<T> task) {
        return run_on(io, std::move(task));
    }

    Bytes server_read(std::size_t n) {
        Bytes b(n);
        asio::read(server, asio::buffer(b));
        return b;
    }
    void server_write(const Bytes& b) { asio::write(server, asio::buffer(b)); }
};

}  // namespace tds_test
