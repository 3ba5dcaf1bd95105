// Query, fetch, cursor and LOB calls against the scripted fake server.
#include <gtest/gtest.h>

#include "oracle_net/log.h"
#include "oracle_net/stream.h"
#include "oracle_net/transport.h"
#include "rt/asio.h"
#include "support/oracle_fake.h"
#include "support/oracle_ttc.h"

using namespace oracle_net;
using namespace std::chrono_literals;
namespace fake = oracle_fake;
namespace ttc = oracle_fake::ttc;
using ttc::cat;
using ttc::ub;
using B = std::vector<std::uint8_t>;

namespace {

// A logged-in connection to the fake: the handshake is tested elsewhere.
asio::awaitable<Connection> ready(std::uint16_t port, std::size_t cache = 20) {
    auto config = Config::make("127.0.0.1", port, "S", "u", "p");
    auto stream = co_await open_tcp(config);
    if (!stream) throw std::runtime_error(stream.error().to_string());
    auto inner = ConnectionInner::new_with_cache(cache);
    inner.stream = std::move(*stream);
    inner.large_sdu = true;
    inner.state = ConnectionState::Ready;
    inner.sequence_number = 2;
    co_return Connection(std::move(config), std::move(inner), next_connection_id());
}

B reply(std::initializer_list<B> messages, std::uint16_t flags = 0) {
    B ttc_bytes;
    for (const auto& m : messages) ttc::add(ttc_bytes, m);
    return fake::data(ttc_bytes, true, flags);
}

// The steps of one request and its reply.
void answer(std::vector<fake::Step>& s, B bytes) {
    s.push_back(fake::ReadPacket{true});
    s.push_back(fake::Send{std::move(bytes)});
}

const std::vector<ttc::Column> kCols = {{"ID", 2, 22}, {"NAME", 1, 40}};

B two_rows(std::uint32_t error, std::uint16_t cursor, bool describe = true) {
    B out;
    if (describe) ttc::add(out, ttc::describe(kCols));
    ttc::add(out, ttc::row_header());
    ttc::add(out, ttc::row({ttc::number("1"), ttc::lp(std::string("a"))}));
    ttc::add(out, ttc::row_header());
    ttc::add(out, ttc::row({ttc::number("2"), ttc::lp(std::string("b"))}));
    ttc::add(out, ttc::error(error, 2, cursor, error ? std::optional<std::string>("ORA-01403: no data found")
                                                       : std::nullopt));
    return out;
}

// The TTC bytes of a request packet (after header and data flags).
B ttc_of(const B& packet) { return B(packet.begin() + 10, packet.end()); }
// The first n of them.
B head(const B& packet, std::size_t n) { return B(packet.begin() + 10, packet.begin() + 10 + n); }

class Calls : public ::testing::Test {
protected:
    rt::Runtime rt;

    template <class T>
    struct Unwrap;
    template <class T>
    struct Unwrap<asio::awaitable<T>> {
        using type = T;
    };

    template <class F>
    auto run(std::uint16_t port, F body, std::size_t cache = 20) {
        using T = typename Unwrap<std::invoke_result_t<F&, Connection&>>::type;
        auto task = [](std::uint16_t p, F f, std::size_t c) -> asio::awaitable<T> {
            auto conn = co_await ready(p, c);
            co_return co_await f(conn);
        };
        auto r = rt::block_on(rt, task(port, std::move(body), cache));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
};

}  // namespace

TEST_F(Calls, QueryThenFetchMore) {
    std::vector<fake::Step> s;
    answer(s, reply({two_rows(0, 9)}));
    answer(s, reply({ttc::row_header(), ttc::row({ttc::number("3"), ttc::lp(std::string("c"))}), ttc::error(1403)}));
    fake::Peer peer(s);
    struct Out {
        Result<QueryResult> first, next;
    };
    auto out = run(peer.port(), [](Connection& c) -> asio::awaitable<Out> {
        auto first = co_await c.query("SELECT id, name FROM t");
        Result<QueryResult> next = std::unexpected(Error::ConnectionClosed{});
        if (first) next = co_await c.fetch_more(first->cursor_id, first->columns, 500);
        co_return Out{std::move(first), std::move(next)};
    });
    ASSERT_TRUE(out.first) << out.first.error().to_string();
    EXPECT_EQ(out.first->rows.size(), 2u);
    EXPECT_EQ(out.first->cursor_id, 9);
    EXPECT_TRUE(out.first->has_more_rows);
    ASSERT_TRUE(out.next) << out.next.error().to_string();
    ASSERT_EQ(out.next->rows.size(), 1u);
    EXPECT_EQ(out.next->rows[0].values[1].debug(), "String(\"c\")");
    EXPECT_FALSE(out.next->has_more_rows);
    auto packets = peer.packets();
    ASSERT_EQ(packets.size(), 2u);
    auto exec = ttc_of(packets[0]);
    EXPECT_EQ(B(exec.begin(), exec.begin() + 7), (B{3, 94, 3, 0, 2, 0x80, 0x61}));
    EXPECT_EQ(ttc_of(packets[1]), cat({{3, 5, 0, 0}, ub(9), ub(500)}));
}

TEST_F(Calls, AReplyOverSeveralPacketsIsReadWhole) {
    B all;
    ttc::add(all, ttc::describe(kCols));
    for (int i = 0; i < 300; ++i) ttc::add(all, ttc::row({ttc::number(std::to_string(i)), ttc::lp(std::string(40, 'x'))}));
    ttc::add(all, ttc::error(1403, 300, 4));
    std::vector<fake::Step> s;
    s.push_back(fake::ReadPacket{true});
    // Cut at arbitrary places, also inside a value.
    std::size_t cuts[] = {0, 7, 5001, 9999, all.size()};
    for (int i = 0; i < 4; ++i)
        s.push_back(fake::Send{fake::data(B(all.begin() + cuts[i], all.begin() + cuts[i + 1]), true)});
    fake::Peer peer(s);
    auto r = run(peer.port(), [](Connection& c) { return c.query("SELECT id, name FROM t"); });
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->rows.size(), 300u);
    EXPECT_EQ(r->rows[299].values[0].debug(), "String(\"299\")");
    EXPECT_EQ(r->row_count, 300u);
}

