// TNS packets and packet I/O, over loopback against the scripted fake server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "oracle_net/packet.h"
#include "oracle_net/stream.h"
#include "oracle_net/transport.h"
#include "rt/asio.h"
#include "support/oracle_fake.h"

using namespace oracle_net;
using namespace std::chrono_literals;
using B = std::vector<std::uint8_t>;
namespace fake = oracle_fake;

// The largest single allocation while tracking is on: shows that a huge
// announced length is refused before any memory is taken for it.
namespace {
// Constant-initialised, so allocations made during static initialisation, before main, already
// read a valid false here.
std::atomic<bool> g_track{false};
std::atomic<std::size_t> g_largest{0};
}  // namespace

// Replaces the global allocator for the entire test program, on every thread. The library's
// default array form calls this one, so vectors and arrays are both counted. Nothing in the body
// may allocate through new, or it would call itself.
void* operator new(std::size_t n) {
    if (g_track.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largest.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends once another thread has stored
        // something at least as large. With n = 100 and seen = 50, a rival store of 200 makes the
        // exchange fail, seen becomes 200 and the smaller value is dropped.
        while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
        }
    }
    // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both forms of delete must be replaced together with new, since memory from malloc has to go back
// through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The step of 7 shares no factor with 256, so the pattern repeats only after 256 bytes and a lost
// or shifted piece shows up in a comparison. Byte 37, for example, is 259 mod 256 = 3.
B seq(std::size_t n, std::uint8_t start = 0) {
    B b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i * 7);
    return b;
}

// A connection state whose stream reaches the fake on loopback.
asio::awaitable<ConnectionInner> connected(std::uint16_t port) {
    // No login follows, so the service, user and password are fillers.
    auto stream = co_await open_tcp(Config::make("127.0.0.1", port, "S", "u", "p"));
    // Thrown rather than returned, so a failed setup surfaces through run() and isn't taken for
    // the result under test.
    if (!stream) throw std::runtime_error(stream.error().to_string());
    auto inner = ConnectionInner::new_with_cache(20);
    inner.stream = std::move(*stream);
    co_return inner;
}

asio::awaitable<Result<void>> send_all(std::uint16_t port, bool large_sdu, std::vector<Bytes> packets) {
    auto inner = co_await connected(port);
    inner.large_sdu = large_sdu;
    for (auto& p : packets) ORA_CO_CHECK(co_await inner.send(std::move(p)));
    co_return Result<void>{};
}

// Errors are collected along with packets and don't end the loop, so a test must check each entry
// before reading it.
asio::awaitable<std::vector<Result<Bytes>>> receive_n(std::uint16_t port, bool large_sdu, int n) {
    auto inner = co_await connected(port);
    inner.large_sdu = large_sdu;
    std::vector<Result<Bytes>> out;
    for (int i = 0; i < n; ++i) out.push_back(co_await inner.receive());
    co_return out;
}

// Here n is the size of the whole packet. The ten bytes of header and data flags come off first,
// so 8192 leaves 8182 bytes of payload.
Bytes data_of_size(std::size_t n, std::uint16_t flags) { return data_packet(seq(n - kDataOffset), false, flags); }

class Transport : public ::testing::Test {
protected:
    rt::Runtime rt;
    // Errors thrown inside the task are rethrown here and fail the test. For a void task the
    // return is compiled out, as there is no value to move.
    template <class T>
    T run(asio::awaitable<T> task) {
        auto r = rt::block_on(rt, std::move(task));
        if (!r) throw std::runtime_error(r.error());
        if constexpr (!std::is_void_v<T>) return std::move(*r);
    }
};

}  // namespace

