#pragma once
// A scripted Oracle server on loopback for the wire client's tests. It
// accepts one connection and plays its script in order: read expected
// bytes, read whole packets (recording them), send bytes, stall, close.
// After the last step it keeps reading until the client closes, so every
// byte the client sent shows in received().
//
//   oracle_fake::Peer peer({oracle_fake::ReadPacket{}, oracle_fake::Send{oracle_fake::marker(2)}});
//   ... connect to 127.0.0.1:peer.port() ...
//   peer.wait();  EXPECT_TRUE(peer.failures().empty());
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace oracle_fake {

using Bytes = std::vector<std::uint8_t>;

// Reads exactly these bytes; a difference is recorded as a failure.
struct Expect { Bytes bytes; };
// Reads one packet by its header's length and records it.
struct ReadPacket { bool large_sdu = false; };
struct Send { Bytes bytes; };
// Waits, sending nothing (the destructor cuts it short).
struct Stall { std::chrono::milliseconds time; };
// Closes the connection and ends the script.
struct Close {};
// Reads one packet and sends what `reply` makes of it (a server whose answer
// depends on the request, such as a login).
struct Respond {
    std::function<Bytes(const Bytes& packet)> reply;
    bool large_sdu = false;
};
using Step = std::variant<Expect, ReadPacket, Send, Stall, Close, Respond>;

// Speak TLS with this certificate chain and key (PEM files).
struct TlsServer {
    std::string cert_path;
    std::string key_path;
};

class Peer {
public:
    explicit Peer(std::vector<Step> script, std::optional<TlsServer> tls = std::nullopt);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    std::uint16_t port() const { return port_; }
    // True once the script ran and the client closed (or the peer did).
    bool wait(std::chrono::milliseconds limit = std::chrono::minutes(1));
    std::vector<Bytes> packets() const;
    Bytes received() const;
    std::vector<std::string> failures() const;

private:
    void run(std::vector<Step> script);
    bool read_exact(std::uint8_t* p, std::size_t n);
    bool read_packet(bool large_sdu, Bytes& out);
    bool send_all(const Bytes& b);
    void fail(std::string why);

    std::optional<TlsServer> tls_;
    void* ssl_ctx_ = nullptr;
    void* ssl_ = nullptr;
    int listen_fd_ = -1;
    int conn_fd_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool done_ = false;
    std::vector<Bytes> packets_;
    Bytes received_;
    std::vector<std::string> failures_;
    std::thread thread_;
};

// Packets in the server's direction. Large: the 4-byte length form.
Bytes packet(std::uint8_t type, const Bytes& payload, bool large_sdu = false, std::uint8_t flags = 0);
Bytes data(const Bytes& ttc, bool large_sdu = false, std::uint16_t data_flags = 0);
Bytes marker(std::uint8_t kind, bool large_sdu = false);
// An ACCEPT for `version` with the session data unit and the out-of-band bit.
Bytes accept(std::uint16_t version, std::uint32_t sdu = 8192, bool oob = false);
Bytes refuse(const std::string& text);
// A protocol reply with a banner, the national character set 2000 and the
// capability strings given (none when empty), and a reply to the data-types
// request.
Bytes protocol_reply(bool large_sdu = true, const Bytes& compile_caps = {}, const Bytes& runtime_caps = {});
// Compile-time capabilities naming this TTC field version, with neither
// end-of-response messages nor request boundaries.
Bytes server_compile_caps(std::uint8_t field_version = 24);
Bytes data_types_reply(bool large_sdu = true);

}  // namespace oracle_fake
