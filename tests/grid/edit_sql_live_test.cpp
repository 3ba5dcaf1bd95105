// The grid's statements run on every engine through the adapters' edit
// transactions: exactly the staged rows change, and a row changed by
// someone else since it was read rolls the whole submit back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "config.h"
#include "db/duckdb.h"
#include "db/error.h"
#include "db/mysql.h"
#include "db/postgres.h"
#include "db/sqlite.h"
#include "grid/grid_testing.h"
#include "grid/state.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"
#include "support/ungated.h"

using namespace grid_testing;
using grid::GridState;

namespace {

// What differs between engines, so that exercise can stay the same for each. The dialect and
// schema give the qualified table name, and float_type is the engine's own name for a double
// column.
struct Engine {
    Dialect dialect;
    std::string schema;
    std::string float_type;
    // The tests below fill this so that a failed query throws, which ends the test.
    std::function<db::QueryOutcome(std::string)> run;
    // A failure comes back as a value here, because exercise expects one refusal and compares its
    // text.
    std::function<std::expected<std::uint64_t, std::string>(std::vector<std::string>)> apply;
};

// Copies the rows out so that they compare with plain lists, a NULL being std::nullopt.
std::vector<Row> rows_of(const db::ResultSet& r) {
    std::vector<Row> out;
    for (std::size_t i = 0; i < r.row_count(); ++i) out.push_back(r.rows.row_copy(i));
    return out;
}

// Takes one table through three rounds: a mixed submit that succeeds, one that must roll back, and
// an infinite number. Each round reads the table again, so it checks what the engine stored and
// not what the grid holds.
void exercise(Engine& e, const std::string& table) {
    // A table left by an earlier run, or by the previous mode in the MariaDB test, would make
    // CREATE TABLE fail.
    e.run("DROP TABLE IF EXISTS " + table);
    e.run("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, name VARCHAR(40), score " + e.float_type + ")");
    // The scores are exact in binary, so they read back as the same short text on each engine.
    e.run("INSERT INTO " + table + " VALUES (1, 'a', 1.5), (2, 'b', 2.5), (3, 'c', 3.5), (4, 'd', 4.5)");
    // The order is fixed because the stage calls below address rows by index: 0 is id 1, 3 is id
    // 4.
    std::string select = "SELECT id, name, score FROM " + table + " ORDER BY id";
    auto read = [&] {
        auto out = e.run(select);
        if (!out.result) throw std::runtime_error("no result");
        db::ResultSet r = std::move(*out.result);
        r.dialect = e.dialect;
        // Replaces whatever edit details came with the result, so each engine's grid is set up the
        // same way, with the fully qualified table.
        r.edit.clear();
        editable(r, e.dialect.qualified(e.schema, table));
        return r;
    };

    auto r = read();
    ASSERT_EQ(r.kinds, (std::vector<db::ValueKind>{db::ValueKind::Integer, db::ValueKind::Text, db::ValueKind::Float}));
    GridState g;
    g.reset(&r);
    // Index 2 is id 3. A deleted row keeps its index until the edits are committed, so the added
    // row below gets index 4.
    g.delete_rows(r, {2});
    g.stage(r, 1, 1, "B's \\ x");
    g.stage(r, 0, 2, "-0.25");
    g.add_row(r);
    g.stage(r, 4, 0, "5");
    // The score of the new row is never staged, and it is expected to be stored as NULL.
    g.stage(r, 4, 1, "e");
    auto sql = g.update_statements(r);
    ASSERT_TRUE(sql) << sql.error();
    auto applied = e.apply(*sql);
    ASSERT_TRUE(applied) << applied.error();
    // One delete, two updates and one insert, each touching one row.
    EXPECT_EQ(*applied, 4u);
    g.commit_edits(r);
    EXPECT_EQ(rows_of(read()), (std::vector<Row>{{"1", "a", "-0.25"}, {"2", "B's \\ x", "2.5"}, {"4", "d", "4.5"},
                                                 {"5", "e", std::nullopt}}));

    // Someone renames row 4 after the grid read it: its UPDATE matches no
    // row, and the edit of row 1 goes back too.
    auto r2 = read();
    GridState g2;
    g2.reset(&r2);
    g2.stage(r2, 0, 1, "z");
    // The rows are now ids 1, 2, 4 and 5, so index 2 is id 4.
    g2.stage(r2, 2, 1, "y");
    auto sql2 = g2.update_statements(r2);
    ASSERT_TRUE(sql2) << sql2.error();
    ASSERT_EQ(sql2->size(), 2u);
    // This has to run after the statements are built: they still carry the name "d" that was read,
    // which no longer matches.
    e.run("UPDATE " + table + " SET name = 'changed' WHERE id = 4");
    auto refused = e.apply(*sql2);
    ASSERT_FALSE(refused);
    // Zero rows matched, and the second statement is the one named. The first had already run by
    // then, so row 1 still reading "a" below shows the rollback.
    EXPECT_EQ(refused.error(), db::not_one_row(0, (*sql2)[1]));
    EXPECT_EQ(rows_of(read()), (std::vector<Row>{{"1", "a", "-0.25"}, {"2", "B's \\ x", "2.5"}, {"4", "changed", "4.5"},
                                                 {"5", "e", std::nullopt}}));

    // An infinite number is written quoted where the engine reads the word,
    // and refused where it has no such value.
    auto r3 = read();
    GridState g3;
    g3.reset(&r3);
    g3.stage(r3, 0, 2, "-inf");
    auto sql3 = g3.update_statements(r3);
    // For these two the refusal comes while the statements are built, so nothing is sent to the
    // engine.
    if (e.dialect == Dialect::MySql || e.dialect == Dialect::Sqlite) {
        EXPECT_FALSE(sql3);
        return;
    }
    ASSERT_TRUE(sql3) << sql3.error();
    ASSERT_TRUE(e.apply(*sql3));
    auto after = read();
    auto score = after.cell(0, 2);
    ASSERT_TRUE(score);
    // Parsed and not compared as text, since engines spell infinity differently, such as
    // "-Infinity" or "-inf".
    EXPECT_TRUE(std::isinf(std::strtod(std::string(*score).c_str(), nullptr))) << *score;
}

// Gives each test its own runtime and temporary folder. A test's session is a local, so it is
// destroyed before both of them.
class GridLive : public ::testing::Test {
protected:
    rt::Runtime runtime;
    peers::TempDir tmp;

