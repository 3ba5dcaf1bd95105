// TLS pieces of the SQL Server client without a server: the PRELOGIN
// wrapper on a loopback socket, certificate files, the server name.
#include <gtest/gtest.h>

#include <fstream>

#include "rt/asio.h"

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "tds/client/certs.h"
#include "tds/client/tls.h"
#include "tls_pki.h"
#include "wire.h"

using namespace tds;
using namespace tds::client;
using asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A wrapper on one end of a loopback connection, the raw socket on the other.
struct Pair {
    // Declared before the sockets, because members are destroyed in reverse order and the sockets
    // need their io_context until they are gone.
    asio::io_context io;
    tcp::socket server{io};
    // Optional because the wrapper takes over a connected socket, which exists only once the
    // constructor body has run.
    std::optional<TlsPreloginWrapper> w;

    explicit Pair(bool wrapping) {
        // Port 0 lets the system pick a free port, which the client then asks the acceptor for.
        tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        tcp::socket c(io);
        // A blocking connect before the accept works in one thread, because the listening socket
        // queues the connection.
        c.connect(a.local_endpoint());
        a.accept(server);
        w.emplace(std::move(c), wrapping);
    }
    template <class T>
    T run(asio::awaitable<T> task) {
        return tds_test::run_on(io, std::move(task));
    }
    // Writes the bytes as they are, so a test has to spell out packet headers itself.
    void send(const Bytes& b) { asio::write(server, asio::buffer(b)); }
};

asio::awaitable<std::expected<void, Error>> write_and_flush(TlsPreloginWrapper& w, Bytes b) {
    // The bytes are a by-value parameter, so they stay alive in the frame while the write is
    // suspended.
    auto r = co_await w.write_all(b);
    if (!r) co_return r;
    co_return co_await w.flush();
}

asio::awaitable<std::expected<Bytes, Error>> read_n(TlsPreloginWrapper& w, std::size_t n, std::size_t chunk) {
    Bytes out;
    while (out.size() < n) {
        // Never asks for more than is still missing, so bytes after the first n stay unread. With
        // n = 6 and chunk = 2 it takes at least three reads.
        Bytes buf(std::min(chunk, n - out.size()));
        auto r = co_await w.read_some(buf);
        if (!r) co_return std::unexpected(r.error());
        // Zero bytes means the peer has closed; the caller then gets fewer than n bytes and no
        // error.
        if (*r == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*r));
    }
    co_return out;
}

std::string io_text(const Error& e) {
    auto* io = e.get<err::Io>();
    // The kind of the I/O error is left out, so a test that cares about it has to look at the
    // error itself.
    return io ? io->message : "not an I/O error: " + e.to_string();
}

}  // namespace

