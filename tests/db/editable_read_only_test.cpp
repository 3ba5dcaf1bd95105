// A read-only connection's results: every cell gives the read-only reason, so
// the grid stages nothing, and every write path (the grid's Submit and the
// statement lists of the designer, import, copy and mock data) is refused
// before anything reaches the engine, on each engine that runs here.
#include <gtest/gtest.h>

#include "db/connect.h"
#include "db/edit.h"
#include "db/editable_testing.h"
#include "db/run.h"
#include "grid/state.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"

using namespace db;

namespace {

class ReadOnlyWrites : public ::testing::Test {
protected:
    rt::Runtime runtime;
    peers::TempDir tmp;

    SessionHandle connect(const config::ConnectionConfig& c, std::string database) {
        auto r = rt::block_on(runtime, db::connect(c, std::move(database)));
        if (!r) throw std::runtime_error(r.error());
        if (!*r) throw std::runtime_error(r->error().message);
        return std::make_shared<Session>(std::move(**r));
    }
    void exec(const SessionHandle& s, std::string sql) {
        auto r = rt::block_on(runtime, db::run_query(s, sql, 100));
        if (!r) throw std::runtime_error(r.error());
        if (!*r) throw std::runtime_error(sql + ": " + (*r).error().message);
    }
    std::string names(const SessionHandle& s) {
        auto r = rt::block_on(runtime, db::run_query(s, "SELECT name FROM ro_t ORDER BY id", 100));
        if (!r || !*r || !(*r)->result) throw std::runtime_error("the rows can't be read back");
        std::string out;
        const ResultSet& rs = *(*r)->result;
        for (std::size_t i = 0; i < rs.row_count(); ++i) out += std::string(rs.cell(i, 0).value_or("NULL")) + ";";
        return out;
    }

    // The table is made on a writable session; the same connection marked
    // read-only then reads it and tries every write path, which changes nothing.
    void check(config::ConnectionConfig c, const std::string& database) {
        c.read_only = false;
        auto rw = connect(c, database);
        exec(rw, "DROP TABLE IF EXISTS ro_t");
        exec(rw, "CREATE TABLE ro_t (id INT PRIMARY KEY, name VARCHAR(20))");
        exec(rw, "INSERT INTO ro_t VALUES (1, 'a')");
        rw.reset();
        c.read_only = true;
        const std::vector<std::string> update = {"UPDATE ro_t SET name = 'b' WHERE id = 1"};
        {  // everything the read-only session made goes before the file is opened again
            auto ro = connect(c, database);

            auto out = rt::block_on(runtime, db::run_query_editable(ro, "SELECT * FROM ro_t", 100));
            ASSERT_TRUE(out && *out && (*out)->result);
            ResultSet& rs = *(*out)->result;
            const std::string reason(edit::kReadOnlyReason);
            EXPECT_EQ(editable_testing::describe(rs), (std::vector<std::string>{reason, reason}));

            // The grid shows the reason instead of staging, and adds or deletes no row.
            grid::GridState g;
            g.reset(&rs);
            g.start_inline(rs, 0, 1);
            EXPECT_FALSE(g.inline_edit);
            EXPECT_EQ(g.notice, "\u201Cname\u201D can't be edited: the connection is read-only.");
            EXPECT_EQ(std::get<std::string>(g.row_table(rs)), reason);
            g.add_row(rs);
            g.delete_rows(rs, {0});
            EXPECT_EQ(g.edit_count(), 0u);

            auto saved = rt::block_on(runtime, db::run_statements(ro, update, true));
            ASSERT_TRUE(saved);
            EXPECT_EQ(*saved, std::unexpected(std::string(edit::kReadOnlyRefusal)));
            auto listed = rt::block_on(runtime, db::run_in_transaction_progress(
                                                    ro, {"INSERT INTO ro_t VALUES (2, 'c')", "DELETE FROM ro_t"}, nullptr));
            ASSERT_TRUE(listed);
            EXPECT_EQ(*listed, std::unexpected(std::string(edit::kReadOnlyRefusal)));
        }
        c.read_only = false;
        rw = connect(c, database);
        EXPECT_EQ(names(rw), "a;");

        // The same statements go through once the connection may write.
        auto writes = rt::block_on(runtime, db::run_statements(rw, update, true));
        ASSERT_TRUE(writes && *writes) << (writes ? writes->error() : writes.error());
        EXPECT_EQ(names(rw), "b;");
        exec(rw, "DROP TABLE ro_t");
    }
};

TEST_F(ReadOnlyWrites, Postgres) {
    auto pg = peers::get("postgres");
    check(peers::record(pg, config::Driver::Postgres, "pg_ro"), pg["database"]);
}

TEST_F(ReadOnlyWrites, MariaDb) {
    auto my = peers::get("mariadb");
    check(peers::record(my, config::Driver::MariaDb, "my_ro"), my["database"]);
}

TEST_F(ReadOnlyWrites, Sqlite) {
    config::ConnectionConfig c;
    c.id = "lite_ro";
    c.driver = config::Driver::Sqlite;
    c.path = (tmp / "ro.sqlite").string();
    c.create_if_missing = true;
    check(c, "");
}

}  // namespace