TEST(PacketHeader, ReadForms) {
    // Short form: bytes 0-1 are the length, 0x0100 = 256. The bytes AB CD in the checksum's place
    // are not kept, and the field is expected to read 0.
    auto normal = ReadBuffer::from_slice(B{0x01, 0x00, 0xAB, 0xCD, 0x06, 0x20, 0x12, 0x34});
    auto h = PacketHeader::read(normal, false).value();
    EXPECT_EQ(h.length, 256u);
    EXPECT_EQ(h.packet_checksum, 0);
    EXPECT_EQ(h.packet_type, PacketType::Data);
    EXPECT_EQ(h.flags, 0x20);
    EXPECT_EQ(h.header_checksum, 0x1234);

    // Long form: all four leading bytes are the length, 0x00011170 = 70000, which leaves no room
    // for a packet checksum.
    auto large = ReadBuffer::from_slice(B{0x00, 0x01, 0x11, 0x70, 0x0C, 0x00, 0x00, 0x00});
    h = PacketHeader::read(large, true).value();
    EXPECT_EQ(h.length, 70000u);
    EXPECT_EQ(h.packet_type, PacketType::Marker);

    // The length is a valid 8 in each header, so the type byte is the only thing to refuse.
    for (std::uint8_t t : {0, 8, 10, 15, 255}) {
        auto r = ReadBuffer::from_slice(B{0x00, 0x08, 0x00, 0x00, t, 0x00, 0x00, 0x00});
        auto e = PacketHeader::read(r, false);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().to_string(), "invalid packet type: " + std::to_string(t));
    }
    // Seven bytes: the two-byte header checksum at the end finds just one left.
    auto short_hdr = ReadBuffer::from_slice(B{0x00, 0x08, 0x00, 0x00, 0x06, 0x00, 0x00});
    EXPECT_EQ(PacketHeader::read(short_hdr, false).error().to_string(),
              "buffer underflow: need 2 bytes but only 1 available");

    WriteBuffer w;
    // 70000 doesn't fit in 16 bits. The long form writes it whole, while the short form keeps the
    // low half, 11 70 (4464), so the caller has to pick the form that suits the length.
    PacketHeader out{70000, 0, 0, 0, PacketType::Data};
    ASSERT_TRUE(out.write(w, true));
    ASSERT_TRUE(out.write(w, false));
    EXPECT_EQ(w.bytes(), (B{0x00, 0x01, 0x11, 0x70, 6, 0, 0, 0, 0x11, 0x70, 0, 0, 6, 0, 0, 0}));
}

TEST(PacketHeader, FromBytes) {
    auto e = Packet::from_bytes(Bytes(B(7, 0)));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().to_string(), "packet too short: expected at least 8 bytes, got 7");
    auto p = Packet::from_bytes(Bytes(B{0, 11, 0, 0, 12, 0, 0, 0, 1, 0, 2})).value();
    EXPECT_EQ(p.header.packet_type, PacketType::Marker);
    EXPECT_EQ(p.payload.to_vec(), (B{1, 0, 2}));
    EXPECT_TRUE(Packet::from_bytes(Bytes(B{0, 8, 0, 0, 7, 0, 0, 0})).value().payload.empty());
    // The length 11 is eight bytes of header plus three of payload. The two forms differ only in
    // where it stands: bytes 0-1 or bytes 0-3.
    EXPECT_EQ(marker_packet(kMarkerReset, false).to_vec(), (B{0, 11, 0, 0, 12, 0, 0, 0, 1, 0, 2}));
    EXPECT_EQ(marker_packet(kMarkerBreak, true).to_vec(), (B{0, 0, 0, 11, 12, 0, 0, 0, 1, 0, 1}));
}

