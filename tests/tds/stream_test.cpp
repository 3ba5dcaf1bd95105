// The token stream over a socket with its round-trip bound, and the query
// stream's result sets and rows.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "feed.h"
#include "overloaded.h"
#include "tds/codec/batch_request.h"
#include "tds/stream/query.h"
#include "tds/stream/token_stream.h"
#include "wire.h"

using namespace tds;
using namespace tds::stream;
using namespace std::chrono_literals;
using tds_test::Bytes;
using tds_test::hex;
using tds_test::Wire;

namespace {

// Feeds hand-written responses to a client connection over a socket and compares what the client
// reads, turned into text, with the expected list. The first tests read bare tokens and check how
// a wait for the peer is bounded: a slow peer, a silent one, and no bound. The later ones put a
// query stream over the token stream and check columns, rows, errors and the end of a response, by
// next and by next_each. The reading helpers are coroutines that collect strings, so a failed
// comparison prints the whole sequence.
const std::string kInt4Meta = "81 0100 00000000 0100 38 01 6100";
const std::string kDone = "FD 0000 C100 0000000000000000";
// Differs from kDone only in the lowest status bit, More, which says that another result follows
// in the same response.
const std::string kDoneMore = "FD 0100 C100 0000000000000000";
// The length 1000 is little-endian for 16 and covers what follows it: 4 + 1 + 1 bytes, an empty
// message (2), the server name S (1 + 2), an empty procedure name (1) and a 4-byte line number.
const std::string kInfo = "AB 1000 D0000000 01 10 0000 01 5300 00 01000000";

// Reads tokens to the end; each token's variant index, or the error text.
asio::awaitable<std::vector<std::string>> all_tokens(client::Connection& conn) {
    // An error becomes the last entry while the normal end adds none, so the caller can tell the
    // two apart from the list alone.
    TokenStream tokens(conn);
    std::vector<std::string> out;
    for (;;) {
        auto t = co_await tokens.next();
        if (!t) {
            out.push_back("error: " + t.error().to_string());
            co_return out;
        }
        if (!*t) co_return out;
        out.push_back(std::to_string((*t)->index()));
    }
}

// Writes each token of a response in its own packet, `gap` apart.
asio::awaitable<void> trickle(asio::ip::tcp::socket& s, std::vector<std::string> tokens,
                              std::chrono::milliseconds gap) {
    // This runs detached, so the token texts are taken by value and live in the coroutine frame.
    // The socket is only referenced and has to outlive the coroutine.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // The pause also comes before the first packet, so n tokens take n gaps.
        co_await rt::sleep(gap);
        // Status 1 marks the last packet of the message and 0 says that more follow. Without the 1
        // the reader would wait for another packet after the DONE.
        auto p = tds_test::packet(i + 1 == tokens.size() ? 1 : 0, hex(tokens[i]));
        co_await asio::async_write(s, asio::buffer(p), asio::use_awaitable);
    }
}

}  // namespace

// Four packets 1.5 s apart take 6 s against a bound of 4 s, so this passes only if the bound
// applies to each wait and not to the whole response.
TEST(RoundTripTimeout, TokensInsideTheBoundNeverTimeOut) {
    Wire w;
    // Together the packets take longer than the bound, each one well inside
    // it: a busy machine may stretch a gap by more than two seconds first.
    w.conn->context().command_timeout = 4s;
    asio::co_spawn(w.io, trickle(w.server, {kInfo, kInfo, kInfo, kDone}, 1500ms), asio::detached);
    auto start = std::chrono::steady_clock::now();
    auto out = w.run(all_tokens(*w.conn));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4s);
    // 13 is the variant index of INFO and 4 that of DONE; reordering the token variant changes
    // these numbers.
    EXPECT_EQ(out, (std::vector<std::string>{"13", "13", "13", "4"}));
    EXPECT_FALSE(w.conn->out_of_sync()->load());
}

// The peer never writes, so the first read runs into the bound. The connection is then marked out
// of sync, because a late answer could otherwise be taken for the answer to the next request.
TEST(RoundTripTimeout, SilentPeerTimesOutAndLeavesTheConnectionOutOfSync) {
    Wire w;
    w.conn->context().command_timeout = 300ms;
    auto start = std::chrono::steady_clock::now();
    auto out = w.run(all_tokens(*w.conn));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "error: " + timed_out(300ms).to_string());
    EXPECT_NE(out[0].find("within 300ms (it may have stalled"), std::string::npos);
    EXPECT_TRUE(w.conn->out_of_sync()->load());
    codec::BatchRequest b{"select 1", {}};
    // The request itself is well formed; it is refused only because of the state the timeout left
    // behind.
    auto sent = w.run(w.conn->send(codec::PacketHeader::batch(0), std::move(b)));
    EXPECT_EQ(sent, (std::expected<void, Error>(std::unexpect, Error::protocol(client::kOutOfSyncText))));
}

