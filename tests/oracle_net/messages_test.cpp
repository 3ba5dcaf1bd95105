// The session-opening messages against the protocol's bytes.
#include <gtest/gtest.h>

#include "oracle_net/messages.h"

using namespace oracle_net;
using B = std::vector<std::uint8_t>;

namespace {

// A configuration whose descriptor is exactly n bytes long.
Config with_descriptor(std::size_t n) {
    auto c = Config::make("h", 1521, "", "u", "p");
    // Measured with an empty service name. Each letter then adds one byte, so n - base letters
    // give exactly n. n must not be below base, or the unsigned subtraction wraps.
    std::size_t base = c.build_connect_string()->size();
    c.service = ServiceName{std::string(n - base, 's')};
    return c;
}

// Both readers take the high byte first. The shifts work on promoted integers, hence the cast back
// to 16 bits.
std::uint16_t u16_at(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Offsets here count from the end of the 8-byte header. The payload has to be at least 8 bytes
// long, since the version, options and the two 0xFF bytes are written without a check.
Packet accept(std::uint16_t version, std::size_t payload_len, std::uint8_t nsi = 0, std::uint16_t options = 0x0401) {
    B p(payload_len, 0);
    p[0] = static_cast<std::uint8_t>(version >> 8);
    p[1] = static_cast<std::uint8_t>(version);
    p[2] = static_cast<std::uint8_t>(options >> 8);
    p[3] = static_cast<std::uint8_t>(options);
    p[6] = 0xFF;
    p[7] = 0xFF;
    // The later fields are written only where they fit, so a test can ask for an ACCEPT that
    // breaks off early.
    if (payload_len > 14) p[14] = nsi;
    if (payload_len >= 28) p[26] = 0x20;  // sdu 8192
    // Offset 36 is the lowest byte of the flags, so a payload of 37 bytes is the shortest that
    // holds them.
    if (payload_len >= 37) p[36] = 0x41;
    B whole{0, 0, 0, 0, 2, 0, 0, 0};
    whole.insert(whole.end(), p.begin(), p.end());
    return Packet::from_bytes(Bytes(whole)).value();
}

}  // namespace

TEST(ConnectMessages, DescriptorInsideOrAfter) {
    // 74 bytes of fixed part and 230 of descriptor make one packet of 304 bytes. This is the
    // longest descriptor that still goes inside.
    auto at230 = ConnectMessage::from_config(with_descriptor(230))->build_with_continuation().value();
    EXPECT_EQ(at230.first.size(), 304u);
    EXPECT_EQ(u16_at(at230.first, 0), 304);
    EXPECT_EQ(at230.first[4], 1);
    EXPECT_FALSE(at230.second);
    EXPECT_EQ(u16_at(at230.first, 24), 230);
    EXPECT_EQ(u16_at(at230.first, 26), 74);

    // One byte more moves the descriptor out. CONNECT shrinks to its 74 fixed bytes but still
    // announces length 231 and offset 74, and the DATA packet has 8 + 2 + 231 = 241 bytes.
    auto at231 = ConnectMessage::from_config(with_descriptor(231))->build_with_continuation().value();
    EXPECT_EQ(at231.first.size(), 74u);
    EXPECT_EQ(u16_at(at231.first, 0), 74);
    EXPECT_EQ(u16_at(at231.first, 24), 231);
    EXPECT_EQ(u16_at(at231.first, 26), 74);
    ASSERT_TRUE(at231.second);
    EXPECT_EQ(at231.second->size(), 241u);
    EXPECT_EQ(u16_at(*at231.second, 0), 241);
    EXPECT_EQ((*at231.second)[4], 6);
    EXPECT_EQ(std::string(at231.second->begin() + 10, at231.second->end()), *with_descriptor(231).build_connect_string());

    auto c = Config::make("h", 1521, "S", "u", "p");
    // 70000 does not fit 16 bits, so the old field at 14 is capped at 65535 and the 32-bit field
    // at 58 carries the full value.
    c.sdu = 70000;
    auto big = ConnectMessage::from_config(c)->build().value();
    EXPECT_EQ(u16_at(big, 8), 319);
    EXPECT_EQ(u16_at(big, 10), 300);
    EXPECT_EQ(u16_at(big, 12), 0x0401);
    EXPECT_EQ(u16_at(big, 14), 65535);
    EXPECT_EQ(u16_at(big, 16), 65535);
    EXPECT_EQ(u16_at(big, 18), 0x4F98);
    EXPECT_EQ(u16_at(big, 22), 1);
    EXPECT_EQ(big[32], 0x84);
    EXPECT_EQ(big[33], 0x84);
    EXPECT_EQ(u32_at(big, 58), 70000u);
    EXPECT_EQ(u32_at(big, 62), 65535u);
    EXPECT_EQ(u32_at(big, 70), 1u);

    // Refused descriptors never become a CONNECT packet.
    EXPECT_FALSE(ConnectMessage::from_config(Config::make("h)(x=", 1521, "S", "u", "p")));
}

TEST(ConnectMessages, Accept) {
    auto old = AcceptMessage::parse(accept(314, 40));
    EXPECT_EQ(old.error().to_string(), "server protocol version 314 not supported (minimum: 315)");
    // Version 317 has no flags field, so 28 bytes are enough and the flags read as zero.
    auto v317 = AcceptMessage::parse(accept(317, 28)).value();
    EXPECT_EQ(v317.version, 317);
    EXPECT_EQ(v317.flags, 0u);
    EXPECT_EQ(v317.sdu, 8192u);
    EXPECT_EQ(v317.tdu, 65535);
    EXPECT_TRUE(v317.oob);
    // From 318 on the flags are required. 36 bytes are one too few, and the same message with 37
    // is accepted below.
    EXPECT_FALSE(AcceptMessage::parse(accept(318, 36)));
    auto v318 = AcceptMessage::parse(accept(318, 37, 0, 0x0001)).value();
    EXPECT_EQ(v318.flags, 0x41u);
    // Out-of-band support follows the 0x0400 bit of the options: the default 0x0401 has it and
    // 0x0001 does not.
    EXPECT_FALSE(v318.oob);
    EXPECT_TRUE(AcceptMessage::parse(accept(318, 37, 0x10)).error().is<Error::NativeEncryptionRequired>());
    // Eight bytes are read before this point, so one of nine is left for a two-byte field. A short
    // packet gives an error and no read past its end.
    EXPECT_EQ(AcceptMessage::parse(accept(317, 9)).error().to_string(),
              "buffer underflow: need 2 bytes but only 1 available");
    auto refuse = Packet::from_bytes(Bytes(B{0, 8, 0, 0, 4, 0, 0, 0})).value();
    EXPECT_EQ(AcceptMessage::parse(refuse).error().to_string(), "unexpected packet type: expected Accept, got Refuse");
}

TEST(ConnectMessages, ProtocolNegotiation) {
    auto req = ProtocolMessage::build_request(false).value();
    B want{0, 0, 1, 6, 0};
    for (char c : std::string("lanthorn : 0.1.0")) want.push_back(static_cast<std::uint8_t>(c));
    want.push_back(0);
    EXPECT_EQ(B(req.begin() + 8, req.end()), want);
    EXPECT_EQ(u16_at(req, 0), req.size());

    // The character set 0x69 0x03 is stored low byte first and means 873, while the length of the
    // FDO part goes high byte first. The capability lists have a single length byte.
    auto reply = [](B compile, B runtime, B fdo = {}) {
        B p{0, 0, 1, 6, 0, 'O', 'r', 'a', 0, 0x69, 0x03, 0x01, 0x01, 0x00, 1, 2, 3, 4, 5};
        p.push_back(static_cast<std::uint8_t>(fdo.size() >> 8));
        p.push_back(static_cast<std::uint8_t>(fdo.size()));
        p.insert(p.end(), fdo.begin(), fdo.end());
        p.push_back(static_cast<std::uint8_t>(compile.size()));
        p.insert(p.end(), compile.begin(), compile.end());
        p.push_back(static_cast<std::uint8_t>(runtime.size()));
        p.insert(p.end(), runtime.begin(), runtime.end());
        return p;
    };
    struct Case {
        B compile;
        B runtime;
        std::uint8_t field_version;
        std::uint32_t max_string;
        bool boundaries;
    };
    // Byte 7 of the compile list is the server's field version, and the lower side wins: 12 brings
    // the result down to 12, 30 leaves it at 24. A list of only seven bytes has no byte 7 and
    // changes nothing.
    B lower(8, 0), higher(8, 0), runtime5(7, 0), runtime14(7, 0), runtime10(7, 0);
    lower[7] = 12;
    higher[7] = 30;
    runtime5[6] = 0x05;
    runtime14[6] = 0x14;
    runtime10[6] = 0x10;
    // Request boundaries need 0x40 in compile byte 40 together with 0x10 in runtime byte 6. The
    // 0x04 bit of that runtime byte alone raises the string limit to 32767, so 0x05 gives long
    // strings without boundaries and 0x14 gives both.
    B bounds(41, 0);
    bounds[7] = 24;
    bounds[40] = 0x40;
    std::vector<Case> cases = {
        {lower, runtime10, 12, 4000, false},
        {higher, runtime10, 24, 4000, false},
        {B(7, 5), runtime10, 24, 4000, false},
        {bounds, runtime5, 24, 32767, false},
        {bounds, runtime14, 24, 32767, true},
        {bounds, runtime10, 24, 4000, true},
    };
    for (const auto& c : cases) {
        auto caps = Capabilities::make();
        ProtocolMessage m;
        ASSERT_TRUE(m.parse_response(reply(c.compile, c.runtime), caps));
        EXPECT_EQ(m.banner, "Ora");
        EXPECT_EQ(caps.charset, 873);
        EXPECT_EQ(caps.ncharset, 2000);
        EXPECT_EQ(caps.field_version, c.field_version);
        // The stored list has to follow the agreed version, because the data types request sends
        // that list to the server.
        EXPECT_EQ(caps.compile_caps[7], c.field_version);
        EXPECT_EQ(caps.max_string_bytes, c.max_string);
        EXPECT_EQ(caps.request_boundaries, c.boundaries);
    }
    // The national character set from the FDO: k = 1 + 1, the u16 at k + 9.
    auto caps = Capabilities::make();
    ProtocolMessage m;
    // Bytes 5 and 6 are the two ones, so k is 2 and the value at offset 11 is 0x07D1, which is
    // 2001.
    ASSERT_TRUE(m.parse_response(reply({}, {}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0x07, 0xD1, 0}), caps));
    EXPECT_EQ(caps.ncharset, 2001);
    EXPECT_EQ(m.parse_response(B{0, 0}, caps).error().to_string(), "buffer underflow: need 1 bytes but only 0 available");
    // Message type 2 in place of 1 is refused. The next reply has the right type, but its banner
    // lacks the closing zero.
    EXPECT_FALSE(m.parse_response(B{0, 0, 2, 6, 0, 0}, caps));
    EXPECT_FALSE(m.parse_response(B{0, 0, 1, 6, 0, 'O', 'r'}, caps));
}