TEST(PacketIo, ScanForTerminalMessage) {
    struct Case {
        B in;
        bool want;
    };
    // What matters is where a byte stands, not just its value. In the first case 0E is followed by
    // length 2, the bytes 41 42 are stepped over and 04 is found after them; in the last, 04
    // follows 06 and doesn't count. After FE the text comes in pieces, 01 01 41 being one byte
    // long and 00 ending them. A length that runs past the input, as in 0E 05 41, gives false
    // instead of reading on.
    std::vector<Case> cases = {
        {{0x0E, 0x02, 0x41, 0x42, 0x04}, true},
        {{0x08, 0x01, 0x02}, false},
        {{0x08, 0x01, 0x1D}, true},
        {{}, false},
        {{0x09}, true},
        {{0x1D}, true},
        {{0x0E, 0xFE, 0x01, 0x01, 0x41, 0x00, 0x0E, 0x00, 0x04}, true},
        {{0x0E, 0x05, 0x41}, false},
        {{0x0E, 0x01, 0x41}, false},
        {{0x06, 0x04}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(ConnectionInner::scan_for_terminal_message(cases[i].in), cases[i].want) << "case " << i;
}

TEST(PacketIo, SequenceNumbersWrapToOne) {
    auto c = ConnectionInner::new_with_cache(0);
    EXPECT_EQ(c.next_sequence_number(), 1);
    EXPECT_EQ(c.next_sequence_number(), 2);
    // The number is one byte wide and zero is skipped on the wrap: 255 is followed by 1, while 254
    // still reaches 255.
    c.sequence_number = 255;
    EXPECT_EQ(c.next_sequence_number(), 1);
    c.sequence_number = 254;
    EXPECT_EQ(c.next_sequence_number(), 255);
}

TEST_F(Transport, LongDataPacketsSplitBySdu) {
    for (bool large : {false, true}) {
        fake::Peer peer({fake::ReadPacket{large}, fake::ReadPacket{large}});
        // 8990 bytes plus 10 make 9000, over the 8192 that fit in one packet. The first packet
        // carries 8182 bytes, and the remaining 808 get ten bytes of their own, giving 818 and a
        // total of 9010 on the wire.
        auto packet = data_packet(seq(8990), large, 0x0020);
        ASSERT_EQ(packet.size(), 9000u);
        ASSERT_TRUE(run(send_all(peer.port(), large, {packet})));
        // Waiting for the script to finish comes first, so both packets have been recorded before
        // they are examined.
        ASSERT_TRUE(peer.wait());
        auto got = peer.packets();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].size(), 8192u);
        EXPECT_EQ(got[1].size(), 818u);
        // The type sits at byte 4 in both length forms.
        for (const auto& p : got) EXPECT_EQ(p[4], 6);
        // The caller's data flags travel on the first piece only; the second has zeros there.
        EXPECT_EQ(B(got[0].begin() + 8, got[0].begin() + 10), (B{0x00, 0x20}));
        EXPECT_EQ(B(got[1].begin() + 8, got[1].begin() + 10), (B{0x00, 0x00}));
        // With the ten leading bytes removed from each piece, the joined payloads must equal the
        // original, with nothing lost or repeated at the cut.
        B ttc(got[0].begin() + 10, got[0].end());
        ttc.insert(ttc.end(), got[1].begin() + 10, got[1].end());
        EXPECT_EQ(ttc, seq(8990));
        EXPECT_EQ(peer.received().size(), 9010u);
        EXPECT_TRUE(peer.failures().empty());
    }
}

TEST_F(Transport, SduSizedAndNonDataPacketsLeaveWhole) {
    fake::Peer peer({fake::ReadPacket{}, fake::ReadPacket{}, fake::ReadPacket{}});
    // Exactly at the limit, so it must not be split. The connect packet that follows is well above
    // it and stays whole because its type isn't DATA.
    auto exact = data_of_size(8192, 0);
    auto connect = Bytes(fake::packet(1, seq(20000 - 8)));
    auto marker = marker_packet(kMarkerBreak, false);
    ASSERT_TRUE(run(send_all(peer.port(), false, {exact, connect, marker})));
    ASSERT_TRUE(peer.wait());
    auto got = peer.packets();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], exact.to_vec());
    EXPECT_EQ(got[1], connect.to_vec());
    EXPECT_EQ(got[2], marker.to_vec());
    EXPECT_EQ(peer.received().size(), 8192u + 20000u + 11u);
}

TEST_F(Transport, ReceiveReadsTheLengthFormOfTheConnection) {
    B big = fake::packet(6, seq(70000 - 8), true);
    {
        fake::Peer peer({fake::Send{big}});
        auto got = run(receive_n(peer.port(), true, 1));
        ASSERT_TRUE(got[0]);
        EXPECT_EQ(got[0]->to_vec(), big);
    }
    {
        // Off: bytes 0-1 (00 01) are the length, so only the header is read.
        fake::Peer peer({fake::Send{big}});
        auto got = run(receive_n(peer.port(), false, 1));
        ASSERT_TRUE(got[0]);
        EXPECT_EQ(got[0]->to_vec(), B(big.begin(), big.begin() + 8));
    }
    {
        // A header of length 8 has no payload: the next read is the next packet.
        B null = fake::packet(7, {});
        B marker = fake::marker(1);
        // Both packets go out in one send and may arrive together, so the first receive must not
        // swallow bytes that belong to the marker.
        B both = null;
        both.insert(both.end(), marker.begin(), marker.end());
        fake::Peer peer({fake::Send{both}});
        auto got = run(receive_n(peer.port(), false, 2));
        ASSERT_TRUE(got[0] && got[1]);
        EXPECT_EQ(got[0]->to_vec(), null);
        EXPECT_EQ(got[1]->to_vec(), marker);
    }
    {
        // The server ends the stream inside a packet.
        B cut(big.begin(), big.begin() + 100);
        fake::Peer peer({fake::Send{cut}, fake::Close{}});
        auto got = run(receive_n(peer.port(), true, 1));
        ASSERT_FALSE(got[0]);
        EXPECT_TRUE(got[0].error().is<Error::Io>());
    }
}

