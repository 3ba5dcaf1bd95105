// A value read from the table goes back into the grid's statements as a
// literal the server reads as that value, whatever the session's settings
// say about backslashes and quotes: a row holding a backslash and a quote
// must not end its literal early and reach another row.
#include <gtest/gtest.h>

#include <functional>

#include "config.h"
#include "db/mysql.h"
#include "db/postgres.h"
#include "grid/grid_testing.h"
#include "grid/state.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"
#include "support/ungated.h"

using namespace grid_testing;
using grid::GridState;

namespace {

struct LiteralSession {
    Dialect dialect;
    std::string schema;
    std::function<db::QueryOutcome(std::string)> run;
    std::function<std::expected<std::uint64_t, std::string>(std::vector<std::string>)> apply;
};

std::vector<Row> rows_read(const db::ResultSet& r) {
    std::vector<Row> out;
    for (std::size_t i = 0; i < r.row_count(); ++i) out.push_back(r.rows.row_copy(i));
    return out;
}

// Rows "victim" and a key built to close a naive literal and match
// "victim" as well; Delete Row on the second, then an edit of its name.
// `hostile` is the second key as the engine's own syntax writes it.
void only_the_row_itself(LiteralSession& s, const std::string& table, const std::string& hostile, const std::string& key) {
    s.run("DROP TABLE IF EXISTS " + table);
    s.run("CREATE TABLE " + table + " (id VARCHAR(60) PRIMARY KEY, name VARCHAR(20))");
    s.run("INSERT INTO " + table + " VALUES ('victim', 'n'), (" + hostile + ", 'n')");
    const std::string select = "SELECT id, name FROM " + table + " ORDER BY id DESC";
    auto read = [&] {
        auto out = s.run(select);
        if (!out.result) throw std::runtime_error("no result");
        db::ResultSet r = std::move(*out.result);
        r.dialect = s.dialect;
        r.edit.clear();
        editable(r, s.dialect.qualified(s.schema, table));
        return r;
    };
    auto r = read();
    ASSERT_EQ(rows_read(r), (std::vector<Row>{{key, "n"}, {"victim", "n"}}));

    GridState edit;
    edit.reset(&r);
    edit.stage(r, 0, 1, "changed");
    auto renamed = edit.update_statements(r);
    ASSERT_TRUE(renamed) << renamed.error();
    auto applied = s.apply(*renamed);
    ASSERT_TRUE(applied) << applied.error() << "\n" << (*renamed)[0];
    EXPECT_EQ(rows_read(read()), (std::vector<Row>{{key, "changed"}, {"victim", "n"}})) << (*renamed)[0];

    auto again = read();
    GridState del;
    del.reset(&again);
    del.delete_rows(again, {0});
    auto deleted = del.update_statements(again);
    ASSERT_TRUE(deleted) << deleted.error();
    applied = s.apply(*deleted);
    ASSERT_TRUE(applied) << applied.error() << "\n" << (*deleted)[0];
    EXPECT_EQ(rows_read(read()), (std::vector<Row>{{"victim", "n"}})) << (*deleted)[0];
}

class GridLiterals : public ::testing::Test {
protected:
    rt::Runtime runtime;

    template <class T>
    T wait(asio::awaitable<T> task) {
        auto r = rt::block_on(runtime, std::move(task));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    template <class T, class E>
    static T must(std::expected<T, E> v) {
        if (!v) {
            if constexpr (std::is_same_v<E, std::string>) throw std::runtime_error(v.error());
            else throw std::runtime_error(v.error().message);
        }
        return std::move(*v);
    }
};

// standard_conforming_strings off as an old role or database sets it (the
// start-up options stand in for ALTER ROLE here, which would reach every
// other test's sessions), and as the session itself may set it later.
TEST_F(GridLiterals, PostgreSQLWithStandardConformingStringsOff) {
    auto peer = peers::get("postgres");
    struct Case {
        const char* what;
        std::string options, after_connect;
    };
    for (const Case& k : {Case{"set for the session before it starts", "-c standard_conforming_strings=off", ""},
                          Case{"set by the session", "", "SET standard_conforming_strings = off"}}) {
        SCOPED_TRACE(k.what);
        auto c = peers::record(peer, config::Driver::Postgres, "pg");
        c.options = k.options;
        auto pg = must(wait(db::postgres::connect(c, c.database)));
        LiteralSession s{
            Dialect::Postgres, "public",
            [&](std::string q) { return must(wait(db::postgres::run_query(pg, ungated(std::move(q)), 1000))); },
            [&](std::vector<std::string> st) {
                return wait(db::postgres::apply_updates(pg, ungated_writes(std::move(st))));
            }};
        if (!k.after_connect.empty()) s.run(k.after_connect);
        only_the_row_itself(s, "grid_literal_scs", R"(E'x\\'' OR id = $$victim$$ --')", R"(x\' OR id = $$victim$$ --)");
    }
}

// NO_BACKSLASH_ESCAPES changes what a backslash means, ANSI_QUOTES what a
// double quote does: the literals read the same in each mode.
TEST_F(GridLiterals, MariaDBInEverySqlMode) {
    auto peer = peers::get("mariadb");
    struct Case {
        const char* mode;
        std::string hostile;
    };
    const std::string key = R"(x\' OR id = 'victim' -- ")";
    for (const Case& k : {Case{"", R"('x\\'' OR id = \'victim\' -- "')"},
                          Case{"NO_BACKSLASH_ESCAPES", R"('x\'' OR id = ''victim'' -- "')"},
                          Case{"ANSI_QUOTES", R"('x\\'' OR id = \'victim\' -- "')"},
                          Case{"NO_BACKSLASH_ESCAPES,ANSI_QUOTES", R"('x\'' OR id = ''victim'' -- "')"}}) {
        SCOPED_TRACE(k.mode);
        auto c = peers::record(peer, config::Driver::MariaDb, "my");
        if (*k.mode) c.init_sql = std::string("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',") + k.mode + "')";
        auto my = must(wait(db::mysql::open(c, c.database)));
        LiteralSession s{
            Dialect::MySql, c.database,
            [&](std::string q) { return must(wait(db::mysql::run_query(my, ungated(std::move(q)), 1000))); },
            [&](std::vector<std::string> st) -> std::expected<std::uint64_t, std::string> {
                auto r = wait(db::mysql::apply_edits(my, ungated_writes(std::move(st)), true));
                if (!r) return std::unexpected(r.error().message);
                return *r;
            }};
        only_the_row_itself(s, "grid_literal_modes", k.hostile, key);
    }
}

}  // namespace