TEST(RoundTripTimeout, WithoutABoundNothingTimesOut) {
    Wire w;
    // No command_timeout is set here, and the 400 ms gap is longer than the bound that ended the
    // previous test.
    asio::co_spawn(w.io, trickle(w.server, {kDone}, 400ms), asio::detached);
    auto out = w.run(all_tokens(*w.conn));
    EXPECT_EQ(out, (std::vector<std::string>{"4"}));
    EXPECT_FALSE(w.conn->out_of_sync()->load());
    EXPECT_EQ(duration_debug(30s), "30s");
    EXPECT_EQ(duration_debug(1500ms), "1.5s");
}

namespace {

std::string item_text(const QueryStreamItem& item) {
    // There is no catch-all lambda, so a new kind of item does not compile until it gets a text
    // here. The value 1 in the first result reads "Row(0: I32(Some(1)))".
    return std::visit(overloaded{
                          [](const QueryColumns& c) {
                              return "Columns(" + std::to_string(c.result_index) + ", " +
                                     std::to_string(c.columns->size()) + ")";
                          },
                          [](const Row& r) {
                              std::string s = "Row(" + std::to_string(r.result_index) + ":";
                              for (const auto& v : r.values) s += " " + v.debug();
                              return s + ")";
                          },
                      },
                      item);
}

asio::awaitable<std::vector<std::string>> all_items(client::Connection& conn) {
    QueryStream q{TokenStream(conn)};
    std::vector<std::string> out;
    for (;;) {
        auto item = co_await q.next();
        // Unlike all_tokens this reads on after an error, so an error reported a second time would
        // show up as an extra entry.
        if (!item) {
            out.push_back("error: " + item.error().to_string());
            continue;  // after an error only the end follows
        }
        if (!*item) co_return out;
        out.push_back(item_text(**item));
    }
}

// The same through next_each; also how many calls it took.
asio::awaitable<std::pair<std::vector<std::string>, int>> all_items_each(client::Connection& conn) {
    QueryStream q{TokenStream(conn)};
    std::vector<std::string> out;
    // Captures out by reference; both live in the coroutine frame and so last across every
    // co_await below.
    const std::function<void(QueryStreamItem&)> each = [&out](QueryStreamItem& item) {
        out.push_back(item_text(item));
    };
    // The count includes the call that reports the end or the error.
    for (int calls = 1;; ++calls) {
        auto more = co_await q.next_each(each);
        if (!more) {
            out.push_back("error: " + more.error().to_string());
            co_return std::pair{out, calls};
        }
        if (!*more) co_return std::pair{out, calls};
    }
}

}  // namespace

TEST(QueryStream, ResultSetsRowsAndDroppedTokens) {
    using V = std::vector<std::string>;
    // In the first case an INFO stands between the second metadata and its row and leaves no item.
    // In the second an ERROR token gives no item of its own but fails the stream. In the third a
    // DONE without the More bit is followed by another result that is still delivered: the end of
    // the message ends the stream, not the DONE. It also shows that metadata with count FFFF makes
    // a result with no columns, which still takes index 0.
    struct Case {
        std::string response;
        V items;
    } cases[] = {
        {kInt4Meta + " D1 01000000 D1 02000000 " + kDoneMore + " " + kInt4Meta + " " + kInfo + " D1 03000000 " + kDone,
         {"Columns(0, 1)", "Row(0: I32(Some(1)))", "Row(0: I32(Some(2)))", "Columns(1, 1)", "Row(1: I32(Some(3)))"}},
        {"AA 1000 D0000000 01 10 0000 01 5300 00 01000000 " + kDone,
         {"error: Token error: '' on server S executing  on line 1 (code: 208, state: 1, class: 16)"}},
        {"81 FFFF " + kDone + " " + kInt4Meta + " " + kDone, {"Columns(0, 0)", "Columns(1, 1)"}},
    };
    for (const auto& c : cases) {
        for (bool bytewise : {false, true}) {
            Wire w;
            w.server_write(tds_test::response(hex(c.response), bytewise));
            EXPECT_EQ(w.run(all_items(*w.conn)), c.items) << c.response << (bytewise ? " (bytewise)" : "");
            // Items as they are decoded: a response in one packet comes in
            // one call, and the next call ends it.
            Wire v;
            v.server_write(tds_test::response(hex(c.response), bytewise));
            auto [items, calls] = v.run(all_items_each(*v.conn));
            EXPECT_EQ(items, c.items) << c.response << (bytewise ? " (bytewise)" : "");
            // Sent bytewise, the number of calls depends on how the bytes arrive, and an error
            // leaves the counting loop early, so the count is checked for neither.
            if (!bytewise && !items.empty() && !items.back().starts_with("error")) {
                EXPECT_EQ(calls, 2);
            }
        }
    }
}

