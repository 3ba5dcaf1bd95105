// The scripted loopback Oracle server: plain blocking sockets on a thread of
// its own, so it shares nothing with the client's runtime.
#include "support/oracle_fake.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>

namespace oracle_fake {

// Merges the lambdas' call operators into one overload set, so std::visit() in run() picks the
// handler by step type. A Step alternative that no handler takes fails to compile.
template <class... F>
struct Visit : F... {
    using F::operator()...;
};
// Deduction guide: takes the base types from the lambdas, which have no names to write as template
// arguments.
template <class... F>
Visit(F...) -> Visit<F...>;

// Binds and listens before the thread starts, so port() is set when the constructor returns and a
// client may connect at once: the backlog holds it until run() accepts. Failures in this setup
// throw here and not on the thread.
Peer::Peer(std::vector<Step> script, std::optional<TlsServer> tls) : tls_(std::move(tls)) {
    if (tls_) {
        // OpenSSL writes with write(2): a client that hung up must not kill
        // the test with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls_->cert_path.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, tls_->key_path.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("oracle fake: cannot load the TLS certificate");
        ssl_ctx_ = ctx;
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so several peers can run side by side;
    // getsockname() below reads back which one it was.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_fd_, 4) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("oracle fake: cannot listen on loopback");
    port_ = ntohs(a.sin_port);
    // Started last, since run() reads the listening socket and the TLS context. The lambda is
    // mutable so that the script can be moved on into run().
    thread_ = std::thread([this, s = std::move(script)]() mutable { run(std::move(s)); });
}

// stop_ is set and the sockets are shut down under the lock with which run() publishes conn_fd_.
// So either the connection is seen here and shut, or run() sees stop_ and drops it. The
// descriptors are closed only after the join, so the thread can't use a number the system has
// given out again.
Peer::~Peer() {
    {
        std::lock_guard lk(m_);
        stop_ = true;
        ::shutdown(listen_fd_, SHUT_RDWR);
        if (conn_fd_ >= 0) ::shutdown(conn_fd_, SHUT_RDWR);
    }
    // Ends a Stall step early; its wait checks stop_.
    cv_.notify_all();
    thread_.join();
    if (ssl_) SSL_free(static_cast<SSL*>(ssl_));
    if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
    if (conn_fd_ >= 0) ::close(conn_fd_);
    ::close(listen_fd_);
}

// False when the limit passes first. The predicate is checked before waiting, so a script that
// finished earlier is not missed.
bool Peer::wait(std::chrono::milliseconds limit) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, limit, [this] { return done_; });
}

// Returns a copy made under the lock, so a test can look while the thread is still adding packets.
std::vector<Bytes> Peer::packets() const {
    std::lock_guard lk(m_);
    return packets_;
}

Bytes Peer::received() const {
    std::lock_guard lk(m_);
    return received_;
}

std::vector<std::string> Peer::failures() const {
    std::lock_guard lk(m_);
    return failures_;
}

void Peer::fail(std::string why) {
    std::lock_guard lk(m_);
    failures_.push_back(std::move(why));
}

// Loops because recv() and SSL_read() may return fewer bytes than asked for. False means the
// connection ended or failed; bytes that came before that are already in received_.
bool Peer::read_exact(std::uint8_t* p, std::size_t n) {
    std::size_t have = 0;
    while (have < n) {
        ssize_t r = ssl_ ? SSL_read(static_cast<SSL*>(ssl_), p + have, static_cast<int>(n - have))
                         : ::recv(conn_fd_, p + have, n - have, 0);
        if (r <= 0) return false;
        {
            // Held only for the append and not for the blocking read, or received() and the
            // destructor would wait for the client to send.
            std::lock_guard lk(m_);
            received_.insert(received_.end(), p + have, p + have + r);
        }
        have += static_cast<std::size_t>(r);
    }
    return true;
}

// Reads the 8-byte header, then the rest; the length counts the header itself. In the large form
// 00 00 00 0B means 11, so 3 more bytes are read. Only a complete packet goes into packets_; one
// cut short shows in received_ alone.
bool Peer::read_packet(bool large_sdu, Bytes& p) {
    p.assign(8, 0);
    if (!read_exact(p.data(), 8)) return false;
    std::size_t len = large_sdu ? (std::size_t{p[0]} << 24 | std::size_t{p[1]} << 16 | std::size_t{p[2]} << 8 | p[3])
                                : (std::size_t{p[0]} << 8 | p[1]);
    if (len > 8) {
        p.resize(len);
        if (!read_exact(p.data() + 8, len - 8)) return false;
    }
    std::lock_guard lk(m_);
    packets_.push_back(p);
    return true;
}

