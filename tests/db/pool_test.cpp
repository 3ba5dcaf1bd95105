// The session pool over DuckDB sessions in temporary folders.
#include "db/pool.h"

#include <duckdb.h>
#include <gtest/gtest.h>

#include "db/duckdb.h"
#include "db/duckdb_with.h"
#include "db/run.h"
#include "support/peers.h"
#include "rt/asio.h"

using namespace db;

namespace {

// Members are destroyed in reverse order, so the pool lets go of its sessions before the folder
// with their database files and the runtime disappear. Keep pool declared last.
class PoolTest : public ::testing::Test {
protected:
    rt::Runtime runtime;
    peers::TempDir tmp;
    Pool pool;

    // The id also names the file, so cfg("c1") and cfg("c2") open separate databases, created on
    // first use.
    config::ConnectionConfig cfg(std::string id = "c1") {
        config::ConnectionConfig c;
        c.id = std::move(id);
        c.name = "Mine";
        c.driver = config::Driver::DuckDb;
        c.path = (tmp / (c.id + ".duckdb")).string();
        c.create_if_missing = true;
        return c;
    }

    SessionHandle get(const config::ConnectionConfig& c, std::string db, std::string scope) {
        // The outer result reports a failure of the task itself, the inner one a database error.
        // Both become exceptions here, so tests that expect a refusal call pool.get directly.
        auto r = rt::block_on(runtime, pool.get(c, std::move(db), std::move(scope)));
        if (!r) throw std::runtime_error(r.error());
        if (!*r) throw std::runtime_error(r->error().message);
        return **r;
    }
};

TEST_F(PoolTest, SameKeySameSessionOtherScopeAnother) {
    auto c = cfg();
    auto a = get(c, "", "query:1");
    // Handles compare by identity: equal means the very same session, not an equivalent one.
    EXPECT_EQ(get(c, "", "query:1"), a);
    auto b = get(c, "", "meta");
    EXPECT_NE(b, a);
    EXPECT_EQ(pool.size(), 2u);
    EXPECT_TRUE(pool.is_connected("c1"));
}

TEST_F(PoolTest, IdentityDecidesReconnects) {
    auto c = cfg();
    auto a = get(c, "", "query:1");
    auto meta = get(c, "", "meta");

    // Name, colour and environment are not part of the identity.
    auto renamed = c;
    renamed.name = "Renamed";
    renamed.color = {1, 2, 3};
    renamed.environment = config::Environment::Production;
    EXPECT_EQ(get(renamed, "", "query:1"), a);
    EXPECT_EQ(pool.size(), 2u);

    // A changed (in-memory) password reconnects and drops the other scopes.
    auto repass = renamed;
    repass.password = "secret";
    auto b = get(repass, "", "query:1");
    EXPECT_NE(b, a);
    EXPECT_EQ(pool.size(), 1u);

    // Init SQL belongs to the identity as well, so a session opened without it isn't reused.
    auto reinit = repass;
    reinit.init_sql = "select 1";
    EXPECT_NE(get(reinit, "", "query:1"), b);
}

TEST_F(PoolTest, IdentityText) {
    auto c = cfg();
    auto id = ConfigIdentity::of(c);
    EXPECT_EQ(id.find("\"name\""), std::string::npos);
    // An empty password is still written out, so setting one later changes the text and with it
    // the identity.
    EXPECT_NE(id.find("\"password\":\"\""), std::string::npos);
    auto other = c;
    other.name = "x";
    EXPECT_EQ(ConfigIdentity::of(other), id);
    other.read_only = true;
    EXPECT_NE(ConfigIdentity::of(other), id);
}

TEST_F(PoolTest, ForgetIfLost) {
    auto c = cfg();
    auto a = get(c, "", "query:1");
    auto b = get(c, "", "meta");
    // An SQL error says nothing against the connection, so both sessions stay. Only the
    // ConnectionLost error below removes a, and the meta session is untouched.
    pool.forget_if_lost(a, DbError::sql("syntax error"));
    EXPECT_EQ(pool.size(), 2u);
    pool.forget_if_lost(a, DbError("Connection lost", DbErrorKind::ConnectionLost));
    EXPECT_EQ(pool.size(), 1u);
    EXPECT_EQ(get(c, "", "meta"), b);
    EXPECT_NE(get(c, "", "query:1"), a);
}

TEST_F(PoolTest, UnusableSessionLeavesThePool) {
    auto c = cfg();
    auto a = get(c, "", "query:1");
    auto* duck = std::get_if<Session::DuckDb>(&a->engine);
    ASSERT_TRUE(duck);
    // The exception comes back as the inner error, with the outer result still good, and leaves
    // the session marked as not live.
    auto boom = rt::block_on(runtime, duckdb::with(*duck->s, [](duckdb_connection) -> std::expected<int, std::string> {
        throw std::runtime_error("boom");
    }));
    ASSERT_TRUE(boom && !*boom);
    EXPECT_FALSE(a->is_live());
    // The next get replaces it without an error.
    auto b = get(c, "", "query:1");
    EXPECT_NE(b, a);
    // And forget_if_lost drops an unusable session whatever the error's kind.
    auto other = get(c, "", "meta");
    auto* d2 = std::get_if<Session::DuckDb>(&other->engine);
    (void)rt::block_on(runtime, duckdb::with(*d2->s, [](duckdb_connection) -> std::expected<int, std::string> {
        throw std::runtime_error("boom");
    }));
    // This error isn't given the kind ConnectionLost, so the session's own state decides. Only b
    // remains.
    pool.forget_if_lost(other, DbError("DuckDB connection is unusable"));
    EXPECT_EQ(pool.size(), 1u);
}

TEST_F(PoolTest, ReleaseAndDisconnect) {
    auto c1 = cfg("c1");
    auto c2 = cfg("c2");
    get(c1, "", "query:7");
    get(c2, "", "query:7");
    get(c1, "", "meta");
    // The pair names the connection and database to keep, not the one to release: of three
    // sessions c1's query:7 goes, while c2's stays until the call without a pair.
    pool.release("query:7", std::pair<std::string, std::string>{"c2", ""});
    EXPECT_EQ(pool.size(), 2u);
    EXPECT_TRUE(pool.is_connected("c2"));
    pool.release("query:7");
    EXPECT_EQ(pool.size(), 1u);
    EXPECT_FALSE(pool.is_connected("c2"));
    pool.disconnect("c1");
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_FALSE(pool.is_connected("c1"));
}

TEST_F(PoolTest, ReleasedSessionKeepsRunningForItsCaller) {
    auto c = cfg();
    auto a = get(c, "", "query:1");
    // The pool gives up its own reference only; a still holds the session open, so the query below
    // can run on it.
    pool.release("query:1");
    auto out = rt::block_on(runtime, run_query(a, "select 1", 10));
    ASSERT_TRUE(out && *out);
}

TEST_F(PoolTest, FailedConnectCachesNothing) {
    auto c = cfg();
    // The file was not created before, so opening it without permission to create must fail.
    c.create_if_missing = false;
    auto r = rt::block_on(runtime, pool.get(c, "", "query:1"));
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().kind, DbErrorKind::Other);
    EXPECT_TRUE(r->error().message.starts_with("Database file not found: "));
    EXPECT_EQ(pool.size(), 0u);

    // A server engine that can't be reached: nothing is kept either.
    auto ora = cfg("ora");
    ora.driver = config::Driver::Oracle;
    ora.host = "127.0.0.1";
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused without needing an Oracle server.
    ora.port = 1;
    auto p = rt::block_on(runtime, pool.get(ora, "x", "meta"));
    ASSERT_FALSE(*p);
    EXPECT_EQ(p->error().kind, DbErrorKind::ConnectionLost) << p->error().message;
    EXPECT_EQ(pool.size(), 0u);
}

TEST_F(PoolTest, TimeZoneIsKept) {
    auto c = cfg();
    get(c, "", "meta");
    // Set while a session is already pooled; the value must be readable afterwards, and nullopt
    // clears it.
    ASSERT_TRUE(rt::block_on(runtime, pool.set_time_zone(std::string("Europe/Paris"))));
    EXPECT_EQ(pool.time_zone(), "Europe/Paris");
    ASSERT_TRUE(rt::block_on(runtime, pool.set_time_zone(std::nullopt)));
    EXPECT_FALSE(pool.time_zone());
}

}  // namespace
