// Rows loaded into DuckDB on connections made beside a session, their
// transactions left open and ended later.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "config.h"
#include "db/connect.h"
#include "db/duckdb.h"
#include "db/load_rows.h"
#include "db/run.h"
#include "db/session.h"
#include "rt/asio.h"
#include "support/peers.h"

namespace fs = std::filesystem;
using namespace db;

namespace {

// Drives row loads that run on extra DuckDB connections next to a user's session. A test opens a
// session, gets companion connections from load_beside, fills a table through load_rows and
// settles the open transaction with end_load, then reads through the first session to see what
// became visible. The fixture's runtime turns the coroutines into blocking calls, and the
// temporary folder holds the database files.
class DuckLoad : public ::testing::Test {
protected:
    rt::Runtime runtime;
    peers::TempDir tmp;

    template <class T>
    T run(asio::awaitable<T> task) {
        // Two layers of failure are kept apart: an error from block_on itself is thrown and fails
        // the test, while the task's own result is returned, even when it is an expected holding
        // an error.
        auto r = rt::block_on(runtime, std::move(task));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }

    SessionHandle open(config::Driver driver, const std::string& init_sql = "") {
        config::ConnectionConfig c;
        c.id = "load";
        c.driver = driver;
        c.path = (tmp / (driver == config::Driver::DuckDb ? "l.duckdb" : "l.sqlite")).string();
        c.create_if_missing = true;
        c.init_sql = init_sql;
        auto s = run(db::connect(c, ""));
        if (!s) throw std::runtime_error(s.error().message);
        return std::make_shared<Session>(std::move(*s));
    }

    // Only the top left cell of the last result is read. Setup scripts therefore end in SELECT 1,
    // and comparing with "1" shows that the statements before it ran.
    std::string cell(const SessionHandle& s, const std::string& sql) {
        auto out = run(db::run_query(s, sql, 10));
        if (!out) return "error: " + out.error().message;
        auto v = out->result->cell(0, 0);
        return v ? std::string(*v) : "NULL";
    }

    SessionHandle beside(const SessionHandle& s) {
        auto b = run(db::load_beside(s));
        if (!b) throw std::runtime_error(b.error());
        return *b;
    }

    std::expected<void, std::string> load(const SessionHandle& s, std::vector<std::string> keys, Commit commit) {
        RowLoad rows{"other", "t", {"k", "v"}, {}};
        // Key "1" becomes the row {"1", "'v1'"}: the text value brings its own quotes, the number
        // goes bare.
        for (auto& k : keys) rows.rows.push_back({k, "'v" + k + "'"});
        return run(db::load_rows(s, {}, std::move(rows), nullptr, {}, commit));
    }
};

TEST_F(DuckLoad, BesideInTheSessionsPlaceWithItsSettings) {
    auto s = open(config::Driver::DuckDb, "SET TimeZone = 'Asia/Kolkata'");
    ASSERT_EQ(cell(s, "CREATE SCHEMA other; USE other; SELECT 1"), "1");
    auto b = beside(s);
    ASSERT_TRUE(b);
    EXPECT_EQ(cell(b, "SELECT current_database() || '.' || current_schema()"),
              cell(s, "SELECT current_database() || '.' || current_schema()"));
    EXPECT_EQ(cell(b, "SELECT current_schema()"), "other");
    EXPECT_EQ(cell(b, "SELECT current_setting('TimeZone')"), "Asia/Kolkata");

    // The other engines load one transaction at a time on their session.
    auto lite = open(config::Driver::Sqlite);
    // An engine without such connections answers with an empty handle, not an error, since beside
    // would throw on an error.
    EXPECT_FALSE(beside(lite));
    RowLoad rows{"", "t", {"k"}, {{"1"}}};
    auto r = run(db::load_rows(lite, {}, std::move(rows), nullptr, {}, Commit::Later));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Rows are left uncommitted only in DuckDB");
}

TEST_F(DuckLoad, OpenLoadsEndAsTheCallerSays) {
    auto s = open(config::Driver::DuckDb);
    ASSERT_EQ(cell(s, "CREATE SCHEMA other; CREATE TABLE other.t (k INTEGER PRIMARY KEY, v VARCHAR); SELECT 1"), "1");
    auto count = [&] { return cell(s, "SELECT count(*) FROM other.t"); };
    auto a = beside(s), b = beside(s);

    // Left open: nobody else sees the rows until the commit.
    ASSERT_TRUE(load(a, {"1", "2"}, Commit::Later));
    EXPECT_EQ(count(), "0");
    ASSERT_TRUE(run(db::end_load(a, true)));
    EXPECT_EQ(count(), "2");

    // Rolled back by the caller, or by the connection closing.
    ASSERT_TRUE(load(a, {"3"}, Commit::Later));
    ASSERT_TRUE(run(db::end_load(a, false)));
    ASSERT_TRUE(load(b, {"4"}, Commit::Later));
    b.reset();
    EXPECT_EQ(count(), "2");
    // Keys 3 and 4 are free again: a row left by either rolled back load would break the primary
    // key here.
    EXPECT_EQ(cell(s, "INSERT INTO other.t VALUES (3, 'x'), (4, 'y'); SELECT count(*) FROM other.t"), "4");

    // Two open loads of one key: the second commit fails and keeps nothing.
    b = beside(s);
    ASSERT_TRUE(load(a, {"5", "6"}, Commit::Later));
    ASSERT_TRUE(load(b, {"7", "6"}, Commit::Later));
    ASSERT_TRUE(run(db::end_load(a, true)));
    // Key 6 is already committed through the other connection, so this commit fails as a whole and
    // key 7 is lost with it.
    auto clash = run(db::end_load(b, true));
    ASSERT_FALSE(clash);
    EXPECT_TRUE(clash.error().contains("duplicate key")) << clash.error();
    EXPECT_EQ(cell(s, "SELECT string_agg(k::VARCHAR, ',' ORDER BY k) FROM other.t"), "1,2,3,4,5,6");
    // The failed connection is ready for the next load.
    ASSERT_TRUE(load(b, {"7"}, Commit::Now));
    // Six rows were there, and key 7 goes in now without a clash.
    EXPECT_EQ(count(), "7");
}

}  // namespace