// Goes on after a partial write. MSG_NOSIGNAL turns a write to a closed connection into an error
// return instead of a SIGPIPE.
bool Peer::send_all(const Bytes& b) {
    std::size_t sent = 0;
    while (sent < b.size()) {
        ssize_t w = ssl_ ? SSL_write(static_cast<SSL*>(ssl_), b.data() + sent, static_cast<int>(b.size() - sent))
                         : ::send(conn_fd_, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
        if (w <= 0) return false;
        sent += static_cast<std::size_t>(w);
    }
    return true;
}

// Plays the steps in order until one returns false or Close sets the flag. Each return goes
// through finish(), or wait() would sit out its whole limit.
void Peer::run(std::vector<Step> script) {
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    {
        std::lock_guard lk(m_);
        // The destructor may have run its shutdowns between accept() and this lock, while conn_fd_
        // was still -1. Nothing else would then end this connection, so it is dropped here.
        if (stop_ && fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        conn_fd_ = fd;
    }
    auto finish = [this] {
        std::lock_guard lk(m_);
        done_ = true;
        cv_.notify_all();
    };
    if (fd < 0) return finish();
    if (ssl_ctx_) {
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
        SSL_set_fd(ssl, fd);
        // Stored before the handshake, so the destructor frees it when the handshake fails too.
        ssl_ = ssl;
        // A client that refuses the certificate ends here.
        if (SSL_accept(ssl) != 1) {
            fail("TLS handshake failed");
            return finish();
        }
    }
    bool closed = false;
    for (std::size_t i = 0; i < script.size() && !closed; ++i) {
        bool ok = std::visit(
            Visit{
                [&](const Expect& e) {
                    Bytes got(e.bytes.size());
                    if (!read_exact(got.data(), got.size())) return false;
                    // Only recorded: the right number of bytes was read, so the script stays in
                    // step and goes on.
                    if (got != e.bytes) fail("step " + std::to_string(i) + ": other bytes than expected");
                    return true;
                },
                [&](const ReadPacket& r) {
                    Bytes p;
                    return read_packet(r.large_sdu, p);
                },
                [&](const Respond& r) {
                    Bytes p;
                    if (!read_packet(r.large_sdu, p)) return false;
                    return send_all(r.reply(p));
                },
                [&](const Send& s) { return send_all(s.bytes); },
                [&](const Stall& s) {
                    std::unique_lock lk(m_);
                    // Gives up the lock while it waits, so the accessors still work during a
                    // stall.
                    cv_.wait_for(lk, s.time, [this] { return stop_; });
                    return !stop_;
                },
                [&](const Close&) {
                    // Just sets the flag; the shutdown itself comes at the end of run().
                    closed = true;
                    return true;
                },
            },
            script[i]);
        if (!ok) {
            std::lock_guard lk(m_);
            // While the peer is being destroyed a broken step is expected and not recorded.
            if (!stop_) failures_.push_back("step " + std::to_string(i) + ": the connection ended");
            closed = true;
        }
    }
    // Keeps reading until the client closes, through read_exact() so that the bytes land in
    // received_. Left out after Close or a failed step.
    if (!closed) {
        std::uint8_t buf[4096];
        while (read_exact(buf, 1)) {
        }
    }
    {
        std::lock_guard lk(m_);
        ::shutdown(conn_fd_, SHUT_RDWR);
    }
    // Comes after the shutdown, so when wait() returns true the connection is over.
    finish();
}

// The length counts the 8 header bytes. A 3-byte payload gives 11: the header begins 00 0B 00 00
// in the small form and 00 00 00 0B in the large one, followed by type, flags and two zeros.
Bytes packet(std::uint8_t type, const Bytes& payload, bool large_sdu, std::uint8_t flags) {
    std::size_t len = 8 + payload.size();
    Bytes p;
    if (large_sdu) {
        p = {std::uint8_t(len >> 24), std::uint8_t(len >> 16), std::uint8_t(len >> 8), std::uint8_t(len)};
    } else {
        p = {std::uint8_t(len >> 8), std::uint8_t(len), 0, 0};
    }
    p.insert(p.end(), {type, flags, 0, 0});
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// Puts the two data flag bytes in front, so the TTC bytes begin at offset 10 of the packet.
Bytes data(const Bytes& ttc, bool large_sdu, std::uint16_t data_flags) {
    Bytes payload{std::uint8_t(data_flags >> 8), std::uint8_t(data_flags)};
    payload.insert(payload.end(), ttc.begin(), ttc.end());
    return packet(6, payload, large_sdu);
}

Bytes marker(std::uint8_t kind, bool large_sdu) { return packet(12, {1, 0, kind}, large_sdu); }

// Uses the 2-byte length form for any version, since packet() is called without large_sdu. Version
// 318 is 0x013E, so the payload starts 01 3E; an sdu of 8192 becomes 00 00 20 00 at offsets 24 to
// 27.
Bytes accept(std::uint16_t version, std::uint32_t sdu, bool oob) {
    Bytes p(version >= 318 ? 37 : 32, 0);
    p[0] = std::uint8_t(version >> 8);
    p[1] = std::uint8_t(version);
    // The two values differ in one bit, 0x0400, which is the out-of-band one.
    std::uint16_t options = oob ? 0x0C01 : 0x0801;
    p[2] = std::uint8_t(options >> 8);
    p[3] = std::uint8_t(options);
    p[4] = 0x20;  // 16-bit SDU, unused by the client
    p[6] = 0xFF;
    p[7] = 0xFF;
    p[8] = 0x01;
    p[14] = 0x01;
    p[24] = std::uint8_t(sdu >> 24);
    p[25] = std::uint8_t(sdu >> 16);
    p[26] = std::uint8_t(sdu >> 8);
    p[27] = std::uint8_t(sdu);
    return packet(2, p);
}

Bytes refuse(const std::string& text) {
    Bytes p{0x01, 0x01, 0x00, 0x00};
    p.insert(p.end(), text.begin(), text.end());
    return packet(4, p);
}

Bytes protocol_reply(bool large_sdu, const Bytes& compile_caps, const Bytes& runtime_caps) {
    Bytes ttc{0x01, 0x06, 0x00};
    for (char c : std::string("Fake Oracle Database 23ai")) ttc.push_back(std::uint8_t(c));
    // Ends the banner, which carries no length of its own.
    ttc.push_back(0);
    ttc.insert(ttc.end(), {0x69, 0x03, 0x01, 0x00, 0x00});  // charset, flags, 0 elements
    // The FDO names the national character set (2000, AL16UTF16) at 9 + its
    // two skip bytes: a client that finds none cannot read NCHAR data.
    ttc.insert(ttc.end(), {0x00, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07, 0xD0});
    // The order is fixed: compile-time first, then runtime. Each length is a single byte and 0xFF
    // is taken for a string left out, so a string must be shorter than 255 bytes.
    for (const Bytes* caps : {&compile_caps, &runtime_caps}) {
        if (caps->empty()) {
            ttc.push_back(0xFF);  // left out
        } else {
            ttc.push_back(std::uint8_t(caps->size()));
            ttc.insert(ttc.end(), caps->begin(), caps->end());
        }
    }
    return data(ttc, large_sdu);
}

Bytes server_compile_caps(std::uint8_t field_version) {
    // 53 bytes, since the highest index set below is 52; indexes not listed stay 0.
    Bytes c(53, 0);
    const std::pair<int, std::uint8_t> set[] = {{0, 6},     {4, 0xEA},  {5, 0x18},  {7, field_version}, {8, 1},
                                                {9, 1},     {15, 0x29}, {16, 0x90}, {17, 3},  {18, 7},
                                                {19, 3},    {21, 1},    {23, 0xCF}, {26, 4},  {27, 1},
                                                {31, 0x10}, {34, 0x0C}, {35, 0x20}, {37, 0xB8}, {39, 8},
                                                {40, 0x04}, {42, 5},    {44, 0x3E}, {52, 3}};
    for (auto [i, v] : set) c[std::size_t(i)] = v;
    return c;
}

Bytes data_types_reply(bool large_sdu) { return data({0x02, 0x00, 0x00}, large_sdu); }

}  // namespace oracle_fake
