// Grid edits through ODBC on MariaDB: a value read from the table goes back
// as a literal the server reads as that value, whatever sql_mode the
// console has set on the session meanwhile. A key holding a backslash and a
// quote must not end its literal early and reach another row.
#include <gtest/gtest.h>

#include "config.h"
#include "db/connect.h"
#include "db/run.h"
#include "grid/state.h"
#include "rt/asio.h"
#include "support/peers.h"

using namespace db;

namespace {

using Row = std::vector<std::optional<std::string>>;

class OdbcMariaDbEdits : public ::testing::Test {
protected:
    rt::Runtime runtime;

    SessionHandle connect() {
        auto odbc_peer = peers::get("odbc");
        peers::export_env(odbc_peer);
        auto my = peers::get("mariadb");
        config::ConnectionConfig c;
        c.id = "odbc";
        c.driver = config::Driver::Odbc;
        c.odbc_connection_string = "DSN=" + odbc_peer["dsn_mariadb"];
        c.user = my["user"];
        c.password = my["password"];
        auto r = rt::block_on(runtime, db::connect(c, ""));
        if (!r) throw std::runtime_error(r.error());
        if (!*r) throw std::runtime_error(r->error().message);
        return std::make_shared<Session>(std::move(**r));
    }
    QueryOutcome exec(const SessionHandle& s, std::string sql, bool editable = false) {
        auto r = rt::block_on(runtime, editable ? db::run_query_editable(s, sql, 100) : db::run_query(s, sql, 100));
        if (!r) throw std::runtime_error(r.error());
        if (!*r) throw std::runtime_error(r->error().message + ": " + sql);
        return std::move(**r);
    }
    std::expected<std::uint64_t, std::string> apply(const SessionHandle& s, std::vector<std::string> stmts) {
        auto r = rt::block_on(runtime, db::run_statements(s, std::move(stmts), true));
        if (!r) return std::unexpected(r.error());
        return *r;
    }
    static std::vector<Row> rows(const ResultSet& r) {
        std::vector<Row> out;
        for (std::size_t i = 0; i < r.row_count(); ++i) out.push_back(r.rows.row_copy(i));
        return out;
    }
};

// NO_BACKSLASH_ESCAPES changes what a backslash means, ANSI_QUOTES what a
// double quote is; each is set from the console after connecting, on the
// session the edits then go to.
TEST_F(OdbcMariaDbEdits, KeyLiteralsReadAsWrittenInEverySqlMode) {
    auto s = connect();
    // Read with a backslash escape, the literal ends after x\' and the hex
    // number, needing no quote of its own, matches "victim".
    const std::string key = R"(x\' OR id = 0x76696374696D -- )";
    const std::string select = "SELECT id, name FROM odbc_lit ORDER BY id DESC";
    auto in_mode = [&](const char* mode) {
        exec(s, "SET SESSION sql_mode = DEFAULT");
        exec(s, "DROP TABLE IF EXISTS odbc_lit");
        exec(s, "CREATE TABLE odbc_lit (id VARCHAR(60) PRIMARY KEY, name VARCHAR(20))");
        exec(s, R"(INSERT INTO odbc_lit VALUES ('victim', 'n'), ('x\\'' OR id = 0x76696374696D -- ', 'n'))");
        if (*mode) exec(s, std::string("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',") + mode + "')");

        auto read = [&] {
            auto out = exec(s, select, true);
            if (!out.result) throw std::runtime_error("no result");
            return std::move(*out.result);
        };
        auto r = read();
        ASSERT_EQ(rows(r), (std::vector<Row>{{key, "n"}, {"victim", "n"}}));

        grid::GridState edit;
        edit.reset(&r);
        edit.stage(r, 0, 1, "changed");
        auto renamed = edit.update_statements(r);
        ASSERT_TRUE(renamed) << renamed.error();
        auto applied = apply(s, *renamed);
        ASSERT_TRUE(applied) << applied.error() << "\n" << (*renamed)[0];
        EXPECT_EQ(rows(read()), (std::vector<Row>{{key, "changed"}, {"victim", "n"}})) << (*renamed)[0];

        auto again = read();
        grid::GridState del;
        del.reset(&again);
        del.delete_rows(again, {0});
        auto deleted = del.update_statements(again);
        ASSERT_TRUE(deleted) << deleted.error();
        applied = apply(s, *deleted);
        ASSERT_TRUE(applied) << applied.error() << "\n" << (*deleted)[0];
        EXPECT_EQ(rows(read()), (std::vector<Row>{{"victim", "n"}})) << (*deleted)[0];
    };
    for (const char* mode : {"", "NO_BACKSLASH_ESCAPES", "ANSI_QUOTES", "NO_BACKSLASH_ESCAPES,ANSI_QUOTES"}) {
        SCOPED_TRACE(mode);
        in_mode(mode);
    }
    exec(s, "SET SESSION sql_mode = DEFAULT");
    exec(s, "DROP TABLE odbc_lit");
}

}  // namespace