TEST(QueryStream, AMalformedPacketAlreadyReceivedFailsTheStream) {
    Wire w;
    // A bound far longer than the test: waiting for the socket would show.
    w.conn->context().command_timeout = 10min;
    // Status 0 leaves the message open after the row, so the stream has to go on to the next
    // header. Both packets go out in a single write.
    Bytes both = tds_test::packet(0, hex(kInt4Meta + " D1 01000000"));
    for (std::uint8_t b : {4, 2, 0, 8, 0, 0, 0, 0}) both.push_back(b);  // status 2 is no status
    w.server_write(both);
    auto start = std::chrono::steady_clock::now();
    auto [items, calls] = w.run(all_items_each(*w.conn));
    // Had the stream waited for more bytes from the socket, it would have sat there until the
    // 10-minute bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5min);
    // The items decoded from the good packet are delivered first, and the error comes after them.
    EXPECT_EQ(items, (std::vector<std::string>{
                         "Columns(0, 1)", "Row(0: I32(Some(1)))",
                         "error: " + Error::io(IoKind::BrokenPipe, "Protocol error: header: invalid packet status")
                                         .to_string()}));
}

TEST(QueryStream, RowBeforeThisStreamsMetadataFails) {
    Wire w;
    w.server_write(tds_test::response(hex(kInt4Meta + " D1 01000000 " + kDone), false));
    EXPECT_EQ(w.run(all_items(*w.conn)), (std::vector<std::string>{"Columns(0, 1)", "Row(0: I32(Some(1)))"}));
    // The token stream decodes this ROW against the earlier metadata, but
    // the new query stream has no result set for it.
    codec::BatchRequest b{"select 2", {}};
    // The second stream runs on the same connection, so the metadata kept from the first response
    // is still there when its ROW is decoded.
    ASSERT_TRUE(w.run(w.conn->send(codec::PacketHeader::batch(1), std::move(b))));
    w.server_write(tds_test::response(hex("D1 02000000 " + kDone), true));
    // This text belongs to the query stream; the token stream words its own failure as "before any
    // COLMETADATA".
    EXPECT_EQ(w.run(all_items(*w.conn)),
              (std::vector<std::string>{"error: Protocol error: ROW token arrived before any column metadata"}));
}

TEST(QueryStream, PeekLeavesTheTokenAndRowsShareTheirColumns) {
    Wire w;
    w.server_write(tds_test::response(hex(kInfo + " " + kInt4Meta + " D1 07000000 " + kDone), false));
    // The lambda captures nothing and gets the connection as a parameter, since a coroutine frame
    // keeps its parameters but not the closure.
    auto task = [](client::Connection& conn) -> asio::awaitable<std::vector<std::string>> {
        QueryStream q{TokenStream(conn)};
        std::vector<std::string> out;
        const Step* first = co_await q.peek();
        // Three things are checked in turn: a null pointer, an error and the end. The INFO that
        // peek shows is still dropped by the next() below, which returns the columns.
        out.push_back(first && *first && **first ? std::to_string((**first)->index()) : "none");
        auto columns = co_await q.next();
        auto row = co_await q.next();
        // Returning early leaves the list short, so the comparison fails without touching an empty
        // item.
        if (!columns || !*columns || !row || !*row) co_return out;
        auto& r = std::get<Row>(**row);
        auto cols = r.columns;
        out.push_back(std::to_string(cols.use_count()));  // here, the row's, the stream's and the item's
        // Taking the values out of the row also gives up its share of the columns, so the count
        // goes from 4 to 3.
        auto values = std::move(r).into_values();
        out.push_back(std::to_string(cols.use_count()));
        out.push_back(values[0].debug());
        co_return out;
    };
    EXPECT_EQ(w.run(task(*w.conn)), (std::vector<std::string>{"13", "4", "3", "I32(Some(7))"}));
}
