// The MCP server in process: message reading, replies, the cancellation
// registry, per-database turns, connection lookup and the saved-query tools
// over fixture files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "../config/scratch.h"
#include "mcp.h"
#include "rt/asio.h"
#include "support/peers.h"

namespace {

using mcp::Json;

TEST(McpMessage, IdsAndRequestIdsKeepTheirExactText) {
    struct Case {
        std::string line;
        std::optional<std::string> id, request_id;
    };
    std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":1.50,"method":"ping"})", "1.50", {}},
        {R"({"id":"7"})", R"("7")", {}},
        {R"({"id":null})", "null", {}},
        {R"({"id" : { "a" : [1e2, true, "x"], "b": {} }})", R"({"a":[1e2,true,"x"],"b":{}})", {}},
        {R"({"method":"ping"})", {}, {}},
        {R"({"params":{"id":3}})", {}, {}},
        {R"({"method":"notifications/cancelled","params":{"requestId":7.0,"reason":"x"}})", {}, "7.0"},
        {R"({"params":{"requestId":[1,{"k":2.5}]},"id":9})", "9", R"([1,{"k":2.5}])"},
        {R"([{"id":1}])", {}, {}},
        {R"({"id":1,"id":2})", "2", {}},
    };
    for (auto& c : cases) {
        auto m = mcp::parse_line(c.line);
        ASSERT_TRUE(m) << c.line;
        EXPECT_EQ(m->id, c.id) << c.line;
        EXPECT_EQ(m->request_id, c.request_id) << c.line;
    }
    auto bad = mcp::parse_line(R"({"id":1,"method":)");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("line 1, column"), std::string::npos) << bad.error().message;
}

TEST(McpMessage, BatchElementsKeepTheirOwnIds) {
    auto m = mcp::parse_line(
        R"([{"id":1.50,"params":{"requestId":"x"}},7,{"method":"ping"},{"id":[2],"params":{"id":3}},{"id":1e400}])");
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->id);
    ASSERT_EQ(m->batch.size(), 5u);
    EXPECT_EQ(m->batch[0].id, "1.50");
    EXPECT_EQ(m->batch[0].request_id, R"("x")");
    EXPECT_FALSE(m->batch[1].id);
    EXPECT_FALSE(m->batch[2].id);
    EXPECT_EQ(m->batch[3].id, "[2]");
    // A number past a double's range is read as an id no request may have.
    EXPECT_EQ(m->batch[4].id, "null");
    auto lone = mcp::parse_line(R"({"id":-1e999,"method":"ping"})");
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->id, "null");
    // Elsewhere it stays a fault of the line.
    EXPECT_FALSE(mcp::parse_line(R"({"id":1,"params":{"n":1e400}})"));
}

TEST(McpMessage, LinesSplitOnLineFeedsAcrossReads) {
    mcp::LineSplitter s;
    std::vector<std::string> got;
    for (std::string_view chunk : {"ab", "c\r\n\nde", "f\n", "\r\n", "g", "h", "i\nj", "k", "\n", "tail\r"}) {
        s.feed(chunk);
        while (auto l = s.next()) got.push_back(*l);
    }
    if (auto l = s.rest()) got.push_back(*l);
    EXPECT_EQ(got, (std::vector<std::string>{"abc", "", "def", "", "ghi", "jk", "tail"}));
    EXPECT_FALSE(s.rest());
}

