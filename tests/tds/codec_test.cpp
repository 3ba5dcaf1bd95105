// Packets, PRELOGIN, LOGIN7, configuration and errors: golden bytes and the
// decoders' refusals.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <asio/error.hpp>

#include "tds/client/auth.h"
#include "tds/client/config.h"
#include "tds/client/connection.h"
#include "tds/codec/batch_request.h"
#include "tds/codec/header.h"
#include "tds/codec/login.h"
#include "tds/codec/packet.h"
#include "tds/codec/pre_login.h"
#include "tds/context.h"
#include "tds/error.h"
#include "feed.h"

using namespace tds;
using namespace tds::codec;
using tds_test::Bytes;
using tds_test::hex;

namespace {

ReadBuffer buffer_of(const Bytes& b) {
    ReadBuffer r;
    r.reserve(b.size());
    std::memcpy(r.space().data(), b.data(), b.size());
    r.commit(b.size());
    return r;
}

std::uint16_t le16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16; }

Bytes to_bytes(const WipedBytes& w) { return Bytes(w.data(), w.data() + w.size()); }

}  // namespace

TEST(WireError, DisplayAndDebugTexts) {
    TokenError te{208, 1, 16, "Invalid object name 'x'.", "srv", "p", 3};
    struct Case {
        Error e;
        std::string display;
        std::string debug;
    } cases[] = {
        {Error::io(IoKind::UnexpectedEof, "failed to fill whole buffer"),
         "An error occurred during the attempt of performing I/O: failed to fill whole buffer",
         "Io { kind: UnexpectedEof, message: \"failed to fill whole buffer\" }"},
        {err::Routing{"h", 1433}, "Server requested a connection to an alternative address: `h:1433`",
         "Routing { host: \"h\", port: 1433 }"},
        {err::Utf8{}, "UTF-8 error", "Utf8"},
        {err::Utf16{}, "UTF-16 error", "Utf16"},
        {Error::protocol("x"), "Protocol error: x", "Protocol(\"x\")"},
        {err::ParseInt{ParseIntKind::Empty}, "Error parsing an integer: cannot parse integer from empty string",
         "ParseInt(ParseIntError { kind: Empty })"},
        {err::Server{te},
         "Token error: 'Invalid object name 'x'.' on server srv executing p on line 3 (code: 208, state: 1, class: 16)",
         "Server(TokenError { code: 208, state: 1, class: 16, message: \"Invalid object name 'x'.\", server: \"srv\", "
         "procedure: \"p\", line: 3 })"},
        {err::Gssapi{"g"}, "GSSAPI Error: g", "Gssapi(\"g\")"},
        {err::BulkInput{"b"}, "BULK UPLOAD input failure: b", "BulkInput(\"b\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.to_string(), c.display);
        EXPECT_EQ(c.e.debug(), c.debug);
    }
    auto io = Error::from_io(std::make_error_code(std::errc::broken_pipe));
    ASSERT_TRUE(io.get<err::Io>());
    EXPECT_EQ(io.get<err::Io>()->kind, IoKind::BrokenPipe);
}

// A socket reports in Asio's own category, the standard library in the
// system's or the generic one: the same errno is the same kind in each.
TEST(WireError, IoKindsInEveryCategory) {
    struct Case {
        std::error_code ec;
        IoKind kind;
    } cases[] = {
        {asio::error::connection_reset, IoKind::ConnectionReset},
        {std::error_code(ECONNRESET, std::system_category()), IoKind::ConnectionReset},
        {std::make_error_code(std::errc::connection_reset), IoKind::ConnectionReset},
        {asio::error::broken_pipe, IoKind::BrokenPipe},
        {std::error_code(EPIPE, std::system_category()), IoKind::BrokenPipe},
        {asio::error::connection_aborted, IoKind::ConnectionAborted},
        {asio::error::connection_refused, IoKind::ConnectionRefused},
        {asio::error::not_connected, IoKind::NotConnected},
        {asio::error::timed_out, IoKind::TimedOut},
        {asio::error::address_in_use, IoKind::AddrInUse},
        {asio::error::access_denied, IoKind::PermissionDenied},
        {asio::error::interrupted, IoKind::Interrupted},
        {asio::error::invalid_argument, IoKind::InvalidInput},
        {asio::error::eof, IoKind::UnexpectedEof},
        {asio::error::host_not_found, IoKind::NotFound},
        {asio::error::operation_aborted, IoKind::Other},
        {std::error_code(EIO, std::system_category()), IoKind::Other},
    };
    for (const auto& c : cases) {
        auto e = Error::from_io(c.ec);
        ASSERT_TRUE(e.get<err::Io>()) << c.ec.message();
        EXPECT_STREQ(to_string(e.get<err::Io>()->kind), to_string(c.kind))
            << c.ec.category().name() << " " << c.ec.message();
        EXPECT_EQ(e.to_string(), "An error occurred during the attempt of performing I/O: " + c.ec.message());
    }
}

TEST(PacketCodec, HeaderExampleAndIncompleteBuffers) {
    Bytes b = hex("12 01 00 2F 00 00 01 00");
    for (int i = 0; i < 39; ++i) b.push_back(static_cast<std::uint8_t>(i));
    // Seven bytes: nothing; the whole packet: one packet.
    ReadBuffer seven = buffer_of(Bytes(b.begin(), b.begin() + 7));
    EXPECT_FALSE(seven.has_packet());
    EXPECT_FALSE(buffer_of(Bytes(b.begin(), b.end() - 1)).has_packet());
    EXPECT_TRUE(buffer_of(b).has_packet());
    EXPECT_TRUE(buffer_of(hex("04 01 00 07 00 00 00 00")).has_packet());  // a bad length needs no more bytes
    auto none = PacketCodec::decode(seven);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    ReadBuffer all = buffer_of(b);
    auto p = PacketCodec::decode(all);
    ASSERT_TRUE(p && *p);
    EXPECT_EQ((*p)->header, (PacketHeader{PacketType::PreLogin, PacketStatus::EndOfMessage, 47, 0, 1, 0}));
    EXPECT_EQ(Bytes((*p)->payload.begin(), (*p)->payload.end()), Bytes(b.begin() + 8, b.end()));
    EXPECT_EQ(all.size(), 0u);

    // Header-only packet after the eighth byte arrives.
    Bytes empty = hex("04 01 00 08 00 00 00 00");
    ReadBuffer r = buffer_of(Bytes(empty.begin(), empty.begin() + 7));
    EXPECT_FALSE(*PacketCodec::decode(r));
    r.reserve(1);
    r.space()[0] = empty[7];
    r.commit(1);
    auto e = PacketCodec::decode(r);
    ASSERT_TRUE(e && *e);
    EXPECT_TRUE((*e)->payload.empty());

    // Cut off at the end of the stream.
    ReadBuffer cut = buffer_of(Bytes(b.begin(), b.begin() + 20));
    auto eof = PacketCodec::decode_eof(cut);
    ASSERT_FALSE(eof);
    EXPECT_EQ(eof.error(), Error::io(IoKind::Other, "bytes remaining on stream"));
    ReadBuffer clean;
    auto end = PacketCodec::decode_eof(clean);
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end);
}

