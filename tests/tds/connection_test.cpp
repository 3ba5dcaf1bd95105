// Connection message I/O against a fake server on a loopback socket, and
// the byte reader fed from memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "rt/asio.h"

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "tds/byte_reader.h"
#include "tds/client/auth.h"
#include "tds/client/config.h"
#include "tds/client/connection.h"
#include "tds/codec/batch_request.h"
#include "tds/codec/login.h"
#include "tds/sql_read_bytes.h"
#include "tds/wiped.h"
#include "wire.h"

using namespace tds;
using namespace tds::codec;
using asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;
using Sent = std::expected<void, Error>;

namespace {

// A message of given bytes.
struct Raw {
    Bytes bytes;
    // Only an rvalue can be encoded, so a send uses its message up. Appending cannot report an
    // error, and empty bytes leave out unchanged, which is how the empty-message case below is
    // made.
    std::expected<void, Error> encode(std::vector<std::uint8_t>& out) && {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return {};
    }
};

using tds_test::packet;
using tds_test::Wire;

// Byte i is (7i + 1) mod 256: 1, 8, 15 and so on, with byte 37 wrapping to 4. Because 7 is odd the
// pattern repeats only after 256 bytes, so a piece out of place shows when the joined payload is
// compared.
Bytes filled(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return b;
}

// Reads the packets of one message off the server side.
std::vector<std::pair<PacketHeader, Bytes>> read_message(Wire& w) {
    std::vector<std::pair<PacketHeader, Bytes>> out;
    for (;;) {
        Bytes h = w.server_read(8);
        auto hdr = PacketHeader::decode(h);
        EXPECT_TRUE(hdr);
        // The length in the header counts the 8 header bytes too, so a full 4096-byte packet
        // leaves 4088 bytes to read here. The loop goes on until a packet carries EndOfMessage.
        out.emplace_back(*hdr, w.server_read(hdr->length - 8));
        if (hdr->status == PacketStatus::EndOfMessage) return out;
    }
}

// The size of b tells read how much is wanted, and n = 0 is a valid request that gives an empty
// vector. The reader is held by reference, so it must outlive the task.
Task<std::expected<Bytes, Error>> read_n(ByteReader& r, std::size_t n) {
    Bytes b(n);
    auto got = co_await r.read(b);
    if (!got) co_return std::unexpected(got.error());
    co_return b;
}

// Wipe hook: every released secret, login or packet buffer must be zero.
struct Wipes {
    // The hook is a plain function pointer without an object, so the counters have to be static.
    // Two live Wipes would share them, and the first one destroyed would remove the hook for both.
    static inline int released = 0;
    static inline int dirty = 0;
    static void hook(std::span<const std::uint8_t> b) {
        ++released;
        if (std::any_of(b.begin(), b.end(), [](std::uint8_t x) { return x != 0; })) ++dirty;
    }
    Wipes() {
        // The counters are cleared before the hook goes in, so releases from an earlier test are
        // not counted. Tests declare Wipes ahead of the Wire; it is then destroyed last and the
        // hook is still there while the connection goes down.
        released = dirty = 0;
        set_wipe_hook(&hook);
    }
    ~Wipes() { set_wipe_hook(nullptr); }
};

}  // namespace