TEST(McpReplies, AnswersOfTheReadLoop) {
    struct Case {
        std::string line, reply;
    };
    std::string v = R"("protocolVersion":")";
    auto init = [](std::string id, std::string version) {
        return R"({"id":)" + id + R"(,"method":"initialize","params":{"protocolVersion":)" + version +
               R"(,"capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
    };
    std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[1]})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
        {init(R"("a")", R"("2025-03-26")"), v + "2025-03-26"},
        {init("2", R"("2024-11-05")"), v + "2024-11-05"},
        {init("3", R"("2030-01-01")"), v + "2025-06-18"},
        {init("4", "20250326"),
         R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"invalid params: protocolVersion must be a string, not 20250326"}})"},
        {R"({"id":5,"method":"initialize"})", R"("code":-32602,"message":"invalid params: initialize needs params)"},
        {R"({"id":6,"method":"Ping"})", R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"method not found: Ping"}})"},
        {R"({"id":7})", R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"method not found: "}})"},
        {R"({"method":"ping"})", ""},
        {R"({"method":"tools/call","params":{"name":"list_connections"}})", ""},
        {R"(42)", ""},
    };
    for (auto& c : cases) {
        auto m = mcp::parse_line(c.line);
        ASSERT_TRUE(m);
        auto r = mcp::answer(*m);
        if (c.reply.empty()) {
            EXPECT_FALSE(r) << c.line;
        } else {
            ASSERT_TRUE(r) << c.line;
            EXPECT_NE(r->find(c.reply), std::string::npos) << c.line << "\n" << *r;
        }
    }
}

TEST(McpReplies, ToolTextIsCutAtTheCapOnACharacterBoundary) {
    // A string's pretty text is the string plus its two quotes.
    auto at = [](std::string s) { return mcp::tool_result(Json(std::move(s))); };
    auto fits = at(std::string(399998, 'a'));
    EXPECT_EQ(fits["content"][0]["text"].get<std::string>().size(), 400000u);
    EXPECT_TRUE(fits.contains("structuredContent"));

    auto over = at(std::string(399999, 'a'));
    auto text = over["content"][0]["text"].get<std::string>();
    EXPECT_EQ(text, "\"" + std::string(399999, 'a') + "\n\u2026 (cut off)");
    EXPECT_FALSE(over.contains("structuredContent"));

    // "é" takes bytes 399999 and 400000: the cut goes before it.
    auto split = at(std::string(399998, 'a') + "\u00e9");
    EXPECT_EQ(split["content"][0]["text"].get<std::string>(), "\"" + std::string(399998, 'a') + "\n\u2026 (cut off)");

    auto failed = mcp::tool_error("boom");
    EXPECT_EQ(failed.dump(), R"({"content":[{"type":"text","text":"boom"}],"isError":true})");
}

TEST(McpReplies, ErrorTextsAreCutAtTheirCap) {
    EXPECT_EQ(mcp::cut_message(std::string(mcp::kMessageCap, 'a')), std::string(mcp::kMessageCap, 'a'));
    // "é" would straddle the cap: the cut goes before it.
    std::string big = std::string(mcp::kMessageCap - 1, 'a') + "\u00e9" + std::string(50'000'000, 'b');
    auto error = mcp::tool_error(big)["content"][0]["text"].get<std::string>();
    EXPECT_EQ(error, std::string(mcp::kMessageCap - 1, 'a') + "\u2026 (cut off: " + std::to_string(big.size()) +
                         " bytes in all)");
}

TEST(McpQueryResult, NoticesFollowTheStatusLines) {
    db::QueryOutcome out;
    out.messages = {"1 row(s) fetched"};
    out.notices = {"WARNING: careful", "NOTICE: " + std::string(20000, 'n')};
    for (int i = 0; i < 150; ++i) out.notices.push_back("NOTICE: " + std::to_string(i));
    auto r = mcp::query_result(out, 10);
    auto messages = r["messages"];
    ASSERT_EQ(messages.size(), 1u + 100u + 1u);
    EXPECT_EQ(messages[0], "1 row(s) fetched");
    EXPECT_EQ(messages[1], "WARNING: careful");
    EXPECT_EQ(messages[2].get<std::string>().size(), mcp::cut_message(out.notices[1]).size());
    EXPECT_LT(messages[2].get<std::string>().size(), 9000u);
    EXPECT_EQ(messages[100], "NOTICE: 97");
    EXPECT_EQ(messages[101], "\u2026 and 52 more notices");
}