TEST(PacketCodec, BadLengthsTypesAndStatuses) {
    for (int len = 0; len < 8; ++len) {
        ReadBuffer r = buffer_of(Bytes{4, 1, 0, static_cast<std::uint8_t>(len), 0, 0, 0, 0});
        auto p = PacketCodec::decode(r);
        ASSERT_FALSE(p) << len;
        EXPECT_EQ(p.error(), Error::protocol("Invalid packet length"));
    }
    for (int t : {0, 5, 9, 10, 11, 12, 13, 15, 19, 255}) {
        ReadBuffer r = buffer_of(Bytes{static_cast<std::uint8_t>(t), 1, 0, 8, 0, 0, 0, 0});
        auto p = PacketCodec::decode(r);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error(), Error::protocol("header: invalid packet type: " + std::to_string(t)));
    }
    ReadBuffer r = buffer_of(Bytes{4, 2, 0, 8, 0, 0, 0, 0});
    auto p = PacketCodec::decode(r);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), Error::protocol("header: invalid packet status"));
}

TEST(PacketCodec, BatchAndAttentionBytes) {
    Bytes out;
    BatchRequest batch{"abc", {}};
    ASSERT_TRUE(std::move(batch).encode(out));
    EXPECT_EQ(out, hex("16000000 12000000 0200 0000000000000000 01000000 610062006300"));
    EXPECT_EQ(out.size(), 28u);

    Bytes att;
    Packet{PacketHeader::attention(7), {}}.encode(att);
    EXPECT_EQ(att, hex("06 01 00 08 00 00 07 00"));

    // Both header encodings agree, and the packet length replaces the header's.
    auto h = PacketHeader::make(300, 9);
    Bytes a;
    h.encode(a);
    std::uint8_t slice[8];
    h.encode(std::span<std::uint8_t, 8>(slice));
    EXPECT_EQ(a, Bytes(slice, slice + 8));
    EXPECT_EQ(a, hex("10 08 01 2C 00 00 09 00"));
}