TEST(WireSend, MessagesAreCutToThePacketSize) {
    Wire w;
    // Each packet holds packet_size - 8 payload bytes. With 4096, a message of 4088 just fits and
    // 4089 spills one byte into a second packet; with 8192, 3 * 8184 bytes fill three packets
    // exactly and no empty fourth one may follow.
    struct Case {
        std::uint32_t packet_size;
        std::size_t len;
        std::vector<std::size_t> pieces;
    } cases[] = {
        {4096, 4088, {4088}},
        {4096, 4089, {4088, 1}},
        {8192, 8185, {8184, 1}},
        {8192, 3 * 8184, {8184, 8184, 8184}},
    };
    for (const auto& c : cases) {
        w.conn->context().packet_size = c.packet_size;
        Bytes msg = filled(c.len);
        auto id = w.conn->context().next_packet_id();
        Raw raw{msg};
        // The send runs to its end before the server reads anything, so the whole message has to
        // fit in the socket buffers. The largest case is 3 * 8192 = 24576 bytes with headers.
        ASSERT_TRUE(w.run(w.conn->send(PacketHeader::batch(id), std::move(raw))));
        auto got = read_message(w);
        ASSERT_EQ(got.size(), c.pieces.size());
        Bytes joined;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].second.size(), c.pieces[i]);
            EXPECT_EQ(got[i].first.ty, PacketType::SQLBatch);
            EXPECT_EQ(got[i].first.id, id);
            // All packets of a message share its type and id, and the last one alone is marked as
            // the end. For pieces {4088, 1} that means NormalMessage, then EndOfMessage.
            EXPECT_EQ(got[i].first.status,
                      i + 1 == got.size() ? PacketStatus::EndOfMessage : PacketStatus::NormalMessage);
            joined.insert(joined.end(), got[i].second.begin(), got[i].second.end());
        }
        EXPECT_EQ(joined, msg);
    }
    // An empty message sends nothing and leaves the connection usable.
    Raw none{};
    EXPECT_TRUE(w.run(w.conn->send(PacketHeader::batch(0), std::move(none))));
    // Left set, this flag would make the next send fail as a cancelled write, so a send that
    // writes nothing must not leave it behind.
    EXPECT_FALSE(w.conn->write_in_progress());
}

TEST(WireSend, PacketIdsWrapAcrossMessages) {
    Wire w;
    for (int i = 0; i < 257; ++i) {
        codec::BatchRequest b{"x", w.conn->context().transaction_desc};
        ASSERT_TRUE(w.run(w.conn->send(PacketHeader::batch(w.conn->context().next_packet_id()), std::move(b))));
        auto got = read_message(w);
        ASSERT_EQ(got.size(), 1u);
        // The id is one byte and starts at 0 on a new connection: message 255 carries 255 and
        // message 256 wraps to 0. Each batch is short enough for one packet, so an id is used once
        // per round.
        EXPECT_EQ(got[0].first.id, i == 256 ? 0 : i);
    }
}

TEST(WireRead, TenBytesAcrossTwoPacketsThenBufferedBytes) {
    Wire w;
    Bytes first = {1, 2, 3, 4, 5, 6}, second = {7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    w.server_write(packet(0, first));
    // The second packet comes later: the read waits for it.
    asio::steady_timer later(w.io, std::chrono::milliseconds(30));
    // The timer sits on the same io context that w.run drives, so it can fire while the read is
    // suspended. The read has 6 of its 10 bytes by then and takes 7 to 10 from this packet,
    // leaving 6 in the buffer.
    later.async_wait([&w, &second](std::error_code) { w.server_write(packet(1, second)); });
    auto got = w.run(w.conn->run(read_n(w.conn->reader(), 10)));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Completion follows the arrival of the packet with status 1, not the draining of the buffer:
    // 11 to 16 are still unread here.
    EXPECT_TRUE(w.conn->response_complete());

    // The rest is buffered: the reads complete without waiting for a packet.
    auto no_packet = [](ByteReader&) {
        ADD_FAILURE() << "read waited for a packet";
        return false;
    };
    auto rest = drive(read_n(w.conn->reader(), 6), w.conn->reader(), no_packet);
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, (Bytes{11, 12, 13, 14, 15, 16}));
    auto zero = drive(read_n(w.conn->reader(), 0), w.conn->reader(), no_packet);
    ASSERT_TRUE(zero);
    EXPECT_TRUE(zero->empty());
    EXPECT_EQ(w.conn->reader().available(), 0u);
}