TEST(McpQueryResult, TheFetchLimitLineNamesTheLimitThatStoppedIt) {
    const std::string engine = "Fetch stopped after 3 rows (raise the limit in connection settings)";
    struct Case {
        std::size_t limit;
        std::optional<std::size_t> max_rows;
        std::string line, want;
    };
    std::vector<Case> cases = {
        {3, 3, engine, "Fetch stopped after 3 rows (the call's max_rows)"},
        {3, 20, engine, engine},  // the connection's cap of 3 stopped it
        {200, std::nullopt, "Fetch stopped after 200 rows (raise the limit in connection settings)",
         "Fetch stopped after 200 rows (the default without max_rows, which takes up to 5000)"},
        {10, std::nullopt, "Fetch stopped after 10 rows (raise the limit in connection settings)",
         "Fetch stopped after 10 rows (raise the limit in connection settings)"},
        {3, 3, "3 row(s) fetched", "3 row(s) fetched"},
    };
    for (auto& c : cases) {
        std::vector<std::string> messages{"1 row(s) affected", c.line};
        mcp::name_the_limit(messages, c.limit, c.max_rows);
        EXPECT_EQ(messages, (std::vector<std::string>{"1 row(s) affected", c.want})) << c.line;
    }
}

TEST(McpCancel, TheLaterCallOfAKeyOwnsItsEntry) {
    mcp::Server s;
    auto first = s.track("7");
    auto second = s.track("7");
    s.untrack("7", first);  // the earlier call ends: the later entry stays
    s.cancel("\"7\"");      // another key
    EXPECT_FALSE(second.is_cancelled());
    s.cancel("7");
    EXPECT_TRUE(second.is_cancelled());
    EXPECT_FALSE(first.is_cancelled());
    EXPECT_TRUE(s.token("7").same(second));
    s.untrack("7", second);
    EXPECT_FALSE(s.token("7").is_cancelled());
}

asio::awaitable<int> held_then(std::shared_ptr<mcp::Server> s, std::vector<std::string> dbs, int tag,
                               std::shared_ptr<std::vector<int>> order) {
    auto guards = co_await s->exclusive("c", std::move(dbs));
    order->push_back(tag);
    co_return tag;
}

TEST(McpTurns, OneCallAtATimePerDatabase) {
    rt::Runtime runtime;
    auto s = std::make_shared<mcp::Server>();
    auto order = std::make_shared<std::vector<int>>();
    auto held = rt::block_on(runtime, s->exclusive("c", {"b", "a"}));
    ASSERT_TRUE(held);
    // Another database of the connection, and the same one named twice once free.
    EXPECT_TRUE(rt::block_on(runtime, held_then(s, {"z"}, 0, order)));
    auto waiting = rt::spawn_future(runtime, held_then(s, {"a", "a"}, 1, order));
    auto cancel_me = std::make_shared<mcp::CancelToken>();
    auto racer = [](std::shared_ptr<mcp::Server> s, std::shared_ptr<mcp::CancelToken> t) -> asio::awaitable<bool> {
        auto w = s->exclusive("c", {"b"});
        auto stop = t->cancelled();
        auto r = co_await rt::first_of(std::move(w), std::move(stop));
        co_return r.index() == 1;
    };
    auto raced = rt::spawn_future(runtime, racer(s, cancel_me));
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    cancel_me->cancel();
    ASSERT_EQ(raced.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_TRUE(*raced.get());
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    held->clear();
    ASSERT_EQ(waiting.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_EQ(*order, (std::vector<int>{0, 1}));
}

// Fixture files named by the variables the server reads.
struct Files {
    peers::TempDir dir;
    scratch::Env conns{"QUILVANE_CONFIG", (dir / "connections.json").string()};
    scratch::Env queries{"QUILVANE_QUERIES", (dir / "queries.json").string()};
    scratch::Env settings{"QUILVANE_SETTINGS", (dir / "settings.json").string()};

    void put(const char* name, const std::string& text) { std::ofstream(dir / name) << text; }
};

constexpr const char* kConnections = R"([
  {"id": "c-shop", "name": "Shop", "driver": "Sqlite", "path": "/tmp/shop.sqlite", "mcp_enabled": true},
  {"id": "c-hidden", "name": "Payroll", "driver": "Sqlite", "path": "/tmp/pay.sqlite"},
  {"id": "c-twin1", "name": "Twin", "driver": "Sqlite", "path": "/tmp/t1.sqlite"},
  {"id": "c-twin2", "name": "Twin", "driver": "Sqlite", "path": "/tmp/t2.sqlite", "mcp_enabled": true},
  {"id": "c-pg", "name": "Warehouse", "driver": "Postgres", "database": "dw", "mcp_enabled": true,
   "mcp_allow_writes": true},
  {"id": "c-pg2", "name": "Ledger", "driver": "Postgres", "mcp_enabled": true, "auth": "PgPass"}
])";