TEST(Prelogin, RequestBytes) {
    auto base = [] {
        auto m = PreloginMessage::make();
        m.encryption = EncryptionLevel::Off;
        return m;
    };
    Bytes out;
    ASSERT_TRUE(base().encode(out));
    EXPECT_EQ(out, hex("00 001A 0006 01 0020 0001 02 0021 0001 03 0022 0004 04 0026 0001 FF"
                       "00000D000000 00 00 00000000 00"));
    EXPECT_EQ(out.size(), 39u);

    auto named = base();
    named.instance = "ABCDEFGHIJ";
    Bytes n;
    ASSERT_TRUE(std::move(named).encode(n));
    EXPECT_EQ(Bytes(n.begin() + 10, n.begin() + 26), hex("02 0021 000B 03 002C 0004 04 0030 0001 FF"));
    EXPECT_EQ(std::string(n.begin() + 33, n.begin() + 43), "ABCDEFGHIJ");
    EXPECT_EQ(n[43], 0);

    auto strict = base();
    strict.encryption = EncryptionLevel::Strict;
    Bytes s;
    ASSERT_TRUE(std::move(strict).encode(s));
    EXPECT_EQ(s[0x20], 3);

    auto fed = base();
    fed.fed_auth_required = true;
    Bytes f;
    ASSERT_TRUE(std::move(fed).encode(f));
    EXPECT_EQ(f[1] << 8 | f[2], 31);
    EXPECT_EQ(Bytes(f.begin() + 25, f.begin() + 31), hex("06 002C 0001 FF"));
    EXPECT_EQ(f.back(), 1);
    EXPECT_EQ(f.size(), 45u);
    EXPECT_EQ(get_driver_version(), 0xD00u);
}