TEST(WireRead, EndOfStreamAndMalformedPackets) {
    {
        Wire w;
        w.server_write(packet(0, {1, 2, 3}));
        w.server.close();
        auto got = w.run(w.conn->run(read_n(w.conn->reader(), 4)));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), Error::io(IoKind::UnexpectedEof, "No more packets in the wire"));
    }
    {
        Wire w;
        // Status 2 is the bad field. The length, 0x0008 in big-endian order, covers just the
        // header, so no payload is missing and the error can only come from decoding the header.
        w.server_write(Bytes{4, 2, 0, 8, 0, 0, 0, 0});
        auto got = w.run(w.conn->run(read_n(w.conn->reader(), 1)));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), Error::io(IoKind::BrokenPipe, "Protocol error: header: invalid packet status"));
    }
    {
        // A reset is the socket's own failure: said once, as a reset.
        Wire w;
        w.server_write(packet(0, {1, 2, 3}));
        // Linger with a zero time-out makes close send a reset instead of an orderly end, which
        // separates this case from the UnexpectedEof one above.
        w.server.set_option(asio::socket_base::linger(true, 0));
        w.server.close();
        auto got = w.run(w.conn->run(read_n(w.conn->reader(), 4)));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), Error::io(IoKind::ConnectionReset, "Connection reset by peer"));
        EXPECT_EQ(got.error().to_string(), "An error occurred during the attempt of performing I/O: Connection reset by peer");
    }
}

TEST(WireRead, RemovingTlsAfterLoginDropsBufferedBytes) {
    Wire w;
    Bytes both = packet(0, {1, 2});
    Bytes stale = packet(1, {3, 4});
    both.insert(both.end(), stale.begin(), stale.end());
    // Both packets go out in one write, so a single socket read may pick up the second along with
    // the first. Its bytes 3 and 4 are then held by the client when the encryption changes.
    w.server_write(both);
    auto first = w.run(w.conn->run(read_n(w.conn->reader(), 2)));
    ASSERT_TRUE(first);
    // The connection is consumed and returned by each call, so w.conn is refilled below and the
    // reader is fetched from it again. After On and then Off, the next read must give 5, 6 and not
    // the stale 3, 4.
    auto conn = client::Connection::post_login_encryption(std::move(*w.conn), EncryptionLevel::On);
    conn = client::Connection::post_login_encryption(std::move(conn), EncryptionLevel::Off);
    w.conn.emplace(std::move(conn));
    w.server_write(packet(1, {5, 6}));
    auto next = w.run(w.conn->run(read_n(w.conn->reader(), 2)));
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, (Bytes{5, 6}));
}

namespace {

// Feeds the bytes one per packet, then ends.
auto one_byte_packets(const Bytes& b) {
    // The lambda keeps a reference to the bytes, so they must outlive it, and its own index, so
    // every call appends the next one. False at the end becomes an unexpected end of stream if the
    // task still wants data.
    return [&b, i = std::size_t{0}](ByteReader& r) mutable {
        if (i == b.size()) return false;
        r.append(std::span(&b[i++], 1));
        return true;
    };
}

auto whole(const Bytes& b) {
    return [&b, done = false](ByteReader& r) mutable {
        if (done) return false;
        r.append(b);
        done = true;
        return true;
    };
}

}  // namespace

TEST(SharedReaders, VarcharsOneBytePerPacketAndWhole) {
    // The length prefix counts UTF-16 units, in two little-endian bytes when wide and in one byte
    // otherwise. D83D DE00 is a surrogate pair: length 2, one character, U+1F600, four UTF-8
    // bytes. D800 alone has no partner and is invalid. The last case announces 2 units, 4 bytes,
    // but only one byte comes.
    struct Case {
        Bytes bytes;
        bool wide;  // US_VARCHAR
        std::expected<std::string, Error> want;
    } cases[] = {
        {{0, 0}, true, ""},
        {{0}, false, ""},
        {{2, 0x61, 0, 0xE9, 0}, false, "a\xC3\xA9"},
        {{2, 0, 0x3D, 0xD8, 0x00, 0xDE}, true, "\xF0\x9F\x98\x80"},
        {{1, 0, 0x00, 0xD8}, true, std::unexpected(Error::io(IoKind::InvalidData, "Invalid UTF-16 data."))},
        {{2, 0, 0x41}, true, std::unexpected(Error::io(IoKind::UnexpectedEof, "No more packets in the wire"))},
    };
    for (const auto& c : cases) {
        // Split feeding cuts the prefix and each UTF-16 unit in the middle, so the readers must be
        // able to resume at any byte and still give the same result or error.
        for (bool split : {false, true}) {
            ByteReader r;
            auto task = c.wide ? read_us_varchar(r) : read_b_varchar(r);
            auto got = split ? drive(std::move(task), r, one_byte_packets(c.bytes))
                             : drive(std::move(task), r, whole(c.bytes));
            EXPECT_EQ(got, c.want) << split;
        }
    }
}