TEST(PreloginWrapper, AFlightGoesOutAsOnePreloginPacket) {
    Pair p(true);
    Bytes flight(300);
    // The cast wraps after 255, so byte 256 is 0 again.
    for (std::size_t i = 0; i < flight.size(); ++i) flight[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(p.run(write_and_flush(*p.w, flight)));
    Bytes got(308);
    asio::read(p.server, asio::buffer(got));
    Bytes header(got.begin(), got.begin() + 8);
    // The length counts the 8 header bytes and is big-endian: 300 + 8 = 308 = 0x0134.
    EXPECT_EQ(header, (Bytes{0x12, 0x01, 0x01, 0x34, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(got.begin() + 8, got.end()), flight);
    // An empty flush sends nothing; the next flight gets a fresh header.
    ASSERT_TRUE(p.run(write_and_flush(*p.w, {})));
    ASSERT_TRUE(p.run(write_and_flush(*p.w, {9, 9})));
    Bytes next(10);
    asio::read(p.server, asio::buffer(next));
    // These are the first bytes after the flight. Had the empty flush sent a packet, its header
    // would stand here instead. The length is 8 + 2 = 0x0A.
    EXPECT_EQ(next, (Bytes{0x12, 0x01, 0x00, 0x0A, 0, 0, 0, 0, 9, 9}));
}

TEST(PreloginWrapper, ReadsAcrossPiecesAndStartsEachPacketAfresh) {
    Pair p(true);
    // 3 header bytes, then 5, then the payload in two reads, then a second packet.
    p.send({0x12, 0x01, 0x00});
    p.send({0x0C, 0x00, 0x00, 0x01, 0x00});
    p.send({1, 2});
    p.send({3, 4});
    p.send({0x12, 0x01, 0x00, 0x0A, 0, 0, 0, 0, 5, 6});
    // The first packet's length of 0x0C leaves 4 payload bytes, the second's 0x0A leaves 2.
    // Reading two bytes at a time splits the first payload, and the last two bytes come out right
    // only if the second header is taken off as well.
    auto r = p.run(read_n(*p.w, 6, 2));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(PreloginWrapper, RefusesOtherPacketsDuringTheHandshake) {
    // The first header has a valid length but type 0x04 in place of 0x12. The second has the right
    // type but a length of 5, less than the 8 bytes of the header itself.
    struct Case {
        Bytes header;
        std::string text;
    } cases[] = {
        {{0x04, 0x01, 0x00, 0x0A, 0, 0, 0, 0}, "expected a pre-login packet during the TLS handshake"},
        {{0x12, 0x01, 0x00, 0x05, 0, 0, 0, 0}, "pre-login packet length shorter than its header"},
    };
    for (auto& c : cases) {
        Pair p(true);
        p.send(c.header);
        // The headers come without payload, so the error has to arise from the header alone.
        auto r = p.run(read_n(*p.w, 2, 16));
        ASSERT_FALSE(r);
        EXPECT_EQ(io_text(r.error()), c.text);
    }
}

TEST(PreloginWrapper, PassThroughIsTheSocket) {
    Pair p(false);
    // Without wrapping the three bytes arrive bare, with no header in front.
    ASSERT_TRUE(p.run(write_and_flush(*p.w, {1, 2, 3})));
    Bytes got(3);
    asio::read(p.server, asio::buffer(got));
    EXPECT_EQ(got, (Bytes{1, 2, 3}));
    // With wrapping on, a packet that starts with 0x04 would be refused; here it is plain data.
    p.send({0x04, 0x01});
    auto r = p.run(read_n(*p.w, 2, 16));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Bytes{0x04, 0x01}));
}

TEST(Certs, FilesByExtension) {
    auto& k = tds_test::pki();
    tds_test::TempDirLite dir;
    // The upper-case name checks that the extension is compared without regard to case.
    std::filesystem::copy_file(k.at("ca.pem"), dir.at("CA.PEM"));
    // The same content as CA.PEM, so its refusal below can only come from the extension.
    std::filesystem::copy_file(k.at("ca.pem"), dir.at("ca.cer"));
    std::filesystem::copy_file(k.at("ca.der"), dir.at("ca.der"));
    // Opening the file and closing it at once leaves it empty.
    std::ofstream(dir.at("empty.der"), std::ios::binary);
    {
        // The block closes the stream, so the whole file is on disk before trust_anchors reads it.
        std::ofstream bom(dir.at("bom.crt"), std::ios::binary);
        bom << "\xEF\xBB\xBF" << std::ifstream(k.at("ca.pem")).rdbuf();
    }

    for (const char* name : {"CA.PEM", "ca.der", "bom.crt"}) {
        auto c = certs::trust_anchors({dir.at(name)});
        ASSERT_TRUE(c) << name << ": " << c.error().to_string();
        EXPECT_EQ(c->size(), 1u) << name;
    }
    // An unsupported extension is InvalidInput; a file that cannot be read or holds no certificate
    // is InvalidData.
    struct Bad {
        std::string path;
        IoKind kind;
        std::string text;
    } bad[] = {
        {dir.at("ca.cer"), IoKind::InvalidInput,
         "Certificate " + dir.at("ca.cer") + " has an unsupported file-extension! Supported types are pem, crt and der."},
        {dir.at("empty.der"), IoKind::InvalidData,
         "the CA source `" + dir.at("empty.der") + "` contained no usable certificates"},
        {dir.at("missing.pem"), IoKind::InvalidData, "Could not read certificate " + dir.at("missing.pem") + ": No such file or directory"},
    };
    for (auto& b : bad) {
        auto c = certs::trust_anchors({b.path});
        ASSERT_FALSE(c) << b.path;
        auto* io = c.error().get<err::Io>();
        ASSERT_TRUE(io) << c.error().to_string();
        EXPECT_EQ(io->kind, b.kind) << b.path;
        EXPECT_EQ(io->message, b.text);
    }
}

TEST(Certs, InMemoryBundles) {
    auto& k = tds_test::pki();
    auto file = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    Bytes pem = file(k.at("ca.pem"));
    Bytes with_bom{0xEF, 0xBB, 0xBF};
    with_bom.insert(with_bom.end(), pem.begin(), pem.end());
    // The same certificate twice counts as two anchors: duplicates are not merged.
    Bytes two = pem;
    two.insert(two.end(), pem.begin(), pem.end());
    for (auto& [bytes, n] : std::vector<std::pair<Bytes, std::size_t>>{
             {pem, 1}, {with_bom, 1}, {two, 2}, {file(k.at("ca.der")), 1}}) {
        // No path is given, so there is no extension to go by, and PEM and DER have to be told
        // apart by the bytes.
        auto c = certs::trust_anchors({{}, bytes});
        ASSERT_TRUE(c) << c.error().to_string();
        EXPECT_EQ(c->size(), n);
    }
    // An empty bundle is an error too, and since it has no path the message names it by its size.
    auto none = certs::trust_anchors({{}, Bytes{}});
    ASSERT_FALSE(none);
    EXPECT_EQ(io_text(none.error()), "the CA source `in-memory CA bundle (0 bytes)` contained no usable certificates");
}

TEST(Certs, ClientKeyFiles) {
    auto& k = tds_test::pki();
    ClientCertificate good{k.at("srv.pem"), k.at("srv.key")};
    auto ok = certs::load_client_auth(good);
    ASSERT_TRUE(ok) << ok.error().to_string();
    // srv.pem holds the server certificate alone, without the CA that signed it.
    EXPECT_EQ(ok->chain.size(), 1u);

    // ca.pem.txt does not exist, and the error is about reading, not about the extension: the file
    // is read before its extension is judged. The srv.txt case below has a readable key, so there
    // the extension decides.
    auto bad_ext = certs::load_client_auth({k.at("srv.pem"), k.at("ca.pem") + ".txt"});
    ASSERT_FALSE(bad_ext);
    EXPECT_NE(io_text(bad_ext.error()).find("Could not read private key"), std::string::npos);
    tds_test::TempDirLite dir;
    std::filesystem::copy_file(k.at("srv.key"), dir.at("srv.txt"));
    auto txt = certs::load_client_auth({k.at("srv.pem"), dir.at("srv.txt")});
    ASSERT_FALSE(txt);
    EXPECT_EQ(io_text(txt.error()), "Private key " + dir.at("srv.txt") +
                                        " has an unsupported file-extension! Supported types are pem, key and der.");
    // The extension is supported and the file readable, so this gets as far as the PEM parser.
    std::ofstream(dir.at("junk.pem")) << "not a key\n";
    auto junk = certs::load_client_auth({k.at("srv.pem"), dir.at("junk.pem")});
    ASSERT_FALSE(junk);
    // Only the start is compared, because the parser's own detail follows it.
    EXPECT_TRUE(io_text(junk.error()).starts_with("Failed to parse PEM private key " + dir.at("junk.pem") + ": "));
}

TEST(ServerName, FromTheHostOrTheOverride) {
    // A missing host and "." both mean localhost, and an override beats the host. An invalid name
    // is an error, unless all certificates are trusted: then a placeholder stands in for it.
    struct Case {
        std::optional<std::string> host;
        std::optional<std::string> override_;
        bool trust_all;
        std::string want;  // empty: an error
    } cases[] = {
        {std::nullopt, std::nullopt, false, "localhost"},
        {".", std::nullopt, false, "localhost"},
        {"db1.corp.example", std::nullopt, false, "db1.corp.example"},
        {"10.1.2.3", std::nullopt, false, "10.1.2.3"},
        {"::1", std::nullopt, false, "::1"},
        {"db1", "sql.example.com", false, "sql.example.com"},
        {"bad name!", std::nullopt, false, ""},
        {"bad name!", std::nullopt, true, kPlaceholderServerName},
    };
    for (auto& c : cases) {
        Config cfg;
        // Set only when the case has a host, so that the first case runs on the default of Config.
        if (c.host) cfg.host(*c.host);
        cfg.tls_server_name = c.override_;
        if (c.trust_all) cfg.trust_cert();
        auto n = get_server_name(cfg);
        if (c.want.empty()) {
            // Reads the host without a check, so a case that expects an error has to give one.
            ASSERT_FALSE(n) << *c.host;
            EXPECT_TRUE(n.error().get<err::Tls>());
        } else {
            ASSERT_TRUE(n) << c.host.value_or("(none)");
            EXPECT_EQ(*n, c.want);
        }
    }
}
