// The connection handshake and the O5LOGON login against the fake server.
#include <gtest/gtest.h>

#include <memory>

#include "o5logon_server.h"
#include "oracle_net/auth.h"
#include "oracle_net/transport.h"
#include "rt/asio.h"
#include "support/oracle_fake.h"

using namespace oracle_net;
using namespace std::chrono_literals;
namespace fake = oracle_fake;

namespace {

// Plain copies of what the tests look at, since the connection itself ends with the coroutine.
// After a failure only result is filled and the other members keep their defaults.
struct Outcome {
    Result<void> result;
    ConnectionState state = ConnectionState::Disconnected;
    std::uint8_t sequence = 0;
    std::uint16_t sdu = 0;
    bool combo = false;
};

// The configuration is taken by value so that it lives in the coroutine's frame across the
// suspension.
asio::awaitable<Outcome> open(Config config) {
    auto c = co_await Connection::connect_with_config(std::move(config));
    Outcome out;
    if (!c) {
        out.result = std::unexpected(c.error());
        co_return out;
    }
    auto& in = c->inner->inner;
    out.state = in.state;
    out.sequence = in.sequence_number;
    out.sdu = in.sdu;
    out.combo = in.capabilities.combo_key.has_value();
    co_return out;
}

// How a reply's DATA packet goes out: whole, in three pieces, or one
// TTC byte per packet.
enum class Cut { Whole, Thirds, Bytes };

fake::Bytes cut(const fake::Bytes& packet, Cut how) {
    if (how == Cut::Whole) return packet;
    // Drops the 8-byte header and the two flag bytes. Each piece gets its own through fake::data,
    // so the client has to join payloads and not raw packets.
    fake::Bytes ttc(packet.begin() + 10, packet.end()), out;
    // Rounded up so that no fourth piece is needed: 10 bytes give pieces of 4, 4 and 2. Rounding
    // down would give 3, 3, 3 and 1.
    std::size_t piece = how == Cut::Bytes ? 1 : (ttc.size() + 2) / 3;
    for (std::size_t at = 0; at < ttc.size(); at += piece) {
        auto part = fake::data(fake::Bytes(ttc.begin() + std::ptrdiff_t(at),
                                           ttc.begin() + std::ptrdiff_t(std::min(ttc.size(), at + piece))),
                               true);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// CONNECT, ACCEPT and both negotiations of a server at protocol 318.
std::vector<fake::Step> opening(std::uint32_t sdu = 8192, Cut how = Cut::Whole) {
    // Reads and answers alternate, and the first two steps are CONNECT and ACCEPT. The out-of-band
    // case relies on that position when it replaces them.
    return {fake::ReadPacket{},
            fake::Send{fake::accept(318, sdu)},
            fake::ReadPacket{true},
            fake::Send{cut(fake::protocol_reply(), how)},
            fake::ReadPacket{true},
            fake::Send{cut(fake::data_types_reply(), how)}};
}

std::vector<fake::Step> login(std::shared_ptr<fake_o5logon::Server> s, std::uint32_t sdu = 8192,
                              Cut how = Cut::Whole) {
    auto steps = opening(sdu, how);
    // The lambdas share ownership of the server, so it outlives the script, and the test can still
    // look at the user and password_ok afterwards. Phase one has to be answered first, in the
    // order the client sends its requests.
    steps.push_back(fake::Respond{[s, how](const fake::Bytes& p) { return cut(s->phase_one(p), how); }, true});
    steps.push_back(fake::Respond{[s, how](const fake::Bytes& p) { return cut(s->phase_two(p), how); }, true});
    return steps;
}

class Handshake : public ::testing::Test {
protected:
    rt::Runtime rt;
    // The generous default limit keeps a slow machine from turning a login case into a time-out.
    // Only the case about the time limit passes a short one.
    Outcome run(std::uint16_t port, std::string password = "tiger", std::chrono::milliseconds limit = 2min) {
        auto c = Config::make("127.0.0.1", port, "FREEPDB1", "scott", std::move(password));
        c.connect_timeout = limit;
        auto r = rt::block_on(rt, open(std::move(c)));
        // This is a failure of block_on itself, not of the login, which is reported in
        // Outcome::result. Throwing keeps the two apart, so a broken runtime cannot pass for a
        // refused login.
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
};

}  // namespace

TEST_F(Handshake, LoginsReachReady) {
    // Both key schemes of the fake server take the same path and must end in the same state. Only
    // the offered SDU differs along with them.
    for (bool twelve : {true, false}) {
        auto server = std::make_shared<fake_o5logon::Server>();
        server->password = "tiger";
        server->twelve_c = twelve;
        // An SDU above 64 KiB is capped.
        fake::Peer peer(login(server, twelve ? 2097152 : 8192));
        auto out = run(peer.port());
        ASSERT_TRUE(out.result) << out.result.error().to_string();
        // 2097152 is cut to 65535, while 8192 is taken as offered.
        EXPECT_EQ(out.sdu, twelve ? 65535 : 8192);
        EXPECT_EQ(out.state, ConnectionState::Ready);
        // The two authentication phases use up one sequence number each.
        EXPECT_EQ(out.sequence, 2);
        EXPECT_TRUE(out.combo);
        EXPECT_TRUE(server->password_ok);
        // The configuration says "scott", so the client has to upper-case the name before sending
        // it.
        EXPECT_EQ(server->user, "SCOTT");
        // rfind with position 0 looks only at the start, so this tests the prefix. The zone after
        // it depends on the machine and is left open.
        EXPECT_EQ(server->alter_session.rfind("ALTER SESSION SET TIME_ZONE='", 0), 0u);
        // The zero byte belongs to the statement text that the client sends.
        EXPECT_EQ(server->alter_session.back(), '\0');
        EXPECT_TRUE(peer.wait());
        EXPECT_TRUE(peer.failures().empty());
    }
}

// Every login reply may come in several packets: the result is the same.
TEST_F(Handshake, LoginRepliesInPieces) {
    // With one byte per packet, each length, number and string longer than a byte is split
    // somewhere, so a parser that takes one packet for a whole reply would fail.
    for (Cut how : {Cut::Thirds, Cut::Bytes}) {
        for (const char* password : {"tiger", "wrong"}) {
            SCOPED_TRACE(std::string(how == Cut::Thirds ? "thirds, " : "bytes, ") + password);
            auto server = std::make_shared<fake_o5logon::Server>();
            server->password = "tiger";
            fake::Peer peer(login(server, 8192, how));
            auto out = run(peer.port(), password);
            // A refusal that arrives in pieces has to read as a refusal too, and not as a reply
            // that broke off.
            if (std::string(password) == "wrong") {
                ASSERT_FALSE(out.result);
                EXPECT_EQ(out.result.error().to_string(), "invalid username or password");
                continue;
            }
            ASSERT_TRUE(out.result) << out.result.error().to_string();
            EXPECT_EQ(out.state, ConnectionState::Ready);
            EXPECT_TRUE(out.combo);
            EXPECT_TRUE(server->password_ok);
            EXPECT_TRUE(peer.wait());
            EXPECT_TRUE(peer.failures().empty());
        }
    }
}

TEST_F(Handshake, LoginRefusals) {
    struct Case {
        const char* name;
        std::function<void(fake_o5logon::Server&)> setup;
        std::string password;
        std::string want;
    };
    // Only the first case uses a wrong password. The others send the right one, so their failure
    // comes from the changed server reply alone.
    std::vector<Case> cases = {
        {"wrong password", [](auto&) {}, "wrong", "invalid username or password"},
        // Any listener could answer without the proof: it is required.
        {"no proof", [](auto& s) { s.send_proof = false; }, "tiger",
         "authentication failed: the server sent no proof that it knows the password"},
        {"short 12c key part", [](auto& s) { s.short_key_part = true; }, "tiger",
         "authentication failed: session key parts are too short"},
        {"short 11g key part", [](auto& s) { s.short_key_part = true, s.twelve_c = false; }, "tiger",
         "authentication failed: session key parts are too short"},
    };
    for (const auto& c : cases) {
        auto server = std::make_shared<fake_o5logon::Server>();
        server->password = "tiger";
        // The server is changed before the peer gets its script, so the first reply already
        // follows the new settings.
        c.setup(*server);
        fake::Peer peer(login(server));
        auto out = run(peer.port(), c.password);
        ASSERT_FALSE(out.result) << c.name;
        EXPECT_EQ(out.result.error().to_string(), c.want) << c.name;
    }

    // Here the server refuses in phase one, before any password is checked. A fixed error reply is
    // enough and no login server is needed.
    auto steps = opening();
    steps.push_back(fake::ReadPacket{true});
    steps.push_back(fake::Send{fake_o5logon::error_reply()});
    fake::Peer peer(steps);
    EXPECT_EQ(run(peer.port()).result.error().to_string(),
              "authentication failed: Server rejected authentication phase one");
}

TEST_F(Handshake, ConnectAnswers) {
    // Packet type 11 with an empty payload asks the client to send its CONNECT again.
    auto resend = fake::packet(11, {});
    std::vector<fake::Step> three;
    // Three requests are the most the client accepts. The normal opening added below reads a
    // CONNECT of its own, so the client sends four in all.
    for (int i = 0; i < 3; ++i) {
        three.push_back(fake::ReadPacket{});
        three.push_back(fake::Send{resend});
    }
    auto rest = opening(2097152);
    three.insert(three.end(), rest.begin(), rest.end());
    three.push_back(fake::ReadPacket{true});
    // Ending with a refused phase one is enough: that error can only come up once the connect and
    // both negotiations went through.
    three.push_back(fake::Send{fake_o5logon::error_reply()});
    {
        fake::Peer peer(three);
        auto out = run(peer.port());
        EXPECT_EQ(out.result.error().to_string(), "authentication failed: Server rejected authentication phase one");
        EXPECT_TRUE(peer.wait());
        auto packets = peer.packets();
        ASSERT_GE(packets.size(), 4u);
        // Offset 4 holds the packet type, and type 1 is CONNECT. The check shows that the whole
        // packet was repeated each time.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(packets[i][4], 1) << "CONNECT " << i;
    }
    {
        std::vector<fake::Step> four;
        // One request more than above, and the client gives up instead of sending CONNECT without
        // end.
        for (int i = 0; i < 4; ++i) {
            four.push_back(fake::ReadPacket{});
            four.push_back(fake::Send{resend});
        }
        fake::Peer peer(four);
        EXPECT_EQ(run(peer.port()).result.error().to_string(),
                  "protocol error: Server requested too many resends during connect");
    }
    struct Case {
        fake::Bytes reply;
        std::string want;
    };
    // Each reply answers the first CONNECT and ends the attempt. The refusal text does not include
    // the listener's code 12514, and 314 is just under the lowest accepted version, 315.
    std::vector<Case> cases = {
        {fake::refuse("(DESCRIPTION=(ERR=12514)(VSNNUM=0)(ERROR_STACK=(ERROR=(CODE=12514)(EMFI=4))))"),
         "connection refused: Connection refused by server"},
        {fake::packet(5, {0, 10}), "connection redirected to: redirect not implemented"},
        {fake::packet(6, {0, 0}), "protocol error: Unexpected packet type during connect: 6"},
        {fake::accept(314), "server protocol version 314 not supported (minimum: 315)"},
    };
    for (const auto& c : cases) {
        fake::Peer peer({fake::ReadPacket{}, fake::Send{c.reply}});
        EXPECT_EQ(run(peer.port()).result.error().to_string(), c.want);
    }
    // A protocol reply that is a MARKER.
    fake::Peer marker({fake::ReadPacket{}, fake::Send{fake::accept(317)}, fake::ReadPacket{true},
                       fake::Send{fake::marker(1, true)}});
    EXPECT_EQ(run(marker.port()).result.error().to_string(), "protocol error: Protocol negotiation failed");
}

TEST_F(Handshake, OutOfBandCheckAt318) {
    auto server = std::make_shared<fake_o5logon::Server>();
    server->password = "tiger";
    // After this ACCEPT the client has to send the single byte 0x21 and then a marker packet of 11
    // bytes, 8 of header and 3 of payload, with its length in four bytes. The negotiation goes on
    // only after the server's own marker.
    std::vector<fake::Step> steps = {fake::ReadPacket{}, fake::Send{fake::accept(318, 8192, true)},
                                     fake::Expect{{0x21}}, fake::Expect{{0, 0, 0, 11, 12, 0, 0, 0, 1, 0, 2}},
                                     fake::Send{fake::marker(2, true)}};
    auto rest = login(server);
    // The first two steps of login are CONNECT and ACCEPT, which are already scripted above with
    // the out-of-band flag, so they are left out.
    steps.insert(steps.end(), rest.begin() + 2, rest.end());
    fake::Peer peer(steps);
    auto out = run(peer.port());
    ASSERT_TRUE(out.result) << out.result.error().to_string();
    EXPECT_TRUE(peer.wait());
    EXPECT_TRUE(peer.failures().empty());
}

TEST_F(Handshake, SilentListenerHitsTheConnectTimeLimit) {
    // The stall is a hundred times longer than the client's limit, so only the client's own timer
    // can end the attempt this early.
    fake::Peer peer({fake::ReadPacket{}, fake::Stall{30s}});
    auto out = run(peer.port(), "tiger", 300ms);
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error().to_string(), "connection timeout after 300ms");
}

TEST(O5Logon, SessionDataAndTimeZone) {
    // Numbers may have a plus sign, but a trailing blank or a minus makes the value count as
    // absent. Key names are matched with their case, so the lower-case session key is not found.
    auto s = SessionData::from_pairs({{"AUTH_PBKDF2_VGEN_COUNT", "+4096"}, {"AUTH_PBKDF2_SDER_COUNT", "3 "},
                                      {"AUTH_VERSION_NO", "-1"}, {"auth_sesskey", "AB"}});
    EXPECT_EQ(s.vgen_count, 4096u);
    EXPECT_FALSE(s.sder_count);
    EXPECT_FALSE(s.version_no);
    EXPECT_FALSE(s.session_key);

    struct Case {
        std::optional<std::string> sdtz;
        long offset;
        std::string want;
    };
    // A usable zone wins over the offset, as -05:30 does over 3600 seconds. Otherwise the offset
    // is written as hours and minutes: 19800 seconds are 5 hours 30. For -1800 the hour is zero,
    // so the sign has to be kept separately. An empty zone counts as none.
    std::vector<Case> cases = {
        {"Europe/Paris", 0, "Europe/Paris"},
        {"Etc/GMT+5", 0, "Etc/GMT+5"},
        {"-05:30", 3600, "-05:30"},
        {std::nullopt, 0, "+00:00"},
        {std::nullopt, -1800, "-00:30"},
        {std::nullopt, 19800, "+05:30"},
        // Would end the literal: the local offset instead.
        {"UTC'; DROP TABLE x; --", 3600, "+01:00"},
        {"", -19800, "-05:30"},
    };
    for (const auto& c : cases) {
        ProcessFacts f;
        f.session_time_zone = c.sdtz;
        f.utc_offset_seconds = c.offset;
        auto m = AuthMessage::make("scott", {}, f);
        // The zero byte is built with a count, because appending the literal "\0" would add
        // nothing.
        EXPECT_EQ(m.get_alter_timezone_statement(), "ALTER SESSION SET TIME_ZONE='" + c.want + "'" + std::string(1, '\0'));
    }

    // Phase one: the user upper-cased, the token byte only from field version 18.
    ProcessFacts f;
    f.pid = "1";
    auto caps = Capabilities::make();
    auto m = AuthMessage::make("scott", {}, f);
    auto req = m.build_request(caps, false).value();
    // After the ten bytes of framing come message 3, function 0x76, sequence 1, the token byte and
    // the flag that a user name is present.
    EXPECT_EQ(std::vector<std::uint8_t>(req.begin() + 10, req.begin() + 15), (std::vector<std::uint8_t>{3, 0x76, 1, 0, 1}));
    caps.field_version = 17;
    auto old = m.build_request(caps, false).value();
    // Without the token byte the user flag moves up by one place.
    EXPECT_EQ(std::vector<std::uint8_t>(old.begin() + 10, old.begin() + 14), (std::vector<std::uint8_t>{3, 0x76, 1, 1}));
    auto empty = AuthMessage::make("", {}, f).build_request(Capabilities::make(), false).value();
    // With no user both the flag, at offset 14, and the length after it are zero.
    EXPECT_EQ(std::vector<std::uint8_t>(empty.begin() + 14, empty.begin() + 16), (std::vector<std::uint8_t>{0, 0}));

    // A reply naming verifier type 2.
    fake_o5logon::Bytes reply{0, 0, 8, 1, 2};
    // Each text has its length twice, first as a number with a count byte in front and then as a
    // plain length byte. The pair ends with its flags, also as a counted number.
    auto pair = [&](std::string k, std::string v, std::uint8_t flags) {
        reply.insert(reply.end(), {1, std::uint8_t(k.size()), std::uint8_t(k.size())});
        reply.insert(reply.end(), k.begin(), k.end());
        reply.insert(reply.end(), {1, std::uint8_t(v.size()), std::uint8_t(v.size())});
        reply.insert(reply.end(), v.begin(), v.end());
        reply.insert(reply.end(), {1, flags});
    };
    // The flags of this pair carry the verifier type, so the 2 given here is the 0x2 of the
    // expected error.
    pair("AUTH_VFR_DATA", "AB", 2);
    pair("AUTH_SESSKEY", "00", 0);
    auto e = m.parse_response(reply);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().to_string(), "unsupported verifier type: 0x2");
}