TEST(Prelogin, ReplyDecoding) {
    auto only_end = PreloginMessage::decode(hex("FF"));
    ASSERT_TRUE(only_end);
    EXPECT_EQ(only_end->version, 0xD00u);
    EXPECT_EQ(only_end->encryption, EncryptionLevel::NotSupported);

    auto tid0 = PreloginMessage::decode(hex("03 0006 0000 FF"));
    ASSERT_TRUE(tid0);
    EXPECT_EQ(tid0->thread_id, 0u);

    auto inst = PreloginMessage::decode(hex("02 0006 0002 FF 01 00"));
    ASSERT_TRUE(inst);
    ASSERT_TRUE(inst->instance);
    EXPECT_EQ(*inst->instance, std::string("\x01"));
    EXPECT_TRUE(validate_instance(*inst, std::nullopt));
    auto refused = validate_instance(*inst, std::string("SQL\"EXPRESS"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Error::protocol("server rejected the requested instance \"SQL\\\"EXPRESS\" (INSTOPT "
                                               "validity byte was non-zero, got \"\\u{1}\")"));
    auto noinst = PreloginMessage::decode(hex("02 0006 0001 FF 00"));
    ASSERT_TRUE(noinst);
    EXPECT_FALSE(noinst->instance);
    EXPECT_TRUE(validate_instance(*noinst, std::string("X")));

    auto full = PreloginMessage::decode(hex("00 0010 0006 01 0016 0001 04 0017 0001 FF 0F001234 0005 01 01"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->version, 0x0F001234u);
    EXPECT_EQ(full->subbuild, 5);
    EXPECT_EQ(full->encryption, EncryptionLevel::On);
    EXPECT_TRUE(full->mars);

    const auto eof = unexpected_eof();
    struct Bad {
        const char* bytes;
        Error error;
    } bad[] = {
        {"", eof},
        {"01 0006 0001", eof},                 // no terminator
        {"01 0009 0001 FF", eof},              // offset past the end
        {"01 0006 0001 FF", eof},              // offset at the end
        {"00 0006 0006 FF 00 00", eof},        // version cut short
        {"08 0006 0000 FF", Error::protocol("unsupported prelogin token: 8")},
        {"01 0006 0001 FF 05", Error::protocol("invalid encryption value: 5")},
        {"03 0006 0002 FF 00 00", Error::protocol("prelogin: invalid threadid length: 2")},
    };
    for (const auto& c : bad) {
        auto r = PreloginMessage::decode(hex(c.bytes));
        ASSERT_FALSE(r) << c.bytes;
        EXPECT_EQ(r.error(), c.error) << c.bytes;
    }
}

TEST(Prelogin, TraceIdRoundTrip) {
    auto m = PreloginMessage::make();
    TraceId t;
    for (int i = 0; i < 16; ++i) t.guid[i] = static_cast<std::uint8_t>(i + 1);
    t.sequence = 0x01020304;
    m.trace_id = t;
    Bytes out;
    ASSERT_TRUE(std::move(m).encode(out));
    // GUID data starts after 6 entries + terminator + 6+1+1+4+1 bytes.
    std::size_t at = 31 + 13;
    EXPECT_EQ(Bytes(out.begin() + at, out.begin() + at + 20),
              hex("04030201 0605 0807 090A0B0C0D0E0F10 04030201"));
    auto back = PreloginMessage::decode(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->trace_id, t);
}

namespace {

LoginMessage small_login() {
    auto m = LoginMessage::make();
    m.host_name = "host";
    m.user_name = "sa";
    return m;
}

}  // namespace

TEST(Login7, LayoutOfTheDefaultMessage) {
    auto b = small_login().encode_to_boxed_slice();
    ASSERT_TRUE(b);
    Bytes x = to_bytes(*b);
    ASSERT_EQ(x.size(), 122u);
    EXPECT_EQ(le32(x, 0), 122u);
    EXPECT_EQ(Bytes(x.begin() + 4, x.begin() + 36), hex("04000074 00100000 00000000 00000000 00000000 60030008"
                                                        "00000000 00000000"));
    struct Slot {
        std::size_t pos, offset, len;
    } slots[] = {{36, 94, 4},  {40, 102, 2}, {44, 106, 0}, {48, 106, 8}, {52, 122, 0}, {56, 122, 0},
                 {60, 122, 0}, {64, 122, 0}, {68, 122, 0}, {78, 122, 0}, {82, 122, 0}, {86, 122, 0}};
    for (const auto& s : slots) {
        EXPECT_EQ(le16(x, s.pos), s.offset) << s.pos;
        EXPECT_EQ(le16(x, s.pos + 2), s.len) << s.pos;
    }
    EXPECT_EQ(Bytes(x.begin() + 72, x.begin() + 78), hex("00000000 2A00"));
    EXPECT_EQ(le32(x, 90), 0u);
    EXPECT_EQ(Bytes(x.begin() + 94, x.begin() + 102), hex("68006F0073007400"));
    EXPECT_EQ(std::string(x.begin() + 106, x.begin() + 122), std::string("k\0e\0s\0t\0r\0a\0n\0e\0", 16));
}

TEST(Login7, FlagsSspiTokenAndPassword) {
    auto ro = small_login();
    ro.readonly(true);
    EXPECT_EQ(ro.type_flags, 0x20);
    ro.readonly(false);
    EXPECT_EQ(ro.type_flags, 0x00);

    auto sspi = small_login();
    sspi.database = "db";
    sspi.integrated_security(Bytes{1, 2, 3});
    auto s = std::move(sspi).encode_to_boxed_slice();
    ASSERT_TRUE(s);
    Bytes sx = to_bytes(*s);
    EXPECT_EQ(sx[25], 0x83);
    EXPECT_EQ(le16(sx, 68), 122u);          // database
    EXPECT_EQ(le16(sx, 78), 126u);          // SSPI right after it
    EXPECT_EQ(le16(sx, 80), 3u);            // in bytes
    EXPECT_EQ(Bytes(sx.begin() + 126, sx.end()), (Bytes{1, 2, 3}));

    for (bool with_nonce : {false, true}) {
        auto t = small_login();
        std::optional<std::array<std::uint8_t, 32>> nonce;
        if (with_nonce) {
            nonce.emplace();
            nonce->fill(0xEE);
        }
        t.aad_token("tok", true, nonce);
        auto e = std::move(t).encode_to_boxed_slice();
        ASSERT_TRUE(e);
        Bytes tx = to_bytes(*e);
        EXPECT_EQ(tx[27], 0x18);
        std::size_t ext = le16(tx, 56);
        EXPECT_EQ(le16(tx, 58), 4u);
        EXPECT_EQ(le32(tx, ext), ext + 4);
        EXPECT_EQ(tx[ext + 4], 0x02);
        EXPECT_EQ(le32(tx, ext + 5), 6u + 5 + (with_nonce ? 32 : 0));
        EXPECT_EQ(tx[ext + 9], 0x03);
        EXPECT_EQ(le32(tx, ext + 10), 6u);
        EXPECT_EQ(Bytes(tx.begin() + ext + 14, tx.begin() + ext + 20), hex("74006F006B00"));
        if (with_nonce) {
            EXPECT_EQ(tx[ext + 20], 0xEE);
        }
        EXPECT_EQ(tx.back(), 0xFF);
        EXPECT_EQ(tx.size(), 122 + 15 + 6 + (with_nonce ? 32u : 0u));
    }

    auto pw = small_login();
    pw.password("secret");
    auto p = std::move(pw).encode_to_boxed_slice();
    ASSERT_TRUE(p);
    Bytes px = to_bytes(*p);
    std::size_t at = le16(px, 44), n = le16(px, 46);
    ASSERT_EQ(n, 6u);
    Bytes plain = hex("73006500630072006500740000");
    plain.pop_back();
    EXPECT_EQ(std::search(px.begin(), px.end(), plain.begin(), plain.end()), px.end());
    for (std::size_t i = 0; i < 12; ++i) {
        std::uint8_t b = plain[i];
        EXPECT_EQ(px[at + i], static_cast<std::uint8_t>(((b << 4) | (b >> 4)) ^ 0xA5));
    }
    EXPECT_EQ(px[at + 1], 0xA5);  // the zero high byte of 's'
}

TEST(Login7, FrameSensitiveLogin) {
    Bytes login(2 * 100 + 1);
    for (std::size_t i = 0; i < login.size(); ++i) login[i] = static_cast<std::uint8_t>(i);
    auto packets = client::frame_sensitive_login(PacketHeader::login(5), login, 100);
    ASSERT_TRUE(packets);
    ASSERT_EQ(packets->size(), 3u);
    std::size_t sizes[] = {100, 100, 1};
    std::uint8_t statuses[] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        const auto& p = (*packets)[i];
        ASSERT_EQ(p.size(), sizes[i] + 8);
        EXPECT_EQ(p.data()[0], 16);
        EXPECT_EQ(p.data()[1], statuses[i]);
        EXPECT_EQ(p.data()[2] << 8 | p.data()[3], static_cast<int>(sizes[i] + 8));
        EXPECT_EQ(p.data()[6], 5);
        EXPECT_EQ(p.data()[8], login[i * 100]);
    }
    auto none = client::frame_sensitive_login(PacketHeader::login(0), {}, 100);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(WireConfig, HostPortAndTrust) {
    struct Case {
        std::optional<std::string> host;
        std::optional<std::uint16_t> port;
        std::optional<std::string> instance;
        std::string addr;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "localhost:1433"},
        {".", std::nullopt, std::nullopt, "localhost:1433"},
        {"..", std::nullopt, std::nullopt, "..:1433"},
        {" .", std::nullopt, std::nullopt, " .:1433"},
        {"db", std::nullopt, "SQLEXPRESS", "db:1434"},
        {"db", 5000, "SQLEXPRESS", "db:5000"},
        {"::1", 1433, std::nullopt, "::1:1433"},
    };
    for (const auto& c : cases) {
        client::Config cfg;
        if (c.host) cfg.host(*c.host);
        if (c.port) cfg.port(*c.port);
        cfg.instance_name = c.instance;
        EXPECT_EQ(cfg.get_addr(), c.addr);
    }
    client::Config cfg;
    EXPECT_EQ(cfg.encryption_, EncryptionLevel::Required);
    EXPECT_EQ(cfg.handshake_timeout, std::chrono::seconds(15));
    EXPECT_EQ(cfg.command_timeout, std::chrono::seconds(30));
    EXPECT_TRUE(std::holds_alternative<client::NoCredentials>(cfg.auth.v));
    cfg.trust_cert_ca("a.pem").trust_cert_ca("b.pem");
    EXPECT_EQ(cfg.trust.ca.size(), 2u);
    EXPECT_DEATH(cfg.trust_cert(), "are mutual exclusive! Only use one.");
    client::Config any;
    any.trust_cert().trust_cert();
    EXPECT_DEATH(any.trust_cert_ca("c.pem"),
                 "'trust_cert' and 'trust_cert_ca' are mutual exclusive! Only use one.");
}

TEST(WireContext, FreshValuesAndPacketIds) {
    Context c;
    EXPECT_EQ(c.version, 0x74000004u);
    EXPECT_EQ(c.packet_size, 4096u);
    EXPECT_EQ(c.packet_id, 0);
    EXPECT_EQ(c.transaction_desc, (std::array<std::uint8_t, 8>{}));
    EXPECT_FALSE(c.last_meta);
    EXPECT_TRUE(c.alt_metas.empty());
    EXPECT_FALSE(c.spn);
    EXPECT_FALSE(c.command_timeout);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(c.next_packet_id(), i);
    EXPECT_EQ(c.next_packet_id(), 0);
}