TEST_F(Calls, CachedCursorsAreReExecutedClosedAndNeverReusedAfterClosing) {
    std::vector<fake::Step> s;
    answer(s, reply({two_rows(0, 9)}));           // 1: parse, rows left on cursor 9
    answer(s, reply({two_rows(0, 9, false)}));    // 2: re-execute of 9, no describe
    answer(s, reply({}));                         // 3: close cursor 9
    answer(s, reply({two_rows(1403, 11)}));       // 4: parsed again, all rows
    answer(s, reply({two_rows(1403, 12)}));       // 5: parsed again (11 was finished)
    fake::Peer peer(s);
    struct Out {
        std::vector<Result<QueryResult>> r;
        Result<void> closed;
    };
    std::vector<LogEvent> seen;
    auto old = set_log_sink([&](const LogEvent& e) { seen.push_back(e); });
    auto out = run(peer.port(), [](Connection& c) -> asio::awaitable<Out> {
        Out o;
        const std::string sql = "SELECT id, name FROM t";
        o.r.push_back(co_await c.query(sql));
        o.r.push_back(co_await c.query(sql));
        std::vector<std::uint16_t> ids{0, 9};
        o.closed = co_await c.close_cursors(std::move(ids));
        o.r.push_back(co_await c.query(sql));
        o.r.push_back(co_await c.query(sql));
        co_return o;
    });
    set_log_sink(old);
    for (auto& r : out.r) ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_TRUE(out.closed);
    // The re-executed cursor is not described again: the columns are kept.
    EXPECT_EQ(out.r[1]->columns.size(), 2u);
    EXPECT_EQ(out.r[1]->rows[1].values[1].debug(), "String(\"b\")");
    auto p = peer.packets();
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(ttc_of(p[1]), cat({{3, 78, 4, 0}, ub(9), ub(100), ub(32), ub(0)}));
    EXPECT_EQ(ttc_of(p[2]), cat({{17, 105, 5, 0, 1}, ub(1), ub(9), {3, 147, 6, 0}}));
    // After the close the text is parsed again: no re-execute of 9.
    EXPECT_EQ(head(p[3], 2), (B{3, 94}));
    EXPECT_EQ(ttc_of(p[3])[7], 0);  // cursor id 0
    // Cursor 11 ended with its first batch: closed in front of the next call.
    EXPECT_EQ(head(p[4], 11), cat({{17, 105, 8, 0, 1}, ub(1), ub(11), {3, 94}}));
    bool used_cache = false;
    for (const auto& e : seen) used_cache |= e.message == "Using cached statement";
    EXPECT_TRUE(used_cache);
}