TEST(ConnectMessages, DataTypesRequest) {
    auto req = DataTypesMessage::build_request(Capabilities::make(), false).value();
    B body(req.begin() + 10, req.end());
    EXPECT_EQ(B(body.begin(), body.begin() + 6), (B{0x02, 0x69, 0x03, 0x69, 0x03, 0x03}));
    // The list length 53 puts the compile capabilities at 7 to 59. The runtime length 11 stands at
    // 60 and its bytes end at 71, so the type table starts at 72.
    EXPECT_EQ(body[6], 53);
    EXPECT_EQ(B(body.begin() + 7, body.begin() + 60), Capabilities::make().compile_caps);
    EXPECT_EQ(body[60], 11);
    // What is left without the 72 bytes in front and the two zero bytes that close the table.
    std::size_t table = body.size() - 72 - 2;
    EXPECT_EQ(table, 2552u);
    EXPECT_EQ(B(body.end() - 2, body.end()), (B{0, 0}));
    // First row: VARCHAR converts to itself, representation 1; 2 (NUMBER) has 10.
    EXPECT_EQ(B(body.begin() + 72, body.begin() + 88), (B{0, 1, 0, 1, 0, 1, 0, 0, 0, 2, 0, 2, 0, 10, 0, 0}));
    EXPECT_EQ(u16_at(req, 0), req.size());
}