// A 3 GiB length from the server is a protocol error, found before any
// memory is taken for it.
TEST_F(Transport, HugeLengthRefusedWithoutAllocating) {
    // C0 00 00 00 is 3221225472 in the long form. The stall keeps the connection open afterwards,
    // so the error can't be the end of the stream.
    fake::Peer peer({fake::Send{{0xC0, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00}}, fake::Stall{10s}});
    // The maximum is cleared before tracking starts, so earlier allocations don't count. Those
    // made while connecting do, on all threads.
    g_largest = 0;
    g_track = true;
    auto got = run(receive_n(peer.port(), true, 1));
    g_track = false;
    ASSERT_FALSE(got[0]);
    EXPECT_TRUE(got[0].error().is<Error::Protocol>());
    EXPECT_EQ(got[0].error().to_string(), "protocol error: packet length 3221225472 is above the limit of 2097152 bytes");
    // One MiB leaves room for ordinary allocations, yet is half the 2097152-byte limit, so even a
    // buffer clamped to that limit would be noticed.
    EXPECT_LT(g_largest.load(), std::size_t{1} << 20);
}

namespace {

struct MoreOutcome {
    Result<bool> first;
    Result<bool> second;
    B buffer;
    // Copied out while the handle still exists, because destroying the handle sets the flag by
    // itself.
    bool closed = false;
};

asio::awaitable<MoreOutcome> receive_more_twice(std::uint16_t port, std::chrono::milliseconds limit) {
    auto inner = co_await connected(port);
    inner.continuation_limit = limit;
    Connection conn(Config::make("127.0.0.1", port, "S", "u", "p"), std::move(inner), next_connection_id());
    // Taken from the handle, as the local inner has been moved from by now.
    auto& in = conn.inner->inner;
    MoreOutcome out;
    // A marker byte already in the buffer shows that payload is appended and not written over it.
    out.buffer = {0xAA};
    out.first = co_await in.receive_more(out.buffer);
    out.second = co_await in.receive_more(out.buffer);
    out.closed = conn.is_closed();
    co_return out;
}

}  // namespace

TEST_F(Transport, ReceiveMoreAppendsDataAndRefusesOtherPackets) {
    fake::Peer peer({fake::Send{fake::data({1, 2, 3}, false, 0x40)}, fake::Send{fake::marker(1)}});
    auto out = run(receive_more_twice(peer.port(), 2min));
    EXPECT_EQ(out.first.value(), true);
    EXPECT_EQ(out.buffer, (B{0xAA, 1, 2, 3}));
    // The marker is refused with an error and adds nothing to the buffer. Unlike a stall, it
    // leaves the handle open.
    ASSERT_FALSE(out.second);
    EXPECT_EQ(out.second.error().to_string(), "protocol error: Unexpected packet type 12 inside a response");
    EXPECT_FALSE(out.closed);
}

// A continuation that times out leaves the reply half read: the handle is
// marked closed so nothing reads the rest as a later reply.
TEST_F(Transport, StalledContinuationFailsAndMarksClosed) {
    B data = fake::data({1, 2, 3});
    // The second packet stops after five bytes, inside its eight-byte header. The stall outlasts
    // the 200 ms limit, so the timer ends the wait and not a disconnect.
    fake::Peer peer({fake::Send{data}, fake::Send{B(data.begin(), data.begin() + 5)}, fake::Stall{10s}});
    auto out = run(receive_more_twice(peer.port(), 200ms));
    EXPECT_EQ(out.first.value(), true);
    // A timeout is reported as the value false, not as an error, so callers have to look at the
    // value as well.
    EXPECT_EQ(out.second.value(), false);
    EXPECT_EQ(out.buffer, (B{0xAA, 1, 2, 3}));
    EXPECT_TRUE(out.closed);
}

namespace {

asio::awaitable<Result<Bytes>> marker_reset(std::uint16_t port) {
    auto inner = co_await connected(port);
    co_return co_await inner.handle_marker_reset();
}

}  // namespace