TEST_F(Calls, AnEvictedCursorIsClosedAtTheNextCall) {
    std::vector<fake::Step> s;
    answer(s, reply({two_rows(0, 5)}));
    answer(s, reply({two_rows(0, 6)}));
    answer(s, reply({two_rows(0, 7)}));
    fake::Peer peer(s);
    auto out = run(
        peer.port(),
        [](Connection& c) -> asio::awaitable<Result<QueryResult>> {
            ORA_CO_CHECK(co_await c.query("SELECT id, name FROM a"));
            ORA_CO_CHECK(co_await c.query("SELECT id, name FROM b"));  // evicts a's cursor 5
            co_return co_await c.query("SELECT id, name FROM c");
        },
        1);
    ASSERT_TRUE(out) << out.error().to_string();
    auto p = peer.packets();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(ttc_of(p[1])[0], 3);
    EXPECT_EQ(head(p[2], 10), cat({{17, 105, 5, 0, 1}, ub(1), ub(5), {3}}));
}

TEST_F(Calls, LobColumnsTakeADefineRound) {
    std::vector<ttc::Column> cols = {{"ID", 2, 22}, {"DOC", 112, 4000}};
    B loc(40, 7);
    std::vector<fake::Step> s;
    answer(s, reply({ttc::describe(cols), ttc::error(0, 0, 8)}));
    answer(s, reply({ttc::row_header(), ttc::row({ttc::number("1"), ttc::lob(12, loc)}), ttc::error(1403, 1, 8)}));
    fake::Peer peer(s);
    auto r = run(peer.port(), [](Connection& c) { return c.query("SELECT id, doc FROM t"); });
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<LobValue>(r->rows[0].values[1].v));
    auto p = peer.packets();
    ASSERT_EQ(p.size(), 2u);
    auto define = ttc_of(p[1]);
    EXPECT_EQ(B(define.begin(), define.begin() + 9), cat({{3, 94, 4, 0}, ub(0x8010), ub(8)}));
}

TEST_F(Calls, ABreakGivesTheServerErrorAndTheNextCallWorks) {
    std::vector<fake::Step> s;
    s.push_back(fake::ReadPacket{true});
    s.push_back(fake::Send{fake::marker(1, true)});
    s.push_back(fake::ReadPacket{true});  // the client's reset
    s.push_back(fake::Send{fake::marker(2, true)});
    s.push_back(fake::Send{reply({ttc::error(1013, 0, 0, "ORA-01013: user requested cancel of current operation")})});
    answer(s, reply({ttc::row_header(), ttc::row({ttc::number("1"), ttc::null_value()}), ttc::error(1403)}));
    fake::Peer peer(s);
    struct Out {
        Result<QueryResult> broken, next;
    };
    auto out = run(peer.port(), [](Connection& c) -> asio::awaitable<Out> {
        auto broken = co_await c.query("SELECT id, name FROM t");
        std::vector<ColumnInfo> cols{ColumnInfo{.oracle_type = OracleType::Number}, ColumnInfo{}};
        auto next = co_await c.fetch_more(3, std::move(cols), 10);
        co_return Out{std::move(broken), std::move(next)};
    });
    ASSERT_FALSE(out.broken);
    EXPECT_EQ(out.broken.error().to_string(), "ORA-01013: ORA-01013: user requested cancel of current operation");
    ASSERT_TRUE(out.next) << out.next.error().to_string();
    EXPECT_EQ(out.next->rows.size(), 1u);
}

TEST_F(Calls, ALostConnectionMarksItClosedAServerErrorDoesNot) {
    for (bool lost : {false, true}) {
        std::vector<fake::Step> s;
        s.push_back(fake::ReadPacket{true});
        if (lost)
            s.push_back(fake::Close{});
        else
            s.push_back(fake::Send{reply({ttc::error(942, 0, 0, "ORA-00942: table or view does not exist")})});
        fake::Peer peer(s);
        auto closed = run(peer.port(), [](Connection& c) -> asio::awaitable<bool> {
            auto r = co_await c.query("SELECT 1 FROM nowhere");
            co_return !r && c.is_closed();
        });
        EXPECT_EQ(closed, lost);
    }
}

TEST_F(Calls, LobReadGathersThreePackets) {
    B loc(10, 0);
    loc[6] = 0x80;  // UTF-16 content
    B text16;
    for (char ch : std::string("Hello, LOB")) text16.insert(text16.end(), {0, std::uint8_t(ch)});
    B all = cat({ttc::lob_data(text16), ttc::error(0), {29}});
    std::vector<fake::Step> s;
    s.push_back(fake::ReadPacket{true});
    s.push_back(fake::Send{fake::data(B(all.begin(), all.begin() + 20), true)});
    s.push_back(fake::Send{fake::data(B(all.begin() + 20, all.begin() + 30), true)});
    s.push_back(fake::Send{fake::data(B(all.begin() + 30, all.end()), true, 0x0040)});
    fake::Peer peer(s);
    LobLocator clob{Bytes(loc), 10, 8132, OracleType::Clob, 1};
    auto r = run(peer.port(), [clob](Connection& c) { return c.read_clob(clob); });
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, "Hello, LOB");
    auto p = peer.packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(head(p[0], 4), (B{3, 96, 3, 0}));
}