TEST(McpConnections, LookupByIdNameAndFoldedName) {
    Files f;
    f.put("connections.json", kConnections);
    mcp::Server s;
    int reads = 0;
    s.read_keychain = [&](const config::ConnectionConfig&) {
        ++reads;
        return std::string("pw");
    };
    struct Case {
        Json args;
        std::string id_or_error;
    };
    std::string missing = R"(no connection named "Payroll" is available; use list_connections)";
    std::vector<Case> cases = {
        {{{"connection", "c-shop"}}, "c-shop"},
        {{{"connection", "  Shop "}}, "c-shop"},
        {{{"connection", "sHOP"}}, "c-shop"},
        {{{"connection", "Payroll"}}, missing},
        {{{"connection", "c-hidden"}}, R"(no connection named "c-hidden" is available; use list_connections)"},
        {{{"connection", "Twin"}}, R"(no connection named "Twin" is available; use list_connections)"},
        {{{"connection", "c-twin2"}}, "c-twin2"},
        {{{"connection", "   "}}, "connection is required"},
        {{{"connection", 3}}, "connection is required"},
        {Json::array({"Shop"}), "connection is required"},
    };
    for (auto& c : cases) {
        auto r = s.connection(c.args);
        EXPECT_EQ(r ? r->id : r.error(), c.id_or_error) << c.args.dump();
    }

    auto shop = s.connection({{"connection", "Shop"}});
    ASSERT_TRUE(shop);
    EXPECT_TRUE(shop->read_only);  // writes not allowed: the working copy is read-only
    EXPECT_TRUE(shop->password.empty());
    auto pg = s.connection({{"connection", "warehouse"}});
    ASSERT_TRUE(pg);
    EXPECT_FALSE(pg->read_only);
    EXPECT_EQ(pg->password, "pw");
    ASSERT_TRUE(s.connection({{"connection", "c-pg"}}));
    ASSERT_TRUE(s.connection({{"connection", "Ledger"}}));  // its password comes from a file
    EXPECT_EQ(reads, 1);
}

constexpr const char* kQueries = R"([
  {"id": "q1", "name": "Orders", "description": "Open ORDERS", "tags": ["sales"], "sql": "select secret_word",
   "conn_id": "c-shop", "database": "main", "updated": 100},
  {"id": "q2", "name": "Salaries", "description": "", "tags": [], "sql": "select pay", "conn_id": "c-hidden",
   "updated": 500},
  {"id": "q3", "name": "Été", "description": "", "tags": ["Ops", "Straße"], "sql": "select 3", "updated": 100},
  {"id": "Orders", "name": "Gone", "description": "", "tags": [], "sql": "select 4", "conn_id": "c-deleted",
   "updated": 300},
  {"id": "q5", "name": "orders", "description": "lower", "tags": [], "sql": "select 5", "updated": 50}
])";

std::vector<std::string> names(const Json& listing) {
    std::vector<std::string> out;
    for (auto& q : listing["queries"]) out.push_back(q["name"].get<std::string>());
    return out;
}

// The connections and the library above.
class McpSavedQueries : public ::testing::Test {
protected:
    void SetUp() override {
        f.put("connections.json", kConnections);
        f.put("queries.json", kQueries);
    }
    Files f;
};