TEST_F(Transport, MarkerResetReturnsTheFirstPacketAfterTheServersReset) {
    B reply = fake::data({4, 1, 2});
    // The client must send its own reset first. The server then sends two break markers, its
    // reset, one more break and the reply; markers on either side of the reset are skipped and
    // only the data packet is returned.
    fake::Peer peer({fake::Expect{marker_packet(kMarkerReset, false).to_vec()}, fake::Send{fake::marker(1)},
                     fake::Send{fake::marker(1)}, fake::Send{fake::marker(2)}, fake::Send{fake::marker(1)},
                     fake::Send{reply}});
    auto got = run(marker_reset(peer.port()));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->to_vec(), reply);
    EXPECT_TRUE(peer.wait());
    EXPECT_TRUE(peer.failures().empty());

    // A DATA packet before any reset marker is the answer itself.
    fake::Peer early({fake::ReadPacket{}, fake::Send{fake::marker(1)}, fake::Send{reply}});
    EXPECT_EQ(run(marker_reset(early.port())).value().to_vec(), reply);

    // The server hangs up after its reset marker.
    fake::Peer gone({fake::ReadPacket{}, fake::Send{fake::marker(2)}, fake::Close{}});
    auto e = run(marker_reset(gone.port()));
    ASSERT_FALSE(e);
    // A hang-up at this point is a Connection error with a long explanation, not the plain Io
    // error of a cut packet.
    EXPECT_TRUE(e.error().is<Error::Connection>());
    EXPECT_EQ(e.error().to_string().size(), 154u);
    EXPECT_EQ(e.error().to_string().rfind("Query failed - Oracle closed the connection", 0), 0u);
}

namespace {

// Only the pointer is held, so the connection must outlive the task. The callers make sure of that
// by blocking in run() until it ends.
asio::awaitable<Result<void>> ensure_ready_now(Connection* c) { co_return co_await c->ensure_ready(); }

asio::awaitable<void> close_twice(std::uint16_t port, bool ready) {
    auto inner = co_await connected(port);
    if (ready) inner.state = ConnectionState::Ready;
    // The logoff takes the next number, which is the 3 expected in the packet.
    inner.sequence_number = 2;
    Connection conn(Config::make("127.0.0.1", port, "S", "u", "p"), std::move(inner), next_connection_id());
    co_await conn.close();
    co_await conn.close();
    if (conn.inner->inner.state != ConnectionState::Closed || conn.inner->inner.stream || !conn.is_closed())
        throw std::runtime_error("close left the connection open");
}

}  // namespace

TEST_F(Transport, EnsureReadyOnAClosedHandleFailsWithoutTheLock) {
    Connection conn(Config::make("h", 1, "S", "u", "p"), ConnectionInner::new_with_cache(0), next_connection_id());
    // The lock stays held during the call. If ensure_ready waited for it before looking at the
    // closed flag, the one-minute timeout would expire and r would have no value.
    auto held = conn.inner->lock.try_lock();
    ASSERT_TRUE(held);
    conn.mark_closed();
    auto r = run(rt::with_timeout(ensure_ready_now(&conn), 1min));
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().to_string(), "connection closed unexpectedly");
    held->release();

    // This handle was never marked closed and isn't Ready either, which gives the other message.
    Connection idle(Config::make("h", 1, "S", "u", "p"), ConnectionInner::new_with_cache(0), next_connection_id());
    EXPECT_EQ(run(ensure_ready_now(&idle)).error().to_string(), "connection not ready");
    EXPECT_GT(idle.id, conn.id);
}

TEST_F(Transport, CloseLogsOffOnceAndASecondCloseSendsNothing) {
    // The fake reads one logoff and answers it. Anything sent by the second close would appear
    // after those 14 bytes in received().
    fake::Peer peer({fake::ReadPacket{}, fake::Send{fake::data({4, 1, 0})}});
    run(close_twice(peer.port(), true));
    ASSERT_TRUE(peer.wait());
    // Logoff: function call 03, code 09, sequence 3, a UB8 zero (field version 24).
    EXPECT_EQ(peer.received(), (B{0, 14, 0, 0, 6, 0, 0, 0, 0, 0, 3, 9, 3, 0}));

    // A connection that never became Ready has no session to log off, so even the first close
    // sends nothing.
    fake::Peer quiet({});
    run(close_twice(quiet.port(), false));
    ASSERT_TRUE(quiet.wait());
    EXPECT_TRUE(quiet.received().empty());
}

TEST_F(Transport, DroppingTheHandleSetsTheSharedFlag) {
    auto inner = ConnectionInner::new_with_cache(0);
    // The shared pointer is copied before inner is moved away. This copy also keeps the flag alive
    // after the handle is gone, so it can still be read.
    auto flag = inner.closed;
    {
        Connection conn(Config::make("h", 1, "S", "u", "p"), std::move(inner), next_connection_id());
        EXPECT_FALSE(flag->load());
    }
    EXPECT_TRUE(flag->load());
}