TEST_F(Calls, LobTypeMismatches) {
    fake::Peer peer({});
    LobLocator blob{Bytes(B{1}), 1, 0, OracleType::Blob, 0};
    LobLocator bfile{Bytes(B{1}), 0, 0, OracleType::Bfile, 0};
    LobLocator clob{Bytes(B{1}), 1, 0, OracleType::Clob, 1};
    auto texts = run(peer.port(), [=](Connection& c) -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> out;
        out.push_back((co_await c.read_clob(blob)).error().to_string());
        out.push_back((co_await c.read_clob(bfile)).error().to_string());
        out.push_back((co_await c.read_blob(clob)).error().to_string());
        co_return out;
    });
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "protocol error: Cannot read BLOB/BFILE as string, use read_blob instead",
                         "protocol error: Cannot read BLOB/BFILE as string, use read_blob instead",
                         "protocol error: Cannot read CLOB as bytes, use read_clob instead"}));
    // Nothing was sent.
    EXPECT_TRUE(peer.packets().empty());

    // A locator of a character kind other than CLOB reads as text, which a
    // BLOB read refuses.
    std::vector<fake::Step> s;
    answer(s, reply({ttc::lob_data({'x'}), {29}}, 0x0040));
    fake::Peer peer2(s);
    LobLocator nchar{Bytes(B{1}), 1, 0, OracleType::Varchar, 2};
    auto r = run(peer2.port(), [=](Connection& c) { return c.read_blob(nchar); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "protocol error: Unexpected string from BLOB read");
}

TEST_F(Calls, ExecuteReportsAffectedRowsAndABreakAsTheServerError) {
    std::vector<fake::Step> s;
    answer(s, reply({ttc::status(), ttc::error(0, 3, 4), {29}}));
    s.push_back(fake::ReadPacket{true});
    s.push_back(fake::Send{fake::marker(1, true)});
    s.push_back(fake::ReadPacket{true});
    s.push_back(fake::Send{fake::marker(2, true)});
    s.push_back(fake::Send{reply({ttc::error(1013, 0, 0, "ORA-01013: user requested cancel of current operation")})});
    answer(s, reply({ttc::error(0, 1, 5)}));
    fake::Peer peer(s);
    struct Out {
        Result<QueryResult> a, broken, b;
    };
    auto out = run(peer.port(), [](Connection& c) -> asio::awaitable<Out> {
        auto a = co_await c.execute("UPDATE t SET a = 1");
        auto broken = co_await c.execute("DELETE FROM t");
        auto b = co_await c.execute("INSERT INTO t VALUES (2)");
        co_return Out{std::move(a), std::move(broken), std::move(b)};
    });
    ASSERT_TRUE(out.a) << out.a.error().to_string();
    EXPECT_EQ(out.a->row_count, 3u);
    ASSERT_FALSE(out.broken);
    EXPECT_EQ(out.broken.error().to_string(), "ORA-01013: ORA-01013: user requested cancel of current operation");
    ASSERT_TRUE(out.b) << out.b.error().to_string();
    EXPECT_EQ(out.b->row_count, 1u);
    auto p = peer.packets();
    ASSERT_GE(p.size(), 1u);
    EXPECT_EQ(head(p[0], 7), (B{3, 94, 3, 0, 2, 0x80, 0x21}));
}