TEST_F(McpSavedQueries, ListingFiltersSortsAndNamesEveryConnection) {
    struct Case {
        Json args;
        std::vector<std::string> names;
    };
    // Salaries belongs to a connection that isn't shared: listed all the same.
    std::vector<std::string> all = {"Salaries", "Gone", "Orders", "Été", "orders"};
    std::vector<Case> cases = {
        {Json::object(), all},
        {{{"search", "  oRdErS "}}, {"Orders", "orders"}},
        {{{"search", "ÉTÉ"}}, {"Été"}},
        {{{"search", "STRASSE"}}, {}},
        {{{"search", "straße"}}, {"Été"}},
        {{{"search", "OPS"}}, {"Été"}},
        {{{"search", "secret_word"}}, {}},
        {{{"search", 12}}, all},
        {{{"search", "   "}}, all},
        {{{"search", "pay"}}, {}},
        {{{"search", "Salaries"}}, {"Salaries"}},
    };
    for (auto& c : cases) EXPECT_EQ(names(mcp::list_saved_queries(c.args)), c.names) << c.args.dump();

    auto listing = mcp::list_saved_queries(Json::object());
    EXPECT_EQ(listing["queries"][0].dump(),
              R"({"name":"Salaries","description":"","tags":[],"connection":"Payroll","database":""})");
    EXPECT_EQ(listing["queries"][1].dump(),
              R"({"name":"Gone","description":"","tags":[],"connection":null,"database":""})");
    EXPECT_EQ(listing["queries"][2].dump(),
              R"({"name":"Orders","description":"Open ORDERS","tags":["sales"],"connection":"Shop","database":"main"})");
}

TEST_F(McpSavedQueries, GetByIdNameOrFoldedName) {
    struct Case {
        Json args;
        std::string sql_or_error;
    };
    std::vector<Case> cases = {
        {{{"name", "q1"}}, "select secret_word"},
        {{{"name", " Orders "}}, "select secret_word"},  // q1's name comes before the id "Orders"
        {{{"name", "orders"}}, "select 5"},               // exact beats folded
        {{{"name", "GONE"}}, "select 4"},
        {{{"name", "Été"}}, "select 3"},
        {{{"name", "été"}}, R"(no saved query named "été")"},  // only A to Z fold
        {{{"name", "ÉTÉ"}}, R"(no saved query named "ÉTÉ")"},
        {{{"name", "Salaries"}}, "select pay"},  // its connection isn't shared
        {{{"name", "q2"}}, "select pay"},
        {{{"name", "  "}}, "name is required"},
        {Json::object(), "name is required"},
    };
    for (auto& c : cases) {
        auto r = mcp::get_saved_query(c.args);
        EXPECT_EQ(r ? (*r)["sql"].get<std::string>() : r.error(), c.sql_or_error) << c.args.dump();
    }
    auto q = mcp::get_saved_query({{"name", "q1"}});
    ASSERT_TRUE(q);
    EXPECT_EQ(q->dump(), R"({"name":"Orders","description":"Open ORDERS","tags":["sales"],"connection":"Shop",)"
                         R"("database":"main","sql":"select secret_word"})");
}

TEST(McpConnections, ListingOfSharedConnections) {
    Files f;
    f.put("connections.json", R"([{"id": "c1", "name": "A", "driver": "Sqlite", "path": "/tmp/a.sqlite"}])");
    db::Pool pool;
    EXPECT_EQ(mcp::list_connections(pool).dump(),
              R"({"connections":[],"note":"No connections are shared yet. In Quilvane, edit a connection and turn on )"
              R"(\"Available to AI assistants (MCP)\" on its Options tab."})");
    f.put("connections.json", kConnections);
    auto listed = mcp::list_connections(pool)["connections"];
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].dump(),
              R"({"name":"Shop","type":"SQLite","default_database":"main","read_only":true,"connected":false})");
    EXPECT_EQ(listed[2].dump(),
              R"({"name":"Warehouse","type":"PostgreSQL","default_database":"dw","read_only":false,"connected":false})");
    // Made read-only by the user, it is listed so though assistants may change data.
    f.put("connections.json", R"([{"id": "c-ms", "name": "Sales", "driver": "MsSql", "database": "sales",
      "mcp_enabled": true, "mcp_allow_writes": true, "read_only": true}])");
    EXPECT_EQ(mcp::list_connections(pool)["connections"][0]["read_only"], true);
}

}  // namespace