TEST(SharedReaders, ReadBytesIntoGrowsOnlyWithArrivingData) {
    Bytes data = filled(20000);
    ByteReader r;
    Bytes out;
    std::size_t fed = 0;
    auto next = [&](ByteReader& rr) {
        if (fed == data.size()) return false;
        std::size_t n = std::min<std::size_t>(1000, data.size() - fed);
        // At this point fed is what has arrived so far, so out may run at most 8192 bytes ahead of
        // it. On the first call fed is 0, which rules out sizing the buffer for all 20000 bytes at
        // once.
        EXPECT_LE(out.size(), fed + 8192);
        rr.append(std::span(data.data() + fed, n));
        fed += n;
        return true;
    };
    auto ok = drive(read_bytes_into(r, out, 20000), r, next);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out, data);

    // An announced length far beyond what arrives: the buffer stays small
    // and keeps what came.
    ByteReader r2;
    Bytes out2;
    Bytes some = filled(100);
    // The announced length is 1 GiB and 100 bytes arrive. On failure out2 is cut back to exactly
    // those 100.
    auto cut = drive(read_bytes_into(r2, out2, 1u << 30), r2, whole(some));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), Error::io(IoKind::UnexpectedEof, "No more packets in the wire"));
    EXPECT_EQ(out2, some);
    EXPECT_LE(out2.capacity(), 8192u);
}

TEST(WireSend, AbandonedSendRefusesEveryLaterSend) {
    Wipes wipes;
    Wire w;
    // The server reads nothing: a large message stalls in the socket
    // buffers until the time-out drops the send.
    Raw big{filled(32 << 20)};
    // The time-out destroys the send in the middle of the 32 MiB message, so the server may hold
    // part of a packet. The write flag stays set, since anything sent later would land inside that
    // unfinished message.
    bool finished = w.run(rt::with_timeout(w.conn->send(PacketHeader::batch(0), std::move(big)), std::chrono::milliseconds(100)))
                        .has_value();
    ASSERT_FALSE(finished);
    EXPECT_TRUE(w.conn->write_in_progress());

    const Error cancelled = Error::protocol(client::kCancelledWriteText);
    Raw small{{1}};
    EXPECT_EQ(w.run(w.conn->send(PacketHeader::batch(1), std::move(small))), Sent(std::unexpected(cancelled)));
    // Both flags: the cancelled-write text wins.
    w.conn->out_of_sync()->store(true);
    Raw small2{{1}};
    EXPECT_EQ(w.run(w.conn->send(PacketHeader::batch(1), std::move(small2))), Sent(std::unexpected(cancelled)));
    // A refused login has still been handed over, so its buffer must be wiped although no byte of
    // it was sent.
    EXPECT_EQ(w.run(w.conn->send_sensitive_login(PacketHeader::login(2), WipedBytes::copy_of(filled(300)))),
              Sent(std::unexpected(cancelled)));
    EXPECT_GE(wipes.released, 1);
    EXPECT_EQ(wipes.dirty, 0);
}

TEST(WireSend, OutOfSyncRefusesSends) {
    Wipes wipes;
    Wire w;
    w.conn->out_of_sync()->store(true);
    const Error oos = Error::protocol(client::kOutOfSyncText);
    Raw m{{1, 2}};
    EXPECT_EQ(w.run(w.conn->send(PacketHeader::batch(0), std::move(m))), Sent(std::unexpected(oos)));
    EXPECT_EQ(w.run(w.conn->send_sensitive_login(PacketHeader::login(0), WipedBytes::copy_of(filled(50)))),
              Sent(std::unexpected(oos)));
    // One release, the login itself: the refusal comes before any packet is cut from it and before
    // the write flag is set.
    EXPECT_EQ(wipes.released, 1);
    EXPECT_EQ(wipes.dirty, 0);
    EXPECT_FALSE(w.conn->write_in_progress());
}