    // Runs a task to its end on the runtime and throws if the run itself fails. An std::expected
    // that the task returns is passed on unopened, for must to unwrap or for the caller to
    // inspect.
    template <class T>
    T wait(asio::awaitable<T> task) {
        auto r = rt::block_on(runtime, std::move(task));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    template <class T, class E>
    static T must(std::expected<T, E> v) {
        if (!v) {
            // Some adapters give their error as a string and others as an object with a message.
            // The choice is made at compile time, as a string has no message member to name.
            if constexpr (std::is_same_v<E, std::string>) throw std::runtime_error(v.error());
            else throw std::runtime_error(v.error().message);
        }
        return std::move(*v);
    }
};

TEST_F(GridLive, PostgreSQL) {
    auto peer = peers::get("postgres");
    auto c = peers::record(peer, config::Driver::Postgres, "pg");
    auto s = must(wait(db::postgres::connect(c, c.database)));
    // The functions hold the session by reference, so the Engine must not outlive it.
    Engine e{Dialect::Postgres, "public", "DOUBLE PRECISION",
             [&](std::string q) { return must(wait(db::postgres::run_query(s, ungated(std::move(q)), 1000))); },
             [&](std::vector<std::string> st) {
                 return wait(db::postgres::apply_updates(s, ungated_writes(std::move(st))));
             }};
    exercise(e, "grid_live");
}

TEST_F(GridLive, MariaDB) {
    auto peer = peers::get("mariadb");
    // A backslash is an escape in the default mode and a plain character
    // with NO_BACKSLASH_ESCAPES: the edits must keep it as typed in both.
    for (std::string mode : {"", "SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_BACKSLASH_ESCAPES')"}) {
        SCOPED_TRACE(mode);
        // A new session for each mode, with the mode added to the session's existing ones and not
        // put in their place.
        auto c = peers::record(peer, config::Driver::MariaDb, "my");
        c.init_sql = mode;
        auto s = must(wait(db::mysql::open(c, c.database)));
        Engine e{Dialect::MySql, c.database, "DOUBLE",
                 [&](std::string q) { return must(wait(db::mysql::run_query(s, ungated(std::move(q)), 1000))); },
                 [&](std::vector<std::string> st) -> std::expected<std::uint64_t, std::string> {
                     auto r = wait(db::mysql::apply_edits(s, ungated_writes(std::move(st)), true));
                     if (!r) return std::unexpected(r.error().message);
                     return *r;
                 }};
        exercise(e, "grid_live");
    }
}

TEST_F(GridLive, SQLite) {
    config::ConnectionConfig c;
    c.id = "lite";
    c.driver = config::Driver::Sqlite;
    c.path = (tmp / "grid.db").string();
    // The temporary folder starts empty, so the database file has to be created by the connection.
    c.create_if_missing = true;
    auto s = must(wait(db::sqlite::connect(c)));
    Engine e{
        Dialect::Sqlite, "main", "REAL",
        [&](std::string q) { return must(wait(db::sqlite::run_query(s, ungated(std::move(q)), 1000))); },
        [&](std::vector<std::string> st) { return wait(db::sqlite::apply_updates(s, ungated_writes(std::move(st)))); }};
    exercise(e, "grid_live");
}

// As with SQLite the database is a new file in the temporary folder, but DuckDB has infinite
// numbers, so this run goes through the last round to its end.
TEST_F(GridLive, DuckDB) {
    config::ConnectionConfig c;
    c.id = "duck";
    c.driver = config::Driver::DuckDb;
    c.path = (tmp / "grid.duckdb").string();
    c.create_if_missing = true;
    auto s = must(wait(db::duckdb::connect(c, "")));
    Engine e{
        Dialect::DuckDb, "main", "DOUBLE",
        [&](std::string q) { return must(wait(db::duckdb::run_query(s, ungated(std::move(q)), 1000))); },
        [&](std::vector<std::string> st) { return wait(db::duckdb::apply_updates(s, ungated_writes(std::move(st)))); }};
    exercise(e, "grid_live");
}

}  // namespace