// What follows a break on an execute, query or PL/SQL call, and the call's
// error.
TEST_F(Calls, BreakHandling) {
    struct Case {
        const char* name;
        std::vector<fake::Step> after_reset_request;  // the server's side once the client sent its reset
        std::string want;
        bool closed;
    };
    std::vector<fake::Step> five_breaks;
    for (int i = 0; i < 5; ++i) five_breaks.push_back(fake::Send{fake::marker(1, true)});
    five_breaks.push_back(fake::Stall{std::chrono::milliseconds(2000)});
    B error = ttc::error(1013, 0, 0, "ORA-01013: cancelled");
    const Case cases[] = {
        {"five more breaks", five_breaks, "protocol error: Server rejected operation (multiple BREAK markers)", false},
        {"hang-up before the reset", {fake::Close{}}, "protocol error: Server closed connection during error handling: ",
         true},
        {"an ACCEPT after the reset", {fake::Send{fake::marker(2, true)}, fake::Send{fake::packet(2, {1, 0x3E, 0, 0}, true)}},
         "protocol error: Unexpected packet type 2 after reset", false},
        {"hang-up after the reset", {fake::Send{fake::marker(2, true)}, fake::Close{}},
         "ORA-00000: Server rejected the operation and closed the connection. This may happen when binding a "
         "temporary LOB to an INSERT statement. Try using a different approach (e.g., DBMS_LOB procedures).",
         true},
        {"the error after the reset", {fake::Send{fake::marker(2, true)}, fake::Send{reply({ttc::error(1013, 0, 0, "ORA-01013: cancelled")})}},
         "ORA-01013: ORA-01013: cancelled", false},
        {"the error in three packets", {fake::Send{fake::marker(2, true)}, fake::Send{fake::data(B(error.begin(), error.begin() + 2), true)},
                                        fake::Send{fake::data(B(error.begin() + 2, error.begin() + 20), true)},
                                        fake::Send{fake::data(B(error.begin() + 20, error.end()), true)}},
         "ORA-01013: ORA-01013: cancelled", false},
    };
    const char* calls[] = {"DELETE FROM t", "SELECT a FROM t", "BEGIN p; END;"};
    for (const char* sql : calls) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(sql) + ": " + c.name);
            std::vector<fake::Step> s{fake::ReadPacket{true}, fake::Send{fake::marker(1, true)}, fake::ReadPacket{true}};
            s.insert(s.end(), c.after_reset_request.begin(), c.after_reset_request.end());
            fake::Peer peer(s);
            struct Out {
                std::optional<std::string> error;
                bool closed;
            };
            auto out = run(peer.port(), [sql](Connection& conn) -> asio::awaitable<Out> {
                std::optional<std::string> error;
                if (std::string_view(sql).starts_with("BEGIN")) {
                    auto r = co_await conn.execute_plsql(sql);
                    if (!r) error = r.error().to_string();
                } else {
                    auto r = co_await conn.execute(sql);
                    if (!r) error = r.error().to_string();
                }
                co_return Out{error, conn.is_closed()};
            });
            ASSERT_TRUE(out.error);
            EXPECT_TRUE(out.error->starts_with(c.want)) << *out.error;
            EXPECT_EQ(out.closed, c.closed);
        }
    }
}

TEST_F(Calls, PlsqlOutValuesFromAReplyOverThreePackets) {
    // IN, OUT NUMBER, IN OUT VARCHAR: the I/O vector marks the last two.
    B io = cat({{11, 0}, ub(3), ub(0), ub(1), ub(0), ub(0), ub(0), {32, 16, 48}});
    B all = cat({io, ttc::row({ttc::number("42"), ttc::lp(std::string("changed"))}), ttc::error(0, 1)});
    std::vector<fake::Step> s;
    s.push_back(fake::ReadPacket{true});
    s.push_back(fake::Send{fake::data(B(all.begin(), all.begin() + 6), true)});
    s.push_back(fake::Send{fake::data(B(all.begin() + 6, all.begin() + 17), true)});
    s.push_back(fake::Send{fake::data(B(all.begin() + 17, all.end()), true)});
    // The next call reads its own reply, not a leftover packet.
    answer(s, reply({ttc::error(1403, 0, 0, "ORA-01403: no data found")}));
    fake::Peer peer(s);
    struct Out {
        Result<PlsqlResult> a, b;
    };
    auto out = run(peer.port(), [](Connection& c) -> asio::awaitable<Out> {
        std::vector<BindParam> params{{Value("x"), 0, kBindIn, OracleType::Varchar},
                                      {std::nullopt, 0, kBindOut, OracleType::Number},
                                      {Value("y"), 100, kBindInOut, OracleType::Varchar}};
        auto a = co_await c.execute_plsql("BEGIN p(:a, :b, :c); END;", std::move(params));
        auto b = co_await c.execute_plsql("BEGIN SELECT 1 INTO :x FROM dual WHERE 1 = 0; END;");
        co_return Out{std::move(a), std::move(b)};
    });
    ASSERT_TRUE(out.a) << out.a.error().to_string();
    ASSERT_EQ(out.a->out_values.size(), 2u);
    EXPECT_EQ(out.a->out_values[0].debug(), "String(\"42\")");
    EXPECT_EQ(out.a->out_values[1].debug(), "String(\"changed\")");
    EXPECT_EQ(out.a->row_count, 1u);
    // 1403 is an error in a PL/SQL reply.
    ASSERT_FALSE(out.b);
    EXPECT_EQ(out.b.error().to_string(), "ORA-01403: ORA-01403: no data found");
    auto p = peer.packets();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(head(p[0], 7), (B{3, 94, 3, 0, 2, 0x04, 0x29}));
}
