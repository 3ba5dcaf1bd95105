// A one-connection fake Oracle listener for black-box clients (the
// cross-check with another driver). It answers CONNECT, the advanced
// networking option packet, the two negotiations, an O5LOGON login and the
// log-off with the fake's bytes, and prints one line per message it got, so
// a script can see how far the client came.
//
//   oracle_fake_listener [--nsi N] [--password P] [--twelve-c 0|1] [--limit SECONDS]
//   prints "port N", then a line per message, then "end: <why>".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ano_server.h"
#include "o5logon_server.h"
#include "support/oracle_fake.h"
#include "support/oracle_ttc.h"

namespace fake = oracle_fake;
using Bytes = fake::Bytes;

namespace {

// Set once in main after accept and then used by read_exact and send, which is enough because a
// single connection is served.
int conn_fd = -1;
// The starting value is already past when main runs. main has to move it forward before the first
// read, or read_exact gives up at once.
auto deadline = std::chrono::steady_clock::now();

void say(const std::string& s) {
    std::printf("%s\n", s.c_str());
    // Output to a pipe is buffered in blocks. Without the flush a script would wait for the port
    // line while it sits in the buffer.
    std::fflush(stdout);
}

// Reads n bytes before the deadline; false on close, error or time-out.
bool read_exact(std::uint8_t* p, std::size_t n, std::string& why) {
    while (n > 0) {
        // Worked out anew on each round, so the limit covers the whole conversation and a client
        // sending single bytes cannot stretch it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            why = "the client sent nothing more before the time limit";
            return false;
        }
        pollfd pf{conn_fd, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the top, where the deadline check decides
        // whether to stop.
        if (poll(&pf, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t r = ::read(conn_fd, p, n);
        // Zero means an orderly close and a negative value an error. Both end the conversation
        // with the same reason.
        if (r <= 0) {
            why = "the client closed the connection";
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool read_packet(bool large, Bytes& out, std::string& why) {
    out.assign(8, 0);
    if (!read_exact(out.data(), 8, why)) return false;
    // The length is big-endian and includes the 8 header bytes. It has four bytes once ACCEPT was
    // sent and two before.
    std::size_t len = large ? (std::size_t(out[0]) << 24 | std::size_t(out[1]) << 16 | std::size_t(out[2]) << 8 | out[3])
                            : (std::size_t(out[0]) << 8 | out[1]);
    // A length below 8 would make the subtraction further down wrap around, and the upper bound of
    // 2 MiB keeps a garbled header from causing a huge allocation.
    if (len < 8 || len > (1u << 21)) {
        why = "a packet header with length " + std::to_string(len);
        return false;
    }
    // Growing the buffer keeps the header in front, so offsets in the packet count from its very
    // start. A length of exactly 8 reads nothing more and succeeds.
    out.resize(len);
    return read_exact(out.data() + 8, len - 8, why);
}

void send(const Bytes& b) {
    std::size_t off = 0;
    while (off < b.size()) {
        // A write may take only part of the buffer, so the rest is offered again from the new
        // offset.
        ssize_t w = ::write(conn_fd, b.data() + off, b.size() - off);
        if (w <= 0) return;
        off += static_cast<std::size_t>(w);
    }
}

std::string hex_head(const Bytes& b, std::size_t from, std::size_t n) {
    std::string s;
    // Two hex digits, a blank and the terminating zero.
    char t[4];
    // Stops at the end of the packet, so a short packet gives fewer bytes, and a start beyond its
    // end gives an empty string.
    for (std::size_t i = from; i < b.size() && i < from + n; ++i) {
        std::snprintf(t, sizeof t, "%02X ", b[i]);
        s += t;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int nsi = 1;
    long limit = 20;
    fake_o5logon::Server server;
    server.password = "tiger";
    // Options come in pairs. A last option without a value is ignored, and an unknown one is
    // skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        // Base 0 also takes hexadecimal, such as 0x10, whereas the time limit is read as decimal
        // only.
        if (a == "--nsi") nsi = static_cast<int>(std::strtol(argv[i + 1], nullptr, 0));
        else if (a == "--password") server.password = argv[i + 1];
        else if (a == "--twelve-c") server.twelve_c = std::string(argv[i + 1]) != "0";
        else if (a == "--limit") limit = std::strtol(argv[i + 1], nullptr, 10);
    }

    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one, and getsockname reads it back into the
    // same structure for the line printed below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof addr;
    if (lfd < 0 || ::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(lfd, 1) != 0 ||
        ::getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) {
        say("end: cannot listen");
        return 1;
    }
    // Printed only after listen has succeeded, so a client started on seeing this line can connect
    // straight away.
    say("port " + std::to_string(ntohs(addr.sin_port)));

    pollfd pf{lfd, POLLIN, 0};
    // The driver may be slow to start on a busy machine: the script that
    // started this listener ends it when the driver is done.
    if (poll(&pf, 1, -1) <= 0) {
        say("end: nobody connected");
        return 1;
    }
    conn_fd = ::accept(lfd, nullptr, nullptr);
    // The limit starts with the connection, so the wait for a slow client does not use it up.
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);

    bool large = false;
    bool accepted = false;
    std::string why;
    Bytes p;
    while (read_packet(large, p, why)) {
        std::uint8_t type = p[4];
        if (type == 1) {  // CONNECT
            std::size_t data_len = std::size_t(p[24]) << 8 | p[25];
            std::size_t data_off = std::size_t(p[26]) << 8 | p[27];
            // Connect data that fits is at the given offset in this packet: 230 bytes at 74 end at
            // 304. With 231 bytes the client sends a packet of 74 bytes, the sum is beyond its
            // end, and the answer has to wait for the DATA packet that follows.
            bool inline_data = data_off + data_len <= p.size() && data_len > 0;
            say("CONNECT (connect data " + std::to_string(data_len) + " bytes" + (inline_data ? ")" : ", in a DATA packet)"));
            if (inline_data) {
                auto acc = fake::accept(318, 8192);
                // Offset 14 of the ACCEPT payload, after the 8 header bytes, takes the value of
                // --nsi.
                acc[8 + 14] = static_cast<std::uint8_t>(nsi);
                send(acc);
                // Changed only after the ACCEPT went out, because the longer length field applies
                // from the client's next packet on.
                large = accepted = true;
            }
            continue;
        }
        if (type != 6) {
            say("packet type " + std::to_string(type) + ": " + hex_head(p, 8, 16));
            continue;
        }
        // DATA: two flag bytes, then the message.
        if (!accepted) {
            say("connect data");
            auto acc = fake::accept(318, 8192);
            acc[8 + 14] = static_cast<std::uint8_t>(nsi);
            send(acc);
            large = accepted = true;
            continue;
        }
        // The message starts at offset 10, so the four marker bytes need a packet of at least 14.
        if (p.size() >= 14 && p[10] == 0xDE && p[11] == 0xAD && p[12] == 0xBE && p[13] == 0xEF) {
            say("advanced networking option packet (DE AD BE EF), " + std::to_string(p.size()) + " bytes");
            send(fake_ano::reply(p));
            continue;
        }
        // A packet too short for these bytes counts as message 0 and ends up in the last branch,
        // where it is printed.
        std::uint8_t msg = p.size() > 10 ? p[10] : 0;
        std::uint8_t fn = p.size() > 11 ? p[11] : 0;
        if (msg == 1) {
            say("protocol negotiation");
            send(fake::protocol_reply());
        } else if (msg == 2) {
            say("data types negotiation");
            send(fake::data_types_reply());
        } else if (msg == 3 && fn == 0x76) {
            // Has to run before the line is printed, since it fills in server.user. Phase two does
            // the same for password_ok.
            auto reply = server.phase_one(p);
            say("authentication phase one (user " + server.user + ")");
            send(reply);
        } else if (msg == 3 && fn == 0x73) {
            auto reply = server.phase_two(p);
            say(std::string("authentication phase two (password ") + (server.password_ok ? "right" : "wrong") + ")");
            send(reply);
        } else if (msg == 3 && fn == 9) {
            say("log off");
            send(fake::data(fake::ttc::error(0)));
            // The loop normally ends with a reason from read_packet. Here no read failed, so the
            // reason is set by hand.
            why = "logged off";
            break;
        } else {
            // Nothing is sent back, so a client waiting for an answer stays there until it closes
            // or the limit ends the run.
            say("message " + std::to_string(msg) + " function " + std::to_string(fn) + ": " + hex_head(p, 10, 24));
        }
    }
    say("end: " + why);
    ::close(conn_fd);
    ::close(lfd);
    // Zero says only that a client connected. How far it came has to be read from the printed
    // lines.
    return 0;
}