TEST(WireSend, SensitiveLoginIsSentAndEveryCopyWiped) {
    Wipes wipes;
    Wire w;
    auto login = LoginMessage::make();
    login.user_name = "sa";
    login.password("Very$ecret-password");
    // In UTF-16 the name takes 10000 bytes, which forces the login over several packets, so more
    // than one packet buffer has to be wiped.
    login.database = std::string(5000, 'd');
    auto bytes = std::move(login).encode_to_boxed_slice();
    ASSERT_TRUE(bytes);
    // A plain copy is taken now, because the send consumes the wiped buffer and leaves nothing to
    // compare with.
    Bytes expect(bytes->data(), bytes->data() + bytes->size());
    int after_encode = wipes.released;
    EXPECT_GE(after_encode, 1);  // the password holder
    ASSERT_TRUE(w.run(w.conn->send_sensitive_login(PacketHeader::login(3), std::move(*bytes))));
    EXPECT_FALSE(w.conn->write_in_progress());
    auto got = read_message(w);
    ASSERT_EQ(got.size(), 3u);  // 10000+ bytes at 4088 per packet
    Bytes joined;
    for (auto& [h, p] : got) {
        EXPECT_EQ(h.id, 3);
        EXPECT_EQ(h.ty, PacketType::TDSv7Login);
        joined.insert(joined.end(), p.begin(), p.end());
    }
    EXPECT_EQ(joined, expect);
    EXPECT_EQ(wipes.released, after_encode + 1 + 3);  // the login and its three packets
    EXPECT_EQ(wipes.dirty, 0);
}

TEST(WireSend, SensitiveLoginFailingMidwayWipesUnsentPackets) {
    Wipes wipes;
    Wire w;
    // With the sending side shut down no write can succeed. The 9000 bytes are cut into 4088 +
    // 4088 + 824, and all three packets must be wiped along with the login.
    w.conn->socket().shutdown(tcp::socket::shutdown_send);
    auto sent = w.run(w.conn->send_sensitive_login(PacketHeader::login(0), WipedBytes::copy_of(filled(9000))));
    ASSERT_FALSE(sent);
    ASSERT_TRUE(sent.error().get<err::Io>());
    // A failed write leaves the flag set, as a dropped one does, so the connection takes no
    // further sends.
    EXPECT_TRUE(w.conn->write_in_progress());
    EXPECT_EQ(wipes.released, 1 + 3);
    EXPECT_EQ(wipes.dirty, 0);
}

TEST(Secrets, HoldersAreWipedWhenReplacedOrDropped) {
    Wipes wipes;
    {
        std::string password = "hunter2-hunter2-hunter2-hunter2";  // on the heap
        auto secret = client::secret_from_string(std::move(password));
        EXPECT_EQ(secret.text(), "hunter2-hunter2-hunter2-hunter2");
        EXPECT_TRUE(password.empty());
    }
    EXPECT_EQ(wipes.released, 1);
    {
        client::Config cfg;
        std::string caller = "pw";
        // The password is copied from an lvalue and the caller's string is left alone. Setting the
        // token next replaces this holder, which is the second release.
        cfg.authentication(client::AuthMethod::sql_server("sa", caller));
        EXPECT_EQ(caller, "pw");
        cfg.authentication(client::AuthMethod::aad_token("token"));
        EXPECT_EQ(wipes.released, 2);
        auto empty = client::AuthMethod::sql_server("sa", "");
        EXPECT_EQ(std::get<client::SqlServerAuth>(empty.v).password.size(), 0u);
    }
    EXPECT_EQ(wipes.released, 3);
    {
        auto m = LoginMessage::make();
        m.password("one");
        // Replacing the password has to release the first holder at once, not only when the
        // message is encoded.
        m.password("two");
        m.aad_token("tok", false, std::nullopt);
        auto b = std::move(m).encode_to_boxed_slice();
        ASSERT_TRUE(b);
    }
    // one, two, the token, its UTF-16 copy, the encoded login.
    EXPECT_EQ(wipes.released, 3 + 5);
    EXPECT_EQ(wipes.dirty, 0);
}
